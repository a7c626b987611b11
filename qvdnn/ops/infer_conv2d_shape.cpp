/*
 * Computes the output shape of a 2-D convolution and writes it as four int32 values, without
 * reading the input's values. The layout comes from the input tensor, and the kernel, strides and
 * padding from the arguments. A validator set at registration applies the same rules to the lists
 * and the padding, and the run repeats them before it indexes the lists.
 */
#include <string>
#include <vector>

#include "qvdnn/core/arg_accessor.h"
#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

class InferConv2dShapeOp : public Operator {
 public:
  explicit InferConv2dShapeOp(OpBuildContext* context) : Operator(context) {}

  Status run(OpContext* context) override {
    (void)context;
    const Tensor* input = this->input(0);
    Tensor* output = this->output(0);
    // The shape and the types are the model's.
    if (input->dim_size() != 4) return invalid("the input must be 4-dimensional");
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {output}, 4));
    const int has_data_format = get_arg<int>("has_data_format", 0);
    const int padding = get_arg<int>("padding", 1);
    const std::vector<int> paddings = get_repeated_arg<int>("padding_values", {});
    const std::vector<int> kernels = get_repeated_arg<int>("kernels", {});
    const std::vector<int> strides = get_repeated_arg<int>("strides", {1, 1});
    // Short lists would be read past their end.
    if (kernels.size() < 4 || strides.size() < 2 || (!paddings.empty() && paddings.size() < 2) ||
        strides[0] <= 0 || strides[1] <= 0)
      return Status(Status::INVALID_ARGS, "InferConv2dShape: kernels need 4 values, strides 2");
    // Channels are taken from dimension 1 only when the argument is set and the tensor itself is
    // marked NCHW; otherwise the order is batch, height, width, channels.
    const bool nchw = has_data_format != 0 && input->data_format() == NCHW;
    const index_t n = input->dim(0);
    const index_t in_h = input->dim(nchw ? 2 : 1), in_w = input->dim(nchw ? 3 : 2);
    const index_t in_c = input->dim(nchw ? 1 : 3);
    // kernels holds output channels, input channels, height and width, in that order.
    if (in_c != kernels[1]) return invalid("different number of input channels between input and kernel");
    index_t out_h, out_w;
    // Given padding_values override the padding mode. Each is added once, so it is the total for
    // both sides: height 224, padding 6, kernel 7 and stride 2 give 223 / 2 + 1 = 112.
    if (!paddings.empty()) {
      out_h = (in_h + paddings[0] - kernels[2]) / strides[0] + 1;
      out_w = (in_w + paddings[1] - kernels[3]) / strides[1] + 1;
    } else if (padding == 0) {
      out_h = (in_h - kernels[2] + 1) / strides[0];
      out_w = (in_w - kernels[3] + 1) / strides[1];
    } else if (padding == 1) {
      // Rounds the size up over the stride, whatever the kernel: 225 with stride 2 gives 226 / 2 =
      // 113.
      out_h = (in_h + strides[0] - 1) / strides[0];
      out_w = (in_w + strides[1] - 1) / strides[1];
    } else {
      return invalid("padding " + std::to_string(padding) + " not implemented");  // refused at creation too
    }
    RETURN_IF_ERROR(output->resize({4}));
    Tensor::MappingGuard output_guard(output);
    auto* out = static_cast<int32_t*>(output->raw_mutable_data());
    // The order follows the input's layout, with kernels[0] as the channel count.
    const index_t v[4] = {n, nchw ? kernels[0] : out_h, nchw ? out_h : out_w,
                          nchw ? out_w : kernels[0]};
    for (int i = 0; i < 4; ++i) out[i] = static_cast<int32_t>(v[i]);
    return Status::SUCCESS;
  }
};

namespace {

// The lists the run reads and the padding rule, from the arguments alone.
Status check_infer_conv2d_shape_args(const OperatorDef& op) {
  ArgAccessor args(op);
  const std::vector<int> kernels = args.get_repeated<int>("kernels", {});
  const std::vector<int> strides = args.get_repeated<int>("strides", {1, 1});
  const std::vector<int> paddings = args.get_repeated<int>("padding_values", {});
  auto invalid = [&op](const std::string& what) { return invalid_op(op.name, what); };
  if (kernels.size() < 4) return invalid("kernels need 4 values");
  if (strides.size() < 2 || strides[0] <= 0 || strides[1] <= 0) return invalid("strides need 2 values above 0");
  if (!paddings.empty() && paddings.size() < 2) return invalid("padding_values need 2 values");
  const int padding = args.get_single<int>("padding", 1);
  // The mode matters only without explicit paddings, so an unknown one passes when padding_values
  // is given, just as in the run.
  if (paddings.empty() && padding != 0 && padding != 1) {
    return invalid("padding " + std::to_string(padding) + " not implemented");
  }
  return Status::SUCCESS;
}

}  // namespace

void register_infer_conv2d_shape(OpRegistry* op_registry) {
  // One creator serves both registered types, since the run's code does not depend on the type.
  const auto creator = make_op_creator<InferConv2dShapeOp>();
  op_registry->register_op("InferConv2dShape", CPU, DT_FLOAT, creator);
  op_registry->register_op("InferConv2dShape", CPU, DT_INT32, creator);
  op_registry->register_traits(
      OpTraitsBuilder("InferConv2dShape").set_arg_validator(check_infer_conv2d_shape_args));
}

}  // namespace ops
}  // namespace qvd
