// The edit screen's road on faces unlike the one-inch crop: the astronaut and
// messi5 photos small in the frame, cut by the edge, turned, mirrored, in a
// tall and a wide frame, dark and over-bright. Every suit and each beauty
// strength at its maximum must change the face and leave the photo away from
// the face as it was.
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

// Which landmark a point becomes when the photo is mirrored.
std::vector<int> mirroredOrder() {
  std::vector<int> m(106);
  for (int i = 0; i < 106; ++i) m[i] = i;
  auto swap = [&](int a, int b) { m[a] = b, m[b] = a; };
  for (int i = 0; i < 16; ++i) swap(i, 32 - i);
  for (int i = 0; i < 5; ++i) swap(33 + i, 42 - i);
  for (int i = 0; i < 4; ++i) swap(64 + i, 71 - i);
  swap(47, 51), swap(48, 50);
  swap(52, 61), swap(53, 60), swap(54, 59), swap(55, 58), swap(56, 63), swap(57, 62);
  swap(72, 75), swap(73, 76), swap(74, 77);
  swap(78, 79), swap(80, 81), swap(82, 83);
  swap(84, 90), swap(85, 89), swap(86, 88), swap(91, 95), swap(92, 94);
  swap(96, 100), swap(97, 99), swap(101, 103);
  swap(104, 105);
  return m;
}

Face mirrored(const Face& f) {
  Face out;
  cv::flip(f.rgba, out.rgba, 1);
  const std::vector<int> order = mirroredOrder();
  out.points.resize(106);
  for (int i = 0; i < 106; ++i) out.points[order[i]] = {float(f.rgba.cols - 1) - f.points[i].x, f.points[i].y};
  return out;
}

Face exposed(const Face& f, double gain, double offset) {
  Face out = f;
  std::vector<cv::Mat> ch;
  cv::split(f.rgba, ch);
  for (int k = 0; k < 3; ++k) ch[k].convertTo(ch[k], CV_8U, gain, offset);
  cv::merge(ch, out.rgba);
  return out;
}


// Pixels of the image that are well away from the face: outside the face's
// landmark box grown by `margin` of its size on every side, and by half its
// height more above (the forehead and the hair belong to the face).
cv::Mat farFromFace(const Face& f, double margin) {
  const cv::Rect box = cv::boundingRect(f.points);
  cv::Mat far(f.rgba.size(), CV_8U, cv::Scalar(255));
  const int mx = int(margin * box.width), my = int(margin * box.height);
  const cv::Rect grown(box.x - mx, box.y - my - box.height / 2, box.width + 2 * mx,
                       box.height + 2 * my + box.height / 2);
  cv::rectangle(far, grown, cv::Scalar(0), cv::FILLED);
  return far;
}

struct Case {
  const char* name;
  Face face;
};

std::vector<Case> cases() {
  std::vector<Case> out;
  const Face astro = loadFace("astronaut.png", "astronaut_106.json");
  const Face messi = loadFace("messi5.jpg", "messi5_106.json");
  if (astro.points.size() != 106 || messi.points.size() != 106) return out;
  const cv::Point2f c = astro.points[46];  // the nose tip
  auto affine = [](double sx, double sy, double tx, double ty) -> cv::Mat {
    return cv::Mat(cv::Mat_<double>({2, 3}, {sx, 0, tx, 0, sy, ty}));
  };
  // The face about an eighth of the frame's width, left of the middle.
  out.push_back({"small", warp(astro, affine(0.9, 0.9, 500, 650), {1400, 1800})});
  // The face's left half past the photo's left edge.
  out.push_back({"cut_left", warp(astro, affine(2, 2, -2 * c.x, 300 - 2 * c.y), {900, 1200})});
  // The chin near the bottom edge.
  out.push_back({"near_bottom", warp(astro, affine(2, 2, 450 - 2 * c.x, 1150 - 2 * c.y), {900, 1200})});
  // The brows past the top edge.
  out.push_back({"cut_top", warp(astro, affine(2, 2, 450 - 2 * c.x, 30 - 2 * c.y), {900, 1200})});
  struct Turn {
    const char* name;
    double angle;
  };
  for (const Turn& t : {Turn{"turned_cw", -25.0}, Turn{"turned_ccw", 18.0}, Turn{"turned_30", 30.0}}) {
    cv::Mat r = cv::getRotationMatrix2D(c, t.angle, 2.0);
    r.at<double>(0, 2) += 450 - c.x, r.at<double>(1, 2) += 600 - c.y;
    out.push_back({t.name, warp(astro, r, {900, 1200})});
  }
  out.push_back({"mirrored", mirrored(warp(astro, affine(2, 2, 450 - 2 * c.x, 600 - 2 * c.y), {900, 1200}))});
  out.push_back({"tall", warp(astro, affine(1.2, 1.2, 300 - 1.2 * c.x, 700 - 1.2 * c.y), {600, 1600})});
  out.push_back({"wide", warp(astro, affine(1.2, 1.2, 800 - 1.2 * c.x, 300 - 1.2 * c.y), {1600, 600})});
  out.push_back({"dark", exposed(warp(astro, affine(2, 2, 450 - 2 * c.x, 600 - 2 * c.y), {900, 1200}), 0.3, 0)});
  out.push_back({"bright", exposed(warp(astro, affine(2, 2, 450 - 2 * c.x, 600 - 2 * c.y), {900, 1200}), 1.5, 50)});
  out.push_back({"messi", warp(messi, affine(2, 2, 0, 0), {1096, 684})});
  return out;
}

struct Look {
  const char* name;
  float white, smooth, thin;
  int suit;
  // How far from the face the look may reach, in face sizes; whitening and
  // smoothing work on the whole photo (negative). The slimming pulls the
  // jaw's surroundings with it, on a wide photo up to a face width sideways.
  double reach;
};

const Look kLooks[] = {
    {"none", 0, 0, 0, 0, 0.5},  {"white", 100, 0, 0, 0, -1}, {"smooth", 0, 100, 0, 0, -1},
    {"thin", 0, 0, 100, 0, 1.2}, {"suit1", 0, 0, 0, 1, 0.5}, {"suit2", 0, 0, 0, 2, 0.5},
    {"suit3", 0, 0, 0, 3, 0.5}, {"all", 100, 100, 100, 3, -1},
};

cv::Mat renderLook(KVRRender& render, const Look& look) {
  render.whiteFace(look.white, false);
  render.moPiFace(look.smooth, false);
  render.thinFace(look.thin, false);
  if (look.suit) render.makeupSuits(look.suit, 100, false);
  else render.clearSuits();
  auto image = render.latestImage();
  if (!image) return {};
  cv::Mat out;
  cv::cvtColor(rgbaOf(image), out, cv::COLOR_RGBA2BGR);
  return out;
}

cv::Mat greyDiff(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat diff, grey;
  cv::absdiff(a, b, diff);
  cv::cvtColor(diff, grey, cv::COLOR_BGR2GRAY);
  return grey;
}

std::vector<double> numbersOf(const Face& f) {
  std::vector<double> numbers;
  for (const cv::Point2f& p : f.points) {
    numbers.push_back(p.x / f.rgba.cols);
    numbers.push_back(p.y / f.rgba.rows);
  }
  return numbers;
}

TEST(OtherFaces, BeautyAndSuitsStayOnTheFace) {
  rendertest::useBuildBundle();
  const std::vector<Case> all = cases();
  if (all.empty()) GTEST_SKIP() << "the photos are installed by scripts/setup";
  auto render = KVRRender::getRenderInstance();
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    auto photo = renderbitmap::imageFromRGBA(c.face.rgba.data, c.face.rgba.cols, c.face.rgba.rows);
    ASSERT_TRUE(render->setInputImage(photo, [] {}));
    ASSERT_TRUE(render->setupFacesWithRect(CGRectZero, photo->size(), numbersOf(c.face)));
    const cv::Rect frame(0, 0, c.face.rgba.cols, c.face.rgba.rows);
    const cv::Rect box = cv::boundingRect(c.face.points) & frame;
    const cv::Rect shown = cv::Rect(box.x - box.width / 3, box.y - box.height / 2, box.width * 5 / 3, box.height * 2) & frame;
    cv::Mat plain, sheet;
    for (const Look& look : kLooks) {
      SCOPED_TRACE(look.name);
      const cv::Mat out = renderLook(*render, look);
      ASSERT_EQ(out.size(), c.face.rgba.size());
      cv::imwrite(kalmora::gltest::outputPath(std::string("render/other/") + c.name + "_" + look.name + ".png"), out);
      cv::Mat tile;
      cv::resize(out(shown), tile, cv::Size(shown.width * 360 / shown.height, 360), 0, 0, cv::INTER_AREA);
      if (sheet.empty()) sheet = tile;
      else cv::hconcat(sheet, tile, sheet);
      if (plain.empty()) {
        plain = out;
        continue;
      }
      const cv::Mat grey = greyDiff(out, plain);
      // On the face the look shows.
      EXPECT_GT(cv::mean(grey(box))[0], 0.3);
      if (look.reach < 0) continue;
      // Away from the face: no smear, no cast, no pull of the warp.
      const cv::Mat far = farFromFace(c.face, look.reach);
      double farMax = 0;
      cv::minMaxLoc(grey, nullptr, &farMax, nullptr, nullptr, far);
      EXPECT_LT(cv::mean(grey, far)[0], 0.05);
      EXPECT_LE(farMax, 8);
    }
    cv::imwrite(kalmora::gltest::outputPath(std::string("render/other/sheet_") + c.name + ".png"), sheet);
  }
  render->disposeSDK();
}

// A photo without a face: the suits and the thinning have nothing to draw on.
TEST(OtherFaces, NothingIsDrawnWithoutAFace) {
  rendertest::useBuildBundle();
  cv::Mat bgr = cv::imread(std::string(KALMORA_CACHE_DIR) + "/photos/coffee.png", cv::IMREAD_COLOR);
  if (bgr.empty()) GTEST_SKIP() << "the photos are installed by scripts/setup";
  cv::Mat rgba;
  cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
  auto render = KVRRender::getRenderInstance();
  ASSERT_TRUE(render->setInputImage(renderbitmap::imageFromRGBA(rgba.data, rgba.cols, rgba.rows), [] {}));
  const cv::Mat plain = renderLook(*render, kLooks[0]);
  ASSERT_FALSE(plain.empty());
  for (const Look& look : kLooks) {
    if (look.reach < 0) continue;
    SCOPED_TRACE(look.name);
    const cv::Mat out = renderLook(*render, look);
    ASSERT_EQ(out.size(), plain.size());
    double most = 0;
    cv::minMaxLoc(greyDiff(out, plain), nullptr, &most);
    EXPECT_EQ(most, 0);
  }
  render->disposeSDK();
}

}  // namespace
