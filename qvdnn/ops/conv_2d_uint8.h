// The quantised Conv2D: NHWC input, OHWI filter, one gemmlowp product over
// an im2col matrix in the scratch buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "qvdnn/ops/common/conv_pool_2d_base.h"

namespace qvd {
namespace ops {

template <typename T>
class Conv2DOp;

template <>
class Conv2DOp<uint8_t> : public ConvPool2dBase {
 public:
  explicit Conv2DOp(OpBuildContext* context);
  Status run(OpContext* context) override;

 private:
  int activation_;
  float relux_max_limit_;
  float leakyrelu_coefficient_;
  std::vector<int32_t> quantized_bias_;
};

// Called by register_conv_2d after the float registration.
void add_uint8_conv_2d(OpRegistry* op_registry);

}  // namespace ops
}  // namespace qvd
