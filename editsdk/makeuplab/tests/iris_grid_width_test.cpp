// The centre relocation's neighbourhood grid around the start, and the mean
// hole width the second hole pass rounds.
#include <vector>

#include <gtest/gtest.h>

#include "editsdk/makeuplab/EyeIrisRadiusDetect.h"
#include "editsdk/makeuplab/tests/ByteImages.h"

using namespace QVMakeUpLab;

namespace {

using bytetest::Bytes;
using bytetest::fill;

}  // namespace

// A dark disc of radius 10 (40 on 200) in a 70 × 70 crop scores best one row
// below its centre, the side arcs reaching further below a centre than above
// it. With only the start (35, 35) on the mask the grid alone moves the
// centre, over columns 30 .. 39 and rows 30 .. 39: a best cell on the grid's
// first or last column or row is found, one a step beyond it is not.
TEST(IrisRelocationGrid, CoversFiveBeforeAndFourAfterTheStart) {
  constexpr int w = 70, h = 70;
  const MyPoint_tag start{35, 35};
  struct Case {
    const char* what;
    MyPoint_tag disc;
    bool found;
  } cases[] = {
      {"first column", {30, 34}, true}, {"first row", {35, 29}, true},    {"left of it", {29, 34}, false},
      {"above it", {35, 28}, false},    {"last column", {39, 34}, true},  {"last row", {35, 38}, true},
      {"right of it", {40, 34}, false}, {"below it", {35, 39}, false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    Bytes crop(w * h, 200), mask(w * h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if ((x - t.disc.x) * (x - t.disc.x) + (y - t.disc.y) * (y - t.disc.y) <= 100) crop[y * w + x] = 40;
    mask[start.y * w + start.x] = 255;
    bool found = false;
    MyPoint_tag c{-1, -1};
    int r = -1;
    ReLocateCenterAndItgIris(crop.data(), mask.data(), w, h, start, 10, 0, &found, &c, &r, 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(c.x == t.disc.x && c.y == t.disc.y + 1, t.found) << c.x << "," << c.y;
    EXPECT_TRUE(c.x >= 30 && c.x <= 39 && c.y >= 30 && c.y <= 39) << c.x << "," << c.y;
  }
}

// 20 × 30, r = 3: a dark block over columns 4 .. 16, rows 4 .. 20, with a
// hole over columns 9 .. 11, rows 7 .. 10, and a slit in column 12 that opens
// into the lower hole rows and runs on below them (too long to be closed
// itself). The hole's rows are 3 wide above the slit and 4 beside it; its
// mean width rounds: 3, 3, 4, 4 gives 3.5, which rounds to 4 and is not below
// 4r/3 = 4 (the hole stays open), 3, 3, 3, 4 gives 3.25, rounded 3 (closed).
TEST(IrisRegionHoleWidth, MeanWidthIsRounded) {
  struct Case {
    const char* what;
    int slitFrom;
    bool closed;
  } cases[] = {
      {"mean 3.5", 9, false},
      {"mean 3.25", 10, true},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    Bytes mask(20 * 30, 0);
    fill(mask, 20, 4, 4, 13, 17);
    fill(mask, 20, 9, 7, 3, 4, 0);
    fill(mask, 20, 12, t.slitFrom, 1, 6, 0);
    MyPoint_tag c{10, 12};
    FiltEyeLipslib(mask.data(), &c, 3, 20, 30);
    for (int y = 7; y <= 10; ++y)
      for (int x = 9; x <= 11; ++x) EXPECT_EQ(mask[static_cast<size_t>(y) * 20 + x], t.closed ? 255 : 0) << x << "," << y;
    for (int y = t.slitFrom; y < t.slitFrom + 6; ++y) EXPECT_EQ(mask[static_cast<size_t>(y) * 20 + 12], 0) << y;
  }
}

// The reference radius moves a fifth of the way to each accepted radius:
// (2 · r + 8 · reference) / 10. From (24, 35), A = (32, 35), the first
// candidate and outside the grid, lies on a disc of radius 20 (160 on 220)
// with a darker one of radius 8 (0) centred 8 to its right, at B. A's
// strongest edge is that disc's far side (radius 15) and it is taken. B, a
// step further, scores higher with radius 7 (its last all-dark circle) and
// needs a radius above three quarters of the new reference:
// - r0 = 8: (30 + 64) / 10 = 9, above 6: B is taken (a reference of 10 would
//   have kept A).
// - r0 = 9: (30 + 72) / 10 = 10, above 7: B is refused and A stays (a
//   reference of 9 would have taken B).
TEST(IrisRelocationGrid, ReferenceRadiusFollowsTheAcceptedRadius) {
  constexpr int w = 80, h = 70;
  Bytes crop(w * h, 220), mask(w * h, 0);
  auto disc = [&](MyPoint_tag c, int R, unsigned char v) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if ((x - c.x) * (x - c.x) + (y - c.y) * (y - c.y) <= R * R) crop[y * w + x] = v;
  };
  const MyPoint_tag a{32, 35}, b{40, 35};
  disc(a, 20, 160);
  disc(b, 8, 0);
  mask[a.y * w + a.x] = mask[b.y * w + b.x] = 255;
  struct Case {
    int r0;
    MyPoint_tag centre;
    int radius;
  } cases[] = {{8, b, 7}, {9, a, 15}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.r0);
    bool found = false;
    MyPoint_tag c{-1, -1};
    int r = -1;
    ReLocateCenterAndItgIris(crop.data(), mask.data(), w, h, {24, 35}, t.r0, 0, &found, &c, &r, 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(c.x, t.centre.x);
    EXPECT_EQ(c.y, t.centre.y);
    EXPECT_EQ(r, t.radius);
  }
}
