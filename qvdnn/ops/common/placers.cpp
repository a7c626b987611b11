/*
 * Decides from an operator's definition, and where known its input shapes, which devices may run
 * it. Each placer first asks output_shapes_given and offers both devices when the shapes are
 * missing; past that test output_shape[0] exists and can be read.
 */
#include "qvdnn/ops/common/placers.h"

#include "qvdnn/core/arg_accessor.h"

namespace qvd {
namespace ops {

namespace {

// Made on each call, not kept as namespace statics: a net may be built on a
// worker while the process exits, after such statics are destroyed.
std::set<DeviceType> cpuAndGpu() { return {CPU, GPU}; }
std::set<DeviceType> cpuOnly() { return {CPU}; }

}  // namespace

bool output_shapes_given(const OperatorDef& op_def) {
  // The test for an empty output list matters: zero outputs with zero shapes would otherwise count
  // as given.
  return !op_def.output.empty() && op_def.output_shape.size() == op_def.output.size();
}

std::set<DeviceType> data_format_placer(OpTraitsContext* context) {
  const OperatorDef& op_def = *context->operator_def();
  if (!output_shapes_given(op_def)) return cpuAndGpu();
  const int has_data_format = ArgAccessor(op_def).get_single<int>("has_data_format", 0);
  if (has_data_format != 0 && op_def.output_shape[0]->dims.size() == 4) return cpuAndGpu();
  return cpuOnly();
}

std::set<DeviceType> concat_placer(OpTraitsContext* context) {
  const OperatorDef& op_def = *context->operator_def();
  if (!output_shapes_given(op_def)) return cpuAndGpu();
  if (op_def.output_shape[0]->dims.size() != 4) return cpuOnly();
  const ArgAccessor args(op_def);
  if (args.get_single<int>("has_data_format", 0) == 0 || args.get_single<int>("axis", 3) != 3)
    return cpuOnly();
  // One or two inputs pass without a look at their channels.
  if (op_def.input.size() < 3) return cpuAndGpu();
  const auto* shapes = context->tensor_shape_map();
  for (const std::string& name : op_def.input) {
    if (shapes == nullptr) break;
    auto it = shapes->find(name);
    if (it == shapes->end()) continue;
    // The size test guards the read of index 3. Inputs of 8, 6 and 4 channels stay on the CPU, as
    // 6 % 4 is 2. Inputs of unknown shape were passed over above and do not rule out the GPU.
    if (it->second.size() < 4 || it->second[3] % 4 != 0) return cpuOnly();
  }
  return cpuAndGpu();
}

std::set<DeviceType> reduce_placer(OpTraitsContext* context) {
  const OperatorDef& op_def = *context->operator_def();
  if (!output_shapes_given(op_def)) return cpuAndGpu();
  const ArgAccessor args(op_def);
  if (!args.get_single<bool>("keepdims", false)) return cpuOnly();
  const std::vector<int> axis = args.get_repeated<int>("axis", {});
  const auto* shapes = context->tensor_shape_map();
  // The match is exact, so {2, 1} does not qualify. Unlike in concat_placer, an unknown input
  // shape here means CPU only.
  if (axis == std::vector<int>{1, 2} && shapes != nullptr && !op_def.input.empty()) {
    auto it = shapes->find(op_def.input[0]);
    if (it != shapes->end() && it->second.size() == 4) return cpuAndGpu();
  }
  return cpuOnly();
}

std::vector<DataOrder> depthwise_input_format_selector(OpTraitsContext* context) {
  const int order = ArgAccessor(*context->operator_def()).get_single<int>("order", 0);
  return {static_cast<DataOrder>(order), OIHW, NONE};
}

}  // namespace ops
}  // namespace qvd
