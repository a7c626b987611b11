// Activation types shared by every operator that applies one, and the
// stand-alone "Activation" operator.
#pragma once

#include <string>

#include "qvdnn/core/operator.h"

namespace qvd {
namespace ops {

enum ActivationType {
  NOOP = 0,
  RELU = 1,
  RELUX = 2,
  PRELU = 3,
  TANH = 4,
  SIGMOID = 5,
  LEAKYRELU = 6,
};

// Exact, case-sensitive names; any other name is fatal.
ActivationType string_to_activation_type(const std::string& type);

void register_activation(OpRegistry* op_registry);

}  // namespace ops
}  // namespace qvd
