// DepthwiseDeconv2d: grouped transposed convolution; depthwise when the
// input's channel count equals "group".
#pragma once

#include <memory>

#include "qvdnn/ops/deconv_2d.h"

namespace qvd {
namespace ops {

class DepthwiseDeconv2dOp : public Deconv2dOpBase {
 public:
  explicit DepthwiseDeconv2dOp(OpBuildContext* context);
  Status run(OpContext* context) override;

  const arm::fp32::Deconv2dBase* kernel_ptr() const { return kernel.get(); }

 private:
  std::unique_ptr<arm::fp32::Deconv2dBase> kernel;
  arm::fp32::BiasAdd bias_add;
  arm::fp32::Activation activation;
};

void register_depthwise_deconv2d(OpRegistry* op_registry);

}  // namespace ops
}  // namespace qvd
