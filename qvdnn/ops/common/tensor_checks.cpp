/*
 * Validates tensors and model-given numbers before an operator computes with them. Each check is
 * independent, keeps no state, and returns SUCCESS or an invalid_op status whose message names
 * what was refused.
 */
#include "qvdnn/ops/common/tensor_checks.h"

#include <cmath>

#include "qvdnn/core/operator.h"

namespace qvd {
namespace ops {

Status check_element_size(const std::string& op_name, const std::vector<const Tensor*>& tensors,
                          int32_t element_size) {
  for (const Tensor* t : tensors) {
    // Compares byte widths, not types, so an int32 tensor passes where float is expected.
    if (t != nullptr && t->size_of_type() != element_size) {
      return invalid_op(op_name, "tensor " + t->name() + " has " +
                                     std::to_string(t->size_of_type()) +
                                     "-byte elements, expected " + std::to_string(element_size));
    }
  }
  return Status::SUCCESS;
}

Status check_dims_bounded(const std::string& op_name, const std::vector<const Tensor*>& tensors) {
  for (const Tensor* t : tensors) {
    if (t == nullptr) continue;
    index_t n = 1;
    for (index_t d : t->shape()) {
      if (d == 0) continue;
      // Dividing the limit instead of multiplying keeps the test itself from overflowing. For {0,
      // 65536, 65536} the zero is skipped, n becomes 65536, and the next step refuses it because
      // 2147483647 / 65536 is 32767.
      if (d < 0 || n > kMaxTensorElements / d) {
        return invalid_op(op_name,
                          "tensor " + t->name() + " has dimensions past the element limit");
      }
      n *= d;
    }
  }
  return Status::SUCCESS;
}

// Compares element counts, not dimensions: against a declared {1, 4, 4, 8} of 128 elements, {1, 2,
// 8, 8} passes and {1, 8, 8, 4} with 256 does not.
Status check_declared_size(const std::string& op_name, const Tensor* output, const std::vector<index_t>& shape) {
  const std::vector<index_t>& declared = output->configured_shape();
  const int64_t limit = checked_element_count(declared);
  // Nothing to hold it to: no declared shape, or an empty one.
  if (declared.empty() || limit <= 0) return Status::SUCCESS;
  // A shape no tensor can take (-1) is left to the resize to refuse.
  if (checked_element_count(shape) <= limit) return Status::SUCCESS;
  return invalid_op(op_name, "output shape " + make_string(shape) +
                                 " is larger than the declared " + make_string(declared));
}

Status check_requantize_scales(const std::string& op_name, const Tensor* lhs, const Tensor* rhs,
                               const Tensor* output) {
  // The multiplier's own product, in its order.
  const float factor = rhs->scale() * lhs->scale() / output->scale();
  // A NaN factor fails the comparison with zero, and an infinite one fails isfinite.
  if (output->scale() > 0.f && factor > 0.f && std::isfinite(factor)) return Status::SUCCESS;
  return invalid_op(op_name, "the scales " + make_string(lhs->scale()) + " and " +
                                 make_string(rhs->scale()) + " and the output's " +
                                 make_string(output->scale()) + " give no requantisation factor");
}

Status check_work(const std::string& op_name, double work, double elements, double per_element,
                  const std::string& what) {
  constexpr double kAlwaysAllowed = double(1 << 24);
  // With 4 steps per element and 1000000 elements the bound is 4000000 + 16777216 = 20777216.
  // Doubles let huge products be compared without integer overflow, and a NaN work is refused
  // because the comparison is false.
  if (work <= per_element * elements + kAlwaysAllowed) return Status::SUCCESS;
  return invalid_op(op_name, what + " is too much work");
}

}  // namespace ops
}  // namespace qvd
