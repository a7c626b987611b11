/*
 * Validates the geometry of windowed 2-D operators and turns bad arguments or shapes into an error
 * status that names the operator. The convolution check runs the argument lists first, then the
 * ranks, then the channel and bias counts, and last a trial computation of the output shape. That
 * order matters, since later steps index entries whose presence the earlier ones established. No
 * state is kept between calls.
 */
#include "qvdnn/ops/common/conv_pool_2d_base.h"

#include <sstream>

namespace qvd {
namespace ops {

Status check_window_args(const std::string& op_name, const std::vector<int>& strides,
                         const std::vector<int>& dilations, const std::vector<int>& paddings) {
  if (strides.size() != 2 || strides[0] < 1 || strides[1] < 1)
    return invalid_op(op_name, "\"strides\" must hold two values >= 1");
  if (dilations.size() != 2) return invalid_op(op_name, "\"dilations\" must hold two values");
  // An empty list passes: the padding rule then decides the padding instead of explicit values.
  if (!paddings.empty() && (paddings.size() != 2 || paddings[0] < 0 || paddings[1] < 0))
    return invalid_op(op_name, "\"padding_values\" must hold two values >= 0");
  return Status::SUCCESS;
}

Status check_window_output(const std::string& op_name, const std::vector<index_t>& output_shape) {
  // Batch and channels are tested along with the spatial sizes, and the message prints the whole
  // shape, so [1, 8, 0, 5] is reported in full although only the height is empty.
  for (index_t d : output_shape) {
    if (d <= 0) {
      std::ostringstream shape;
      for (size_t i = 0; i < output_shape.size(); ++i) shape << (i ? ", " : "") << output_shape[i];
      return invalid_op(op_name,
                        "window output shape [" + shape.str() + "] has an empty dimension");
    }
  }
  return Status::SUCCESS;
}

Status check_rank(const std::string& op_name, const Tensor* tensor, const char* role,
                  uint32_t rank) {
  if (tensor->dim_size() == rank) return Status::SUCCESS;
  return invalid_op(op_name, std::string(role) + " must have " + std::to_string(rank) +
                                 " dimensions, got " + std::to_string(tensor->dim_size()));
}

Status check_conv_inputs(const std::string& op_name, const Tensor* input, const Tensor* filter,
                         const Tensor* bias, index_t out_channels, const std::vector<int>& strides,
                         const std::vector<int>& dilations, const std::vector<int>& paddings,
                         PaddingType padding_type) {
  RETURN_IF_ERROR(check_window_args(op_name, strides, dilations, paddings));
  RETURN_IF_ERROR(check_rank(op_name, input, "input", 4));
  RETURN_IF_ERROR(check_rank(op_name, filter, "filter", 4));
  if (filter->dim(1) != input->dim(1)) {
    return invalid_op(op_name, "filter input channels " + std::to_string(filter->dim(1)) +
                                   " differ from the input's " + std::to_string(input->dim(1)));
  }
  // Only a shortage is refused; a bias with more values than output channels passes.
  if (bias != nullptr && bias->size() < out_channels) {
    return invalid_op(op_name, "bias holds " + std::to_string(bias->size()) + " values for " +
                                   std::to_string(out_channels) + " output channels");
  }
  // Four entries are allocated up front because the size helpers write through a raw pointer. With
  // VALID padding, stride 1 and no dilation, height 5 under a window of 7 gives (5 - 7) / 1 + 1 =
  // -1, which the final check refuses.
  std::vector<index_t> output_shape(4);
  int padding_size[2] = {0, 0};
  if (paddings.empty()) {
    calc_nchw_padding_and_output_size(input->shape().data(), filter->shape().data(),
                                      dilations.data(), strides.data(), padding_type,
                                      output_shape.data(), padding_size);
  } else {
    calc_nchw_output_size(input->shape().data(), filter->shape().data(), paddings.data(),
                          dilations.data(), strides.data(), FLOOR, output_shape.data());
  }
  // The layer's own channel count: a depthwise layer over no input channels
  // makes none, whatever its filter's multiplier.
  output_shape[1] = out_channels;
  return check_window_output(op_name, output_shape);
}

Status check_fixed_window(const std::string& op_name, const Tensor* filter, index_t kh, index_t kw) {
  // Dimensions 2 and 3 are the window in OIHW order, so the filter must already be known to have
  // four dimensions.
  if (filter->dim(2) >= kh && filter->dim(3) >= kw) return Status::SUCCESS;
  return invalid_op(op_name, make_string("filter window ", filter->dim(2), " x ", filter->dim(3),
                                         " is smaller than the ", kh, " x ", kw, " the kernel was chosen for"));
}

}  // namespace ops
}  // namespace qvd
