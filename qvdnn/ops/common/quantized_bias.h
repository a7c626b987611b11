// The int32 bias of the quantised convolutions in the accumulator's scale
// (input scale times filter scale).
#pragma once

#include <cstdint>
#include <vector>

#include "qvdnn/core/tensor.h"

namespace qvd {
namespace ops {

// Without a bias: `channels` zeros from the cache. With one whose scale is
// already input scale times filter scale (within 1e-6): its own data.
// Otherwise the bias rescaled into the cache, rounded half away from zero.
const int32_t* prepare_quantized_bias(const Tensor* bias, index_t channels,
                                      std::vector<int32_t>* cache, float input_scale,
                                      float filter_scale);

}  // namespace ops
}  // namespace qvd
