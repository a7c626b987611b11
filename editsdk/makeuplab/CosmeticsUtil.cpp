/*
 * Turns pixel rectangles into grey levels and grey levels into single brightness figures.
 * DesaturationROI and FaceAvgLuminaceROI first copy the wanted pixels into a temporary MUImage,
 * which frees itself on return. The sampled means share sampleGrid, which sets the number of
 * samples per axis, and samplePositions, which spreads them; the logarithmic means visit each byte
 * instead. Nothing is kept between calls.
 */
#include "editsdk/makeuplab/CosmeticsUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace QVMakeUpLab {

MUImage::MUImage(int w, int h, int s) : width(w), height(h), stride(s) {
  // With a size that is not positive, data stays null. The cast widens the product before it can
  // overflow an int.
  if (w > 0 && h > 0 && s > 0) data = new unsigned char[static_cast<size_t>(h) * s];
}

MUImage::~MUImage() {
  delete[] data;
  data = nullptr;
}

namespace {

// Any mode other than grey counts as four bytes, so callers reject unknown modes with knownMode
// first.
int bytesPerPixel(MakeUpImagePixelMode mode) { return mode == PIXEL_MODE_GRAY ? 1 : 4; }

bool knownMode(MakeUpImagePixelMode mode) {
  return mode == PIXEL_MODE_RGBA || mode == PIXEL_MODE_BGRA || mode == PIXEL_MODE_GRAY;
}

// Sample positions along one axis: count samples over length.
std::vector<int> samplePositions(int length, int count) {
  std::vector<int> at(static_cast<size_t>(count));
  // Positions are rounded down and stay below length: length 10 with 4 samples gives 0, 2, 5 and
  // 7.
  for (int i = 0; i < count; ++i) at[i] = static_cast<int>(i * static_cast<float>(length) / count);
  return at;
}

// Samples per axis of a grid with at most limit along the longer side (the
// rows when both are equal); the other side keeps the aspect.
void sampleGrid(int cols, int rows, int limit, int* colSamples, int* rowSamples) {
  // A 300 x 100 image with limit 150 gets 150 x 50 samples. A very thin one can round to 0 on its
  // short side, as 1000 x 3 does, so callers must check both counts.
  if (cols > rows) {
    *colSamples = std::min(cols, limit);
    *rowSamples = static_cast<int>(static_cast<float>(rows * *colSamples) / cols);
  } else {
    *rowSamples = std::min(rows, limit);
    *colSamples = static_cast<int>(static_cast<float>(cols * *rowSamples) / rows);
  }
}

}  // namespace

void CosmeticsUtil::DesaturationROI(MakeUpImagePixelMode mode, const unsigned char* data, int width, int height,
                                    int stride, const cv::Rect& rect, cv::Mat& grey) {
  if (!knownMode(mode)) return;
  if (rect.width <= 0 || rect.height <= 0) {
    grey.create(0, 0, CV_8UC1);
    return;
  }
  const int bpp = bytesPerPixel(mode);
  const int x0 = std::max(rect.x, 0), y0 = std::max(rect.y, 0);
  // The ends are exclusive. For an image 100 wide and a rectangle at x = 90 of width 20, x1 is 99:
  // columns 90 to 98 are copied and the other 11 stay black.
  const int x1 = std::min(rect.x + rect.width, width - 1), y1 = std::min(rect.y + rect.height, height - 1);
  MUImage crop(rect.width, rect.height, rect.width * bpp);
  // What lies outside the image reads as black.
  std::memset(crop.data, 0, static_cast<size_t>(crop.height) * crop.stride);
  // A rectangle wholly beside the image makes x1 - x0 negative, which as a size_t would be a huge
  // copy length.
  if (x1 > x0)
    for (int r = y0; r < y1; ++r)
      std::memcpy(crop.data + static_cast<size_t>(r - rect.y) * crop.stride + (x0 - rect.x) * bpp,
                  data + static_cast<size_t>(r) * stride + static_cast<size_t>(x0) * bpp,
                  static_cast<size_t>(x1 - x0) * bpp);
  grey.create(rect.height, rect.width, CV_8UC1);
  for (int y = 0; y < rect.height; ++y) {
    const unsigned char* src = crop.data + static_cast<size_t>(y) * crop.stride;
    unsigned char* out = grey.ptr<unsigned char>(y);
    for (int x = 0; x < rect.width; ++x) {
      if (bpp == 1) {
        out[x] = src[x];
      } else {
        const unsigned char* p = src + 4 * x;
        // Red and blue weigh the same here, so RGBA and BGRA need no separate case: 200, 100, 50
        // gives 125 in either order. The sum is formed as an int and cannot wrap.
        out[x] = static_cast<unsigned char>((std::max({p[0], p[1], p[2]}) + std::min({p[0], p[1], p[2]})) / 2);
      }
    }
  }
}

unsigned char CosmeticsUtil::AvgLuminace(cv::Mat& grey, int n) {
  if (grey.empty() || n <= 0) return 0;
  int cs = 0, rs = 0;
  sampleGrid(grey.cols, grey.rows, n, &cs, &rs);
  if (cs <= 0 || rs <= 0) return 0;
  const std::vector<int> xs = samplePositions(grey.cols, cs), ys = samplePositions(grey.rows, rs);
  long long sum = 0;
  for (int y : ys)
    for (int x : xs) sum += grey.ptr<unsigned char>(y)[x];
  return static_cast<unsigned char>(static_cast<float>(sum) / static_cast<float>(cs * rs));
}

float CosmeticsUtil::AvgLuminace(const unsigned char* data, int width, int height) {
  const long long n = static_cast<long long>(width) * height;
  if (!data || n <= 0) return 0;
  float sum = 0;
  // Adding 1 keeps the logarithm of a zero byte finite. Bytes 0 and 255 average to 15 this way,
  // far below their plain mean of 127.5, so a few bright pixels pull the result up less.
  for (long long i = 0; i < n; ++i) sum += std::log(data[i] + 1.0);
  return std::exp(sum / static_cast<float>(n)) - 1.0f;
}

float CosmeticsUtil::AvgLuminace(const unsigned char* data, int width, int height, const unsigned char* mask) {
  const long long n = static_cast<long long>(width) * height;
  if (!data || !mask || n <= 0) return 0;
  float sum = 0;
  long long count = 0;
  for (long long i = 0; i < n; ++i)
    if (mask[i]) {
      sum += std::log(data[i] + 1.0);
      ++count;
    }
  // An all-zero mask would otherwise divide by zero.
  if (count == 0) return 0;
  return std::exp(sum / static_cast<float>(count)) - 1.0f;
}

unsigned char CosmeticsUtil::FaceAvgLuminaceROI(MakeUpImagePixelMode mode, const unsigned char* data, int width,
                                                int height, const cv::Rect& face) {
  if (!knownMode(mode)) return 0;
  // The factors are single precision, the rest double.
  const int cx = static_cast<int>(face.x + face.width * 0.5), cy = static_cast<int>(face.y + face.height * 0.5);
  const float innerW = 0.8f * face.width, innerH = 0.65f * face.height;
  const int ix = static_cast<int>(cx - innerW * 0.5), iy = static_cast<int>(cy - innerH * 0.5);
  const int x0 = std::max(ix, 0), y0 = std::max(iy, 0);
  // The extent is added to the clamped corner, so a block that starts left of the image is shifted
  // and not cut: ix = -20 with an inner width of 160 covers columns 0 to 159, if the image is wide
  // enough.
  const int x1 = std::min(x0 + static_cast<int>(innerW), width - 1);
  const int y1 = std::min(y0 + static_cast<int>(innerH), height - 1);
  const int bw = x1 - x0, bh = y1 - y0;
  if (bw <= 0 || bh <= 0) return 0;
  const int bpp = bytesPerPixel(mode);
  MUImage block(bw, bh, bw * bpp);
  for (int r = 0; r < bh; ++r)
    std::memcpy(block.data + static_cast<size_t>(r) * block.stride,
                data + (static_cast<size_t>(y0 + r) * width + x0) * bpp, static_cast<size_t>(bw) * bpp);
  int cs = 0, rs = 0;
  // A 160 x 130 block is sampled 150 x 121 times.
  sampleGrid(bw, bh, 150, &cs, &rs);
  if (cs <= 0 || rs <= 0) return 0;
  const std::vector<int> xs = samplePositions(bw, cs), ys = samplePositions(bh, rs);
  long long sum = 0;
  for (int y : ys)
    for (int x : xs) {
      const unsigned char* p = block.data + static_cast<size_t>(y) * block.stride + static_cast<size_t>(x) * bpp;
      // The weights add up to 1, so a sample stays within 0 to 255; each is truncated before it is
      // added. BGRA differs only in swapping bytes 0 and 2.
      if (mode == PIXEL_MODE_GRAY)
        sum += p[0];
      else if (mode == PIXEL_MODE_RGBA)
        sum += static_cast<unsigned>(0.2125 * p[0] + 0.7154 * p[1] + 0.0721 * p[2]);
      else
        sum += static_cast<unsigned>(0.2125 * p[2] + 0.7154 * p[1] + 0.0721 * p[0]);
    }
  return static_cast<unsigned char>(static_cast<float>(sum) / static_cast<float>(cs * rs));
}

}  // namespace QVMakeUpLab
