#ifndef QVDNN_OPS_RESIZE_COMMON_H_
#define QVDNN_OPS_RESIZE_COMMON_H_

#include <cstdint>
#include <vector>

namespace qvd {
namespace ops {

// Input coordinate per output step.
inline float resize_scale(int64_t in, int64_t out, bool align_corners) {
  return align_corners && out > 1 ? static_cast<float>(in - 1) / static_cast<float>(out - 1)
                                  : static_cast<float>(in) / static_cast<float>(out);
}

struct LinearTap {
  int64_t lower;
  int64_t upper;
  float fraction;
};

// out + 1 taps; the last is {0, 0, 0}.
inline std::vector<LinearTap> linear_taps(int64_t out, int64_t in, float scale) {
  std::vector<LinearTap> taps(out + 1, LinearTap{0, 0, 0.f});
  for (int64_t i = 0; i < out; ++i) {
    const float v = scale * static_cast<float>(i);
    int64_t lower = static_cast<int64_t>(v);
    if (lower > in - 1) lower = in - 1;  // never past the last source row
    taps[i].lower = lower;
    taps[i].upper = lower + 1 < in - 1 ? lower + 1 : in - 1;
    taps[i].fraction = v - static_cast<float>(lower);
  }
  return taps;
}

}  // namespace ops
}  // namespace qvd

#endif  // QVDNN_OPS_RESIZE_COMMON_H_
