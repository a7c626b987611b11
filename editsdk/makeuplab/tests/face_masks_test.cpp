// Mouth and eye masks from the landmarks, and the luminance utilities they
// read the CPU image with; pictures of the masks on the test photo's mouth.
#include <cmath>
#include <cstdio>
#include <utility>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "editsdk/makeuplab/CosmeticsUtil.h"
#include "editsdk/makeuplab/InterFaceMask.h"
#include "editsdk/makeuplab/MathUtility.h"
#include "editsdk/makeuplab/tests/EngineTestSupport.h"
#include "platform/gl/testing/GLTestHarness.h"

using namespace QVMakeUpLab;
using namespace makeuptest;

namespace {

using Pt = cv::Point_<float>;

// A hand-drawn mouth (corners 84 (100, 200) and 90 (200, 200), outer lower
// lip down to 93 (150, 232), inner lower line through 102 (150, 214)); the
// inner upper line 96–100 sits at y = innerUpper (98 in the middle).
std::vector<Pt> mouthFace(float innerUpper) {
  std::vector<Pt> p = templateFace(0.3f, 0, 0);
  p[84] = {100, 200};
  p[90] = {200, 200};
  const float xs[5] = {115, 135, 150, 165, 185};
  const float upperYs[5] = {188, 182, 185, 182, 188}, lowerYs[5] = {215, 228, 232, 228, 215};
  for (int i = 0; i < 5; ++i) {
    p[85 + i] = {xs[i], upperYs[i]};
    p[95 - i] = {xs[i], lowerYs[i]};
  }
  p[101] = {175, 211};
  p[102] = {150, 214};
  p[103] = {125, 211};
  p[97] = {125, innerUpper + 1};
  p[98] = {150, innerUpper};
  p[99] = {175, innerUpper + 1};
  p[96] = {108, innerUpper + 4};
  p[100] = {192, innerUpper + 4};
  return p;
}

// The adapter draws the inner lips a little together; the masks read its
// points, so the references below do too.
FaceFeatureAdapter adapterOf(std::vector<Pt> points) {
  FaceFeatureAdapter face;
  face.FacePP106Insert(points.data());
  return face;
}

std::vector<Pt> pointsOf(const FaceFeatureAdapter& face) { return std::vector<Pt>(face.features, face.features + 106); }

// Moves landmarks after the insertion, groups included.
void place(FaceFeatureAdapter& face, std::initializer_list<std::pair<int, Pt>> moves) {
  for (const auto& [k, p] : moves) face.features[k] = p;
  face.UpdateInner();
}

std::vector<cv::Point_<int>> truncated(const std::vector<Pt>& pts, const std::vector<int>& ids) {
  std::vector<cv::Point_<int>> out;
  for (int k : ids) out.emplace_back(static_cast<int>(pts[k].x), static_cast<int>(pts[k].y));
  return out;
}

int differing(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return -1;
  cv::Mat d;
  cv::absdiff(a, b, d);
  return cv::countNonZero(d.reshape(1));
}

}  // namespace

TEST(FaceMasks, OpenAndClosedThresholds) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    Pt p98;  // the lower lip is 232 − 214 = 18 thick: half is 9
    bool open;
  } mouths[] = {
      {"gap exactly half the lip: closed", {150, 205}, false},
      {"a little more: open", {150, 204.99f}, true},
      {"not a number: closed", {nan, 205}, false},
  };
  for (const Case& c : mouths) {
    FaceFeatureAdapter face = adapterOf(mouthFace(205));
    place(face, {{98, c.p98}, {102, {150, 214}}, {93, {150, 232}}});
    EXPECT_EQ(InterFaceMask::IsMouthOpen(&face), c.open) << c.what;
  }
  // Eyes 20 wide (55–52, 58–61): open above a lid gap (72–73, 75–76) of 3.
  struct Eye {
    const char* what;
    float gap;
    bool open;
  } eyes[] = {{"gap exactly 0.15 of the width: closed", 3.0f, false},
              {"a little more: open", 3.001f, true},
              {"not a number: closed", nan, false}};
  for (const Eye& e : eyes)
    for (bool left : {true, false}) {
      FaceFeatureAdapter face = adapterOf(templateFace(0.3f, 0, 0));
      const int a = left ? 55 : 58, b = left ? 52 : 61, up = left ? 72 : 75, down = left ? 73 : 76;
      place(face, {{a, {50, 60}}, {b, {70, 60}}, {up, {60, 58}}, {down, {60, 58 + e.gap}}});
      EXPECT_EQ(InterFaceMask::IsEyeOpen(&face, left), e.open) << e.what << (left ? " left" : " right");
    }
}

TEST(FaceMasks, MouthRectangles) {
  struct Case {
    const char* what;
    std::vector<cv::Point_<int>> upper, lower;
    float a, b;
    cv::Rect rect;
  } cases[] = {
      // 40 × 20 from (100, 200): centre (120, 210), 52 × 28.
      {"wide", {{100, 200}, {140, 200}}, {{120, 220}}, 0.3f, 0.4f, {94, 196, 52, 28}},
      // 20 × 40: the factors swap, 0.4 across and 0.3 down: 28 × 52.
      {"tall", {{100, 200}, {120, 200}}, {{110, 240}}, 0.3f, 0.4f, {96, 194, 28, 52}},
      // 40 × 40: a square box grows by a across and b down: 52 × 56.
      {"square", {{100, 200}, {140, 200}}, {{120, 240}}, 0.3f, 0.4f, {94, 192, 52, 56}},
      // The points' own extremes, also outside 0..10000.
      {"negative", {{-30, -20}, {-10, -20}}, {{-20, -10}}, 0.3f, 0.4f, {-33, -22, 26, 14}},
      {"beyond 10000", {{10010, 5}, {10050, 5}}, {{10030, 25}}, 0.3f, 0.4f, {10004, 1, 52, 28}},
  };
  for (const Case& c : cases) EXPECT_EQ(InterFaceMask::GetMouthRect(c.upper, c.lower, c.a, c.b), c.rect) << c.what;
  // The scale form on float points: the box (10.5, 20.2)–(50.9, 30.7) taken
  // on the floats, truncated to (10, 20)–(50, 30), grown by 0.5 both ways.
  EXPECT_EQ(GetScaleROI({{10.5f, 20.2f}, {50.9f, 30.7f}}, 0.5f), cv::Rect(0, 17, 60, 15));

  // The mouth ROI of an open and a closed mouth (a = 0.3, b = 0.4): the
  // closed one's outline runs through 101–103, the open one's through 97–99.
  for (float innerUpper : {195.0f, 208.0f}) {
    FaceFeatureAdapter face = adapterOf(mouthFace(innerUpper));
    const std::vector<Pt> p = pointsOf(face);
    const bool open = innerUpper < 200;
    ASSERT_EQ(InterFaceMask::IsMouthOpen(&face), open);
    const auto upper = truncated(p, open ? std::vector<int>{84, 85, 86, 87, 88, 89, 90, 100, 99, 98, 97, 96}
                                         : std::vector<int>{84, 85, 86, 87, 88, 89, 90, 100, 101, 102, 103, 96});
    const auto lower = truncated(p, {84, 95, 94, 93, 92, 91, 90, 101, 102, 103});
    EXPECT_EQ(InterFaceMask::GetMouthROI(&face), InterFaceMask::GetMouthRect(upper, lower, 0.3f, 0.4f));
  }
}

namespace {

// The lip mask drawn from the outlines with the given subdivision tables.
cv::Mat lipsWithTables(const std::vector<Pt>& p, bool open, float s, std::vector<int> upSteps,
                       std::vector<int> lowSteps) {
  auto upper = truncated(p, open ? std::vector<int>{84, 85, 86, 87, 88, 89, 90, 100, 99, 98, 97, 96}
                                 : std::vector<int>{84, 85, 86, 87, 88, 89, 90, 100, 101, 102, 103, 96});
  auto lower = truncated(p, {84, 95, 94, 93, 92, 91, 90, 101, 102, 103});
  const cv::Rect rect = InterFaceMask::GetMouthRect(upper, lower, 0.3f, 0.7f);
  for (auto* list : {&upper, &lower})
    for (auto& q : *list) q = {static_cast<int>((q.x - rect.x) * s), static_cast<int>((q.y - rect.y) * s)};
  std::vector<std::vector<cv::Point_<int>>> smooth(2);
  BezierUtility::Bezier3XPoly(upper, smooth[0], upSteps, 0.6f);
  BezierUtility::Bezier3XPoly(lower, smooth[1], lowSteps, 0.6f);
  cv::Mat m = cv::Mat::zeros(static_cast<int>(rect.height * s), static_cast<int>(rect.width * s), CV_8UC1);
  cv::drawContours(m, smooth, -1, cv::Scalar(255), -1, cv::LINE_AA);
  return m;
}

}  // namespace

TEST(FaceMasks, SubdivisionTablesSwitchAtScale095) {
  FaceFeatureAdapter face = adapterOf(mouthFace(208));  // closed
  const std::vector<Pt> p = pointsOf(face);
  const std::vector<int> upFine = {4, 3, 2, 2, 3, 4, 1, 4, 4, 4, 4, 1}, upCoarse = {2, 1, 1, 1, 1, 2, 1, 2, 2, 2, 2, 1};
  const std::vector<int> lowFine(12, 4), lowCoarse(12, 3);
  for (float s : {1.0f, 0.95f, 0.9499f, 0.5f}) {
    SCOPED_TRACE(s);
    cv::Rect rect;
    cv::Mat mask;
    InterFaceMask::GetMouthMask(rect, &face, false, mask, s);
    const cv::Mat fine = lipsWithTables(p, false, s, upFine, lowFine);
    const cv::Mat coarse = lipsWithTables(p, false, s, upCoarse, lowCoarse);
    ASSERT_GT(differing(fine, coarse), 0);
    EXPECT_EQ(differing(mask, s >= 0.95f ? fine : coarse), 0);
  }
}

TEST(FaceMasks, ClosedOutlineCoversTheGapAndTheOpenOneLeavesIt) {
  for (float innerUpper : {195.0f, 208.0f}) {
    FaceFeatureAdapter face = adapterOf(mouthFace(innerUpper));
    const bool open = InterFaceMask::IsMouthOpen(&face);
    cv::Rect rect;
    cv::Mat mask;
    InterFaceMask::GetMouthMask(rect, &face, false, mask, 1.0f);
    const cv::Point gap = cv::Point(150, 203) - rect.tl(), upperLip = cv::Point(150, 190) - rect.tl(),
                    lowerLip = cv::Point(150, 224) - rect.tl(), outside = cv::Point(150, 240) - rect.tl();
    EXPECT_EQ(mask.at<uint8_t>(gap), open ? 0 : 255) << innerUpper;
    EXPECT_EQ(mask.at<uint8_t>(upperLip), 255);
    EXPECT_EQ(mask.at<uint8_t>(lowerLip), 255);
    EXPECT_EQ(mask.at<uint8_t>(outside), 0);
  }
}

// With the inner upper line pulled below the lower lip the upper outline
// covers the lower lip: there the later lower fill wins, (0, 255).
TEST(FaceMasks, TwoChannelsKeepTheLipsApartAndTheLowerFillWins) {
  FaceFeatureAdapter face = adapterOf(mouthFace(240));
  ASSERT_TRUE(InterFaceMask::IsMouthOpen(&face));
  cv::Rect rect, rect1;
  cv::Mat two, one;
  InterFaceMask::GetMouthMask(rect, &face, true, two, 1.0f);
  InterFaceMask::GetMouthMask(rect1, &face, false, one, 1.0f);
  ASSERT_EQ(two.type(), CV_8UC2);
  ASSERT_EQ(rect, rect1);
  int lowerOnly = 0, upperOnly = 0, overlap = 0;
  for (int y = 0; y < two.rows; ++y)
    for (int x = 0; x < two.cols; ++x) {
      const cv::Vec2b v = two.at<cv::Vec2b>(y, x);
      if (v[1] == 255) {
        EXPECT_EQ(v[0], 0) << x << "," << y;
        ++lowerOnly;
      }
      if (v[0] == 255) ++upperOnly;
      // The one-channel fill of both outlines in one call leaves their
      // overlap open; the two-channel mask shows it as lower lip.
      if (one.at<uint8_t>(y, x) == 0 && v == cv::Vec2b(0, 255)) ++overlap;
    }
  EXPECT_GT(lowerOnly, 500);
  EXPECT_GT(upperOnly, 500);
  EXPECT_GT(overlap, 200) << "the upper outline covers the lower lip";
  // The lower lip's middle is inside both outlines.
  EXPECT_EQ(two.at<cv::Vec2b>(cv::Point(150, 224) - rect.tl()), cv::Vec2b(0, 255));
  EXPECT_EQ(two.at<cv::Vec2b>(cv::Point(150, 196) - rect.tl()), cv::Vec2b(255, 0));
}

// Blur and erosion sizes: min(rows, columns) / 50 × factor × scale,
// truncated and made odd (20 → 21); a size of 1 leaves the mask as it was.
TEST(FaceMasks, KernelSizesAreMadeOdd) {
  FaceFeatureAdapter face = adapterOf(mouthFace(208));
  for (float s : {1.0f, 0.5f}) {
    cv::Rect rect;
    cv::Mat lips;
    InterFaceMask::GetMouthMask(rect, &face, false, lips, s);
    const double m = std::min(lips.rows, lips.cols);
    auto factorFor = [&](double k) { return static_cast<float>(k * 50 / m / s); };
    struct Case {
      const char* what;
      float blur;
      bool erode;
      float erodeFactor;
      int k, k2;
    } cases[] = {
        {"20 becomes 21", factorFor(20.5), false, 0, 21, 0},
        {"21 stays", factorFor(21.5), false, 0, 21, 0},
        {"1 leaves it", factorFor(1.5), false, 0, 1, 0},
        {"0 becomes 1", factorFor(0.5), false, 0, 1, 0},
        {"erosion 20 becomes 21", factorFor(1.5), true, factorFor(20.5), 1, 21},
        {"blur 9, erosion 4 becomes 5", factorFor(9.5), true, factorFor(4.5), 9, 5},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << " at scale " << s);
      cv::Rect r;
      cv::Mat mask, expected;
      InterFaceMask::GetMouthNormalMask(&face, r, mask, false, s, c.blur, c.erode, c.erodeFactor);
      EXPECT_EQ(r, rect);
      cv::GaussianBlur(lips, expected, cv::Size(c.k, c.k), 0);
      if (c.k == 1) {
        EXPECT_EQ(differing(expected, lips), 0);
      }
      if (c.erode) cv::erode(expected, expected, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(c.k2, c.k2)));
      EXPECT_EQ(differing(mask, expected), 0);
    }
    // The tooth mask: the teeth fill blurred by 25 × min / 50 × s, odd.
    cv::Mat teeth, tooth, expected;
    InterFaceMask::GetTeethMask(rect, &face, teeth, s);
    InterFaceMask::GetToothMask(&face, rect, tooth, s);
    int k = static_cast<int>(std::min(teeth.rows, teeth.cols) / 50.0 * 25 * s);
    if (k % 2 == 0) ++k;
    cv::GaussianBlur(teeth, expected, cv::Size(k, k), 0);
    EXPECT_EQ(differing(tooth, expected), 0);
    EXPECT_GT(cv::countNonZero(teeth), 0);
  }
}

TEST(FaceMasks, FilledRegionAndEmptyRectangles) {
  const std::vector<Pt> square = {{12.7f, 22.2f}, {17.9f, 22.2f}, {17.9f, 27.5f}, {12.7f, 27.5f}};
  cv::Mat plain, inverted;
  InterFaceMask::FillROI(cv::Rect(10, 20, 10, 10), plain, square, false);
  InterFaceMask::FillROI(cv::Rect(10, 20, 10, 10), inverted, square, true);
  ASSERT_EQ(plain.size(), cv::Size(10, 10));
  // Points (2, 2)–(7, 7) in the rectangle, truncated.
  EXPECT_EQ(plain.at<uint8_t>(4, 4), 255);
  EXPECT_EQ(plain.at<uint8_t>(0, 0), 0);
  EXPECT_EQ(plain.at<uint8_t>(9, 9), 0);
  EXPECT_EQ(inverted.at<uint8_t>(4, 4), 0);
  EXPECT_EQ(inverted.at<uint8_t>(0, 0), 255);
  cv::Mat sum;
  cv::add(plain, inverted, sum, cv::noArray(), CV_32S);
  double lo, hi;
  cv::minMaxLoc(sum, &lo, &hi);
  EXPECT_GE(lo, 254) << "the two are complements";
  EXPECT_LE(hi, 256);

  // Rectangles with no pixel after scaling: an empty mask, nothing filled.
  FaceFeatureAdapter face = adapterOf(mouthFace(208));
  cv::Rect rect;
  cv::Mat mask = cv::Mat::ones(3, 3, CV_8UC1);
  InterFaceMask::GetMouthMask(rect, &face, true, mask, 0.001f);
  EXPECT_TRUE(mask.empty());
  EXPECT_FALSE(rect.empty()) << "the rectangle is still written";
  mask = cv::Mat::ones(3, 3, CV_8UC1);
  InterFaceMask::GetMouthNormalMask(&face, rect, mask, false, 0.001f, 16, true, 2);
  EXPECT_TRUE(mask.empty());
  mask = cv::Mat::ones(3, 3, CV_8UC1);
  InterFaceMask::GetToothMask(&face, rect, mask, 0.001f);
  EXPECT_TRUE(mask.empty());
  mask = cv::Mat::ones(3, 3, CV_8UC1);
  InterFaceMask::FillROI(cv::Rect(5, 5, 0, 4), mask, square, false);
  EXPECT_TRUE(mask.empty());
  EXPECT_EQ(InterFaceMask::CalcMouthSuggestAlpha(nullptr, 0, 0), 255);
}

TEST(FaceMasks, ToneCurveOverTheBytes) {
  std::vector<unsigned char> bytes = {0, 64, 128, 255, 10, 200};
  std::vector<unsigned char> copy = bytes;
  // The identity curve leaves them; inverted gives 255 − v.
  InterFaceMask::RunPsCurve(bytes.data(), 3, 2, {{0, 0}, {255, 255}}, false);
  EXPECT_EQ(bytes, copy);
  InterFaceMask::RunPsCurve(bytes.data(), 3, 2, {{0, 0}, {255, 255}}, true);
  for (size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 255 - copy[i]);
  // A straight line (0, 128)–(255, 230), as the luster mask uses it.
  std::vector<unsigned char> ends = {0, 255};
  InterFaceMask::RunPsCurve(ends.data(), 2, 1, {{0, 128}, {255, 230}}, false);
  EXPECT_EQ(ends, (std::vector<unsigned char>{128, 230}));
}

// The teeth fill: landmarks 84, 97, 98, 99, 90, 101, 102, 103 rounded, in
// the box of their float extremes grown by 0.3, two points inserted between
// neighbours.
TEST(FaceMasks, TeethMaskOutlineBoxAndSubdivision) {
  for (float innerUpper : {195.0f, 208.0f})
    for (float s : {1.0f, 0.5f}) {
      SCOPED_TRACE(testing::Message() << "inner upper lip " << innerUpper << ", scale " << s);
      FaceFeatureAdapter face = adapterOf(mouthFace(innerUpper));
      const std::vector<Pt> p = pointsOf(face);
      std::vector<Pt> teeth;
      for (int k : {84, 97, 98, 99, 90, 101, 102, 103}) teeth.push_back(p[k]);
      const cv::Rect box = GetScaleROI(teeth, 0.3f);
      std::vector<cv::Point_<int>> outline;
      for (const Pt& q : teeth)
        outline.emplace_back(static_cast<int>((cvRound(q.x) - box.x) * s), static_cast<int>((cvRound(q.y) - box.y) * s));
      std::vector<std::vector<cv::Point_<int>>> smooth(1);
      std::vector<int> steps(12, 2);
      BezierUtility::Bezier3XPoly(outline, smooth[0], steps, 0.6f);
      cv::Mat expected = cv::Mat::zeros(static_cast<int>(box.height * s), static_cast<int>(box.width * s), CV_8UC1);
      cv::drawContours(expected, smooth, 0, cv::Scalar(255), -1, cv::LINE_AA);
      cv::Rect rect;
      cv::Mat mask;
      InterFaceMask::GetTeethMask(rect, &face, mask, s);
      EXPECT_EQ(rect, box);
      EXPECT_EQ(differing(mask, expected), 0);
    }
}

namespace {

// A grey (one byte per pixel) image of w × h with pixel (x, y) = pick(x, y).
template <class Pick>
std::vector<unsigned char> greyImage(int w, int h, Pick pick) {
  std::vector<unsigned char> img(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img[y * w + x] = static_cast<unsigned char>(pick(x, y));
  return img;
}

}  // namespace

// The fog target is the colour's (max + min) / 2; the mean it is matched to
// takes max(w, h) · 0.5 samples along the longer side, here every second
// column of 40s and 200s, so it reads 40, and 40 maps to 255 − target.
TEST(FaceMasks, FogMaskMatchesTheCropsSampledMeanToTheColoursGrey) {
  const int W = 30, H = 20;
  const cv::Rect rect(2, 3, 20, 10);
  const auto img = greyImage(W, H, [&](int x, int) { return (x - rect.x) % 2 == 0 ? 40 : 200; });
  cv::Mat fog;
  InterFaceMask::GetMouthFogMask(PIXEL_MODE_GRAY, img.data(), W, H, W, rect, cv::Vec<unsigned char, 4>(200, 60, 80, 255),
                                 fog);
  ASSERT_EQ(fog.size(), rect.size());
  // Target (200 + 60) / 2 = 130: the curve (0, 0), (40, 130), (255, 255),
  // inverted.
  std::vector<unsigned char> levels = {40, 200};
  InterFaceMask::RunPsCurve(levels.data(), 2, 1, {{0, 0}, {40, 130}, {255, 255}}, true);
  ASSERT_EQ(levels[0], 255 - 130);
  for (int y = 0; y < fog.rows; ++y)
    for (int x = 0; x < fog.cols; ++x) ASSERT_EQ(fog.at<uint8_t>(y, x), levels[x % 2]) << x << "," << y;
}

// Luster: 255 where the crop is above its 85% level, blurred with sigma
// max(w, h) / 210 · 3.5 (0.7 for 42 × 20), then lifted onto 128..230.
TEST(FaceMasks, LusterMaskThresholdBlurAndCurve) {
  const int W = 60, H = 30;
  const cv::Rect rect(5, 5, 42, 20);
  const auto img = greyImage(W, H, [](int x, int y) { return (x * 37 + y * 11 + (x * y) % 7) % 251; });
  cv::Mat luster;
  InterFaceMask::GetMouthLusterMask(PIXEL_MODE_GRAY, img.data(), W, H, W, rect, luster);
  cv::Mat grey = cv::Mat(H, W, CV_8UC1, const_cast<unsigned char*>(img.data()))(rect).clone();
  const int t = DSPUtility::GetThresholdRatio(grey, 0.85f);
  ASSERT_NE(t, DSPUtility::GetThresholdRatio(grey, 0.8f));
  cv::Mat bright, expected;
  cv::threshold(grey, bright, t, 255, cv::THRESH_BINARY);
  ASSERT_EQ(DSPUtility::GaussianBlur(bright, expected, 0.7f), 0);
  InterFaceMask::RunPsCurve(expected.data, expected.cols, expected.rows, {{0, 128}, {255, 230}}, false);
  EXPECT_EQ(differing(luster, expected), 0);
}

// Moisten, for an image of 128 × 64 (m = 128): high pass with sigma
// m / 1280 · 20 = 2, blur with m / 1280 · 4 = 0.4, then the curve that holds
// everything up to 127 at 127.
TEST(FaceMasks, MoistenMaskHighPassBlurAndCurve) {
  const int W = 128, H = 64;
  const cv::Rect rect(10, 8, 60, 40);
  const auto img = greyImage(W, H, [](int x, int y) { return 60 + (x * 29 + y * 13) % 50 + ((x / 6 + y / 5) % 2) * 90; });
  cv::Mat moisten;
  InterFaceMask::GetMouthMoistenMask(PIXEL_MODE_GRAY, img.data(), W, H, W, rect, moisten);
  cv::Mat grey = cv::Mat(H, W, CV_8UC1, const_cast<unsigned char*>(img.data()))(rect).clone();
  cv::Mat detail, expected;
  ASSERT_EQ(DSPUtility::HighPass(grey, detail, 2.0f), 0);
  ASSERT_EQ(DSPUtility::GaussianBlur(detail, expected, 0.4f), 0);
  InterFaceMask::RunPsCurve(expected.data, expected.cols, expected.rows,
                            {{0, 127}, {64, 127}, {114, 127}, {127, 127}, {140, 140}, {255, 255}}, false);
  EXPECT_EQ(differing(moisten, expected), 0);
  double lo, hi;
  cv::minMaxLoc(moisten, &lo, &hi);
  EXPECT_GT(hi, 160) << "the pattern's edges come through";
}

// ---- luminance utilities ----------------------------------------------------

TEST(Luminance, GreyCropOfARectangle) {
  // 5 × 4 RGBA image; pixel (x, y) = (10x + y, 3, 100 + x, 9).
  const int W = 5, H = 4;
  std::vector<unsigned char> rgba(W * H * 4), bgra(rgba.size()), grey(W * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      unsigned char* p = &rgba[(y * W + x) * 4];
      p[0] = static_cast<unsigned char>(10 * x + y), p[1] = 3, p[2] = static_cast<unsigned char>(100 + x), p[3] = 9;
      unsigned char* q = &bgra[(y * W + x) * 4];
      q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = 9;
      grey[y * W + x] = static_cast<unsigned char>(10 * x + y);
    }
  auto expectedGrey = [](int x, int y) {
    const int r = 10 * x + y, b = 100 + x;
    return (std::max({r, 3, b}) + std::min({r, 3, b})) / 2;
  };
  struct Case {
    const char* what;
    cv::Rect rect;
  } cases[] = {
      {"inside", {1, 1, 2, 2}},
      {"to the right and bottom edge: the last column and row stay 0", {2, 1, 3, 3}},
      {"past the top-left corner: outside reads 0", {-2, -1, 4, 3}},
      {"wholly outside", {7, 7, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int mode : {0, 1, 2}) {
      cv::Mat out;
      const unsigned char* data = mode == 0 ? rgba.data() : mode == 1 ? bgra.data() : grey.data();
      CosmeticsUtil::DesaturationROI(static_cast<MakeUpImagePixelMode>(mode), data, W, H, mode == 2 ? W : 4 * W,
                                     c.rect, out);
      ASSERT_EQ(out.size(), c.rect.size());
      ASSERT_EQ(out.type(), CV_8UC1);
      for (int y = 0; y < c.rect.height; ++y)
        for (int x = 0; x < c.rect.width; ++x) {
          const int ix = c.rect.x + x, iy = c.rect.y + y;
          const bool copied = ix >= 0 && iy >= 0 && ix < W - 1 && iy < H - 1;
          const int expected = !copied ? 0 : mode == 2 ? 10 * ix + iy : expectedGrey(ix, iy);
          EXPECT_EQ(out.at<uint8_t>(y, x), expected) << "mode " << mode << " at " << ix << "," << iy;
        }
    }
  }
  // An unknown mode leaves the output as it was.
  cv::Mat untouched = cv::Mat(2, 2, CV_8UC1, cv::Scalar(77));
  CosmeticsUtil::DesaturationROI(static_cast<MakeUpImagePixelMode>(3), rgba.data(), W, H, 4 * W, {0, 0, 2, 2},
                                 untouched);
  EXPECT_EQ(cv::countNonZero(untouched != 77), 0);
}

TEST(Luminance, SampledMeanGrey) {
  // Pixel (x, y) = x + 2y on a 40 × 40 image.
  cv::Mat sq(40, 40, CV_8UC1);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) sq.at<uint8_t>(y, x) = static_cast<uint8_t>(x + 2 * y);
  auto gridMean = [](const cv::Mat& m, int cs, int rs) {
    long sum = 0;
    for (int j = 0; j < rs; ++j)
      for (int i = 0; i < cs; ++i)
        sum += m.at<uint8_t>(static_cast<int>(j * static_cast<float>(m.rows) / rs),
                             static_cast<int>(i * static_cast<float>(m.cols) / cs));
    return static_cast<int>(static_cast<float>(sum) / static_cast<float>(cs * rs));
  };
  struct Case {
    cv::Mat image;
    int n, cs, rs;
  } cases[] = {
      {sq, 7, 7, 7},                        // n below the side: 7 × 7
      {sq, 100, 40, 40},                    // every pixel
      {sq(cv::Rect(0, 0, 40, 10)).clone(), 8, 8, 2},  // wide: 8 columns, 10·8/40 = 2 rows
      {sq(cv::Rect(0, 0, 10, 40)).clone(), 8, 2, 8},  // tall
  };
  for (Case& c : cases) {
    EXPECT_EQ(CosmeticsUtil::AvgLuminace(c.image, c.n), gridMean(c.image, c.cs, c.rs))
        << c.image.cols << " x " << c.image.rows << " n " << c.n;
  }
  // Nothing to sample gives 0.
  cv::Mat empty;
  EXPECT_EQ(CosmeticsUtil::AvgLuminace(sq, 0), 0);
  EXPECT_EQ(CosmeticsUtil::AvgLuminace(empty, 10), 0);
  cv::Mat thin = sq(cv::Rect(0, 0, 40, 1)).clone();
  EXPECT_EQ(CosmeticsUtil::AvgLuminace(thin, 30), 0) << "one row of 30 samples gets 0 rows";
}

TEST(Luminance, LogarithmicMeans) {
  const std::vector<unsigned char> black(12, 0), mixed = {0, 255, 15, 3}, mask = {0, 255, 1, 0};
  EXPECT_FLOAT_EQ(CosmeticsUtil::AvgLuminace(black.data(), 4, 3), 0.0f);
  const double all = (std::log(1.0) + std::log(256.0) + std::log(16.0) + std::log(4.0)) / 4;
  EXPECT_NEAR(CosmeticsUtil::AvgLuminace(mixed.data(), 2, 2), std::exp(all) - 1, 1e-4);
  const double masked = (std::log(256.0) + std::log(16.0)) / 2;
  EXPECT_NEAR(CosmeticsUtil::AvgLuminace(mixed.data(), 2, 2, mask.data()), std::exp(masked) - 1, 1e-4);
  // Zero divisors give 0.
  const std::vector<unsigned char> none(4, 0);
  EXPECT_EQ(CosmeticsUtil::AvgLuminace(mixed.data(), 2, 2, none.data()), 0.0f);
  EXPECT_EQ(CosmeticsUtil::AvgLuminace(mixed.data(), 0, 2), 0.0f);
}

// The 100 × 100 face at (0, 0): inner block columns 10..89, rows 17..81,
// sampled on an 80 × 65 grid (every pixel).
TEST(Luminance, FaceBlockOfAHundredSquareFace) {
  const int W = 91, H = 83;
  std::vector<unsigned char> rgba(W * H * 4), bgra(rgba.size()), grey(W * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const unsigned char r = static_cast<unsigned char>((7 * x + 13 * y) % 256), g = static_cast<unsigned char>((x * y) % 200),
                          b = static_cast<unsigned char>(255 - x);
      unsigned char* p = &rgba[(y * W + x) * 4];
      p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
      unsigned char* q = &bgra[(y * W + x) * 4];
      q[0] = b, q[1] = g, q[2] = r, q[3] = 255;
      grey[y * W + x] = r;
    }
  auto blockMean = [&](int x0, int y0, int bw, int bh, int mode) {
    long sum = 0;
    for (int y = y0; y < y0 + bh; ++y)
      for (int x = x0; x < x0 + bw; ++x) {
        const unsigned char* p = &rgba[(y * W + x) * 4];
        sum += mode == 2 ? grey[y * W + x]
                         : static_cast<unsigned>(0.2125 * p[0] + 0.7154 * p[1] + 0.0721 * p[2]);
      }
    return static_cast<int>(static_cast<float>(sum) / static_cast<float>(bw * bh));
  };
  const cv::Rect face(0, 0, 100, 100);
  EXPECT_EQ(CosmeticsUtil::FaceAvgLuminaceROI(PIXEL_MODE_RGBA, rgba.data(), W, H, face), blockMean(10, 17, 80, 65, 0));
  EXPECT_EQ(CosmeticsUtil::FaceAvgLuminaceROI(PIXEL_MODE_BGRA, bgra.data(), W, H, face), blockMean(10, 17, 80, 65, 0));
  EXPECT_EQ(CosmeticsUtil::FaceAvgLuminaceROI(PIXEL_MODE_GRAY, grey.data(), W, H, face), blockMean(10, 17, 80, 65, 2));
  // The block's bounds: pixels just outside it change nothing, its edge
  // pixels change the mean.
  struct Line {
    bool column;
    int at;
    bool inside;
  } lines[] = {{true, 9, false}, {true, 10, true}, {true, 89, true}, {true, 90, false},
               {false, 16, false}, {false, 17, true}, {false, 81, true}, {false, 82, false}};
  const int base = CosmeticsUtil::FaceAvgLuminaceROI(PIXEL_MODE_GRAY, grey.data(), W, H, face);
  for (const Line& l : lines) {
    std::vector<unsigned char> g = grey;
    for (int i = 0; i < (l.column ? H : W); ++i) g[l.column ? i * W + l.at : l.at * W + i] = 255;
    const int m = CosmeticsUtil::FaceAvgLuminaceROI(PIXEL_MODE_GRAY, g.data(), W, H, face);
    EXPECT_EQ(m != base, l.inside) << (l.column ? "column " : "row ") << l.at;
  }
  // A block cut by the image's right or bottom side stops one short of that
  // side, as the grey crop does: a white last column or row is not read.
  for (bool column : {true, false}) {
    const int w = column ? 60 : 91, h = column ? 83 : 50;
    std::vector<unsigned char> g(w * h, 0);
    for (int i = 0; i < (column ? h : w); ++i) g[column ? i * w + w - 1 : (h - 1) * w + i] = 255;
    EXPECT_EQ(CosmeticsUtil::FaceAvgLuminaceROI(PIXEL_MODE_GRAY, g.data(), w, h, face), 0) << column;
  }
  // The same bytes read as BGRA weigh red and blue the other way.
  EXPECT_NE(CosmeticsUtil::FaceAvgLuminaceROI(PIXEL_MODE_BGRA, rgba.data(), W, H, face),
            CosmeticsUtil::FaceAvgLuminaceROI(PIXEL_MODE_RGBA, rgba.data(), W, H, face));
  // An unknown mode, and a block with no pixel, give 0.
  EXPECT_EQ(CosmeticsUtil::FaceAvgLuminaceROI(static_cast<MakeUpImagePixelMode>(5), rgba.data(), W, H, face), 0);
  EXPECT_EQ(CosmeticsUtil::FaceAvgLuminaceROI(PIXEL_MODE_RGBA, rgba.data(), W, H, cv::Rect(200, 200, 50, 50)), 0);
  EXPECT_EQ(CosmeticsUtil::FaceAvgLuminaceROI(PIXEL_MODE_RGBA, rgba.data(), W, H, cv::Rect(0, 0, 0, 0)), 0);
}

// A 250 × 250 face: the inner block is columns 25..224 and rows 43..204,
// 200 × 162, so the wider side is cut to 150 samples at columns
// int(i × 4 / 3) of the block and the rows to int(162 × 150 / 200) = 121.
// Block columns 2, 6, 10, ... are white: one sample in three hits them, so
// the mean is 255 / 3 = 85 (every column would give 63, 100 samples 127).
TEST(Luminance, FaceBlockSamplesAtMostHundredFifty) {
  const int W = 260, H = 260;
  std::vector<unsigned char> grey(W * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) grey[y * W + x] = (x - 25) % 4 == 2 ? 255 : 0;
  EXPECT_EQ(CosmeticsUtil::FaceAvgLuminaceROI(PIXEL_MODE_GRAY, grey.data(), W, H, cv::Rect(0, 0, 250, 250)), 85);
}

// ---- pictures of the mouth masks ------------------------------------------

TEST(FaceMasks, MasksOnThePhotosMouth) {
  const RGBAImage image = photo();
  const std::vector<Pt> pts = testFaceLandmarks("astronaut");
  if (!image.width || pts.size() != 106) GTEST_SKIP() << "the test photo and its landmarks";
  FaceFeatureAdapter face = adapterOf(pts);
  const cv::Mat rgba(image.height, image.width, CV_8UC4, const_cast<uint8_t*>(image.pixels.data()));
  const cv::Rect roi = InterFaceMask::GetMouthROI(&face);
  ASSERT_FALSE(roi.empty());

  // Masks of their own rectangles, placed over the photo's mouth area.
  const cv::Rect view = roi & cv::Rect(0, 0, image.width, image.height);
  auto placed = [&](const cv::Mat& mask, const cv::Rect& at, int channel) {
    cv::Mat out = cv::Mat::zeros(view.size(), CV_8UC1);
    for (int y = 0; y < mask.rows; ++y)
      for (int x = 0; x < mask.cols; ++x) {
        const cv::Point q(at.x + x - view.x, at.y + y - view.y);
        if (q.inside(cv::Rect(0, 0, view.width, view.height)))
          out.at<uint8_t>(q) = mask.ptr<uint8_t>(y)[x * mask.channels() + channel];
      }
    return out;
  };
  cv::Rect rOne, rTwo, rTooth;
  cv::Mat one, two, tooth, luster, moisten, fog;
  InterFaceMask::GetMouthNormalMask(&face, rOne, one, false, 1.0f, 16, true, 2);
  InterFaceMask::GetMouthNormalMask(&face, rTwo, two, true, 1.0f, 16, false, 2);
  InterFaceMask::GetToothMask(&face, rTooth, tooth, 1.0f);
  InterFaceMask::GetMouthLusterMask(PIXEL_MODE_RGBA, image.pixels.data(), image.width, image.height, image.width * 4,
                                    roi, luster);
  InterFaceMask::GetMouthMoistenMask(PIXEL_MODE_RGBA, image.pixels.data(), image.width, image.height,
                                     image.width * 4, roi, moisten);
  InterFaceMask::GetMouthFogMask(PIXEL_MODE_RGBA, image.pixels.data(), image.width, image.height, image.width * 4,
                                 roi, cv::Vec<unsigned char, 4>(200, 60, 80, 255), fog);
  ASSERT_EQ(luster.size(), roi.size());
  ASSERT_EQ(moisten.size(), roi.size());
  ASSERT_EQ(fog.size(), roi.size());
  const cv::Mat lipsOne = placed(one, rOne, 0), upper = placed(two, rTwo, 0), lower = placed(two, rTwo, 1),
                teeth = placed(tooth, rTooth, 0);

  // The lips' middles are in the masks, the chin below is not.
  const cv::Point upperMid = cv::Point((pts[87] + pts[98]) * 0.5f) - view.tl();
  const cv::Point lowerMid = cv::Point((pts[93] + pts[102]) * 0.5f) - view.tl();
  std::printf("mouth masks at the upper lip's middle: one %d, upper %d, lower %d; lower lip: one %d, upper %d, lower "
              "%d; corner %d\n",
              lipsOne.at<uint8_t>(upperMid), upper.at<uint8_t>(upperMid), lower.at<uint8_t>(upperMid),
              lipsOne.at<uint8_t>(lowerMid), upper.at<uint8_t>(lowerMid), lower.at<uint8_t>(lowerMid),
              lipsOne.at<uint8_t>(0, 0));
  EXPECT_GT(lipsOne.at<uint8_t>(upperMid), 150);
  EXPECT_GT(lipsOne.at<uint8_t>(lowerMid), 150);
  EXPECT_GT(upper.at<uint8_t>(upperMid), 2 * lower.at<uint8_t>(upperMid));
  EXPECT_GT(lower.at<uint8_t>(lowerMid), 2 * upper.at<uint8_t>(lowerMid));
  EXPECT_LT(lipsOne.at<uint8_t>(0, 0), 40);
  // Luster starts at 128 (the curve's floor) and reaches up to 230.
  double lo, hi;
  cv::minMaxLoc(luster, &lo, &hi);
  EXPECT_GE(lo, 128);
  EXPECT_LE(hi, 230);
  EXPECT_GT(hi, 150);
  cv::minMaxLoc(moisten, &lo, &hi);
  EXPECT_GE(lo, 120) << "the moisten curve holds what is below 127 near 127 (its spline dips a little)";

  // One picture: the photo's mouth, then each mask as grey, enlarged 4×.
  cv::Mat bgr;
  cv::cvtColor(rgba(view), bgr, cv::COLOR_RGBA2BGR);
  cv::Mat tinted = bgr.clone();
  for (int y = 0; y < view.height; ++y)
    for (int x = 0; x < view.width; ++x) {
      cv::Vec3b& p = tinted.at<cv::Vec3b>(y, x);
      const double u = upper.at<uint8_t>(y, x) / 255.0, l = lower.at<uint8_t>(y, x) / 255.0;
      p = cv::Vec3b(cv::saturate_cast<uint8_t>(p[0] * (1 - 0.6 * (u + l))),
                    cv::saturate_cast<uint8_t>(p[1] * (1 - 0.6 * u) + 0.6 * l * 255),
                    cv::saturate_cast<uint8_t>(p[2] * (1 - 0.6 * l) + 0.6 * u * 255));
    }
  std::vector<cv::Mat> tiles = {bgr, tinted};
  for (const cv::Mat* m : std::vector<const cv::Mat*>{&lipsOne, &upper, &lower, &teeth, &luster, &moisten, &fog}) {
    cv::Mat g = *m;
    if (g.size() != view.size()) g = placed(*m, roi, 0);
    cv::Mat c;
    cv::cvtColor(g, c, cv::COLOR_GRAY2BGR);
    tiles.push_back(c);
  }
  for (cv::Mat& t : tiles) {
    cv::resize(t, t, cv::Size(), 4, 4, cv::INTER_NEAREST);
    cv::copyMakeBorder(t, t, 2, 2, 2, 2, cv::BORDER_CONSTANT, cv::Scalar(60, 60, 60));
  }
  cv::Mat top, bottom, sheet;
  cv::hconcat(std::vector<cv::Mat>(tiles.begin(), tiles.begin() + 3), top);
  cv::hconcat(std::vector<cv::Mat>(tiles.begin() + 3, tiles.begin() + 6), bottom);
  cv::vconcat(top, bottom, sheet);
  cv::Mat last;
  cv::hconcat(std::vector<cv::Mat>(tiles.begin() + 6, tiles.end()), last);
  cv::copyMakeBorder(last, last, 0, 0, 0, sheet.cols - last.cols, cv::BORDER_CONSTANT, cv::Scalar(30, 30, 30));
  cv::vconcat(sheet, last, sheet);
  cv::imwrite(kalmora::gltest::outputPath("makeup_analysis/mouth_masks.png"), sheet);
}
