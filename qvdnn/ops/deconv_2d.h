// Deconv2D (transposed convolution) and the operator base it shares with
// DepthwiseDeconv2d.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "qvdnn/ops/activation.h"
#include "qvdnn/ops/arm/fp32/activation.h"
#include "qvdnn/ops/arm/fp32/bias_add.h"
#include "qvdnn/ops/arm/fp32/deconv_2d.h"
#include "qvdnn/ops/common/conv_pool_2d_base.h"
#include "qvdnn/ops/common/conv_pool_2d_util.h"
#include "qvdnn/utils/logging.h"

namespace qvd {
namespace ops {

class Deconv2dOpBase : public Operator {
 public:
  explicit Deconv2dOpBase(OpBuildContext* context);

 protected:
  // Strides, and for `framework_type` 1 the paddings, are read at two
  // indexes; the input and filter are indexed as 4-D.
  Status check_deconv_args(const Tensor* input, const Tensor* filter, int framework_type) const;

  std::vector<int> strides_;
  PaddingType padding_type_;
  std::vector<int> paddings_;
  int32_t group_;
  int32_t framework_type_;
  ActivationType activation_;
  float relux_max_limit_;
  float leakyrelu_coefficient_;
  // The window of the kernel chosen on the first run when it serves one
  // filter size only; 0 for the general kernels.
  index_t fixed_kh_ = 0, fixed_kw_ = 0;
};

class Deconv2DOp : public Deconv2dOpBase {
 public:
  explicit Deconv2DOp(OpBuildContext* context);
  Status run(OpContext* context) override;

  const arm::fp32::Deconv2dBase* kernel_ptr() const { return kernel.get(); }

 private:
  std::unique_ptr<arm::fp32::Deconv2dBase> kernel;
  // The chosen kernel's bands are whole output rows: it finishes them with
  // the bias and a sigmoid itself.
  bool kernel_finishes_bands_ = false;
  arm::fp32::BiasAdd bias_add;
  arm::fp32::Activation activation;
};

void register_deconv_2d(OpRegistry* op_registry);

}  // namespace ops
}  // namespace qvd
