/*
 * Reduces the last dimension of a float tensor by splitting it into equal groups of neighbouring
 * values and writing one norm per group. For p = 0 that is the number of values that aren't near
 * zero, for p = 1 the sum of magnitudes, and for p = 2 the square root of the sum of squares. The
 * groups are spread over the thread pool, and each is summed by a shared helper that takes the
 * step as a function.
 */
#include <cmath>
#include <string>
#include <vector>

#include "qvdnn/core/arg_accessor.h"
#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

namespace {

// For p = 0, magnitudes up to this bound count as zero.
constexpr float kEpsilon = 1.1920929e-7f;

// Eight lanes (two groups of four partial sums) over the first multiple of
// eight values, then the rest one by one.
template <typename Term>
float lane_sum(const float* x, index_t n, Term term) {
  // The partial sums are joined by plain addition, so a term has to be of the form s + f(e). For n
  // = 19, 16 values go through the lanes and the last 3 are added to the joined sum.
  float lanes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  const index_t blocked = n / 8 * 8;
  for (index_t i = 0; i < blocked; i += 8)
    for (int k = 0; k < 8; ++k) lanes[k] = term(lanes[k], x[i + k]);
  float sum = 0;
  for (int k = 0; k < 4; ++k) sum += lanes[k] + lanes[k + 4];
  for (index_t i = blocked; i < n; ++i) sum = term(sum, x[i]);
  return sum;
}

}  // namespace

class PNormOp : public Operator {
 public:
  explicit PNormOp(OpBuildContext* context)
      : Operator(context), p_(get_arg<int>("p", 2)), output_dim_(get_arg<int>("output_dim", 0)) {}

  Status run(OpContext* context) override {
    const Tensor* input = this->input(0);
    Tensor* output = outputs_[0];
    // p and the output dimension were checked when the engine was created;
    // the input's shape is the model's.
    const index_t dim_size = input->dim_size();
    if (dim_size < 1) return invalid("PNorm only supports input dim size >= 1");
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input, output}, 4));
    const index_t input_dim = input->dim(dim_size - 1);
    // The second test also catches an empty last dimension, since the output dimension is at least
    // 1. The division by input_dim below therefore never divides by zero, and a group holds at
    // least 2 values.
    if (input_dim % output_dim_ != 0 || output_dim_ >= input_dim) {
      return invalid("PNorm's input dim should be a multiple of output dim.");
    }
    std::vector<index_t> output_shape = input->shape();
    output_shape[dim_size - 1] = output_dim_;
    RETURN_IF_ERROR(output->resize(output_shape));
    // An input dimension of 12 and an output dimension of 3 give groups of 4. The group 3, -4, 0,
    // 0 yields 2 for p = 0, 7 for p = 1 and 5 for p = 2.
    const index_t group = input_dim / output_dim_;
    const index_t batch = input->size() / input_dim;
    const index_t out_dim = output_dim_;
    const int p = p_;
    Tensor::MappingGuard input_guard(input), output_guard(output);
    const float* in = input->data<float>();
    float* out = output->mutable_data<float>();
    context->device()->cpu_runtime()->thread_pool()->compute_2d(
        [=](int64_t b0, int64_t b1, int64_t bs, int64_t j0, int64_t j1, int64_t js) {
          for (int64_t b = b0; b < b1; b += bs) {
            for (int64_t j = j0; j < j1; j += js) {
              const float* x = in + b * input_dim + j * group;
              float v;
              if (p == 0) {
                v = lane_sum(x, group, [](float s, float e) { return s + (std::fabs(e) > kEpsilon ? 1.f : 0.f); });
              } else if (p == 1) {
                v = lane_sum(x, group, [](float s, float e) { return s + std::fabs(e); });
              } else {
                // The argument check limits p to 0, 1 and 2, so this branch is p = 2. The root is
                // taken once, after the whole group is summed.
                v = std::sqrt(lane_sum(x, group, [](float s, float e) { return std::fma(e, e, s); }));
              }
              // Each output cell depends on its own group alone, so how the work is split doesn't
              // change the result.
              out[b * out_dim + j] = v;
            }
          }
        },
        0, batch, 1, 0, out_dim, 1);
    return Status::SUCCESS;
  }

 private:
  int p_;
  int output_dim_;
};

void register_pnorm(OpRegistry* op_registry) {
  op_registry->register_op("PNorm", CPU, DT_FLOAT, make_op_creator<PNormOp>());
  op_registry->register_traits(
      OpTraitsBuilder("PNorm").set_arg_validator([](const OperatorDef& op) -> Status {
        const ArgAccessor args(op);
        const int64_t p = args.get_single<int64_t>("p", 2);
        if (p < 0 || p > 2)
          return invalid_arg(op, "PNorm's p should be 0, 1 or 2, here p is: " + std::to_string(p));
        if (args.get_single<int64_t>("output_dim", 0) <= 0)
          return invalid_arg(op, "get_output dim should be greater than zero.");
        return Status::SUCCESS;
      }));
}

}  // namespace ops
}  // namespace qvd
