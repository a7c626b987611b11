#include "app/matting/ImagePrimitives.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include <opencv2/imgproc.hpp>

namespace qvdm {
namespace {

constexpr int kWeightBits = 11;
// Outputs below this many bytes are resized on the calling thread alone.
constexpr size_t kParallelBytes = size_t(1) << 16;
constexpr float kWeightOne = float(1 << kWeightBits);  // 2048
// Largest mask the morphology accepts, as many pixels as a decoded image may hold.
constexpr uint64_t kMaxMorphologyPixels = uint64_t(1) << 28;

struct Tap {
  uint32_t s0;  // first source index
  uint32_t s1;  // second source index (s0 + 1, or s0 for a one-pixel source)
  int16_t w0;
  int16_t w1;
};

int16_t SaturateShort(float v) {
  long r = std::lround(v);  // halves away from zero
  r = std::clamp<long>(r, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max());
  return static_cast<int16_t>(r);
}

std::vector<Tap> BuildTaps(uint32_t src, uint32_t dst) {
  std::vector<Tap> taps(dst);
  const double scale = double(src) / double(dst);
  for (uint32_t d = 0; d < dst; ++d) {
    const float fx = static_cast<float>((d + 0.5) * scale - 0.5);
    int64_t sx = static_cast<int64_t>(std::floor(fx));
    float f = (fx - static_cast<float>(sx)) * kWeightOne;
    if (sx < 0) {
      sx = 0;
      f = 0.f;
    }
    if (src < 2) {
      // One-pixel source: every output takes that pixel.
      taps[d] = {0, 0, static_cast<int16_t>(kWeightOne), 0};
      continue;
    }
    if (sx >= int64_t(src) - 1) {
      sx = int64_t(src) - 2;
      f = kWeightOne;
    }
    taps[d] = {uint32_t(sx), uint32_t(sx) + 1, SaturateShort(kWeightOne - f), SaturateShort(f)};
  }
  return taps;
}

// One source row interpolated horizontally, kept at 7 fractional bits.
void HorizontalPass(const uint8_t* row, const std::vector<Tap>& xt, int channels, int16_t* out) {
  const size_t n = xt.size();
  for (size_t dx = 0; dx < n; ++dx) {
    const Tap& t = xt[dx];
    const uint8_t* a = row + size_t(t.s0) * channels;
    const uint8_t* b = row + size_t(t.s1) * channels;
    for (int c = 0; c < channels; ++c) {
      out[dx * channels + c] = static_cast<int16_t>((int32_t(a[c]) * t.w0 + int32_t(b[c]) * t.w1) >> 4);
    }
  }
}

void ResizeBilinear(const uint8_t* src, uint32_t sw, uint32_t sh, uint8_t* dst, uint32_t dw,
                    uint32_t dh, int channels) {
  if (!dst || dw == 0 || dh == 0) return;
  const size_t dst_row = size_t(dw) * channels;
  if (!src || sw == 0 || sh == 0) {
    std::memset(dst, 0, dst_row * dh);
    return;
  }
  const std::vector<Tap> xt = BuildTaps(sw, dw);
  const std::vector<Tap> yt = BuildTaps(sh, dh);
  const size_t src_row = size_t(sw) * channels;
  // Each output row depends on its two source rows only, so bands of rows go
  // to threads; a band starts without rows and then reuses them as it walks.
  const int64_t rows_out = int64_t(dh);
  const bool big = dst_row * size_t(dh) >= kParallelBytes;
  // A thread's rows refused must not leave the region (that ends the app):
  // it skips its part and the refusal is raised once the threads have joined.
  bool refused = false;
#pragma omp parallel if (big) reduction(|| : refused)
  {
    std::vector<int16_t> rows;
    try {
      rows.resize(dst_row * 2);
    } catch (const std::bad_alloc&) {
      refused = true;
    }
    int16_t* r0 = rows.data();
    int16_t* r1 = rows.data() + dst_row;
    int64_t have0 = -1, have1 = -1;  // source rows held in r0 and r1
#pragma omp for schedule(static)
    for (int64_t dy = 0; dy < rows_out; ++dy) {
      if (rows.empty()) continue;
      const Tap& t = yt[size_t(dy)];
      const int64_t want0 = t.s0, want1 = t.s1;
      if (want0 != have0 || want1 != have1) {
        if (want0 == have1 && have1 >= 0) {
          // Moved one row down: the lower row becomes the upper one.
          std::swap(r0, r1);
          have0 = have1;
        } else {
          HorizontalPass(src + size_t(want0) * src_row, xt, channels, r0);
          have0 = want0;
        }
        if (want1 == want0) {
          std::memcpy(r1, r0, dst_row * sizeof(int16_t));
        } else {
          HorizontalPass(src + size_t(want1) * src_row, xt, channels, r1);
        }
        have1 = want1;
      }
      uint8_t* out = dst + size_t(dy) * dst_row;
      const int32_t b0 = t.w0, b1 = t.w1;
      for (size_t i = 0; i < dst_row; ++i) {
        const int32_t v = (((int32_t(r0[i]) * b0) >> 16) + ((int32_t(r1[i]) * b1) >> 16) + 2) >> 2;
        out[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
      }
    }
  }
  if (refused) throw std::bad_alloc();
}

// The window clipped to the image is what OpenCV's default border gives:
// outside pixels never win the minimum or the maximum.
ByteBuffer Morphology(const uint8_t* src, uint32_t width, uint32_t height, uint32_t r, bool erode) {
  // OpenCV takes int sides; beyond the limit nothing is allocated or read.
  if (uint64_t(width) * height > kMaxMorphologyPixels) return {};
  const size_t n = size_t(width) * height;
  ByteBuffer out(new (std::nothrow) uint8_t[n == 0 ? 1 : n]);
  if (!out || !src || n == 0) return out;
  const cv::Mat in(int(height), int(width), CV_8UC1, const_cast<uint8_t*>(src));
  cv::Mat dst(int(height), int(width), CV_8UC1, out.get());
  const int side = int(std::min<uint64_t>(2 * uint64_t(r) + 1, 2 * uint64_t(std::max(width, height)) + 1));
  const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(side, side));
  if (erode) {
    cv::erode(in, dst, kernel);
  } else {
    cv::dilate(in, dst, kernel);
  }
  return out;
}

}  // namespace

void ResizeRGB(const uint8_t* src, uint32_t src_w, uint32_t src_h, uint8_t* dst, uint32_t dst_w,
               uint32_t dst_h) {
  ResizeBilinear(src, src_w, src_h, dst, dst_w, dst_h, 3);
}

void ResizeGray(const uint8_t* src, uint32_t src_w, uint32_t src_h, uint8_t* dst, uint32_t dst_w,
                uint32_t dst_h) {
  ResizeBilinear(src, src_w, src_h, dst, dst_w, dst_h, 1);
}

ByteBuffer Erode(const uint8_t* src, uint32_t width, uint32_t height, uint32_t r) {
  return Morphology(src, width, height, r, true);
}

ByteBuffer Dilate(const uint8_t* src, uint32_t width, uint32_t height, uint32_t r) {
  return Morphology(src, width, height, r, false);
}

FloatBuffer GenerateInputTensor(const uint8_t* photo, uint32_t w, uint32_t h,
                                const std::vector<int64_t>& shape, const std::vector<float>& mean,
                                const std::vector<float>& std, int32_t& fw, int32_t& fh,
                                int32_t& ox, int32_t& oy) {
  fw = fh = ox = oy = 0;
  // Guard what the engine itself never checks: a short or absurd shape, short
  // normalisation lists, an empty photo.
  constexpr int64_t kMaxSide = 1 << 14;
  if (!photo || w == 0 || h == 0 || shape.size() < 4 || mean.size() < 3 || std.size() < 3) return {};
  const int64_t H = shape[2], W = shape[3];
  if (H <= 0 || W <= 0 || H > kMaxSide || W > kMaxSide) return {};

  // The photo is fitted by the side that meets the input's edge first, so
  // that it lies inside the input whatever the input's aspect.
  int32_t fit_w, fit_h, off_x, off_y;
  if (uint64_t(h) * uint64_t(W) < uint64_t(w) * uint64_t(H)) {
    fit_w = int32_t(W);
    fit_h = static_cast<int32_t>(float(W) * float(h) / float(w));
    off_x = 0;
    off_y = (int32_t(H) - fit_h) / 2;
  } else {
    fit_h = int32_t(H);
    fit_w = static_cast<int32_t>(float(H) * float(w) / float(h));
    off_x = (int32_t(W) - fit_w) / 2;
    off_y = 0;
  }

  const size_t plane = size_t(H) * size_t(W);
  FloatBuffer tensor(new (std::nothrow) float[plane * 3]);
  std::unique_ptr<uint8_t[]> fitted(new (std::nothrow) uint8_t[size_t(fit_w) * fit_h * 3 + 1]);
  if (!tensor || !fitted) return {};
  ResizeRGB(photo, w, h, fitted.get(), uint32_t(fit_w), uint32_t(fit_h));

  for (int c = 0; c < 3; ++c) std::fill(tensor.get() + c * plane, tensor.get() + (c + 1) * plane, mean[c]);
  const double inv255 = 1.0 / 255.0;
  for (int32_t y = 0; y < fit_h; ++y) {
    const uint8_t* row = fitted.get() + size_t(y) * fit_w * 3;
    for (int32_t x = 0; x < fit_w; ++x) {
      const size_t at = size_t(off_y + y) * size_t(W) + size_t(off_x + x);
      for (int c = 0; c < 3; ++c) {
        const double v = std::fma(double(row[x * 3 + c]), inv255, -double(mean[c])) / double(std[c]);
        tensor[c * plane + at] = static_cast<float>(v);
      }
    }
  }
  fw = fit_w;
  fh = fit_h;
  ox = off_x;
  oy = off_y;
  return tensor;
}

void ParseShape(const std::string& text, std::vector<int64_t>& out) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string::npos) comma = text.size();
    const std::string field = text.substr(pos, comma - pos);
    out.push_back(static_cast<int64_t>(std::strtoll(field.c_str(), nullptr, 0)));
    pos = comma + 1;
  }
}

int32_t ParseDataFormat(const std::string& name) {
  if (name == "NHWC") return 1;
  if (name == "NCHW") return 2;
  if (name == "OIHW") return 101;
  return 0;
}

int32_t ParseDeviceType(const std::string& name) { return name == "GPU" ? 2 : 1; }

}  // namespace qvdm
