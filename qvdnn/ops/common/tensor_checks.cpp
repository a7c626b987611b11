#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

Status check_element_size(const std::string& op_name, const std::vector<const Tensor*>& tensors,
                          int32_t element_size) {
  for (const Tensor* t : tensors) {
    if (t != nullptr && t->size_of_type() != element_size) {
      return Status(Status::INVALID_ARGS, "op " + op_name + ": tensor " + t->name() + " has " +
                                              std::to_string(t->size_of_type()) +
                                              "-byte elements, expected " +
                                              std::to_string(element_size));
    }
  }
  return Status::SUCCESS;
}

}  // namespace ops
}  // namespace qvd
