// Checks of the arguments operators read when they are created, for the
// registry's argument validators: a damaged model ends in INVALID_ARGS with
// a message naming the operator, before a constructor or a kernel reaches a
// fatal check on the value.
#pragma once

#include <string>
#include <vector>

#include "qvdnn/core/net_def.h"
#include "qvdnn/library/status.h"

namespace qvd {
namespace ops {

// "activation" is one of the known names; layers (convolutions, batch norm,
// fully connected) cannot apply "PRELU", which needs a slope tensor.
Status check_activation_arg(const OperatorDef& op, bool layer);
// The window of convolutions and pooling: "strides" and "dilations" two
// values >= 1 (no dilation above 1 with a stride above 1), "padding_values"
// none or two values >= 0, "padding" a known rule; with `kernels`, also
// "kernels" two values >= 1.
Status check_window_args(const OperatorDef& op, bool kernels);
// The transposed convolutions: "strides" two values >= 1, "padding_values"
// none or two values >= 0, "padding" a known rule, "group" >= 1, and a
// layer's activation.
Status check_deconv_args(const OperatorDef& op);
// The uint8 convolution and pooling ("T" DT_UINT8) take no "dilations"
// above 1.
Status check_quantized_dilations(const OperatorDef& op);
// Pad: "paddings" eight values in [0, 2^20] (the operator stops without
// them), "pad_type" CONSTANT, REFLECT or SYMMETRIC, and an input.
Status check_pad_args(const OperatorDef& op);
// At least `least` inputs (a layer's input and filter): the operator reads
// them whatever its arguments.
Status check_input_count(const OperatorDef& op, size_t least);
// An integer argument, when present, in [lo, hi].
Status check_int_arg(const OperatorDef& op, const std::string& name, int64_t lo, int64_t hi);
// A list argument, when present, of one of the given lengths, every value in [lo, hi].
Status check_ints_arg(const OperatorDef& op, const std::string& name, const std::vector<size_t>& lengths,
                      int64_t lo, int64_t hi);
// INVALID_ARGS naming the operator, for a validator's own rule.
Status invalid_arg(const OperatorDef& op, const std::string& what);

// An argument the operator has no usable default for.
Status check_arg_given(const OperatorDef& op, const std::string& name);

// Block sizes of the space/depth/batch rearrangements: real networks use 2
// to 4; the bound keeps the products of block, batch and depth inside 64
// bits.
constexpr int64_t kMaxBlockSize = int64_t{1} << 15;
// SpaceToBatchND and BatchToSpaceND: "block_shape" two values in
// [2, kMaxBlockSize] (the operators stop without them), and `paddings`
// ("paddings", "crops") none or four values >= 0.
Status check_block_shape_args(const OperatorDef& op, const std::string& paddings);
// Integer arguments, single values or lists, that operators read as int:
// each present value fits in 32 bits (reading one that does not is fatal).
Status check_int32_args(const OperatorDef& op, const std::vector<std::string>& names);

}  // namespace ops
}  // namespace qvd
