// Conv2D: 2-D convolution. The float path picks one NEON kernel by filter
// size, strides, dilations and channel counts on its first run and keeps it.
#pragma once

#include <memory>

#include "qvdnn/ops/arm/fp32/activation.h"
#include "qvdnn/ops/arm/fp32/bias_add.h"
#include "qvdnn/ops/arm/fp32/conv_2d.h"
#include "qvdnn/ops/common/layer_epilogue.h"
#include "qvdnn/ops/common/conv_pool_2d_base.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {
class Conv2dK1x1;
}  // namespace fp32
}  // namespace arm

template <typename T>
class Conv2DOp;

template <>
class Conv2DOp<float> : public ConvPool2dBase {
 public:
  explicit Conv2DOp(OpBuildContext* context);
  Status run(OpContext* context) override;

  const arm::fp32::Conv2dBase* kernel() const { return kernel_.get(); }

 private:
  std::unique_ptr<arm::fp32::Conv2dBase> make_kernel(index_t kh, index_t kw, index_t in_channels,
                                                     index_t out_channels);

  std::unique_ptr<arm::fp32::Conv2dBase> kernel_;
  arm::fp32::Conv2dK1x1* k1x1_ = nullptr;  // kernel_ when it is the 1 x 1 one (looked up once)
  // The window a kernel for one filter size was made for (0 for the
  // patches kernel, which takes any).
  index_t fixed_kh_ = 0, fixed_kw_ = 0;
  arm::fp32::BiasAdd bias_add_;
  arm::fp32::Activation activation_;
  arm::fp32::Epilogue epilogue_;  // bias and activation, finished in the kernel's store
  FusedInputs fused_;
  Tensor scaled_input_;  // the input times the fused scale, for kernels without one
};

void register_conv_2d(OpRegistry* op_registry);

}  // namespace ops
}  // namespace qvd
