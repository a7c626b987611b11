// Batched float matrix-vector product with an optional bias per row.
#pragma once

#include "qvdnn/core/operator.h"
#include "qvdnn/core/tensor.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {

class Gemv {
 public:
  Status compute(const OpContext* context, const Tensor* lhs, const Tensor* rhs,
                 const Tensor* bias, index_t batch, index_t lhs_height, index_t lhs_width,
                 bool lhs_batched, bool rhs_batched, Tensor* output);
};

}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
