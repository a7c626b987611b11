// The iris centre relocation: the neighbourhood grid (which cells it covers,
// the radius a cell needs to count, when the grid wins over the start), the
// rings of candidates, their order and nesting, and the corner relocation.
#include <vector>

#include <gtest/gtest.h>

#include "editsdk/makeuplab/EyeIrisRadiusDetect.h"

using namespace QVMakeUpLab;

namespace {

constexpr int kW = 70, kH = 70;

// Sets the pixels of a kW × kH crop within R of c to v.
void disc(std::vector<unsigned char>& crop, MyPoint_tag c, int R, unsigned char v) {
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if ((x - c.x) * (x - c.x) + (y - c.y) * (y - c.y) <= R * R) crop[static_cast<size_t>(y) * kW + x] = v;
}

struct Pick {
  MyPoint_tag c;
  int r;
  double score;
};

// The grid best by the rule: the standard search with band 20 over columns
// x - 5 .. x + 4 and rows y - 5 .. y + 4 in row order; a cell counts when its
// radius exceeds 3·r0/4 and its score is strictly the best so far above 0.
Pick gridBest(const std::vector<unsigned char>& crop, MyPoint_tag start, int r0) {
  Pick best{start, r0, 0};
  for (int y = start.y - 5; y < start.y + 5; ++y)
    for (int x = start.x - 5; x < start.x + 5; ++x) {
      double s = 0;
      int r = 0;
      IntegrConvolution_NoExpand(&s, &r, crop.data(), kW, kH, {x, y}, r0, 20, 0);
      if (s > best.score && r > 3 * r0 / 4) best = {{x, y}, r, s};
    }
  return best;
}

TEST(IrisRelocation, GridBestWhenNoRingCandidateIsOnTheMask) {
  // A dark disc of radius 10 centred at (37, 35), just right of the grid
  // around the start (32, 35), whose strongest cells lie in column 37. Only
  // the start is on the mask, so no ring candidate is scored and the grid
  // alone decides.
  std::vector<unsigned char> crop(kW * kH, 200), mask(kW * kH, 0);
  disc(crop, {37, 35}, 10, 40);
  const MyPoint_tag start{32, 35};
  mask[static_cast<size_t>(start.y) * kW + start.x] = 255;
  // The three reference radii need radii above 7, 9 and 10: each picks
  // another cell, and none picks column 37.
  std::vector<Pick> picks;
  for (int r0 : {10, 13, 14}) {
    SCOPED_TRACE(r0);
    const Pick want = gridBest(crop, start, r0);
    ASSERT_GT(want.score, 0);
    EXPECT_LT(want.c.x, 37);
    for (const Pick& p : picks) EXPECT_FALSE(p.c.x == want.c.x && p.c.y == want.c.y);
    picks.push_back(want);
    bool found = false;
    MyPoint_tag c{-1, -1};
    int r = -1;
    ReLocateCenterAndItgIris(crop.data(), mask.data(), kW, kH, start, r0, 0, &found, &c, &r, 0);
    EXPECT_TRUE(found);
    EXPECT_EQ(c.x, want.c.x);
    EXPECT_EQ(c.y, want.c.y);
    EXPECT_EQ(r, want.r);
    // A start score as high as the grid best keeps the start and r0.
    ReLocateCenterAndItgIris(crop.data(), mask.data(), kW, kH, start, r0, want.score, &found, &c, &r, 0);
    EXPECT_EQ(c.x, start.x);
    EXPECT_EQ(c.y, start.y);
    EXPECT_EQ(r, r0);
  }
}

TEST(IrisRelocation, RingsAroundACentre) {
  // Step 6: s/2 = 3, 3s/4 = 4 and 5s/4 = 7 by integer division.
  MyPoint_tag r1[8], r2[8], r3[8];
  SetAroundPts(r1, r2, r3, {20, 30}, 6);
  const MyPoint_tag w1[8] = {{26, 30}, {26, 24}, {20, 24}, {14, 24}, {14, 30}, {14, 36}, {20, 36}, {26, 36}};
  const MyPoint_tag w2[8] = {{23, 30}, {23, 27}, {20, 27}, {17, 27}, {17, 30}, {17, 33}, {20, 33}, {23, 33}};
  const MyPoint_tag w3[8] = {{24, 30}, {20, 26}, {16, 30}, {20, 34}, {27, 30}, {20, 23}, {13, 30}, {20, 37}};
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r1[i].x, w1[i].x);
    EXPECT_EQ(r1[i].y, w1[i].y);
    EXPECT_EQ(r2[i].x, w2[i].x);
    EXPECT_EQ(r2[i].y, w2[i].y);
    EXPECT_EQ(r3[i].x, w3[i].x);
    EXPECT_EQ(r3[i].y, w3[i].y);
  }
}

// A flat crop of 40 × 70 gives every candidate score 0: with r0 = 8 a centre
// in columns 15 to 25 reports radius lo + 3 = 7 (above 3·8/4 = 6), one
// outside them keeps too few radii inside the crop and reports radius 0,
// which the standard search refuses. Started at score −1, the search thus
// moves to the first candidate it scores inside those columns and, scores
// being equal from then on, nowhere else: the cases show which candidates
// are scored and in what order.
TEST(IrisRelocation, RingOrderAndNesting) {
  constexpr int w = 40, h = 70, y = 35;
  struct Case {
    const char* what;
    int tilt, x0;
    std::vector<MyPoint_tag> mask;
    int cx, cy, r;
  } cases[] = {
      {"the first direction wins a tie", 0, 20, {{20, 43}, {20, 27}}, 20, 27, 7},
      {"ring 2 at s/2 after ring 1 is refused", 0, 19, {{27, y}, {23, y}}, 23, y, 7},
      {"ring 2 only behind a ring 1 on the mask", 0, 19, {{23, y}}, 19, y, 8},
      {"ring 3 at 3s/4 on the axes", 0, 22, {{30, y - 8}, {26, y - 4}, {22, y - 6}}, 22, y - 6, 7},
      {"ring 3 at 5s/4 across", 0, 14, {{6, y}, {10, y}, {24, y}}, 24, y, 7},
      // Taken in the first sub-pass, before ring 1 of direction 6, (22, 43).
      {"ring 4 at s/4", 0, 22, {{30, y}, {26, y}, {28, y}, {24, y}, {22, 43}}, 24, y, 7},
      // Nothing from step 8; the second sub-pass at step 8/4 = 2 finds it.
      {"step 2 after an empty sub-pass", 0, 20, {{22, y}}, 22, y, 7},
      // At step 2 only ring 1 is scored: (26, y) is refused and (25, y)
      // is not tried, so the start and r0 come back.
      {"no inner ring at step 2", 0, 24, {{26, y}, {25, y}}, 24, y, 8},
      // A tilted eye has no radius test: (30, y), refused above, scores 0
      // with radius 0 in the two-part search too, and is taken.
      {"a tilted eye takes radius 0", 1, 22, {{30, y}, {26, y}, {28, y}, {24, y}}, 30, y, 0},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    std::vector<unsigned char> crop(w * h, 120), mask(w * h, 0);
    for (const MyPoint_tag& p : t.mask) mask[static_cast<size_t>(p.y) * w + p.x] = 255;
    bool found = false;
    MyPoint_tag c{-1, -1};
    int r = -1;
    ReLocateCenterAndItgIris(crop.data(), mask.data(), w, h, {t.x0, y}, 8, -1, &found, &c, &r, t.tilt);
    EXPECT_TRUE(found);
    EXPECT_EQ(c.x, t.cx);
    EXPECT_EQ(c.y, t.cy);
    EXPECT_EQ(r, t.r);
  }
}

TEST(IrisRelocation, CornerTakesTheFirstScoredCandidate) {
  // On a flat crop of 70 × 70 the left arcs of the crop mode 1 stay inside it
  // for these centres, and every candidate scores 0 at radius lo + 3: with
  // r0 = 4 it is worth 1.5 · 7, the first one scored beats −1000 and the
  // later ties do not; with none on the mask the start and r0 come back.
  constexpr int w = 70, h = 70;
  struct Case {
    const char* what;
    int r0;
    std::vector<MyPoint_tag> mask;
    int cx, cy, r;
  } cases[] = {
      {"nothing on the mask", 4, {}, 35, 35, 4},
      {"first of two", 4, {{35, 43}, {27, 27}}, 27, 27, 7},
      {"ring 2 needs ring 1", 4, {{39, 35}}, 35, 35, 4},
      // r0 = 50 leaves too few radii (28 to 33): (43, 35) is worth 0 and
      // still taken. r0 becomes (2·0 + 8·50)/10 = 40, so at step 2 (45, 35)
      // finds radii 18 to 33 and is worth 1.5 · 21; r0 becomes
      // (2·21 + 8·40)/10 = 36, and (43, 35) back, at 1.5 · 17, loses.
      {"the reference radius follows the moves", 50, {{43, 35}, {45, 35}}, 45, 35, 21},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    std::vector<unsigned char> crop(w * h, 120), mask(w * h, 0);
    for (const MyPoint_tag& p : t.mask) mask[static_cast<size_t>(p.y) * w + p.x] = 255;
    MyPoint_tag c{-1, -1};
    int r = -1;
    ReLocateCenter_InCorner(crop.data(), mask.data(), w, h, {35, 35}, t.r0, 0, &c, &r, 1);
    EXPECT_EQ(c.x, t.cx);
    EXPECT_EQ(c.y, t.cy);
    EXPECT_EQ(r, t.r);
  }
}

TEST(IrisRelocation, CornerFavoursLargerRadii) {
  // Two candidates around (41, 32): A = (49, 24), ring 1 direction 1, on a
  // small dark disc, and B = (33, 40), direction 5, on a large paler one.
  // A's edge is stronger, by less than 1.5 times B's extra radius.
  constexpr int w = kW, h = kH;
  std::vector<unsigned char> crop(w * h, 200), mask(w * h, 0);
  const MyPoint_tag a{49, 24}, b{33, 40};
  disc(crop, b, 18, 122);
  disc(crop, a, 8, 60);
  mask[static_cast<size_t>(a.y) * w + a.x] = mask[static_cast<size_t>(b.y) * w + b.x] = 255;
  double sa = 0, sb = 0;
  int ra = 0, rb = 0;
  InterConvolution_SinglePart(&sa, &ra, crop.data(), w, h, a, 12, 20, 1);
  InterConvolution_SinglePart(&sb, &rb, crop.data(), w, h, b, 12, 20, 1);
  ASSERT_GT(sa, sb);
  ASSERT_GT(sa + ra, sb + rb);
  ASSERT_GT(sb + 1.5 * rb, sa + 1.5 * ra);
  // A, scored first, is taken; B beats it on score + 1.5 · radius. Neither
  // lies on the other's rings, so the search stops there.
  MyPoint_tag c{-1, -1};
  int r = -1;
  ReLocateCenter_InCorner(crop.data(), mask.data(), w, h, {41, 32}, 12, 0, &c, &r, 1);
  EXPECT_EQ(c.x, b.x);
  EXPECT_EQ(c.y, b.y);
  EXPECT_EQ(r, rb);
}

}  // namespace
