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

}  // namespace
