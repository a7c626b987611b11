/*
 * Validates operator arguments as they stand in the model definition, before an operator uses
 * them. The generic checks look an argument up by name and test its value, length or range; the
 * operator-specific ones chain them and return the first failure. An absent argument passes the
 * generic value checks, so a required one needs its own presence test. Errors are built by one
 * helper that puts the operator's name and type in front.
 */
#include "qvdnn/ops/common/arg_checks.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "qvdnn/core/arg_accessor.h"
#include "qvdnn/utils/logging.h"

namespace qvd {
namespace ops {

namespace {

Status invalid(const OperatorDef& op, const std::string& what) {
  return Status(Status::INVALID_ARGS, "op " + op.name + " (" + op.type + "): " + what);
}

// The value operators read: of an argument given twice, the last.
const Argument* find(const OperatorDef& op, const std::string& name) {
  for (auto it = op.arg.rbegin(); it != op.arg.rend(); ++it)
    if ((*it)->name == name) return it->get();
  // Null means the argument was not given, so callers test for it before they read a value.
  return nullptr;
}

}  // namespace

// The name must match one of the list exactly, including case. An absent activation passes; with
// layer set, PRELU is refused although it is a known name.
Status check_activation_arg(const OperatorDef& op, bool layer) {
  const Argument* a = find(op, "activation");
  if (a == nullptr) return Status::SUCCESS;
  const std::string name(a->s.begin(), a->s.end());
  static const char* const kNames[] = {"NOOP", "RELU", "RELUX", "PRELU", "TANH", "SIGMOID", "LEAKYRELU"};
  if (std::find(std::begin(kNames), std::end(kNames), name) == std::end(kNames))
    return invalid(op, "unknown activation \"" + name + "\"");
  if (layer && name == "PRELU") return invalid(op, "a layer cannot apply PRELU");
  return Status::SUCCESS;
}

// Both bounds are inclusive. Just the scalar field is tested, so a list argument needs
// check_ints_arg.
Status check_int_arg(const OperatorDef& op, const std::string& name, int64_t lo, int64_t hi) {
  const Argument* a = find(op, name);
  if (a != nullptr && (a->i < lo || a->i > hi))
    return invalid(op, "\"" + name + "\" = " + std::to_string(a->i) + " is out of range");
  return Status::SUCCESS;
}

// lengths names the accepted element counts: {0, 2} lets a list be empty or hold two values, but
// not one. The length is settled before the values are tested against the inclusive bounds.
Status check_ints_arg(const OperatorDef& op, const std::string& name, const std::vector<size_t>& lengths,
                      int64_t lo, int64_t hi) {
  const Argument* a = find(op, name);
  if (a == nullptr) return Status::SUCCESS;
  if (std::find(lengths.begin(), lengths.end(), a->ints.size()) == lengths.end())
    return invalid(op, "\"" + name + "\" holds " + std::to_string(a->ints.size()) + " values");
  for (int64_t v : a->ints)
    if (v < lo || v > hi) return invalid(op, "\"" + name + "\" holds " + std::to_string(v));
  return Status::SUCCESS;
}

// Tests the scalar and the list field of each argument, so the caller need not say which one is in
// use. A value such as 2147483648 fits the 64-bit field but not an int32_t and is refused.
Status check_int32_args(const OperatorDef& op, const std::vector<std::string>& names) {
  constexpr int64_t lo = std::numeric_limits<int32_t>::min(),
                    hi = std::numeric_limits<int32_t>::max();
  for (const std::string& name : names) {
    RETURN_IF_ERROR(check_int_arg(op, name, lo, hi));
    const Argument* a = find(op, name);
    if (a == nullptr) continue;
    for (int64_t v : a->ints)
      if (v < lo || v > hi) return invalid(op, "\"" + name + "\" holds " + std::to_string(v));
  }
  return Status::SUCCESS;
}

// Gives code outside this unit the same error format as the file-local helper.
Status invalid_arg(const OperatorDef& op, const std::string& what) { return invalid(op, what); }

Status check_arg_given(const OperatorDef& op, const std::string& name) {
  return find(op, name) == nullptr ? invalid(op, "\"" + name + "\" is missing") : Status::SUCCESS;
}

// block_shape is required and must hold two values from 2 to kMaxBlockSize. The paddings, stored
// under the name the caller passes, such as "crops", are optional; if given, they must be four
// non-negative values that fit an int32_t.
Status check_block_shape_args(const OperatorDef& op, const std::string& paddings) {
  const Argument* block = find(op, "block_shape");
  if (block == nullptr || block->ints.size() != 2 ||
      std::any_of(block->ints.begin(), block->ints.end(), [](int64_t b) { return b < 2 || b > kMaxBlockSize; }))
    return invalid(op, "Block's shape should be 1D, and greater than 1 (at most " + std::to_string(kMaxBlockSize) + ")");
  const Argument* pads = find(op, paddings);
  if (pads != nullptr && pads->ints.size() != 4) return invalid(op, "Paddings' shape should be 2D");
  return check_ints_arg(op, paddings, {4}, 0, INT32_MAX);
}

// Windows, strides and dilations of real networks are far below this; the
// bound keeps every product of the geometry inside 64 bits.
constexpr int64_t kMaxWindow = int64_t{1} << 20;

// A lower bound only: extra inputs are accepted, which lets an operator with optional inputs, such
// as BatchNorm with 3 or 5, use it.
Status check_input_count(const OperatorDef& op, size_t least) {
  if (op.input.size() >= least) return Status::SUCCESS;
  return invalid(op, "needs " + std::to_string(least) + " inputs, the model gives " + std::to_string(op.input.size()));
}

// Strides may be absent here, unlike in check_window_args. padding_values may be an empty list or
// a pair.
Status check_deconv_args(const OperatorDef& op) {
  RETURN_IF_ERROR(check_input_count(op, 2));
  RETURN_IF_ERROR(check_ints_arg(op, "strides", {2}, 1, kMaxWindow));
  RETURN_IF_ERROR(check_ints_arg(op, "padding_values", {0, 2}, 0, kMaxWindow));
  RETURN_IF_ERROR(check_int_arg(op, "padding", 0, 2));
  RETURN_IF_ERROR(check_int_arg(op, "group", 1, kMaxWindow));
  return check_activation_arg(op, true);
}

// Applies only when T is given as DT_UINT8. Without T or without dilations there is nothing to
// refuse, and a dilation of 1 is allowed.
Status check_quantized_dilations(const OperatorDef& op) {
  const Argument* t = find(op, "T");
  const Argument* d = find(op, "dilations");
  if (t == nullptr || t->i != DT_UINT8 || d == nullptr) return Status::SUCCESS;
  for (int64_t v : d->ints)
    if (v != 1) return invalid(op, "the uint8 kernels take no dilation above 1");
  return Status::SUCCESS;
}

Status check_pad_args(const OperatorDef& op) {
  RETURN_IF_ERROR(check_input_count(op, 1));
  // Tested separately because check_ints_arg accepts an absent argument.
  if (find(op, "paddings") == nullptr) return invalid(op, "\"paddings\" is missing");
  RETURN_IF_ERROR(check_ints_arg(op, "paddings", {8}, 0, kMaxWindow));
  return check_int_arg(op, "pad_type", 0, 2);  // CONSTANT, REFLECT, SYMMETRIC
}

// Strides are required, dilations and padding_values optional. kernels says whether the operator
// takes its window size from an argument, which is then required as well.
Status check_window_args(const OperatorDef& op, bool kernels) {
  constexpr int64_t kMax = kMaxWindow;
  const Argument* strides = find(op, "strides");
  if (strides == nullptr) return invalid(op, "\"strides\" is missing");
  RETURN_IF_ERROR(check_ints_arg(op, "strides", {2}, 1, kMax));
  RETURN_IF_ERROR(check_ints_arg(op, "dilations", {2}, 1, kMax));
  RETURN_IF_ERROR(check_ints_arg(op, "padding_values", {0, 2}, 0, kMax));
  RETURN_IF_ERROR(check_int_arg(op, "padding", 0, 2));  // VALID, SAME, FULL
  // Indexing two entries of both lists relies on the length checks above, so those have to stay
  // first. The rule holds per axis: dilations {2, 1} with strides {1, 2} pass, while {2, 1} with
  // {2, 1} are refused.
  if (const Argument* d = find(op, "dilations")) {
    for (size_t i = 0; i < 2; ++i)
      if (d->ints[i] > 1 && strides->ints[i] > 1) return invalid(op, "a dilation above 1 with a stride above 1");
  }
  if (kernels) {
    if (find(op, "kernels") == nullptr) return invalid(op, "\"kernels\" is missing");
    RETURN_IF_ERROR(check_ints_arg(op, "kernels", {2}, 1, kMax));
  }
  return Status::SUCCESS;
}

}  // namespace ops
}  // namespace qvd
