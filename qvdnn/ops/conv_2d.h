// Conv2D: 2-D convolution. The float path picks one NEON kernel by filter
// size, strides, dilations and channel counts on its first run and keeps it.
#pragma once

#include <memory>

#include "qvdnn/ops/common/conv_pool_2d_base.h"
#include "qvdnn/ops/common/fallback_kernels.h"

namespace qvd {
namespace ops {

template <typename T>
class Conv2DOp;

template <>
class Conv2DOp<float> : public ConvPool2dBase {
 public:
  explicit Conv2DOp(OpBuildContext* context);
  Status run(OpContext* context) override;

  const fallback::Conv2d* kernel() const { return kernel_.get(); }

 private:
  std::unique_ptr<fallback::Conv2d> make_kernel(index_t kh, index_t kw, index_t in_channels,
                                                index_t out_channels);

  std::unique_ptr<fallback::Conv2d> kernel_;
  fallback::BiasAdd bias_add_;
  fallback::Activation activation_;
};

void register_conv_2d(OpRegistry* op_registry);

}  // namespace ops
}  // namespace qvd
