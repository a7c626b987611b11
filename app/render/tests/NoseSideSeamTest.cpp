// Blush and contour beside the nose: on a real face the thin mesh triangles
// along the nose sides fold or flatten, so any ink drawn there lands as a
// crisp band from the eye to the nostril. Along rows between the eyes and
// the nostrils the suits' effect must change smoothly, while the blush still
// shows on the cheeks.
#include "app/render/KVRRender.h"
#include "app/render/RenderBitmap.h"
#include "app/render/tests/FacePhotos.h"
#include "app/render/tests/RenderTestSupport.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/foundation/Value.h"

namespace {

// The photo turned by angle degrees about the nose tip and scaled by two.
Face turned(const Face& f, double angle) {
  cv::Mat r = cv::getRotationMatrix2D(f.points[46], angle, 2.0);
  r.at<double>(0, 2) += 450 - f.points[46].x, r.at<double>(1, 2) += 600 - f.points[46].y;
  return warp(f, r, {900, 1200});
}

cv::Mat render(KVRRender& r, int suit) {
  if (suit) r.makeupSuits(suit, 100, false);
  else r.clearSuits();
  auto image = r.latestImage();
  return image ? rgbaOf(image) : cv::Mat();
}

// The suit's effect on one channel, signed.
cv::Mat effect(const cv::Mat& made, const cv::Mat& plain, int channel) {
  cv::Mat a, b;
  cv::extractChannel(made, a, channel);
  cv::extractChannel(plain, b, channel);
  a.convertTo(a, CV_32F);
  b.convertTo(b, CV_32F);
  return a - b;
}

// Between the eye and the nostril on one side, below the reach of the eye
// looks: from the cheek over the nose side to the bridge.
std::vector<cv::Point> besideTheNose(const Face& f, bool right) {
  const cv::Point2f eyeLow = f.points[right ? 76 : 73], side = f.points[right ? 81 : 80],
                    wing = f.points[right ? 83 : 82], jaw = f.points[right ? 27 : 5];
  const cv::Point2f cheek = (eyeLow + jaw) * 0.5f, top = eyeLow + (wing - eyeLow) * 0.35f;
  std::vector<cv::Point> poly;
  for (const cv::Point2f& p : {cheek, top, f.points[45], side, wing}) poly.emplace_back(cvRound(p.x), cvRound(p.y));
  return poly;
}

// The largest change between neighbouring pixels inside the region.
double largestStep(const cv::Mat& e, const std::vector<cv::Point>& region, cv::Point* where) {
  cv::Mat inside(e.size(), CV_8U, cv::Scalar(0));
  cv::fillPoly(inside, std::vector<std::vector<cv::Point>>{region}, cv::Scalar(255));
  double most = 0;
  for (int y = 0; y + 1 < e.rows; ++y)
    for (int x = 0; x + 1 < e.cols; ++x) {
      if (!inside.at<uchar>(y, x) || !inside.at<uchar>(y, x + 1) || !inside.at<uchar>(y + 1, x)) continue;
      const float v = e.at<float>(y, x);
      const double s = std::max(std::fabs(v - e.at<float>(y, x + 1)), std::fabs(v - e.at<float>(y + 1, x)));
      if (s > most) most = s, *where = {x, y};
    }
  return most;
}

TEST(NoseSideSeam, SuitsChangeSmoothlyBesideTheNose) {
  rendertest::useBuildBundle();
  const Face base = loadFace("astronaut.png", "astronaut_106.json");
  if (base.points.size() != 106) GTEST_SKIP() << "the photos are installed by scripts/setup";
  struct Case {
    const char* name;
    double angle;
  };
  const Case cases[] = {{"upright", 0}, {"turned_cw", -25}, {"turned_ccw", 18}};
  auto r = KVRRender::getRenderInstance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Face f = turned(base, c.angle);
    auto photo = renderbitmap::imageFromRGBA(f.rgba.data, f.rgba.cols, f.rgba.rows);
    ASSERT_TRUE(r->setInputImage(photo, [] {}));
    std::vector<double> numbers;
    for (const cv::Point2f& p : f.points) numbers.push_back(p.x / f.rgba.cols), numbers.push_back(p.y / f.rgba.rows);
    ASSERT_TRUE(r->setupFacesWithRect(CGRectZero, photo->size(), numbers));
    const cv::Mat plain = render(*r, 0);
    ASSERT_FALSE(plain.empty());
    for (int suit : {1, 2}) {
      SCOPED_TRACE("suit " + std::to_string(suit));
      const cv::Mat made = render(*r, suit);
      ASSERT_EQ(made.size(), plain.size());
      for (bool right : {false, true}) {
        SCOPED_TRACE(right ? "right side" : "left side");
        const std::vector<cv::Point> region = besideTheNose(f, right);
        for (int channel = 0; channel < 3; ++channel) {
          cv::Point at;
          const double step = largestStep(effect(made, plain, channel), region, &at);
          // The blush's own fade, pressed by the turn, moves a few levels a
          // pixel; a band's rim jumps by three times as much.
          EXPECT_LE(step, 10) << "channel " << channel << " at " << at;
        }
      }
      // The blush still shows: green drops on the cheek under each eye.
      for (int eyeLow : {73, 76}) {
        const int jaw = eyeLow == 73 ? 4 : 28;
        const cv::Point2f cheek = f.points[eyeLow] * 0.6f + f.points[jaw] * 0.4f;
        const cv::Rect spot(cvRound(cheek.x) - 6, cvRound(cheek.y) - 6, 13, 13);
        EXPECT_LT(cv::mean(effect(made, plain, 1)(spot))[0], -2.5) << "cheek " << cheek;
      }
    }
  }
  r->disposeSDK();
}

}  // namespace
