#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "editsdk/vix/VixFeature2D.h"

namespace {

cv::Mat texture(int w, int h, unsigned seed) {
  cv::Mat m(h, w, CV_8U);
  cv::RNG rng(seed);
  rng.fill(m, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(m, m, cv::Size(0, 0), 2.0);
  cv::normalize(m, m, 0, 255, cv::NORM_MINMAX);
  return m;
}

cv::Mat shifted(const cv::Mat& src, float dx, float dy) {
  cv::Mat M = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy), out;
  cv::warpAffine(src, out, M, src.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT_101);
  return out;
}

}  // namespace

TEST(VixFlow, InvalidConstruction) {
  const VixTermCriteria tc{3, 20, 0.03};
  EXPECT_FALSE(VixOpticalFlowPyrLk(100, 100, VixSize{21, 21}, 9, tc).valid());
  EXPECT_FALSE(VixOpticalFlowPyrLk(100, 100, VixSize{2, 2}, 3, tc).valid());
  EXPECT_FALSE(VixOpticalFlowPyrLk(2, 100, VixSize{5, 5}, 3, tc).valid());
  VixOpticalFlowPyrLk lk(100, 100, VixSize{21, 21}, 3, VixTermCriteria{3, 500, 50});
  ASSERT_TRUE(lk.valid());
  EXPECT_EQ(lk.iterationLimit(), 100);
  EXPECT_DOUBLE_EQ(lk.squaredEpsilon(), 100.0);
  VixOpticalFlowPyrLk defaults(100, 100, VixSize{21, 21}, 3, VixTermCriteria{0, 5, 5});
  EXPECT_EQ(defaults.iterationLimit(), 30);
  EXPECT_DOUBLE_EQ(defaults.squaredEpsilon(), 0.0001);
}

TEST(VixFlow, TracksATranslationLikeOpenCv) {
  const cv::Mat a = texture(160, 120, 3), b = shifted(a, 3.4f, -2.2f);
  VixImg pa(VIX_FMT_GRAY, 160, 120, a.data), pb(VIX_FMT_GRAY, 160, 120, b.data);
  std::vector<VixPoint2D32f> prev = {{50, 40}, {80.5f, 60.25f}, {110, 70}, {70, 90}};
  std::vector<VixPoint2D32f> next(prev.size());
  std::vector<uint8_t> status(prev.size());
  VixOpticalFlowPyrLk lk(160, 120, VixSize{15, 15}, 2, VixTermCriteria{3, 30, 0.01});
  lk.VixCalcOpticalFlowPyrLK(pa, pb, prev.data(), next.data(), status.data(), nullptr, 4, 0);

  std::vector<cv::Point2f> cp, cn;
  for (auto p : prev) cp.emplace_back(p.x, p.y);
  std::vector<uint8_t> cs;
  std::vector<float> err;
  cv::calcOpticalFlowPyrLK(a, b, cp, cn, cs, err, cv::Size(15, 15), 2);
  for (size_t i = 0; i < prev.size(); ++i) {
    ASSERT_EQ(status[i], 1) << i;
    EXPECT_NEAR(next[i].x, prev[i].x + 3.4f, 0.15f);
    EXPECT_NEAR(next[i].y, prev[i].y - 2.2f, 0.15f);
    EXPECT_NEAR(next[i].x, cn[i].x, 0.1f);
    EXPECT_NEAR(next[i].y, cn[i].y, 0.1f);
  }
}

TEST(VixFlow, FlatRegionsAndSelectedPoints) {
  cv::Mat flat(80, 80, CV_8U, cv::Scalar(100));
  VixImg f(VIX_FMT_GRAY, 80, 80, flat.data);
  VixPoint2D32f p{40, 40}, n{0, 0};
  uint8_t st = 9;
  VixOpticalFlowPyrLk lk(80, 80, VixSize{9, 9}, 1, VixTermCriteria{3, 30, 0.01});
  lk.VixCalcOpticalFlowPyrLK(f, f, &p, &n, &st, nullptr, 1, 0);
  EXPECT_EQ(st, 0);  // a degenerate gradient matrix

  const cv::Mat a = texture(80, 80, 4);
  VixImg t(VIX_FMT_GRAY, 80, 80, a.data);
  VixPoint2D32f pts[2] = {{30, 30}, {50, 50}}, out[2];
  uint8_t sel[2] = {0, 0};
  lk.VixCalcOpticalFlowPyrLK(t, t, pts, out, sel, nullptr, 2, 8);
  EXPECT_EQ(sel[0], 0);
  EXPECT_EQ(out[0].x, 30);  // copied, not tracked
  EXPECT_EQ(out[1].y, 50);

  // a window that does not fit the next level leaves a single level
  cv::Mat small = texture(16, 16, 5);
  VixImg s(VIX_FMT_GRAY, 16, 16, small.data);
  VixOpticalFlowPyrLk big(16, 16, VixSize{21, 21}, 3, VixTermCriteria{3, 30, 0.01});
  VixPoint2D32f c{8, 8}, cn;
  uint8_t cs;
  big.VixCalcOpticalFlowPyrLK(s, s, &c, &cn, &cs, nullptr, 1, 0);
  EXPECT_EQ(big.maxLevel(), 0);
}
