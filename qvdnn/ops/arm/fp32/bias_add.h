// Adds one bias value per channel of an NCHW float tensor.
#pragma once

#include "qvdnn/core/operator.h"
#include "qvdnn/core/tensor.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {

class BiasAdd {
 public:
  Status compute(const OpContext* context, const Tensor* input, const Tensor* bias,
                 Tensor* output);
  void add_bias(const OpContext* context, const Tensor* input, const Tensor* bias,
                Tensor* output);
};

}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
