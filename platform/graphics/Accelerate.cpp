/*
 * Box blur whose cost per pixel does not grow with the kernel. Arguments are checked first, and
 * nothing is written unless they all pass. The source is then copied into a bordered image, and a
 * summed-area table of that copy gives each window's total from four corner reads. Since the sums
 * come from the copy, writing dest cannot disturb them, even in place.
 */
#include "platform/graphics/Accelerate.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

vImage_Error vImageBoxConvolve_ARGB8888(const vImage_Buffer* src, const vImage_Buffer* dest, void*,
                                        vImagePixelCount roiX, vImagePixelCount roiY, uint32_t kh, uint32_t kw,
                                        const uint8_t* background, vImage_Flags flags) {
  const vImage_Flags known = kvImageLeaveAlphaUnchanged | kvImageCopyInPlace | kvImageBackgroundColorFill |
                             kvImageEdgeExtend | kvImageDoNotTile | kvImageTruncateKernel | kvImageGetTempBufferSize;
  if (flags & ~known) return kvImageUnknownFlagsBit;
  if (kh == 0 || kw == 0 || kh % 2 == 0 || kw % 2 == 0) return kvImageInvalidKernelSize;
  // Answered before the pointer checks, so a size query may pass null buffers, but after the
  // kernel check, so an even kernel still gets its error.
  if (flags & kvImageGetTempBufferSize) return 0;
  if (!src || !dest || !src->data || !dest->data) return kvImageNullPointerArgument;
  const bool extend = flags & kvImageEdgeExtend, fill = flags & kvImageBackgroundColorFill;
  // Equal means both edge styles or neither were asked for.
  if (extend == fill || (flags & (kvImageCopyInPlace | kvImageTruncateKernel))) return kvImageInvalidEdgeStyle;
  if (fill && !background) return kvImageNullPointerArgument;
  if (src->rowBytes < src->width * 4 || dest->rowBytes < dest->width * 4) return kvImageRoiLargerThanInputBuffer;
  // Written as differences so that a huge offset cannot wrap around.
  if (dest->width > src->width || roiX > src->width - dest->width || dest->height > src->height ||
      roiY > src->height - dest->height)
    return kvImageRoiLargerThanInputBuffer;
  if (dest->width == 0 || dest->height == 0) return kvImageNoError;

  const cv::Mat in(int(src->height), int(src->width), CV_8UC4, src->data, src->rowBytes);
  cv::Mat padded;
  const int hx = int(kw / 2), hy = int(kh / 2);
  const cv::Scalar bg = fill ? cv::Scalar(background[0], background[1], background[2], background[3]) : cv::Scalar();
  cv::copyMakeBorder(in, padded, hy, hy, hx, hx, extend ? cv::BORDER_REPLICATE : cv::BORDER_CONSTANT, bg);
  cv::Mat sums;
  // The table has one extra leading row and column of zeros. Doubles hold these whole-number
  // totals exactly where 32-bit integers could overflow on a large image.
  cv::integral(padded, sums, CV_64F);
  const double area = double(kw) * double(kh);
  const bool keepAlpha = flags & kvImageLeaveAlphaUnchanged;
  for (vImagePixelCount y = 0; y < dest->height; ++y) {
    uint8_t* out = static_cast<uint8_t*>(dest->data) + y * dest->rowBytes;
    // The border already shifts rows by hy, so the window's top needs no subtraction: with kh 3
    // and source row 0, padded rows 0 to 2 are source rows -1 to 1.
    const int y0 = int(roiY + y), y1 = y0 + int(kh);
    const double* top = sums.ptr<double>(y0);
    const double* bottom = sums.ptr<double>(y1);
    const uint8_t* alphaRow = static_cast<const uint8_t*>(src->data) + (roiY + y) * src->rowBytes;
    for (vImagePixelCount x = 0; x < dest->width; ++x) {
      const int x0 = int(roiX + x), x1 = x0 + int(kw);
      // Read before out is written, as both may be the same pixel.
      const uint8_t alpha = alphaRow[(roiX + x) * 4];
      for (int c = 0; c < 4; ++c) {
        const double s = bottom[x1 * 4 + c] - bottom[x0 * 4 + c] - top[x1 * 4 + c] + top[x0 * 4 + c];
        // Adding half the area rounds to nearest: for a 3 by 3 window, a sum of 14 gives 18.5 / 9,
        // stored as 2, and 13 gives 1.
        out[x * 4 + c] = uint8_t((s + area / 2) / area);
      }
      // ARGB8888: alpha is the first byte.
      if (keepAlpha) out[x * 4] = alpha;
    }
  }
  return kvImageNoError;
}
