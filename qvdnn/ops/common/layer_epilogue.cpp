#include "qvdnn/ops/common/layer_epilogue.h"

#include <string>

#include "qvdnn/ops/activation.h"

namespace qvd {
namespace ops {

arm::fp32::Epilogue make_epilogue(const Operator& op) {
  arm::fp32::Epilogue e;
  e.activation = string_to_activation_type(op.get_arg<std::string>("activation", "NOOP"));
  e.limit = op.get_arg<float>("max_limit", 0.f);
  e.leaky = op.get_arg<float>("leakyrelu_coefficient", 0.f);
  e.hard_swish = op.get_arg<bool>("fused_hard_swish", false);
  e.hs_scale = op.get_arg<float>("fused_hard_swish_scale", 1.f);
  e.hs_shift = op.get_arg<float>("fused_hard_swish_shift", 0.f);
  e.hs_cap = op.get_arg<float>("fused_hard_swish_cap", 0.f);
  return e;
}

}  // namespace ops
}  // namespace qvd
