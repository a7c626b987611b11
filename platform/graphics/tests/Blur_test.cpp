/*
 * Checks a box filter on raw four-byte pixels, and an image-filter pipeline, against values worked
 * out by hand. The box filter works on buffers the test owns, so results are read straight from
 * the output vector. In the pipeline one filter's output image is set as the next one's input, and
 * a context draws a chosen rectangle of the result, which is read back as RGBA. Each test builds
 * its own data and shares no state with the others.
 */
#include "platform/graphics/Accelerate.h"
#include "platform/graphics/CoreImage.h"
#include "platform/graphics/tests/GfxTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(vImageBoxConvolve, RoundedMeanOverTheWindowWithExtendedEdges) {
  // One row: 0 0 90 0 0 (every channel), a 3 × 3 box.
  std::vector<uint8_t> in(5 * 4, 0), out(5 * 4, 7);
  for (int c = 0; c < 4; ++c) in[2 * 4 + c] = 90;
  in[4 * 4] = 200;  // last pixel, first channel: replicated past the edge
  // The initialisers run data, height, width, bytes per row: one row of five pixels, 20 bytes.
  vImage_Buffer src{in.data(), 1, 5, 20}, dst{out.data(), 1, 5, 20};
  ASSERT_EQ(vImageBoxConvolve_ARGB8888(&src, &dst, nullptr, 0, 0, 3, 3, nullptr, kvImageEdgeExtend), kvImageNoError);
  // Rows above and below repeat the row, so each window is three copies of three pixels.
  EXPECT_EQ(out[0 * 4 + 1], 0);
  // Pixel 1 sees 0, 0 and 90, and the mean is 30; pixels 2 and 3 see the 90 too.
  EXPECT_EQ(out[1 * 4 + 1], 30);
  EXPECT_EQ(out[2 * 4 + 1], 30);
  EXPECT_EQ(out[3 * 4 + 1], 30);
  EXPECT_EQ(out[4 * 4 + 0], 133);  // (0 + 200 + 200) / 3 rounded
  // 290 / 3 is 96.67, so 97 shows rounding to nearest where truncation would give 96.
  EXPECT_EQ(out[3 * 4 + 0], 97);   // (90 + 0 + 200) / 3 rounded

  // Background fill instead of the edge, and only alpha kept.
  const uint8_t bg[4] = {255, 255, 255, 255};
  // The kernel is now one row high, so the background enters only at the left and right ends.
  // Blurring alpha as well would give 85 in byte 0, not the source's 0.
  ASSERT_EQ(vImageBoxConvolve_ARGB8888(&src, &dst, nullptr, 0, 0, 1, 3, bg, kvImageBackgroundColorFill | kvImageLeaveAlphaUnchanged),
            kvImageNoError);
  EXPECT_EQ(out[0 * 4 + 1], 85);  // (255 + 0 + 0) / 3
  EXPECT_EQ(out[0 * 4 + 0], 0);   // alpha (first byte) unchanged

  // In place, with a region of interest.
  std::vector<uint8_t> big(4 * 3 * 4, 60);
  // Both buffers start at the same memory and keep the 16-byte stride; the destination only covers
  // 2 × 2 pixels of it.
  vImage_Buffer whole{big.data(), 3, 4, 16}, roi{big.data(), 2, 2, 16};
  // Offset 1 plus size 2 stays within the source's 4 columns and 3 rows, so the region is
  // accepted.
  EXPECT_EQ(vImageBoxConvolve_ARGB8888(&whole, &roi, nullptr, 1, 1, 3, 3, nullptr, kvImageEdgeExtend), kvImageNoError);
  EXPECT_EQ(big[0], 60);

  // A region's kept alpha is the source's at the same place: pixel (x, y) of
  // a 3 × 3 source has alpha 10 · (3y + x), the 2 × 2 region starts at (1, 1).
  std::vector<uint8_t> grid(3 * 3 * 4, 90), part(2 * 2 * 4, 0);
  for (int i = 0; i < 9; ++i) grid[size_t(i) * 4] = uint8_t(10 * i);
  vImage_Buffer gridBuf{grid.data(), 3, 3, 12}, partBuf{part.data(), 2, 2, 8};
  ASSERT_EQ(vImageBoxConvolve_ARGB8888(&gridBuf, &partBuf, nullptr, 1, 1, 3, 3, nullptr,
                                       kvImageEdgeExtend | kvImageLeaveAlphaUnchanged),
            kvImageNoError);
  // The region's pixels are source pixels 4, 5, 7 and 8, hence ten times those numbers. Taking
  // alpha from the region's own coordinates would give 0, 10, 30, 40.
  const uint8_t alphas[4] = {40, 50, 70, 80};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(part[size_t(i) * 4], alphas[i]) << i;
    EXPECT_EQ(part[size_t(i) * 4 + 1], 90) << i;
  }
}

// Each row breaks one rule and leaves the other arguments valid, so the code returned identifies
// the check that fired.
TEST(vImageBoxConvolve, RefusesBadArguments) {
  std::vector<uint8_t> px(16);
  // `wide` describes 24 bytes over 16 bytes of storage, so its case relies on being refused before
  // any pixel is written.
  vImage_Buffer b{px.data(), 2, 2, 8}, wide{px.data(), 2, 3, 12};
  struct Case {
    const char* name;
    const vImage_Buffer* src;
    const vImage_Buffer* dst;
    uint32_t kh, kw;
    vImage_Flags flags;
    // Unsigned, so the largest offset plus the width of 2 wraps to 1, which a plain comparison of
    // the sum with the source width would accept.
    vImagePixelCount roiX;
    vImage_Error want;
  } cases[] = {
      {"even kernel", &b, &b, 2, 3, kvImageEdgeExtend, 0, kvImageInvalidKernelSize},
      {"zero kernel", &b, &b, 3, 0, kvImageEdgeExtend, 0, kvImageInvalidKernelSize},
      {"no edge style", &b, &b, 3, 3, kvImageNoFlags, 0, kvImageInvalidEdgeStyle},
      {"two edge styles", &b, &b, 3, 3, kvImageEdgeExtend | kvImageCopyInPlace, 0, kvImageInvalidEdgeStyle},
      {"roi too large", &b, &wide, 3, 3, kvImageEdgeExtend, 0, kvImageRoiLargerThanInputBuffer},
      {"roi offset too large", &b, &b, 3, 3, kvImageEdgeExtend, 1, kvImageRoiLargerThanInputBuffer},
      {"roi offset wrapping around", &b, &b, 3, 3, kvImageEdgeExtend, ~vImagePixelCount(0),
       kvImageRoiLargerThanInputBuffer},
      {"null", nullptr, &b, 3, 3, kvImageEdgeExtend, 0, kvImageNullPointerArgument},
      {"unknown flag", &b, &b, 3, 3, kvImageEdgeExtend | (1u << 20), 0, kvImageUnknownFlagsBit},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vImageBoxConvolve_ARGB8888(c.src, c.dst, nullptr, c.roiX, 0, c.kh, c.kw, nullptr, c.flags), c.want) << c.name;
  // A size query returns a byte count instead of an error code; 0 means no temporary buffer is
  // needed.
  EXPECT_EQ(vImageBoxConvolve_ARGB8888(&b, &b, nullptr, 0, 0, 3, 3, nullptr, kvImageEdgeExtend | kvImageGetTempBufferSize), 0);
}

TEST(CoreImageBlur, ClampedBlurKeepsEdgesAndSizeUnclampedGrows) {
  const size_t w = 40, h = 20;
  std::vector<uint8_t> px(w * h * 4);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      uint8_t* p = px.data() + (y * w + x) * 4;
      // A vertical step from 0 to 200 between columns 19 and 20, constant down the rows.
      const uint8_t v = x < w / 2 ? 0 : 200;
      p[0] = p[1] = p[2] = v, p[3] = 255;
    }
  auto in = CIImage::imageWithCGImage(gfxtest::makeImage(w, h, px));
  // The clamp repeats the border pixels outward, so the blur finds opaque neighbours beyond the
  // image.
  auto clamp = CIFilter::filterWithName("CIAffineClamp");
  ASSERT_TRUE(clamp);
  clamp->setValue(in, kCIInputImageKey);
  clamp->setValue(CGAffineTransformIdentity, kCIInputTransformKey);
  auto blur = CIFilter::filterWithName("CIGaussianBlur");
  blur->setValue(clamp->outputImage(), kCIInputImageKey);
  blur->setValue(3.0, kCIInputRadiusKey);
  auto ctx = CIContext::contextWithOptions();
  // The clamped image has no edge of its own, so this rectangle is what brings the result back to
  // 40 × 20.
  auto out = ctx->createCGImage(blur->outputImage(), CGRectMake(0, 0, double(w), double(h)));
  ASSERT_TRUE(out);
  ASSERT_EQ(CGImageGetWidth(out), w);
  auto p = gfxtest::rgbaPixels(out);
  // Column 0 lies 20 pixels from the step, well beyond three times the radius, so it keeps its
  // exact value.
  EXPECT_EQ(gfxtest::pixel(p, w, 0, 0), (gfxtest::RGBA{0, 0, 0, 255}));          // edge not darkened by outside
  EXPECT_EQ(gfxtest::pixel(p, w, w - 1, h - 1), (gfxtest::RGBA{200, 200, 200, 255}));
  // Columns 20 and 19 have centres half a pixel either side of the step, so their weights add up
  // to one and their values to 200; the tolerance absorbs rounding.
  EXPECT_NEAR(gfxtest::pixel(p, w, w / 2, 5)[0] + gfxtest::pixel(p, w, w / 2 - 1, 5)[0], 200, 4);  // symmetric about the step
  EXPECT_GT(gfxtest::pixel(p, w, w / 2 - 3, 5)[0], 0);
  EXPECT_LT(gfxtest::pixel(p, w, w / 2 + 2, 5)[0], 200);

  auto loose = CIFilter::filterWithName("CIGaussianBlur");
  loose->setValue(in, kCIInputImageKey);
  loose->setValue(3.0, kCIInputRadiusKey);
  auto grown = loose->outputImage();
  // Without a clamp the extent grows by three times the radius, 9 pixels, on each side: 58 × 38
  // from (-9, -9).
  EXPECT_EQ(grown->extent(), CGRectMake(-9, -9, double(w) + 18, double(h) + 18));
  auto edge = gfxtest::rgbaPixels(ctx->createCGImage(grown, CGRectMake(0, 0, double(w), double(h))));
  // At a corner two edges let transparency in: about 0.57 of the weight stays inside along each
  // axis, leaving alpha near 82.
  EXPECT_LT(gfxtest::pixel(edge, w, w - 1, 0)[3], 200);  // transparent outside bleeds in

  EXPECT_FALSE(CIFilter::filterWithName("CISepiaTone"));
  // The clamp accepts only some transforms: a scale is refused when the output is asked for, not
  // when the value is set.
  clamp->setValue(CGAffineTransformMakeScale(2, 2), kCIInputTransformKey);
  EXPECT_FALSE(clamp->outputImage());
  EXPECT_FALSE(ctx->createCGImage(nullptr, CGRectMake(0, 0, 1, 1)));
  // A rectangle with no width yields no image, even from a valid input.
  EXPECT_FALSE(ctx->createCGImage(in, CGRectMake(0, 0, 0, 5)));
}

// The first output row is source row 3 - (y + height). For y = 1 and height 2 that is row 0,
// giving 10 and 20; for y = 2 and height 2 it is -1, so a blank row precedes the 10.
TEST(CoreImageContext, RectanglesCountFromTheBottomRow) {
  // Rows from the top: 10, 20, 30 (gray, opaque); Core Image's y grows upward.
  std::vector<uint8_t> px;
  for (uint8_t v : {10, 20, 30}) px.insert(px.end(), {v, v, v, 255});
  auto in = CIImage::imageWithCGImage(gfxtest::makeImage(1, 3, px));
  auto ctx = CIContext::contextWithOptions();
  struct Case {
    const char* name;
    CGRect rect;
    std::vector<uint8_t> rows;  // red of each output row, top first; 0: outside the image
  } cases[] = {
      {"whole extent", CGRectMake(0, 0, 1, 3), {10, 20, 30}},
      {"bottom row", CGRectMake(0, 0, 1, 1), {30}},
      {"top row", CGRectMake(0, 2, 1, 1), {10}},
      {"upper two", CGRectMake(0, 1, 1, 2), {10, 20}},
      {"reaching above", CGRectMake(0, 2, 1, 2), {0, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = ctx->createCGImage(in, c.rect);
    ASSERT_TRUE(out);
    // The size must match before the loop below indexes pixels by expected row.
    ASSERT_EQ(CGImageGetHeight(out), c.rows.size());
    auto p = gfxtest::rgbaPixels(out);
    for (size_t y = 0; y < c.rows.size(); ++y) EXPECT_EQ(gfxtest::pixel(p, 1, 0, y)[0], c.rows[y]) << "row " << y;
  }
}
