#include "qvdnn/core/operator.h"

namespace qvd {
namespace ops {

class InferConv2dShapeOp : public Operator {
 public:
  explicit InferConv2dShapeOp(OpBuildContext* context) : Operator(context) {}

  Status run(OpContext* context) override {
    (void)context;
    const Tensor* input = this->input(0);
    Tensor* output = this->output(0);
    CHECK(input->dim_size() == 4);
    RETURN_IF_ERROR(output->resize({4}));
    const int has_data_format = get_arg<int>("has_data_format", 0);
    const int padding = get_arg<int>("padding", 1);
    const std::vector<int> paddings = get_repeated_arg<int>("padding_values", {});
    const std::vector<int> kernels = get_repeated_arg<int>("kernels", {});
    const std::vector<int> strides = get_repeated_arg<int>("strides", {1, 1});
    // Short lists would be read past their end.
    if (kernels.size() < 4 || strides.size() < 2 || (!paddings.empty() && paddings.size() < 2) ||
        strides[0] <= 0 || strides[1] <= 0)
      return Status(Status::INVALID_ARGS, "InferConv2dShape: kernels need 4 values, strides 2");
    const bool nchw = has_data_format != 0 && input->data_format() == NCHW;
    const index_t n = input->dim(0);
    const index_t in_h = input->dim(nchw ? 2 : 1), in_w = input->dim(nchw ? 3 : 2);
    const index_t in_c = input->dim(nchw ? 1 : 3);
    CHECK(in_c == kernels[1], "different number of input channels between input and kernel");
    index_t out_h, out_w;
    if (!paddings.empty()) {
      out_h = (in_h + paddings[0] - kernels[2]) / strides[0] + 1;
      out_w = (in_w + paddings[1] - kernels[3]) / strides[1] + 1;
    } else if (padding == 0) {
      out_h = (in_h - kernels[2] + 1) / strides[0];
      out_w = (in_w - kernels[3] + 1) / strides[1];
    } else if (padding == 1) {
      out_h = (in_h + strides[0] - 1) / strides[0];
      out_w = (in_w + strides[1] - 1) / strides[1];
    } else {
      CHECK(false, "not implemented");
      return Status::INVALID_ARGS;
    }
    Tensor::MappingGuard output_guard(output);
    auto* out = static_cast<int32_t*>(output->raw_mutable_data());
    const index_t v[4] = {n, nchw ? kernels[0] : out_h, nchw ? out_h : out_w,
                          nchw ? out_w : kernels[0]};
    for (int i = 0; i < 4; ++i) out[i] = static_cast<int32_t>(v[i]);
    return Status::SUCCESS;
  }
};

void register_infer_conv2d_shape(OpRegistry* op_registry) {
  const auto creator = make_op_creator<InferConv2dShapeOp>();
  op_registry->register_op("InferConv2dShape", CPU, DT_FLOAT, creator);
  op_registry->register_op("InferConv2dShape", CPU, DT_INT32, creator);
}

}  // namespace ops
}  // namespace qvd
