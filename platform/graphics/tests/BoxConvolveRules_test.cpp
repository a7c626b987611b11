#include "platform/graphics/Accelerate.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The argument checks, one row per rule: each case breaks exactly one of them.
TEST(vImageBoxConvolveRules, EachArgumentRuleHasItsOwnAnswer) {
  std::vector<uint8_t> px(3 * 3 * 4, 9);
  vImage_Buffer b{px.data(), 3, 3, 12}, small{px.data(), 2, 2, 12};
  // Rows shorter than four bytes a pixel.
  vImage_Buffer shortSrc{px.data(), 3, 3, 11}, shortDst{px.data(), 3, 3, 11};
  const uint8_t bg[4] = {1, 2, 3, 4};
  struct Case {
    const char* name;
    const vImage_Buffer* src;
    const vImage_Buffer* dst;
    vImagePixelCount roiX, roiY;
    uint32_t kh, kw;
    const uint8_t* background;
    vImage_Flags flags;
    vImage_Error want;
  } cases[] = {
      {"even width", &b, &b, 0, 0, 3, 2, nullptr, kvImageEdgeExtend, kvImageInvalidKernelSize},
      {"even height", &b, &b, 0, 0, 4, 3, nullptr, kvImageEdgeExtend, kvImageInvalidKernelSize},
      {"fill without a colour", &b, &b, 0, 0, 3, 3, nullptr, kvImageBackgroundColorFill, kvImageNullPointerArgument},
      {"fill with a colour", &b, &b, 0, 0, 3, 3, bg, kvImageBackgroundColorFill, kvImageNoError},
      {"truncated kernel", &b, &b, 0, 0, 3, 3, nullptr, kvImageEdgeExtend | kvImageTruncateKernel,
       kvImageInvalidEdgeStyle},
      {"both edge styles", &b, &b, 0, 0, 3, 3, bg, kvImageEdgeExtend | kvImageBackgroundColorFill,
       kvImageInvalidEdgeStyle},
      {"tiling off is fine", &b, &b, 0, 0, 3, 3, nullptr, kvImageEdgeExtend | kvImageDoNotTile, kvImageNoError},
      {"source rows too short", &shortSrc, &small, 0, 0, 3, 3, nullptr, kvImageEdgeExtend,
       kvImageRoiLargerThanInputBuffer},
      {"destination rows too short", &b, &shortDst, 0, 0, 3, 3, nullptr, kvImageEdgeExtend,
       kvImageRoiLargerThanInputBuffer},
      {"region fits at its offset", &b, &small, 1, 1, 3, 3, nullptr, kvImageEdgeExtend, kvImageNoError},
      {"region one row past the bottom", &b, &small, 0, 2, 3, 3, nullptr, kvImageEdgeExtend,
       kvImageRoiLargerThanInputBuffer},
      {"region taller than the source", &small, &b, 0, 0, 3, 3, nullptr, kvImageEdgeExtend,
       kvImageRoiLargerThanInputBuffer},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vImageBoxConvolve_ARGB8888(c.src, c.dst, nullptr, c.roiX, c.roiY, c.kh, c.kw, c.background, c.flags),
              c.want)
        << c.name;
}

// Asking for the temporary buffer's size needs no buffers and touches no pixel.
TEST(vImageBoxConvolveRules, TheTempBufferQueryDrawsNothing) {
  EXPECT_EQ(vImageBoxConvolve_ARGB8888(nullptr, nullptr, nullptr, 0, 0, 3, 3, nullptr,
                                       kvImageEdgeExtend | kvImageGetTempBufferSize),
            0);
  std::vector<uint8_t> in(3 * 4, 0), out(3 * 4, 7);
  in[4] = 255;
  vImage_Buffer src{in.data(), 1, 3, 12}, dst{out.data(), 1, 3, 12};
  EXPECT_EQ(vImageBoxConvolve_ARGB8888(&src, &dst, nullptr, 0, 0, 1, 3, nullptr,
                                       kvImageEdgeExtend | kvImageGetTempBufferSize),
            0);
  EXPECT_EQ(out, std::vector<uint8_t>(3 * 4, 7));
  // Still, an even kernel is refused first.
  EXPECT_EQ(vImageBoxConvolve_ARGB8888(nullptr, nullptr, nullptr, 0, 0, 3, 2, nullptr,
                                       kvImageEdgeExtend | kvImageGetTempBufferSize),
            kvImageInvalidKernelSize);
}

// The fill colour goes channel by channel into the window, and a wide
// extended edge repeats the edge pixel (not a mirror of the pixels inside).
TEST(vImageBoxConvolveRules, FillColourChannelsAndWideExtendedEdges) {
  // One pixel of zeros, a 1 × 3 window: two of the three samples are the colour.
  std::vector<uint8_t> in(4, 0), out(4, 0);
  vImage_Buffer src{in.data(), 1, 1, 4}, dst{out.data(), 1, 1, 4};
  const uint8_t bg[4] = {30, 60, 90, 120};
  ASSERT_EQ(vImageBoxConvolve_ARGB8888(&src, &dst, nullptr, 0, 0, 1, 3, bg, kvImageBackgroundColorFill),
            kvImageNoError);
  EXPECT_EQ(out, (std::vector<uint8_t>{20, 40, 60, 80}));

  // Row 0 30 60 (first channel), a 1 × 5 window on pixel 0: 0 0 [0] 30 60.
  // A mirrored edge would give 60 30 [0] 30 60.
  std::vector<uint8_t> row(3 * 4, 0), got(3 * 4, 0);
  row[4] = 30, row[8] = 60;
  vImage_Buffer rs{row.data(), 1, 3, 12}, rd{got.data(), 1, 3, 12};
  ASSERT_EQ(vImageBoxConvolve_ARGB8888(&rs, &rd, nullptr, 0, 0, 1, 5, nullptr, kvImageEdgeExtend), kvImageNoError);
  EXPECT_EQ(got[0], 18);      // (0 + 0 + 0 + 30 + 60) / 5
  EXPECT_EQ(got[4], 30);      // (0 + 0 + 30 + 60 + 60) / 5
  EXPECT_EQ(got[8], 42);      // (0 + 30 + 60 + 60 + 60) / 5

  // An empty destination is done at once, whatever the source.
  vImage_Buffer none{in.data(), 0, 0, 0};
  EXPECT_EQ(vImageBoxConvolve_ARGB8888(&none, &none, nullptr, 0, 0, 3, 3, nullptr, kvImageEdgeExtend), kvImageNoError);
}

}  // namespace
