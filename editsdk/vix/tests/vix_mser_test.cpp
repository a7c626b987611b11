#include <gtest/gtest.h>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

#include "editsdk/vix/VixMSER.h"

namespace {

// Blobs of several levels on a mid-gray ground, lightly blurred.
cv::Mat blobs() {
  cv::Mat m(120, 160, CV_8U, cv::Scalar(128));
  cv::circle(m, {40, 40}, 12, cv::Scalar(30), -1);
  cv::circle(m, {110, 50}, 18, cv::Scalar(220), -1);
  cv::circle(m, {110, 50}, 7, cv::Scalar(160), -1);
  cv::rectangle(m, {20, 80}, {70, 105}, cv::Scalar(60), -1);
  cv::ellipse(m, {125, 95}, {22, 10}, 30, 0, 360, cv::Scalar(245), -1);
  cv::RNG rng(9);
  cv::Mat noise(m.size(), CV_8U);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 6);
  m += noise;
  cv::GaussianBlur(m, m, cv::Size(5, 5), 1.2);
  return m;
}

std::vector<std::vector<cv::Point>> sorted(std::vector<std::vector<cv::Point>> r) {
  for (auto& v : r) std::sort(v.begin(), v.end(), [](cv::Point a, cv::Point b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  std::sort(r.begin(), r.end(), [](const auto& a, const auto& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    return a.front().y != b.front().y ? a.front().y < b.front().y : a.front().x < b.front().x;
  });
  return r;
}

}  // namespace

TEST(VixMser, ConstantImage) {
  cv::Mat flat(20, 20, CV_8U, cv::Scalar(90));
  std::vector<std::vector<cv::Point>> regions;
  std::vector<cv::Rect> boxes;
  VixZT::MSER small(5, 60, 64, 0.25, 0.2, 200, 1.01, 0.003, 5);
  small.detectRegions(flat, regions, boxes);
  EXPECT_TRUE(regions.empty());

  VixZT::MSER big(5, 60, 400, 0.25, 0.2, 200, 1.01, 0.003, 5);
  big.detectRegions(flat, regions, boxes);
  ASSERT_EQ(regions.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(regions[i].size(), 324u);
    EXPECT_EQ(boxes[i], cv::Rect(1, 1, 18, 18));
  }
}

TEST(VixMser, GrayRegionsMatchOpenCv) {
  const cv::Mat img = blobs();
  for (int delta : {1, 3, 5}) {
    VixZT::MSER ours(delta, 20, 3000, 0.5, 0.2, 200, 1.01, 0.003, 5);
    std::vector<std::vector<cv::Point>> r;
    std::vector<cv::Rect> b;
    ours.detectRegions(img, r, b);
    auto ref = cv::MSER::create(delta, 20, 3000, 0.5, 0.2, 200, 1.01, 0.003, 5);
    std::vector<std::vector<cv::Point>> rr;
    std::vector<cv::Rect> rb;
    ref->detectRegions(img, rr, rb);
    ASSERT_GT(r.size(), 0u);
    const auto a = sorted(r), b2 = sorted(rr);
    size_t common = 0;
    for (const auto& reg : b2) common += std::find(a.begin(), a.end(), reg) != a.end();
    std::printf("delta %d: ours %zu, opencv %zu, identical %zu\n", delta, a.size(), b2.size(), common);
    // The linked OpenCV release revised its detector; nearly all regions agree.
    EXPECT_GE(common, b2.size() * 9 / 10);
    EXPECT_LE(a.size(), b2.size() * 115 / 100);
    for (const auto& reg : r)
      for (const auto& p : reg) {
        ASSERT_GT(p.x, 0);
        ASSERT_GT(p.y, 0);
        ASSERT_LT(p.x, img.cols - 1);
        ASSERT_LT(p.y, img.rows - 1);
      }
  }
}

TEST(VixMser, ColourRegionsMatchOpenCv) {
  cv::Mat img(90, 120, CV_8UC3, cv::Scalar(120, 130, 140));
  cv::circle(img, {35, 40}, 15, cv::Scalar(20, 200, 40), -1);
  cv::rectangle(img, {70, 20}, {105, 70}, cv::Scalar(200, 30, 30), -1);
  cv::GaussianBlur(img, img, cv::Size(5, 5), 1.5);
  VixZT::MSER ours(5, 60, 14400, 0.25, 0.2, 200, 1.01, 0.003, 5);
  std::vector<std::vector<cv::Point>> r;
  std::vector<cv::Rect> b;
  ours.detectRegions(img, r, b);
  auto ref = cv::MSER::create(5, 60, 14400, 0.25, 0.2, 200, 1.01, 0.003, 5);
  std::vector<std::vector<cv::Point>> rr;
  std::vector<cv::Rect> rb;
  ref->detectRegions(img, rr, rb);
  ASSERT_FALSE(r.empty());
  EXPECT_TRUE(sorted(r) == sorted(rr));
}

TEST(VixMser, RefusesOtherTypesAfterClearing) {
  VixZT::MSER m(1, 3, 64, 0.5, 0.2, 200, 1.01, 0.003, 5);
  std::vector<std::vector<cv::Point>> r = {{cv::Point(1, 1)}};
  std::vector<cv::Rect> b = {cv::Rect(0, 0, 1, 1)};
  cv::Mat two(10, 10, CV_8UC2, cv::Scalar(0)), wide(10, 10, CV_16U, cv::Scalar(0));
  EXPECT_THROW(m.detectRegions(two, r, b), cv::Exception);
  EXPECT_TRUE(r.empty());
  EXPECT_TRUE(b.empty());
  EXPECT_THROW(m.detectRegions(wide, r, b), cv::Exception);
  m.detectRegions(cv::Mat(), r, b);
  EXPECT_TRUE(r.empty());
}

// The area limits are inclusive and a variation equal to the limit passes:
// the constant image's interior has variation 0 and 324 pixels.
TEST(VixMser, LimitsAreInclusive) {
  cv::Mat flat(20, 20, CV_8U, cv::Scalar(90));
  struct Case {
    int minArea, maxArea;
    size_t regions;
  } cases[] = {{324, 324, 2}, {325, 400, 0}, {60, 323, 0}};
  for (const Case& c : cases) {
    VixZT::MSER m(5, c.minArea, c.maxArea, 0.0, 0.2, 200, 1.01, 0.003, 5);
    std::vector<std::vector<cv::Point>> regions;
    std::vector<cv::Rect> boxes;
    m.detectRegions(flat, regions, boxes);
    EXPECT_EQ(regions.size(), c.regions) << c.minArea << ".." << c.maxArea;
  }
}

namespace {

// Dark regions found in a 20 x 20 image whose top-left inner corner holds a
// 6 x 6 square (x, y 1..6) inside a 10 x 10 square (1..10); the flood starts
// in the inner square, so the levels rise outwards and the histories form one
// chain: inner (36), outer (100), interior (324).
std::vector<std::vector<cv::Point>> nestedSquares(int inner, int outer, int ground, int delta, double maxVar,
                                                  int minArea, int maxArea) {
  cv::Mat m(20, 20, CV_8U, cv::Scalar(ground));
  m(cv::Rect(1, 1, 10, 10)).setTo(outer);
  m(cv::Rect(1, 1, 6, 6)).setTo(inner);
  VixZT::MSER mser(delta, minArea, maxArea, maxVar, 0.2, 200, 1.01, 0.003, 5);
  std::vector<std::vector<cv::Point>> regions;
  std::vector<cv::Rect> boxes;
  mser.detectRegions(m, regions, boxes);
  return regions;
}

size_t countOfSize(const std::vector<std::vector<cv::Point>>& r, size_t n) {
  return static_cast<size_t>(std::count_if(r.begin(), r.end(), [&](const auto& v) { return v.size() == n; }));
}

}  // namespace

// Levels 100 / 103 / 105, delta 2: the inner square's bracket stays at itself
// (103 > 102), variation 0, and its parent's is (324 - 100) / 100, so it is
// kept. With delta 3 the bracket reaches the outer square: (100 - 36) / 36 =
// 1.78 exceeds the limit 1.
TEST(VixMser, DeltaBracketsTheVariation) {
  auto r = nestedSquares(100, 103, 105, 2, 1.0, 36, 100);
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r[0].size(), 36u);
  EXPECT_EQ(cv::boundingRect(r[0]), cv::Rect(1, 1, 6, 6));
  EXPECT_EQ(countOfSize(nestedSquares(100, 103, 105, 3, 1.0, 36, 100), 36), 0u);
  // the same square under limit 1.78 passes with delta 3 again
  EXPECT_EQ(countOfSize(nestedSquares(100, 103, 105, 3, 1.8, 36, 100), 36), 1u);
}

// A region is dropped when its parent's variation is at or below its own, and
// kept when a child's equals its own: one square at 100 on 110 with delta 5
// gives the square and the interior variation 0 each, so only the interior
// (324) is reported by the dark pass.
TEST(VixMser, EqualVariationsFavourTheParent) {
  auto r = nestedSquares(100, 110, 110, 5, 0.5, 30, 400);
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r[0].size(), 324u);
  EXPECT_EQ(countOfSize(r, 36), 0u);
}

namespace {

// 83 x 59 at 200 with a 4 x 4 block at 61 (x 40..43, y 30..33); the pixels
// of `spot` (bit y * 4 + x of the block) are at 60. The background flood
// enters the block at its bottom-left pixel (40, 33).
cv::Mat spotInBlock(int spot) {
  cv::Mat m(59, 83, CV_8U, cv::Scalar(200));
  m(cv::Rect(40, 30, 4, 4)).setTo(61);
  for (int b = 0; b < 16; ++b)
    if (spot >> b & 1) m.at<uint8_t>(30 + b / 4, 40 + b % 4) = 60;
  return m;
}

std::vector<cv::Point> sortedPoints(std::vector<cv::Point> v) {
  std::sort(v.begin(), v.end(), [](cv::Point a, cv::Point b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  return v;
}

}  // namespace

// Histories are recorded as the flood goes, so a record at the block's level
// can hold only the part of the block flooded before the spot merged in;
// later pixels of the same level join without a new record. The spot
// detector's parameters, with the variation limit just above and below the
// variation of the region that should be reported.
TEST(VixMser, PartialRecordsAtTheBlockLevel) {
  struct Case {
    const char* name;
    int spot;
    double varKept, varDropped;
    std::vector<cv::Point> region;
    cv::Rect box;
  } cases[] = {
      // ####/###./..../....: the entry pixel was listed before the flood
      // went down into the spot, so the merged record at 61 is the 7 spot
      // pixels plus (40, 33), variation (8 - 7) / 8; the spot itself has
      // (8 - 7) / 7 and loses to it. The full block never gets a record.
      {"entry pixel joins the spot", 0x007f, 0.125, 0.124,
       {{40, 30}, {41, 30}, {42, 30}, {43, 30}, {40, 31}, {41, 31}, {42, 31}, {40, 33}},
       cv::Rect(40, 30, 4, 4)},
      // .###/#..#/##../....: two spot parts, 3 pixels then 4. The 3-pixel
      // part is bracketed by the record of it plus one block pixel (4), not
      // by the block (16): (4 - 3) / 3.
      {"bracket by a partial record", 0x039e, 0.34, 0.33, {{40, 31}, {40, 32}, {41, 32}}, cv::Rect(40, 31, 2, 2)},
      // #.##/##.#/.#../....: parts of 4 and then 3 pixels. The second
      // part's record is not above min area, so it is not kept as a child
      // and forces no record: the record at 61 stays at the first part plus
      // the entry pixel, (5 - 4) / 5.
      {"small part is not kept", 0x02bd, 0.21, 0.19, {{40, 30}, {40, 31}, {41, 31}, {41, 32}, {40, 33}},
       cv::Rect(40, 30, 2, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cv::Mat img = spotInBlock(c.spot);
    std::vector<std::vector<cv::Point>> r;
    std::vector<cv::Rect> b;
    VixZT::MSER kept(1, 3, 64, c.varKept, 0.2, 200, 1.01, 0.003, 5);
    kept.detectRegions(img, r, b);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(sortedPoints(r[0]), c.region);
    EXPECT_EQ(b[0], c.box);
    VixZT::MSER dropped(1, 3, 64, c.varDropped, 0.2, 200, 1.01, 0.003, 5);
    dropped.detectRegions(img, r, b);
    EXPECT_TRUE(r.empty());
  }
}

// Small textured patches with a few small dark and bright blobs, at the spot
// detector's parameters. The linked OpenCV release grows its records in
// place, so records flooded in parts (see above) make the two differ on
// nearly every patch; most regions still agree.
TEST(VixMser, SmallBlobsMostlyMatchOpenCv) {
  cv::RNG rng(53);
  size_t ours = 0, ref = 0, common = 0, differing = 0;
  const int patches = 200;
  for (int t = 0; t < patches; ++t) {
    cv::Mat m(40, 40, CV_8U, cv::Scalar(150));
    cv::Mat noise(m.size(), CV_8U);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 8);
    m += noise;
    for (int k = 0; k < 4; ++k)
      cv::circle(m, {rng.uniform(4, 36), rng.uniform(4, 36)}, rng.uniform(1, 4), cv::Scalar(rng.uniform(60, 230)), -1);
    cv::GaussianBlur(m, m, cv::Size(3, 3), 0.8);
    VixZT::MSER mine(1, 3, 64, 0.5, 0.2, 200, 1.01, 0.003, 5);
    std::vector<std::vector<cv::Point>> r, rr;
    std::vector<cv::Rect> b, rb;
    mine.detectRegions(m, r, b);
    cv::MSER::create(1, 3, 64, 0.5, 0.2, 200, 1.01, 0.003, 5)->detectRegions(m, rr, rb);
    ASSERT_EQ(r.size(), b.size());
    for (size_t i = 0; i < r.size(); ++i) {
      ASSERT_GE(r[i].size(), 3u);
      ASSERT_LE(r[i].size(), 64u);
      ASSERT_EQ(b[i], cv::boundingRect(r[i]));
      ASSERT_TRUE(cv::Rect(1, 1, 38, 38).contains(b[i].tl()) && cv::Rect(1, 1, 38, 38).contains(b[i].br() - cv::Point(1, 1)));
    }
    const auto a = sorted(r), c = sorted(rr);
    ours += a.size();
    ref += c.size();
    for (const auto& reg : c) common += std::find(a.begin(), a.end(), reg) != a.end();
    differing += a != c;
  }
  std::printf("patches %d, differing %zu; regions ours %zu, opencv %zu, identical %zu\n", patches, differing, ours, ref,
              common);
  EXPECT_GE(common, ref * 8 / 10);
  EXPECT_LE(ours, ref * 125 / 100);
}
