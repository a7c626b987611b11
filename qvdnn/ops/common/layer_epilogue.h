// The epilogue of a layer operator (convolution, depthwise convolution) from
// its arguments: "activation", "max_limit", "leakyrelu_coefficient", and the
// hard-swish that the engine's planner fuses into a layer ("fused_hard_swish"
// with "fused_hard_swish_scale", "_shift" and "_cap"; see core/net_fusion).
#pragma once

#include <initializer_list>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/arm/fp32/epilogue.h"

namespace qvd {
namespace ops {

arm::fp32::Epilogue make_epilogue(const Operator& op);

// The tensors the planner fused into a layer (core/net_fusion): a residual
// added after the epilogue ("fused_residual", its input index) and, for a
// 1 x 1 convolution, a channel scale of the input ("fused_input_scale") and
// a tensor added to the scaled input ("fused_input_addend"); last, a PReLU
// with its slopes ("fused_prelu").
struct FusedInputs {
  int residual = 0;      // input index, 0 = none
  int input_scale = 0;   // input index, 0 = none
  int input_addend = 0;  // input index, 0 = none
  int prelu = 0;         // input index of the slopes of a PReLU after it all, 0 = none
};
// Points the epilogue's PReLU at its slopes, one per output channel.
Status bind_prelu(const std::string& name, const Tensor* alpha, index_t channels, arm::fp32::Epilogue* e);
FusedInputs fused_inputs(const Operator& op);
// The validator's part: indices of inputs past the bias, or absent.
Status check_fused_inputs(const OperatorDef& op);

// t, or null when it is one of `mapped` (a tensor that the layer's kernel
// maps already, which may not be mapped twice): what a fused input's guard
// maps.
const Tensor* unless_mapped(const Tensor* t, std::initializer_list<const Tensor*> mapped);

// output += residual (same shapes), in one pass over the pool.
Status add_residual(const OpContext* context, const Tensor* residual, Tensor* output);
// The input transform's shapes: a scale of one value per input channel of a
// one-image input, and an addend of the input's shape (only with a scale).
Status check_input_transform(const std::string& name, const Tensor* input, const Tensor* scale,
                             const Tensor* addend);
// out = input with channel c multiplied by scale[c] (+ addend), for kernels
// that do not read the input through a transform of their own.
Status transform_input(const OpContext* context, const Tensor* input, const Tensor* scale, const Tensor* addend,
                       Tensor* out);

}  // namespace ops
}  // namespace qvd
