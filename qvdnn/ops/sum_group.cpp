/*
 * Sums consecutive groups of values along the last dimension, with group lengths taken from the
 * second input. run() first turns the lengths into start and end positions and checks them against
 * the input, and only then resizes the output to one value per group. The sums are spread over the
 * thread pool by row and group, and group_sum() adds up a single range.
 */
#include <string>
#include <utility>
#include <vector>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

namespace {

// Eight values a step in two four-lane accumulators, folded as (0 + 2) +
// (1 + 3), then the rest one by one; short groups are added in order.
float group_sum(const float* x, index_t n) {
  float sum = 0;
  index_t k = 0;
  if (n > 7) {
    float a[4] = {0, 0, 0, 0}, b[4] = {0, 0, 0, 0};
    for (; k + 8 <= n; k += 8)
      for (int l = 0; l < 4; ++l) {
        a[l] += x[k + l];
        b[l] += x[k + 4 + l];
      }
    // Eleven values make one step of eight, leaving three for the loop below. Lane 0 holds x[0] +
    // x[4] at this point. Float addition depends on order, so regrouping the lanes can change the
    // last bits of the result.
    float lanes[4];
    for (int l = 0; l < 4; ++l) lanes[l] = a[l] + b[l];
    sum = (lanes[0] + lanes[2]) + (lanes[1] + lanes[3]);
  }
  for (; k < n; ++k) sum += x[k];
  return sum;
}

}  // namespace

class SumGroupOp : public Operator {
 public:
  explicit SumGroupOp(OpBuildContext* context) : Operator(context) {}

  Status run(OpContext* context) override {
    // Both inputs are there (checked when the engine was created); their
    // shapes and the sizes are the model's.
    const Tensor* input = this->input(0);
    const Tensor* sizes = this->input(1);
    Tensor* output = this->output(0);
    if (input->dim_size() < 1) return invalid("SumGroup's input's rank should be >= 1.");
    if (sizes->dim_size() != 1) return invalid("SumGroup's sizes input should be a vector.");
    if (sizes->dtype() != DT_INT32) return invalid("SumGroup's sizes input must be int32");
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input, output}, 4));
    RETURN_IF_ERROR(check_dims_bounded(operator_def_->name, {input}));
    const uint32_t rank = static_cast<uint32_t>(input->dim_size());
    const index_t input_dim = input->dim(rank - 1);
    const index_t groups = sizes->dim(0);
    // Leading dimensions are folded into rows; a rank 1 input is a single row.
    index_t rows = 1;
    for (uint32_t i = 0; i + 1 < rank; ++i) rows *= input->dim(i);

    std::vector<std::pair<index_t, index_t>> ranges;
    {
      // Sizes {2, 3, 1} on a last dimension of 8 give the ranges [0, 2), [2, 5) and [5, 6).
      // Positions 6 and 7 then belong to no group and are not read. The total is checked after
      // each addition, so no range reaching past the row is stored.
      Tensor::MappingGuard sizes_guard(sizes);
      const int32_t* size_data = sizes->data<int32_t>();
      index_t cur_index = 0;
      for (index_t g = 0; g < groups; ++g) {
        const int32_t size_value = size_data[g];
        if (size_value <= 0) return invalid("size value should be > 0");
        const index_t start = cur_index;
        cur_index += size_value;
        if (cur_index > input_dim)
          return invalid(make_string("size value over-ranged:", cur_index, "<=", input_dim));
        ranges.emplace_back(start, cur_index);
      }
    }
    std::vector<index_t> output_shape = input->shape();
    output_shape[rank - 1] = groups;
    RETURN_IF_ERROR(output->resize(output_shape));
    Tensor::MappingGuard input_guard(input);
    Tensor::MappingGuard output_guard(output);
    const float* in = input->data<float>();
    float* out = output->mutable_data<float>();
    // The lambda below copies this pointer and not the vector, so ranges must stay alive and
    // unchanged until the pool's work is done.
    const auto* range = ranges.data();
    ThreadPool* pool = context->device()->cpu_runtime()->thread_pool();
    pool->compute_2d(
        [=](int64_t r0, int64_t r1, int64_t rs, int64_t g0, int64_t g1, int64_t gs) {
          for (int64_t r = r0; r < r1; r += rs)
            for (int64_t g = g0; g < g1; g += gs) {
              // Each row and group pair writes its own output value, so tasks don't share a
              // destination. With the sizes above, r = 1 and g = 2 sum the one value at in[1 * 8 +
              // 5] into out[1 * 3 + 2].
              out[r * groups + g] = group_sum(in + r * input_dim + range[g].first, range[g].second - range[g].first);
            }
        },
        0, rows, 1, 0, groups, 1);
    return Status::SUCCESS;
  }
};

void register_sum_group(OpRegistry* op_registry) {
  op_registry->register_op("SumGroup", CPU, DT_FLOAT, make_op_creator<SumGroupOp>());
  op_registry->register_traits(
      OpTraitsBuilder("SumGroup").set_arg_validator([](const OperatorDef& op) -> Status {
        if (op.input.size() < 2) return invalid_arg(op, "SumGroup should have at least 2 inputs.");
        return Status::SUCCESS;
      }));
}

}  // namespace ops
}  // namespace qvd
