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

}  // namespace ops
}  // namespace qvd
