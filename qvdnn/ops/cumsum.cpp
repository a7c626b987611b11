#include <algorithm>

#include "qvdnn/core/operator.h"

namespace qvd {
namespace ops {

class CumsumOp : public Operator {
 public:
  explicit CumsumOp(OpBuildContext* context)
      : Operator(context),
        axis_(get_arg<int>("axis", 0)),
        exclusive_(get_arg<bool>("exclusive", false)),
        reverse_(get_arg<bool>("reverse", false)),
        axis_ready_(false) {}

  void validate() {
    const int32_t input_dims = static_cast<int32_t>(this->input(0)->dim_size());
    if (axis_ < 0) axis_ += input_dims;
    CHECK((0 <= axis_ && axis_ < input_dims), "Expected concatenating axis in the range [", -input_dims, ", ",
          input_dims, "], but got ", axis_);
  }

  Status run(OpContext* context) override {
    (void)context;
    if (!axis_ready_) {
      validate();
      if (get_arg<int>("has_data_format", 0) != 0 && this->input(0)->dim_size() == 4) {
        if (axis_ == 3) {
          axis_ = 1;
        } else if (axis_ == 1 || axis_ == 2) {
          axis_ += 1;
        }
      }
      axis_ready_ = true;
    }
    const Tensor* input = this->input(0);
    Tensor* output = this->output(0);
    RETURN_IF_ERROR(output->resize_like(input));
    Tensor::MappingGuard input_guard(input);
    Tensor::MappingGuard output_guard(output);
    const float* in = input->data<float>();
    float* out = output->mutable_data<float>();
    index_t outer = 1, inner = 1;
    for (int i = 0; i < axis_; ++i) outer *= input->dim(i);
    for (index_t i = axis_ + 1; i < input->dim_size(); ++i) inner *= input->dim(static_cast<uint32_t>(i));
    const index_t n = input->dim(axis_);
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
      const index_t src = exclusive_ ? prev : cur;
      for (index_t t = 0; t < inner; ++t) out[cur + t] = in[src + t] + out[prev + t];
    };
    if (!reverse_) {
      for (index_t o = 0; o < outer; ++o)
        for (index_t k = 0; k < n; ++k) {
          const index_t cur = (o * n + k) * inner;
          step(cur, cur - inner, k == 0);
        }
    } else {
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
  bool axis_ready_;
};

void register_cumsum(OpRegistry* op_registry) {
  op_registry->register_op("Cumsum", CPU, DT_FLOAT, make_op_creator<CumsumOp>());
}

}  // namespace ops
}  // namespace qvd
