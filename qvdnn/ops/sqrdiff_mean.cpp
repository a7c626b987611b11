/*
 * Computes, for each plane of a 4-D input, the mean of the squared differences between its values
 * and a mean supplied by the second input. run() checks that the two inputs agree on N and C,
 * shapes the output as [N, C, 1, 1] and fills one value per plane. The output buffer itself serves
 * as the accumulator.
 */
#include <cmath>
#include <string>
#include <vector>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

class SqrDiffMeanOp : public Operator {
 public:
  explicit SqrDiffMeanOp(OpBuildContext* context) : Operator(context) {}

  Status run(OpContext* context) override {
    (void)context;
    const Tensor* input0 = this->input(0);
    const Tensor* input1 = this->input(1);
    Tensor* output = this->output(0);
    // Both inputs are there (checked when the engine was created); their
    // shapes are the model's.
    // The means need only their first two dimensions, N and C ([N, C] or [N, C, 1, 1]).
    if (input0->dim_size() != 4 || input1->dim_size() < 2) {
      return invalid(make_string("SqrDiffMean reads a 4-D input and means of rank 2 or more, not ranks ",
                                 input0->dim_size(), " and ", input1->dim_size()));
    }
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input0, input1, output}, 4));
    RETURN_IF_ERROR(check_dims_bounded(operator_def_->name, {input0}));
    if (!(input0->dim(0) == input1->dim(0) && input0->dim(1) == input1->dim(1))) {
      return invalid("inputs dims N and C should be the same.");
    }
    // One mean a plane.
    if (input1->size() < input0->dim(0) * input0->dim(1))
      return invalid("the mean input needs a value per plane");
    std::vector<index_t> output_shape{input0->dim(0), input0->dim(1), 1, 1};
    RETURN_IF_ERROR(output->resize(output_shape));
    // The loop below adds into out[i] without ever setting it first, so the buffer has to be
    // cleared before the sums start.
    output->clear();
    Tensor::MappingGuard input0_guard(input0);
    Tensor::MappingGuard input1_guard(input1);
    Tensor::MappingGuard output_guard(output);
    const float* in = input0->data<float>();
    const float* mean = input1->data<float>();
    float* out = output->mutable_data<float>();
    // Planes are numbered n * C + c, and the same index i selects the plane, its mean and its
    // output value.
    const index_t planes = input0->dim(0) * input0->dim(1);
    const index_t hw = input0->dim(2) * input0->dim(3);
    const float inv_hw = 1.f / static_cast<float>(hw);
    for (index_t i = 0; i < planes; ++i) {
      const float* plane = in + i * hw;
      for (index_t k = 0; k < hw; ++k) {
        // A plane of {1, 3, 5, 7} with mean 4 gives squares 9, 1, 1 and 9, a sum of 20, and 20 *
        // 0.25 = 5. The fused multiply-add rounds once a step, so a separate multiply and add
        // could change the last bits.
        const float d = plane[k] - mean[i];
        out[i] = std::fma(d, d, out[i]);
      }
      out[i] *= inv_hw;
    }
    return Status::SUCCESS;
  }
};

void register_sqrdiff_mean(OpRegistry* op_registry) {
  op_registry->register_op("SqrDiffMean", CPU, DT_FLOAT, make_op_creator<SqrDiffMeanOp>());
  op_registry->register_traits(
      OpTraitsBuilder("SqrDiffMean").set_arg_validator([](const OperatorDef& op) -> Status {
        return check_input_count(op, 2);
      }));
}

}  // namespace ops
}  // namespace qvd
