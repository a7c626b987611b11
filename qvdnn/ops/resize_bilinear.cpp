#include <algorithm>
#include <cmath>
#include <cstring>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/resize_common.h"

namespace qvd {
namespace ops {

template <typename T>
class ResizeBilinearOp;

template <>
class ResizeBilinearOp<float> : public ResizeOpBase {
 public:
  explicit ResizeBilinearOp(OpBuildContext* context) : ResizeOpBase(context) {}

  Status run(OpContext* context) override {
    return run_sized<float>(context, false, [this](const float* in, float* out, index_t N, index_t C, index_t H, index_t W,
                                             index_t out_height, index_t out_width, ThreadPool* pool) {
    const auto ys = linear_taps(out_height, H, resize_scale(H, out_height, align_corners_));
    const auto xs = linear_taps(out_width, W, resize_scale(W, out_width, align_corners_));
    pool->compute_2d(
        [&](int64_t b0, int64_t b1, int64_t bs, int64_t c0, int64_t c1, int64_t cs) {
          for (int64_t b = b0; b < b1; b += bs)
            for (int64_t c = c0; c < c1; c += cs) {
              const float* plane = in + (b * C + c) * H * W;
              float* o = out + (b * C + c) * out_height * out_width;
              for (index_t y = 0; y < out_height; ++y) {
                const float* top = plane + ys[y].lower * W;
                const float* bottom = plane + ys[y].upper * W;
                const float fy = ys[y].fraction;
                for (index_t x = 0; x < out_width; ++x) {
                  const float tl = top[xs[x].lower], tr = top[xs[x].upper];
                  const float bl = bottom[xs[x].lower], br = bottom[xs[x].upper];
                  const float fx = xs[x].fraction;
                  const float t = std::fma(tr - tl, fx, tl);
                  o[y * out_width + x] = std::fma(std::fma(br - bl, fx, bl - t), fy, t);
                }
              }
            }
        },
        0, N, 1, 0, C, 1, 0, 0, -1);
    });
  }
};

template <>
class ResizeBilinearOp<uint8_t> : public ResizeOpBase {
 public:
  explicit ResizeBilinearOp(OpBuildContext* context) : ResizeOpBase(context) {}

  Status run(OpContext* context) override {
    return run_sized<uint8_t>(context, true, [this](const uint8_t* in, uint8_t* out, index_t N, index_t C, index_t H, index_t W,
                                             index_t out_height, index_t out_width, ThreadPool* pool) {
    const auto ys = linear_taps(out_height, H, resize_scale(H, out_height, align_corners_));
    const auto xs = linear_taps(out_width, W, resize_scale(W, out_width, align_corners_));
    for (index_t b = 0; b < N; ++b) {
      const uint8_t* img = in + b * H * W * C;
      uint8_t* o = out + b * out_height * out_width * C;
      pool->compute_1d(
          [&](int64_t y0, int64_t y1, int64_t ystep) {
            for (int64_t y = y0; y < y1; y += ystep) {
              const float fy = ys[y].fraction;
              for (index_t x = 0; x < out_width; ++x) {
                const float fx = xs[x].fraction;
                for (index_t c = 0; c < C; ++c) {
                  const float tl = img[(ys[y].lower * W + xs[x].lower) * C + c];
                  const float tr = img[(ys[y].lower * W + xs[x].upper) * C + c];
                  const float bl = img[(ys[y].upper * W + xs[x].lower) * C + c];
                  const float br = img[(ys[y].upper * W + xs[x].upper) * C + c];
                  const float t = std::fma(fx, tr - tl, tl);
                  const float v = std::fma(std::fma(fx, br - bl, bl - t), fy, t);
                  o[(y * out_width + x) * C + c] =
                      static_cast<uint8_t>(std::clamp(std::round(v), 0.f, 255.f));
                }
              }
            }
          },
          0, out_height, 1, 0, -1);
    }
    });
  }
};

void register_resize_bilinear(OpRegistry* op_registry) {
  op_registry->register_op("ResizeBilinear", CPU, DT_FLOAT,
                           make_op_creator<ResizeBilinearOp<float>>());
  op_registry->register_op("ResizeBilinear", CPU, DT_UINT8,
                           make_op_creator<ResizeBilinearOp<uint8_t>>());
}

}  // namespace ops
}  // namespace qvd
