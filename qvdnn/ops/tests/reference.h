// Straightforward references for the windowed operators, accumulated in
// double and written as gathers (the deconvolution included), so they share
// no loop structure with the code under test.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace qvd {
namespace ops {
namespace test {

struct Shape4 {
  int64_t n, c, h, w;
  int64_t size() const { return n * c * h * w; }
};

// Forward convolution, NCHW. `multiplier` > 0 selects a depthwise filter
// [multiplier, c, kh, kw]; otherwise the filter is [oc, c, kh, kw].
inline std::vector<float> conv2d_ref(const std::vector<float>& in, Shape4 s,
                                     const std::vector<float>& filter, int64_t oc, int64_t kh,
                                     int64_t kw, int multiplier, int sh, int sw, int dh, int dw,
                                     int pad_top, int pad_left, int64_t oh, int64_t ow) {
  const int64_t out_c = multiplier > 0 ? s.c * multiplier : oc;
  std::vector<float> out(s.n * out_c * oh * ow);
  for (int64_t b = 0; b < s.n; ++b)
    for (int64_t o = 0; o < out_c; ++o)
      for (int64_t y = 0; y < oh; ++y)
        for (int64_t x = 0; x < ow; ++x) {
          double sum = 0;
          const int64_t c_begin = multiplier > 0 ? o / multiplier : 0;
          const int64_t c_end = multiplier > 0 ? c_begin + 1 : s.c;
          for (int64_t c = c_begin; c < c_end; ++c)
            for (int64_t i = 0; i < kh; ++i)
              for (int64_t j = 0; j < kw; ++j) {
                const int64_t iy = y * sh - pad_top + i * dh;
                const int64_t ix = x * sw - pad_left + j * dw;
                if (iy < 0 || iy >= s.h || ix < 0 || ix >= s.w) continue;
                const int64_t fi = multiplier > 0 ? (((o % multiplier) * s.c + c) * kh + i) * kw + j
                                                  : ((o * s.c + c) * kh + i) * kw + j;
                sum += double(in[((b * s.c + c) * s.h + iy) * s.w + ix]) * filter[fi];
              }
          out[((b * out_c + o) * oh + y) * ow + x] = float(sum);
        }
  return out;
}

// Transposed convolution, NCHW, with `groups` groups; filter element of
// (output channel oc of group g, input channel ic of group g) at
// ((oc * groups + g) * cg + ic) * kh * kw. The output window starts
// (crop_top, crop_left) into the full result.
inline std::vector<float> deconv2d_ref(const std::vector<float>& in, Shape4 s,
                                       const std::vector<float>& filter, int64_t mg, int groups,
                                       int64_t kh, int64_t kw, int sh, int sw, int crop_top,
                                       int crop_left, int64_t oh, int64_t ow) {
  const int64_t cg = s.c / groups;
  const int64_t out_c = mg * groups;
  std::vector<float> out(s.n * out_c * oh * ow);
  for (int64_t b = 0; b < s.n; ++b)
    for (int64_t o = 0; o < out_c; ++o) {
      const int64_t g = o / mg, oc = o % mg;
      for (int64_t y = 0; y < oh; ++y)
        for (int64_t x = 0; x < ow; ++x) {
          const int64_t fy = y + crop_top, fx = x + crop_left;
          double sum = 0;
          for (int64_t ic = 0; ic < cg; ++ic)
            for (int64_t i = 0; i < kh; ++i)
              for (int64_t j = 0; j < kw; ++j) {
                if ((fy - i) % sh != 0 || (fx - j) % sw != 0) continue;
                const int64_t iy = (fy - i) / sh, ix = (fx - j) / sw;
                if (fy - i < 0 || fx - j < 0 || iy >= s.h || ix >= s.w) continue;
                const int64_t c = g * cg + ic;
                sum += double(in[((b * s.c + c) * s.h + iy) * s.w + ix]) *
                       filter[(((oc * groups + g) * cg + ic) * kh + i) * kw + j];
              }
          out[((b * out_c + o) * oh + y) * ow + x] = float(sum);
        }
    }
  return out;
}

// Deterministic pseudo-random values in [-1, 1).
inline std::vector<float> random_values(int64_t n, uint32_t seed) {
  std::vector<float> v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& e : v) {
    x = x * 1664525u + 1013904223u;
    e = float((x >> 8) & 0xffff) / 32768.0f - 1.0f;
  }
  return v;
}

}  // namespace test
}  // namespace ops
}  // namespace qvd
