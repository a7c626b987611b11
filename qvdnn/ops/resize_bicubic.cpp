/*
 * Resizes float NCHW images with a 4 x 4 cubic kernel whose weights come from a table built once
 * per process. The shared base checks the sizes, resizes the output and copies an unchanged image;
 * otherwise the interpolation here runs. For each output pixel it takes four row taps and four
 * column taps, filters four input rows horizontally, then combines the four results vertically.
 * The weights can be negative, so results may leave the input's value range, and they are not
 * clamped.
 */
#include <cmath>
#include <cstring>
#include <mutex>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/resize_common.h"

namespace qvd {
namespace ops {

// Keys' cubic with A = -0.75 sampled at 1/1024 steps: entry 2i is the weight of
// a tap at distance i/1024, entry 2i + 1 of a tap at distance 1 + i/1024.
const float* bicubic_coefficient_table() {
  static float table[2050];
  static std::once_flag once;
  // Pool threads may ask for the table while it is being filled; call_once makes them wait until
  // it is complete.
  std::call_once(once, [] {
    const float A = -0.75f;
    for (int i = 0; i < 1024; ++i) {
      const float x = i / 1024.0f;
      table[2 * i] = ((A + 2) * x - (A + 3)) * x * x + 1;
      const float x1 = x + 1;
      table[2 * i + 1] = ((A * x1 - 5 * A) * x1 + 8 * A) * x1 - 4 * A;
    }
    // Distances 1 and 2, where the cubic is zero. These entries are needed because a tap index of
    // 1024 - k reaches 1024 when k is 0.
    table[2048] = table[2049] = 0;
  });
  return table;
}

namespace {

struct CubicTaps {
  int64_t index[4];
  float weight[4];
};

// Returns the four samples around o * scale, at distances 1 + f, f, 1 - f and 2 - f, where f is
// the fraction. For o = 1 and scale 0.5, k is 512 and the weights are -0.09375, 0.59375, 0.59375,
// -0.09375, which sum to 1.
CubicTaps bicubic_taps(int64_t o, int64_t n, float scale, const float* T) {
  const float in = static_cast<float>(o) * scale;
  const int64_t base = static_cast<int64_t>(in);
  // Rounding can give 1024 for a fraction just under 1; the weights then become 0, 0, 1, 0 and
  // select sample base + 1.
  const int k = static_cast<int>(std::nearbyint((in - static_cast<float>(base)) * 1024.0f));
  CubicTaps t;
  t.weight[0] = T[2 * k + 1];
  t.weight[1] = T[2 * k];
  t.weight[2] = T[2 * (1024 - k)];
  t.weight[3] = T[2 * (1024 - k) + 1];
  for (int j = 0; j < 4; ++j) {
    const int64_t v = base - 1 + j;
    // Taps beyond the image repeat its edge sample: base 0 reads indices 0, 0, 1, 2 when n is at
    // least 3.
    t.index[j] = v < 0 ? 0 : (v > n - 1 ? n - 1 : v);
  }
  return t;
}

}  // namespace

class ResizeBicubicOp : public ResizeOpBase {
 public:
  explicit ResizeBicubicOp(OpBuildContext* context) : ResizeOpBase(context) {}

  Status run(OpContext* context) override {
    return run_sized<float>(context, false, [this](const float* in, float* out, index_t N, index_t C, index_t H, index_t W,
                                             index_t out_height, index_t out_width, ThreadPool* pool) {
    const float* T = bicubic_coefficient_table();
    const float hs = resize_scale(H, out_height, align_corners_);
    const float ws = resize_scale(W, out_width, align_corners_);
    pool->compute_2d(
        [&](int64_t b0, int64_t b1, int64_t bs, int64_t y0, int64_t y1, int64_t ys) {
          for (int64_t b = b0; b < b1; b += bs)
            for (int64_t y = y0; y < y1; y += ys) {
              const CubicTaps ry = bicubic_taps(y, H, hs, T);
              for (index_t x = 0; x < out_width; ++x) {
                const CubicTaps rx = bicubic_taps(x, W, ws, T);
                for (index_t c = 0; c < C; ++c) {
                  // Batch and channel fold into one plane index, as the data is NCHW.
                  const float* plane = in + (b * C + c) * H * W;
                  float r[4];
                  for (int k = 0; k < 4; ++k) {
                    const float* row = plane + ry.index[k] * W;
                    float acc = rx.weight[0] * row[rx.index[0]];
                    acc = std::fma(rx.weight[1], row[rx.index[1]], acc);
                    acc = std::fma(rx.weight[2], row[rx.index[2]], acc);
                    r[k] = std::fma(rx.weight[3], row[rx.index[3]], acc);
                  }
                  float v = ry.weight[0] * r[0];
                  v = std::fma(ry.weight[1], r[1], v);
                  v = std::fma(ry.weight[2], r[2], v);
                  out[((b * C + c) * out_height + y) * out_width + x] =
                      std::fma(ry.weight[3], r[3], v);
                }
              }
            }
        },
        0, N, 1, 0, out_height, 1);
    });
  }
};

void register_resize_bicubic(OpRegistry* op_registry) {
  op_registry->register_op("ResizeBicubic", CPU, DT_FLOAT, make_op_creator<ResizeBicubicOp>());
  op_registry->register_traits(OpTraitsBuilder("ResizeBicubic").set_arg_validator(validate_size_arg));
}

}  // namespace ops
}  // namespace qvd
