// uint8 matrix times uint8 vectors with 32-bit accumulation and zero-point
// correction, written as uint8 (requantised) or as int32.
#pragma once

#include <cstdint>

#include "qvdnn/core/operator.h"
#include "qvdnn/core/tensor.h"

namespace qvd {
namespace ops {
namespace arm {
namespace q8 {

template <typename OUTPUT_TYPE>
class Gemv {
 public:
  explicit Gemv(bool should_requantize) : should_requantize_(should_requantize) {}
  Status compute(const OpContext* context, const Tensor* lhs, const Tensor* rhs,
                 const Tensor* bias, index_t batch, index_t lhs_height, index_t lhs_width,
                 bool lhs_batched, bool rhs_batched, Tensor* output);

 private:
  bool should_requantize_;
};

extern template class Gemv<uint8_t>;
extern template class Gemv<int32_t>;

}  // namespace q8
}  // namespace arm
}  // namespace ops
}  // namespace qvd
