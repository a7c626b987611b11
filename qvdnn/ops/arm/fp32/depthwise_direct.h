// Depthwise float convolution, undilated, on NCHW planes: 8-lane vector steps
// where the window lies inside the input, a bounds-tested loop for the
// border, rows of every plane spread over the pool, and the bias and
// activation applied in the store. Every output value is the sum of its
// taps in row-major order, each a fused multiply-add onto a sum that starts
// at 0; border pixels follow the caller's rule.
#pragma once

#include "qvdnn/core/types.h"
#include "qvdnn/ops/arm/fp32/epilogue.h"
#include "qvdnn/utils/thread_pool.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {

// How a pixel whose window leaves the input sums its taps inside it:
// kFromZero adds every tap onto 0 (the general kernel); kFirstProduct starts
// from the first tap's plain product (the 3 x 3 kernels).
enum class DepthwiseBorder { kFromZero, kFirstProduct };

struct DepthwiseShape {
  index_t batch = 0, channels = 0, multiplier = 1;  // input channels; outputs = channels x multiplier
  index_t in_h = 0, in_w = 0, out_h = 0, out_w = 0;
  int kh = 0, kw = 0, stride_h = 1, stride_w = 1;
  int top = 0, left = 0;  // padding before the data
};

// in [N, C, H, W], filter [M, C, KH, KW], out [N, C x M, OH, OW]; output
// channel o reads input channel o / M with the weights of multiplier o % M.
void depthwise_direct(ThreadPool* pool, const DepthwiseShape& shape, const float* in,
                      const float* filter, float* out, DepthwiseBorder border,
                      const Epilogue& epilogue);

}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
