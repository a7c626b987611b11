#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "qvdnn/core/arg_accessor.h"
#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

// Far above any real network's rank.
constexpr size_t kMaxAxes = 1024;

template <typename T>
class UnsqueezeOp : public Operator {
 public:
  explicit UnsqueezeOp(OpBuildContext* context)
      : Operator(context), axis_(get_repeated_arg<int>("axis", {})) {}

  Status run(OpContext* context) override {
    (void)context;
    const Tensor* input = this->input(0);
    Tensor* output = this->output(0);
    // The axes are checked when the engine is created.
    CHECK(!axis_.empty(), "Unsqueeze op should have axis values.");
    // Elements are copied as 4 bytes each.
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input, output}, 4));
    std::vector<index_t> shape = input->shape();
    for (int a : axis_) {
      CHECK(a >= 0, "axis's value should be non-negative.");
      // Past the rank built so far there is no place to insert.
      if (a > static_cast<int>(shape.size()))
        return Status(Status::INVALID_ARGS, make_string("Unsqueeze axis ", a, " beyond rank ", shape.size()));
      shape.insert(shape.begin() + a, 1);
    }
    RETURN_IF_ERROR(output->resize(shape));
    Tensor::MappingGuard input_guard(input);
    Tensor::MappingGuard output_guard(output);
    std::memcpy(output->raw_mutable_data(), input->raw_data(), static_cast<size_t>(input->size()) * 4);
    return Status::SUCCESS;
  }

 private:
  std::vector<int> axis_;
};

void register_unsqueeze(OpRegistry* op_registry) {
  op_registry->register_op("Unsqueeze", CPU, DT_FLOAT, make_op_creator<UnsqueezeOp<float>>());
  op_registry->register_op("Unsqueeze", CPU, DT_INT32, make_op_creator<UnsqueezeOp<int32_t>>());
  op_registry->register_traits(
      OpTraitsBuilder("Unsqueeze").set_arg_validator([](const OperatorDef& op) -> Status {
        RETURN_IF_ERROR(check_arg_given(op, "axis"));
        const std::vector<int64_t> axes = ArgAccessor(op).get_repeated<int64_t>("axis", {});
        if (axes.empty()) return invalid_arg(op, "Unsqueeze op should have axis values.");
        // Each axis is inserted into the shape built so far: a list of millions
        // would take minutes.
        if (axes.size() > kMaxAxes)
          return invalid_arg(op, "more than " + std::to_string(kMaxAxes) + " axes");
        for (int64_t a : axes)
          if (a < 0 || a > std::numeric_limits<int32_t>::max())
            return invalid_arg(op, "axis's value should be non-negative: " + std::to_string(a));
        return Status::SUCCESS;
      }));
}

}  // namespace ops
}  // namespace qvd
