// Base of the 2-D windowed operators: strides, padding rule, explicit
// paddings and dilations, read once from the operator definition.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/conv_pool_2d_util.h"
#include "qvdnn/utils/logging.h"

namespace qvd {
namespace ops {

// Models give these lists; a window reads two entries of each, so a short
// or non-positive list is refused before any geometry is computed.
Status check_window_args(const std::string& op_name, const std::vector<int>& strides,
                         const std::vector<int>& dilations, const std::vector<int>& paddings);

// Refuses a computed output shape with an empty or negative dimension (a
// window larger than its padded input).
Status check_window_output(const std::string& op_name, const std::vector<index_t>& output_shape);

// Refuses a tensor whose rank differs from the one the operator indexes.
Status check_rank(const std::string& op_name, const Tensor* tensor, const char* role,
                  uint32_t rank);

// The checks a forward convolution makes before choosing and running a
// kernel: window arguments, 4-D input and filter, filter input channels
// equal to the input's, a bias of at least `out_channels` values and an
// output of positive size.
Status check_conv_inputs(const std::string& op_name, const Tensor* input, const Tensor* filter,
                         const Tensor* bias, index_t out_channels, const std::vector<int>& strides,
                         const std::vector<int>& dilations, const std::vector<int>& paddings,
                         PaddingType padding_type);

// A kernel made for one window (kh x kw, both 0 for kernels that take any)
// reads or scatters that many taps: a later, smaller filter would take it
// past the filter and the data, so it is refused.
Status check_fixed_window(const std::string& op_name, const Tensor* filter, index_t kh, index_t kw);

class ConvPool2dBase : public Operator {
 public:
  explicit ConvPool2dBase(OpBuildContext* context)
      : Operator(context),
        strides_(get_repeated_arg<int>("strides", {})),
        padding_type_(static_cast<PaddingType>(get_arg<int>("padding", static_cast<int>(SAME)))),
        paddings_(get_repeated_arg<int>("padding_values", {})),
        dilations_(get_repeated_arg<int>("dilations", {1, 1})) {}

 protected:
  Status check_args() const {
    return check_window_args(operator_def_->name, strides_, dilations_, paddings_);
  }

  std::vector<int> strides_;
  PaddingType padding_type_;
  std::vector<int> paddings_;
  std::vector<int> dilations_;
};

}  // namespace ops
}  // namespace qvd
