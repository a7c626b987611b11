/*
 * Chooses between the bias tensor's own data and the caller's cache, so the returned pointer is
 * valid only as long as its source is left alone.
 */
#include "qvdnn/ops/common/quantized_bias.h"

#include <cmath>

namespace qvd {
namespace ops {

const int32_t* prepare_quantized_bias(const Tensor* bias, index_t channels,
                                      std::vector<int32_t>* cache, float input_scale,
                                      float filter_scale) {
  if (bias == nullptr) {
    cache->resize(channels);
    return cache->data();
  }
  const float bias_scale = bias->scale();
  const float diff = input_scale * filter_scale - bias_scale;
  if (std::fabs(static_cast<double>(diff)) <= 0.000001) return bias->data<int32_t>();
  cache->resize(channels);
  // With a bias scale of 0.5 and input and filter scales of 0.5 each, the factor is 2 and a stored
  // 3 becomes 6.
  const float factor = bias_scale / (filter_scale * input_scale);
  const int32_t* data = bias->data<int32_t>();
  for (index_t i = 0; i < channels; ++i)
    (*cache)[i] = static_cast<int32_t>(std::round(factor * static_cast<float>(data[i])));
  return cache->data();
}

}  // namespace ops
}  // namespace qvd
