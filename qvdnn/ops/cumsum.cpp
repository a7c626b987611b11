/*
 * Computes running sums along one axis, forwards or backwards, with or without the current
 * element. `run` resolves the axis, views the tensor as outer blocks of n slices with `inner`
 * elements each, and lets the `step` lambda build each slice from the one before it in the chosen
 * direction.
 */
#include <algorithm>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

class CumsumOp : public Operator {
 public:
  explicit CumsumOp(OpBuildContext* context)
      : Operator(context),
        axis_(get_arg<int>("axis", 0)),
        exclusive_(get_arg<bool>("exclusive", false)),
        reverse_(get_arg<bool>("reverse", false)),
        has_data_format_(get_arg<int>("has_data_format", 0) != 0) {}

  Status run(OpContext* context) override {
    (void)context;
    // The axis is checked against each run's input: the model's shapes.
    const int32_t input_dims = static_cast<int32_t>(this->input(0)->dim_size());
    // Works on a local copy, so a negative axis is resolved afresh against each run's rank.
    int axis = axis_;
    if (axis < 0) axis += input_dims;
    if (!(0 <= axis && axis < input_dims)) {
      return invalid(make_string("Expected concatenating axis in the range [", -input_dims, ", ",
                                 input_dims, "], but got ", axis));
    }
    // Maps an NHWC axis to NCHW storage: 3 becomes 1, 1 becomes 2, 2 becomes 3, and 0 stays.
    if (has_data_format_ && input_dims == 4) {
      if (axis == 3) {
        axis = 1;
      } else if (axis == 1 || axis == 2) {
        axis += 1;
      }
    }
    const Tensor* input = this->input(0);
    Tensor* output = this->output(0);
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input, output}, 4));
    RETURN_IF_ERROR(output->resize_like(input));
    if (input->size() == 0) return Status::SUCCESS;
    Tensor::MappingGuard input_guard(input);
    Tensor::MappingGuard output_guard(output);
    const float* in = input->data<float>();
    float* out = output->mutable_data<float>();
    // Shape {2, 3, 4} on axis 1 gives outer 2, n 3 and inner 4.
    index_t outer = 1, inner = 1;
    for (int i = 0; i < axis; ++i) outer *= input->dim(i);
    for (index_t i = axis + 1; i < input->dim_size(); ++i) inner *= input->dim(static_cast<uint32_t>(i));
    const index_t n = input->dim(axis);
    // Each position adds the input (or, exclusive, the one before it) to the
    // running sum of the previous position along the axis.
    auto step = [&](index_t cur, index_t prev, bool first) {
      if (first) {
        if (exclusive_) {
          std::fill(out + cur, out + cur + inner, 0.f);
        } else {
          std::copy(in + cur, in + cur + inner, out + cur);
        }
        return;
      }
      // For 1, 2, 3, 4 the inclusive result is 1, 3, 6, 10 and the exclusive one 0, 1, 3, 6.
      // Exclusive mode reads the input at prev after the output there was written, so the two must
      // not share a buffer.
      const index_t src = exclusive_ ? prev : cur;
      for (index_t t = 0; t < inner; ++t) out[cur + t] = in[src + t] + out[prev + t];
    };
    if (!reverse_) {
      for (index_t o = 0; o < outer; ++o)
        for (index_t k = 0; k < n; ++k) {
          const index_t cur = (o * n + k) * inner;
          // At k == 0 prev lies before the block, but the first-step branch returns without using
          // it.
          step(cur, cur - inner, k == 0);
        }
    } else {
      // Both counters stop by reaching -1, so they must be signed. Backwards, 1, 2, 3, 4 gives 10,
      // 9, 7, 4, or 9, 7, 4, 0 when exclusive.
      for (index_t o = outer - 1; o >= 0; --o)
        for (index_t k = n - 1; k >= 0; --k) {
          const index_t cur = (o * n + k) * inner;
          step(cur, cur + inner, k == n - 1);
        }
    }
    return Status::SUCCESS;
  }

 private:
  int axis_;
  bool exclusive_;
  bool reverse_;
  bool has_data_format_;
};

void register_cumsum(OpRegistry* op_registry) {
  op_registry->register_op("Cumsum", CPU, DT_FLOAT, make_op_creator<CumsumOp>());
}

}  // namespace ops
}  // namespace qvd
