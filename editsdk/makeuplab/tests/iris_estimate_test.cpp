// The rough iris estimate on small hand-drawn masks: the frame test, the
// band search for the centre and radius, and the hole filling.
#include <vector>

#include <gtest/gtest.h>

#include "editsdk/makeuplab/EyeIrisRadiusDetect.h"
#include "editsdk/makeuplab/tests/ByteImages.h"

using namespace QVMakeUpLab;

namespace {

using bytetest::Bytes;
using bytetest::fill;

TEST(IrisEstimate, FramesAreSuspectedPastSevenTenths) {
  // 20 × 30: a blob is a frame when its extent exceeds 14 columns or 21 rows.
  struct Case {
    const char* what;
    int x0, y0, rw, rh;
    bool frame;
  } cases[] = {
      {"14 columns apart", 2, 5, 15, 3, false}, {"15 columns apart", 2, 5, 16, 3, true},
      {"21 rows apart", 5, 2, 3, 22, false},    {"22 rows apart", 5, 2, 3, 23, true},
      {"empty", 0, 0, 0, 0, false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    Bytes mask(20 * 30, 0);
    fill(mask, 20, t.x0, t.y0, t.rw, t.rh);
    EXPECT_EQ(bGlassRoughEst(mask.data(), 20, 30), t.frame);
  }
}

// Masks of 60 × 42, each a blob of 24 columns (19 to 42), worked by hand.
TEST(IrisEstimate, RoughCentreAndRadius) {
  struct Rect {
    int x0, y0, rw, rh;
  };
  struct Case {
    const char* what;
    std::vector<Rect> rects;
    int cx, r, cy;
  } cases[] = {
      // The search for three tenth-full rows starts at h/7 = 6, which skips
      // the lid (rows 3 to 5 at the far left) and finds top = 6; bottom = 38.
      // k = 16 is too wide (54 < 64) and becomes 10, so the band is ±12
      // (5k/4) with flanks out to ±20 (2k): only column 30 has the whole blob
      // in the band and none in the flanks. The window rows: top < h/5 gives
      // 6 + 32/5 - 0 = 12, bottom > 5h/6 gives 38 - (8 + (32·3·-4)/84) = 34,
      // so column 30 counts m = 22. Each column near it runs from row 6 to
      // end 37, q = 16, and the radius is min(3m/5, q) = 13 at row 37 - 13.
      {"rows 6 to 38 under a lid", {{0, 3, 10, 3}, {19, 6, 24, 33}}, 30, 13, 37 - 13},
      // The blob's half run binds when the window is not cut: rows 9 to 30
      // lie inside h/5 and 5h/6, so m = 21 and 3m/5 = 12, but the run from
      // row 9 to end 29 gives q = 10.
      {"rows 9 to 30", {{19, 9, 24, 22}}, 30, 10, 29 - 10},
      // k = 14 is just too wide (54 < 56) and becomes 9, a band of ±11 that
      // the 24 columns overfill by two, so columns 29 to 31 tie and the
      // leftmost wins. The window ends at 37 - (7 + (28·3·-5)/84) = 35
      // (m = 26, 3m/5 = 15); the run from 9 to 36 gives q = 14.
      {"rows 9 to 37", {{19, 9, 24, 29}}, 29, 14, 36 - 14},
      // Pairs of rows with a gap after each never make three full rows in a
      // row: top stays h/6 = 7, k = (28 - 7)/2 = 10 and the window starts at
      // 7 + (21/5 - (21·7·1)/84) = 10, so column 30 counts the twelve rows
      // from 12 to 28: m = 12, 3m/5 = 7 < q = (27 - 9 + 1)/2 = 9.
      {"row pairs 9 to 28, no three in a row",
       {{19, 9, 24, 2}, {19, 12, 24, 2}, {19, 15, 24, 2}, {19, 18, 24, 2}, {19, 21, 24, 2}, {19, 24, 24, 2},
        {19, 27, 24, 2}},
       30, 7, 27 - 7},
      // A first row of six pixels is a tenth of 60, so top = 10, k = 14 → 9
      // and the window is rows 11 to 38 - (7 - 4) = 35: m = 25, 3m/5 = 15;
      // the centre columns run from 11 to 37, q = 13.
      {"rows 10 to 38, six pixels in the first", {{19, 10, 6, 1}, {19, 11, 24, 28}}, 29, 13, 37 - 13},
      // The same with column 31 a row higher (10 to 37): its run is as long
      // (q = 13) but ends at 36; the first column with the longest run, 27,
      // keeps the centre row.
      {"rows 10 to 38, column 31 a row higher",
       {{19, 10, 6, 1}, {31, 10, 1, 28}, {19, 11, 12, 28}, {32, 11, 11, 28}},
       29, 13, 37 - 13},
      // The top search's last start is row 34 (< 5h/6 = 35): top = 34, k = 3,
      // window rows 35 to 40 - 1 = 39. The band of six columns with flanks of
      // three scores the blob's edges best, the left one first at x = 21;
      // m = 5 gives 3; the column runs reach row 40, past the last row the
      // run scan looks at, so they end at h - 1 = 41: q = 4.
      {"rows 34 to 40", {{19, 34, 24, 7}}, 21, 3, 41 - 3},
      // Six pixels are enough in the third row too: top = 10 as above, but
      // row 12 is open past column 24, so m = 24 (3m/5 = 14) and the columns
      // left of the centre start at row 10: q = 14.
      {"rows 10 to 38, six pixels in the third", {{19, 10, 24, 2}, {19, 12, 6, 1}, {19, 13, 24, 26}}, 29, 14,
       37 - 14},
      // Nothing in the middle three fifths below the blob's last row 7 = h/6
      // (a strip of columns 48 and 49 lies outside them): bottom = 7 = top,
      // k = 0, no column scores and the empty columns 0 to 2 run the whole
      // height. Were the bottom left at h - 1, the strip would score.
      {"rows 5 to 7, strip beside the middle", {{19, 5, 24, 3}, {48, 20, 2, 11}}, 0, 0, 41},
      // A speck in row 36 at the ends of the middle three fifths (columns 12
      // to 47) sets the bottom: k = (36 - 9)/2 = 13, whose band of 32 columns
      // takes the blob from x = 26 on; the window ends at 36 - (6 - 5) = 35,
      // m = 21 gives 12 and the runs from 9 to 29 give q = 10.
      {"rows 9 to 30, speck left in row 36", {{19, 9, 24, 22}, {12, 36, 2, 1}}, 26, 10, 29 - 10},
      {"rows 9 to 30, speck right in row 36", {{19, 9, 24, 22}, {46, 36, 2, 1}}, 26, 10, 29 - 10},
      // Top = 8 = h/5 keeps the window's top at 8: column 30 counts the rows
      // 9, 10 and the six pairs, m = 14 (3m/5 = 8), below q = (27 - 8 + 1)/2.
      {"rows 8 to 10, then row pairs to 28",
       {{19, 8, 24, 3}, {19, 12, 24, 2}, {19, 15, 24, 2}, {19, 18, 24, 2}, {19, 21, 24, 2}, {19, 24, 24, 2},
        {19, 27, 24, 2}},
       30, 8, 27 - 8},
      // Top 10, bottom 38, k = 9 and the window rows 11 to 35 as above, but
      // only columns 21 and 22 are full there (25 each); columns 23 to 42
      // hold 10 (rows 11, 12 and 20 to 27). The band of columns x - 10 to
      // x + 11 with both tall columns at its left end wins at x = 31 (250,
      // against 230 at 30); m = 10 gives 6 < q = (26 - 10 + 1)/2 = 8.
      {"two tall columns at the left end", {{21, 10, 2, 29}, {23, 10, 20, 3}, {23, 20, 20, 8}}, 31, 6, 26 - 6},
      // A short blob (rows 20 to 25: k = 2, a band of 4 columns with flanks
      // of 2) left of w/4 = 15 or right of 3w/4 = 45: the columns its band
      // would win lie outside the search, so there is no centre.
      {"six columns left of the quarter", {{9, 20, 6, 6}}, 0, 0, 41},
      {"six columns right of three quarters", {{45, 20, 6, 6}}, 0, 0, 41},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    Bytes mask(60 * 42, 0);
    for (const Rect& r : t.rects) fill(mask, 60, r.x0, r.y0, r.rw, r.rh);
    MyPoint_tag c{-1, -1};
    int r = -1;
    RoughEstEyeCenterIris(mask.data(), &c, &r, 60, 42);
    EXPECT_EQ(c.x, t.cx);
    EXPECT_EQ(r, t.r);
    EXPECT_EQ(c.y, t.cy);
  }
}

TEST(IrisEstimate, HolesFilledAcrossTheCentreColumns) {
  // 40 × 20, centre column 20: a bar over columns 5 to 35, rows 3 to 18,
  // open in rows 6 to 15. The first pass pairs row 5 with row 15 (10 apart)
  // and fills when 10 < 3r/2, in the columns 20 ± 3h/5 = 8 to 32 only; the
  // second pass pairs 6 with 15 and needs 9 < 4r/3.
  for (int r : {8, 7}) {
    SCOPED_TRACE(r);
    Bytes mask(40 * 20, 0);
    fill(mask, 40, 5, 3, 31, 16);
    fill(mask, 40, 5, 6, 31, 10, 0);
    MyPoint_tag c{20, 10};
    FiltEyeLipslib(mask.data(), &c, r, 40, 20);
    for (int x = 5; x <= 35; ++x) {
      const bool filled = r == 8 && x >= 8 && x <= 32;
      EXPECT_EQ(mask[static_cast<size_t>(10) * 40 + x], filled ? 255 : 0) << x;
    }
  }
}

TEST(IrisEstimate, HoleScanStartsAnEighthDown) {
  // 40 × 21, centre (20, 10), r = 5: a bar over columns 5 to 35 with rows
  // 9 to 12 dark and one dark row above a gap down to row 8. The scan of
  // each column starts at row h/8 = 2: a dark row 2 opens a gap of 6 < 3r/2
  // that the first pass fills in the columns 20 ± 3h/5 = 8 to 32; a dark
  // row 1 is above the scan, and the second pass's gap from row 2 (6 rows,
  // not below 4r/3) stays open.
  struct Case {
    const char* what;
    int darkRow;
    bool filled;
  } cases[] = {{"dark row at h/8", 2, true}, {"dark row above h/8", 1, false}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    Bytes mask(40 * 21, 0);
    fill(mask, 40, 5, t.darkRow, 31, 1);
    fill(mask, 40, 5, 9, 31, 4);
    MyPoint_tag c{20, 10};
    FiltEyeLipslib(mask.data(), &c, 5, 40, 21);
    for (int x = 5; x <= 35; ++x) {
      const bool filled = t.filled && x >= 8 && x <= 32;
      EXPECT_EQ(mask[static_cast<size_t>(5) * 40 + x], filled ? 255 : 0) << x;
    }
  }
}

TEST(IrisEstimate, HoleScanKeepsFifteenRecordsAColumn) {
  // 40 × 40, r = 5: dark rows 5, 7, ..., 21 over columns 5 to 35 leave
  // eight one-row gaps. A column keeps 15 records, seven gaps and the start
  // of the eighth, so the first pass fills rows 6 to 18; the second pass
  // finds the bar too wide around row 20, which stays open.
  Bytes mask(40 * 40, 0);
  for (int y = 5; y <= 21; y += 2) fill(mask, 40, 5, y, 31, 1);
  MyPoint_tag c{20, 20};
  FiltEyeLipslib(mask.data(), &c, 5, 40, 40);
  for (int x = 5; x <= 35; ++x) {
    EXPECT_EQ(mask[static_cast<size_t>(18) * 40 + x], 255) << x;
    EXPECT_EQ(mask[static_cast<size_t>(20) * 40 + x], 0) << x;
  }
}

TEST(IrisEstimate, NarrowHolesAreLeftToTheSecondPass) {
  // 20 × 30: a dark block over columns 4 to 16, rows 4 to 20, with a hole
  // from column 9 and row 7. The first pass pairs row 6 with the hole's last
  // row and needs their distance below 3r/2; the second pass pairs the
  // hole's first and last rows, needs their distance below 4r/3 and a mean
  // width (both ends counted; 3, 2, 1 as the columns of a hole 3 wide fill)
  // below 4r/3 too.
  struct Case {
    const char* what;
    int r, rows, cols;
    bool closed;
  } cases[] = {
      {"r 3, 4 rows: 4 is not below 4, but 3 is", 3, 4, 3, true},
      {"r 3, 4 rows 4 wide: a width of 4 is not below 4", 3, 4, 4, false},
      {"r 6, 9 rows: 9 is not below 9, nor 8 below 8", 6, 9, 3, false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    Bytes mask(20 * 30, 0);
    fill(mask, 20, 4, 4, 13, 17);
    fill(mask, 20, 9, 7, t.cols, t.rows, 0);
    MyPoint_tag c{10, 12};
    FiltEyeLipslib(mask.data(), &c, t.r, 20, 30);
    for (int y = 7; y < 7 + t.rows; ++y)
      for (int x = 9; x < 9 + t.cols; ++x) EXPECT_EQ(mask[static_cast<size_t>(y) * 20 + x], t.closed ? 255 : 0) << x << "," << y;
  }
}

}  // namespace
