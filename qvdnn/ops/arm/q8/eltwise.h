// Sum or difference of two asymmetric uint8 tensors in gemmlowp fixed point.
#pragma once

#include "qvdnn/core/operator.h"
#include "qvdnn/core/tensor.h"

namespace qvd {
namespace ops {
namespace arm {
namespace q8 {

class Eltwise {
 public:
  // `type` is the element-wise kind of the operator: 0 SUM or 1 SUB.
  explicit Eltwise(int type) : type_(type) {}
  Status compute(const OpContext* context, const Tensor* input0, const Tensor* input1,
                 Tensor* output);

 private:
  int type_;
};

// The fixed-point pieces, shared with the tests.
void quantize_multiplier(double real, int32_t* multiplier, int32_t* exponent);
int32_t rounding_doubling_high_mul(int32_t a, int32_t b);
int32_t rounding_right_shift(int32_t x, int32_t n);

}  // namespace q8
}  // namespace arm
}  // namespace ops
}  // namespace qvd
