// The eye-corner test's edge levels and windows on columns that are all
// alike: the rows a removed pixel takes out of the counts, the edge floor,
// the shares that set the two levels, the contrast margin's slope and cap,
// and the rows of the windows above and below an edge.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editsdk/makeuplab/EyeIrisRadiusDetect.h"

using namespace QVMakeUpLab;

namespace {

constexpr int kW = 12, kH = 48;

// One column profile, copied into every column of a kW × kH crop.
struct Column {
  std::vector<int> rows = std::vector<int>(kH, 0);
  Column& set(int from, int to, int v) {
    for (int y = from; y <= to; ++y) rows[y] = v;
    return *this;
  }
  // Row from + i gets start − slope · i for i = 0 .. n, the rows after it the
  // last value.
  Column& ramp(int from, int n, int start, int slope) {
    for (int y = from; y < kH; ++y) rows[y] = start - slope * std::min(y - from, n);
    return *this;
  }
};

struct Scene {
  const char* what;
  Column crop;
  int irisFrom;    // first row of the iris mask
  int removedRow;  // a removed row, or −1
  int centreRow;
  bool corner;
};

void expectScenes(const std::vector<Scene>& scenes) {
  for (const Scene& s : scenes) {
    SCOPED_TRACE(s.what);
    std::vector<unsigned char> crop(kW * kH), iris(kW * kH, 0), removed(kW * kH, 0);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        crop[static_cast<size_t>(y) * kW + x] = static_cast<unsigned char>(s.crop.rows[y]);
        if (y >= s.irisFrom) iris[static_cast<size_t>(y) * kW + x] = 255;
        if (y == s.removedRow) removed[static_cast<size_t>(y) * kW + x] = 1;
      }
    // r = 3: a record is near when less than 10 rows from the centre row
    EXPECT_EQ(EyeLocateInCorner(crop.data(), iris.data(), removed.data(), {6, s.centreRow}, 3, kW, kH, 1), s.corner);
  }
}

// Rows 1 .. 8 hold steps of 4 (254 254 253 253 … 250 250, no edges), rows 9
// and 10 a lid edge of 255 with no iris below it, and from row 20 a ramp of
// n + 1 rows over the iris: 4g at its ends, 8g between. The ten filtered
// columns count each row ten times.
Column lidAndRamp(int slope, int n) {
  Column c;
  for (int y = 0; y <= 9; ++y) c.rows[y] = 254 - y / 2;
  c.set(10, 19, 150).ramp(20, n, 150, slope);
  return c;
}

// From row 0 a ramp of p + 1 steps of 1 (edges of 8, p rows), flat at F until
// row s = p + 10, then F, F − 16, F − 32, F − 48 and the tail: edges of 64,
// 128, 128 and 88 (tail F − 54, which adds a row of 24) or 64 (tail F − 48).
// Under the iris from s + 1 the 128 rows see a contrast of 54 (or 48), the
// 88 row one of 51 and the first 64 row one of 50 (or 46).
Column softStep(int p, int tail) {
  Column c;
  const int F = 249 - p, s = p + 10;
  c.ramp(0, p + 1, 250, 1);
  c.set(s, s, F).set(s + 1, s + 1, F - 16).set(s + 2, s + 2, F - 32).set(s + 3, s + 3, F - 48);
  c.set(s + 4, kH - 1, F - tail);
  return c;
}

}  // namespace

// The lid edge has no iris below it, so it never records, but it takes its
// share of the edge pixels: while it holds a tenth of them the low level is
// 255 and the ramp has no record (no corner); below a tenth the low level is
// the ramp's 8g and its rows, far from centre row 0, make a corner.
// - g = 10, n = 12: 20 lid pixels of 150 edges. A removed pixel takes out the
//   pixel five rows above it: a removed row 15 leaves row 10 out (10 of 140),
//   row 14 row 9, while row 16 only takes the flat row 11.
// - Edges must exceed 4: counting the eight rows of 4 would bring the lid
//   below a tenth.
// - g = 7: n = 17 gives 20 of 200, exactly a tenth; n = 18 20 of 210.
TEST(IrisCornerLevels, LidShareOfTheEdges) {
  expectScenes({
      {"lid holds a tenth", lidAndRamp(10, 12), 20, -1, 0, false},
      {"row 15 removed", lidAndRamp(10, 12), 20, 15, 0, true},
      {"row 14 removed", lidAndRamp(10, 12), 20, 14, 0, true},
      {"row 16 removed", lidAndRamp(10, 12), 20, 16, 0, false},
      {"exactly a tenth", lidAndRamp(7, 17), 20, -1, 0, false},
      {"just under a tenth", lidAndRamp(7, 18), 20, -1, 0, true},
  });
}

// The contrast margin is ⌊60 · high / 150⌋ for a high level up to 150, else
// 60; the high level is the top level once it holds ⌊0.004 · edges⌋ pixels,
// which is 255 below 250 edges. Each soft step has 20 pixels of 128 on top.
// - p = 21, tail 54: 260 edges, high level 128, margin 51: the 128 row with
//   a contrast of 54 records (a corner, far below row 0).
// - p = 19, tail 54: 240 edges, high level 255, margin 60: none of 54, 54
//   and 51 passes.
// - p = 21, tail 48: 250 edges, margin 51 again: 46, 48, 48 and 45 all fall
//   short (a margin of 42 would take them).
TEST(IrisCornerLevels, ContrastMarginFollowsTheHighLevel) {
  expectScenes({
      {"margin 51", softStep(21, 54), 32, -1, 0, true},
      {"fewer than 250 edges, margin 60", softStep(19, 54), 30, -1, 0, false},
      {"contrasts under 51", softStep(21, 48), 32, -1, 0, false},
  });
}

// A 200 → 140 step between rows 19 and 20 (edges of 240 on both rows, margin
// 60, contrast exactly 60). An edge row needs three of the seven rows two to
// eight below it on the iris and a lid that is 60 brighter over the rows two
// to eight above it; the first row that passes records. A record in row 19
// is near centre row 10, one in row 20 is not.
// - iris from 25: row 19 has rows 25 .. 27 (near, no corner); from 26 only
//   row 20 has three (a corner); from 27 neither.
// - a 193 in row 11, eight above row 19, brings its lid to 199: row 20
//   records.
// - 200 down to row 18, then 180 170 150 140: edges of 120 on rows 19 .. 21;
//   row 19's dark side starts at the 150 (141, short of 60), row 20's lid is
//   rows 12 .. 18 at 200 against 140 and records, the 180 in row 19 not
//   counted.
TEST(IrisCornerLevels, WindowsAboveAndBelowTheEdge) {
  Column step;
  step.set(0, 19, 200).set(20, kH - 1, 140);
  Column dimLid = step;
  dimLid.set(11, 11, 193);
  Column soft;
  soft.set(0, 18, 200).set(19, 19, 180).set(20, 20, 170).set(21, 21, 150).set(22, kH - 1, 140);
  expectScenes({
      {"iris three rows under row 19", step, 25, -1, 10, false},
      {"iris three rows under row 20 only", step, 26, -1, 10, true},
      {"iris two rows under row 20", step, 27, -1, 10, false},
      {"lid window reaches eight rows up", dimLid, 20, -1, 10, true},
      {"lid window ends two rows up", soft, 21, -1, 10, true},
  });
}

// A column's record is the edge row with the largest V + 0.2 · (lid − dark
// side); a record in row 33, the centre row, is near (no corner), one in row
// 23 is not. Fourteen rows of 8 on top bring the 20 pixels of 255 below a
// tenth, so the low level is 240. Above a step of 64 to the bottom rows
// (255) lies a ramp of 30 a row from 235 (edges of 240):
// - ending at 115: its best row 23 has a contrast of 120 (240 + 24 = 264)
//   and the step's row 33 one of 64 (255 + 12.8 = 267): row 33 records. A
//   weight of 0.3 would let the ramp win (276 against 274).
// - ending at 85: row 23 has 146 (240 + 29.2 = 269) and row 33, whose lid
//   window reaches the ramp, 68 (268): row 23 records. A weight of 0.1 would
//   let the step win (261 against 254).
TEST(IrisCornerLevels, RecordWeighsTheContrastByAFifth) {
  Column shortRamp, longRamp;
  shortRamp.ramp(0, 15, 250, 1).set(22, 22, 205).set(23, 23, 175).set(24, 24, 145).set(25, 33, 115);
  shortRamp.set(34, kH - 1, 51);
  longRamp.ramp(0, 15, 250, 1).set(22, 22, 205).set(23, 23, 175).set(24, 24, 145).set(25, 25, 115);
  longRamp.set(26, 33, 85).set(34, kH - 1, 21);
  expectScenes({
      {"the sharp step records", shortRamp, 22, -1, 33, false},
      {"the steeper ramp records", longRamp, 22, -1, 33, true},
  });
}

// The edge floor from above: columns alike only give edges in steps of 4, so
// rows 1 .. 8 of lidAndRamp(10, 12) get slopes that differ from column to
// column, repeating t = 0, 1 or 2 per two rows. Their edges are t left +
// 2t + t right: 80 pixels of 5 to 7 count and bring the lid below a tenth
// (20 of 230, a corner); pixels of 4 do not (20 of 150).
TEST(IrisCornerLevels, EdgesOfFiveToSevenCount) {
  struct Case {
    const char* what;
    std::vector<int> slopes;  // t of columns 0, 1, … repeated
    bool corner;
  } cases[] = {
      {"edges of 4 only", {0, 2}, false},
      {"edges of 5 and 6", {1, 1, 2}, true},
      {"edges of 6 and 7", {1, 2, 2}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Column base = lidAndRamp(10, 12);
    std::vector<unsigned char> crop(kW * kH), iris(kW * kH, 0), removed(kW * kH, 0);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const int t = c.slopes[static_cast<size_t>(x) % c.slopes.size()];
        const int v = y <= 9 ? 254 - (y * t) / 2 : base.rows[y];
        crop[static_cast<size_t>(y) * kW + x] = static_cast<unsigned char>(v);
        if (y >= 20) iris[static_cast<size_t>(y) * kW + x] = 255;
      }
    EXPECT_EQ(EyeLocateInCorner(crop.data(), iris.data(), removed.data(), {6, 0}, 3, kW, kH, 1), c.corner);
  }
}
