// Element-wise float activations, applied in place after a layer's kernel.
#pragma once

#include "qvdnn/core/operator.h"
#include "qvdnn/core/tensor.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {

class Activation {
 public:
  Activation(int type, float limit, float leakyrelu_coefficient)
      : type_(type), limit_(limit), leakyrelu_coefficient_(leakyrelu_coefficient) {}

  Status compute(const OpContext* context, const Tensor* input, Tensor* output);
  void apply(const OpContext* context, const Tensor* input, const float* input_data,
             float* output_data);

 private:
  int type_;
  float limit_;
  float leakyrelu_coefficient_;
};

}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
