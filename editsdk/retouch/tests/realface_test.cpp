/*
 * Runs the skin softening and the spot removal on real photos and checks the results by
 * measurement. Both tests load each photo at 600 x 800, pass it through `run`, which makes a new
 * manager for every call, and score the output with `texture` or `colourError`. Softening is
 * compared with the untouched photo; spot removal starts from spots painted on the cheeks, so the
 * original photo is the known answer. Each test also writes a strip of face views for checking by
 * eye.
 */
#include <gtest/gtest.h>

#include <opencv2/photo.hpp>

#include <cstdio>
#include <vector>

#include "editsdk/retouch/FacialMask.h"
#include "editsdk/retouch/MKXSkinProMgr.h"
#include "editsdk/retouch/tests/RealFaces.h"
#include "editsdk/retouch/tests/TestOutput.h"

namespace {

struct Named {
  const char* file;
  const char* fixture;
};
const Named kPhotos[] = {{"astronaut.png", "astronaut"}, {"messi5.jpg", "messi5"}};

// The photos at the size of the custom 600 x 800 spec: the raw faces (94 and
// 30 px wide) are far smaller than any the app retouches.
realface::Photo photo(const Named& n) {
  // An empty photo is handed back as it is, so the tests can see it and skip.
  const realface::Photo raw = realface::load(std::string(KALMORA_CACHE_DIR) + "/photos", KALMORA_TESTDATA, n.file, n.fixture);
  return raw.rgba.empty() ? raw : realface::portrait(raw, 600, 800);
}

// The face with a margin, enlarged so its pixels can be seen.
cv::Mat faceView(const cv::Mat& rgba, const cv::Rect& box, double margin = 0.5) {
  // The margin comes from the width on all four sides: at 0.5 the view is two box widths wide
  // unless the image edge cuts it.
  const int m = int(box.width * margin);
  const cv::Rect r = cv::Rect(box.x - m, box.y - m, box.width + 2 * m, box.height + 2 * m) & cv::Rect(0, 0, rgba.cols, rgba.rows);
  cv::Mat big;
  // Dividing by the clipped width makes every view 320 px wide, so views of one box also share a
  // height, as `hconcat` needs.
  cv::resize(rgba(r), big, {}, 320.0 / r.width, 320.0 / r.width, cv::INTER_NEAREST);
  return big;
}

// `strength` has no effect when `spots` is true. No row stride is passed on, so `input` must be
// continuous RGBA.
cv::Mat run(const realface::Photo& p, const cv::Mat& input, bool spots, int32_t strength = 0) {
  MKX::MKXSkinProMgr m;
  // The odd fill colour makes pixels that the call leaves unwritten show up as errors.
  cv::Mat out(input.size(), CV_8UC4, cv::Scalar(1, 2, 3, 4));
  testing::internal::CaptureStdout();
  const bool ok = spots ? m.PERunAutoCleanAcne(input.data, out.data, input.cols, input.rows, {p.points}, 60, 4.0f, 10.0f, 2.0f)
                        : m.PERunSkinPro(input.data, out.data, input.cols, input.rows, strength, {p.points}, p.box);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ok);
  return out;
}

// Energy of the grey image's detail finer than about 10 px (freckles,
// pores) inside a box.
double texture(const cv::Mat& rgba, const cv::Rect& r) {
  cv::Mat g, blur;
  cv::cvtColor(rgba(r), g, cv::COLOR_RGBA2GRAY);
  // Float keeps the negative half of `g - blur`, which 8-bit values would clip to 0.
  g.convertTo(g, CV_32F);
  cv::GaussianBlur(g, blur, {0, 0}, 5);
  return cv::norm(g - blur, cv::NORM_L2SQR) / double(r.area());
}

// Mean RGB distance over the masked pixels, alpha ignored: differences of 3, 4 and 0 count as 5.
// An empty mask gives 0, which looks like a perfect match, so callers need another check that
// something was marked.
double colourError(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask) {
  double sum = 0;
  int n = 0;
  for (int y = 0; y < a.rows; ++y)
    for (int x = 0; x < a.cols; ++x) {
      if (!mask.at<uint8_t>(y, x)) continue;
      const cv::Vec4b p = a.at<cv::Vec4b>(y, x), q = b.at<cv::Vec4b>(y, x);
      sum += std::sqrt(double((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2])));
      ++n;
    }
  return n ? sum / n : 0;
}

}  // namespace

TEST(RealFaces, SoftenAt500And1001) {
  for (const auto& n : kPhotos) {
    const realface::Photo p = photo(n);
    // The skip returns from the whole test, so later photos are not run either.
    if (p.rgba.empty()) GTEST_SKIP() << "no photo or landmark fixture for " << n.fixture;
    const cv::Mat blend = run(p, p.rgba, false, 500), direct = run(p, p.rgba, false, 1001);
    // a patch of the left cheekbone, under the middle of the lower eyelid
    const float side = float(cv::norm(p.points[32] - p.points[0])) * 0.1f;
    // For a `side` of 30 px the centre lies 39 px below the point, which leaves 24 px between it
    // and the patch's top edge.
    const cv::Point2f c = p.points[73] + cv::Point2f(0, 1.3f * side);
    const cv::Rect cheek(int(c.x - side / 2), int(c.y - side / 2), int(side), int(side));
    const double t0 = texture(p.rgba, cheek), t500 = texture(blend, cheek), t1001 = texture(direct, cheek);
    std::printf("%s soften: cheek texture %.2f, at 500 %.2f, at 1001 %.2f\n", n.fixture, t0, t500, t1001);
    EXPECT_LT(t500, t0 * 0.9) << n.fixture;
    EXPECT_LT(t1001, t500) << n.fixture << ": the direct path at full strength smooths more";
    EXPECT_GT(cv::norm(blend, direct, cv::NORM_INF), 0);
    // far from the face the photo stays nearly as it was
    const cv::Rect corner(0, 0, 40, 40);
    // Mean absolute difference per channel, alpha included.
    EXPECT_LT(cv::norm(blend(corner), p.rgba(corner), cv::NORM_L1) / (40 * 40 * 4), 1.0);
    cv::Mat marked = p.rgba.clone();
    cv::rectangle(marked, cheek, cv::Scalar(0, 255, 0, 255));
    cv::Mat strip;
    cv::hconcat(std::vector<cv::Mat>{faceView(marked, p.box), faceView(blend, p.box), faceView(direct, p.box)}, strip);
    testout::writeRgba(std::string("soften_") + n.fixture + ".png", strip);
  }
}

TEST(RealFaces, SpotRunAgainstTelea) {
  for (const auto& n : kPhotos) {
    const realface::Photo p = photo(n);
    if (p.rgba.empty()) GTEST_SKIP() << "no photo or landmark fixture for " << n.fixture;
    // off the features the detector leaves alone, with a margin
    keyPts_t k;
    MKX::MKXSkinProMgr::fFacialPoints2keyPts106(k, p.points);
    // The mask is half size, rounded up, and starts at 255; `facialFeaturesMask` sets the features
    // to 0.
    cv::Mat features((p.rgba.rows + 1) / 2, (p.rgba.cols + 1) / 2, CV_8U, cv::Scalar(255));
    facialFeaturesMask(features, k);
    // Taking the minimum over 9 x 9 widens the zero areas by 4 mask pixels, or 8 photo pixels.
    cv::erode(features, features, cv::getStructuringElement(cv::MORPH_RECT, {9, 9}));
    const auto spots = realface::cheekSpots(p.points, 5, 11, [&](cv::Point2f q) {
      return features.at<uint8_t>(int(q.y) / 2, int(q.x) / 2) == 255;
    });
    // Must stop the test here, since recall divides by the number of spots.
    ASSERT_GE(spots.size(), 8u) << "room on the cheeks";
    const cv::Mat painted = realface::paint(p.rgba, spots);
    const cv::Mat ours = run(p, painted, true);
    // the filled pixels are the ones the run changed
    const cv::Mat changed = realface::changedMask(ours, painted);
    cv::Mat spotArea = cv::Mat::zeros(p.rgba.size(), CV_8U);
    // The disc is a little larger than the spot: radius 3.2 gives 5.
    for (const auto& s : spots) cv::circle(spotArea, s.at, int(std::ceil(s.radius)) + 1, 255, cv::FILLED);
    int found = 0;
    for (const auto& s : spots) {
      cv::Mat one = cv::Mat::zeros(p.rgba.size(), CV_8U);
      cv::circle(one, s.at, int(std::ceil(s.radius)) + 1, 255, cv::FILLED);
      // One changed pixel within its disc is enough for a spot to count as found.
      found += cv::countNonZero(one & changed) > 0;
    }
    const int marked = cv::countNonZero(changed), onSpots = cv::countNonZero(changed & spotArea);
    const double recall = double(found) / spots.size(), precision = marked ? double(onSpots) / marked : 0;

    cv::Mat bgr, telea;
    cv::cvtColor(painted, bgr, cv::COLOR_RGBA2BGR);
    // Telea gets the same mask, so both fills are judged on the same pixels. `inpaint` takes no
    // alpha, hence the trip through BGR.
    cv::inpaint(bgr, changed, telea, 3, cv::INPAINT_TELEA);
    cv::cvtColor(telea, telea, cv::COLOR_BGR2RGBA);
    const double eOurs = colourError(ours, p.rgba, changed), eTelea = colourError(telea, p.rgba, changed);
    // on the painted spots themselves the fill must undo the paint
    const cv::Mat onSpot = changed & spotArea;
    const double spotOurs = colourError(ours, p.rgba, onSpot), spotTelea = colourError(telea, p.rgba, onSpot);
    const double spotPainted = colourError(painted, p.rgba, onSpot);
    std::printf("%s spots: found %d of %zu (recall %.2f), precision %.2f (%d of %d marked pixels on spots); "
                "colour error ours %.2f, Telea %.2f, ratio %.2f; on the spots ours %.2f, Telea %.2f, painted %.2f\n",
                n.fixture, found, spots.size(), recall, precision, onSpots, marked, eOurs, eTelea,
                eTelea > 0 ? eOurs / eTelea : 0.0, spotOurs, spotTelea, spotPainted);
    // With 8 spots, 7 must be found, as 6 give only 0.75. Precision is printed but not checked.
    EXPECT_GE(recall, 0.8) << n.fixture;
    EXPECT_LE(eOurs, 1.2 * eTelea) << n.fixture;
    // Being strict, this also fails when no spot pixel was changed and both errors are 0.
    EXPECT_LT(spotOurs, 0.5 * spotPainted) << n.fixture;

    cv::Mat marks = painted.clone();
    marks.setTo(cv::Scalar(0, 255, 0, 255), changed);
    cv::Mat strip;
    // Left to right: original, painted, changed pixels in green, our fill, Telea's fill.
    cv::hconcat(std::vector<cv::Mat>{faceView(p.rgba, p.box, 0), faceView(painted, p.box, 0), faceView(marks, p.box, 0),
                                     faceView(ours, p.box, 0), faceView(telea, p.box, 0)},
                strip);
    testout::writeRgba(std::string("spots_") + n.fixture + ".png", strip);
  }
}
