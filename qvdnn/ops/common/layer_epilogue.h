// The epilogue of a layer operator (convolution, depthwise convolution) from
// its arguments: "activation", "max_limit", "leakyrelu_coefficient", and the
// hard-swish that the engine's planner fuses into a layer ("fused_hard_swish"
// with "fused_hard_swish_scale", "_shift" and "_cap"; see core/net_fusion).
#pragma once

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/arm/fp32/epilogue.h"

namespace qvd {
namespace ops {

arm::fp32::Epilogue make_epilogue(const Operator& op);

}  // namespace ops
}  // namespace qvd
