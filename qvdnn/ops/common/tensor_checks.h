// Element-size checks: the operators read and write their tensors as raw
// elements of their own type, so a tensor of another element size in a
// model would be read or written past its buffer.
#pragma once

#include <string>
#include <vector>

#include "qvdnn/core/tensor.h"
#include "qvdnn/library/status.h"

namespace qvd {
namespace ops {

// Absent (null) tensors are skipped.
Status check_element_size(const std::string& op_name, const std::vector<const Tensor*>& tensors,
                          int32_t element_size);
// The product of each tensor's non-zero dimensions stays within the element
// limit (2^31 - 1): a tensor without elements may carry any dimensions after
// its zero, and sizes computed from them would overflow.
Status check_dims_bounded(const std::string& op_name, const std::vector<const Tensor*>& tensors);

// Where the model declares the output's shape, a shape an operator computes
// from the model's values (a fill's shape tensor, paddings) holds no more
// elements than declared: a damaged value would otherwise make a model of a
// few kilobytes allocate and write gigabytes.
Status check_declared_size(const std::string& op_name, const Tensor* output, const std::vector<index_t>& shape);

// The requantisation factor of a uint8 product, lhs * rhs / output scale,
// is a positive finite number: the model's scales decide it, and the
// fixed-point multiplier stops the process on any other.
Status check_requantize_scales(const std::string& op_name, const Tensor* lhs, const Tensor* rhs,
                               const Tensor* output);

// Where a model's values decide how much an operator computes (a window, a
// radius, index lists), that work stays within `per_element` steps per
// element of its tensors plus 2^24: a damaged value would otherwise run for
// minutes on a small input. `what` names the values refused.
Status check_work(const std::string& op_name, double work, double elements, double per_element,
                  const std::string& what);

}  // namespace ops
}  // namespace qvd
