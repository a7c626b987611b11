// Device placers and input-format selectors of the operator types. The
// engine builds only the CPU device; the placers are kept as data for a GPU
// device.
#pragma once

#include <set>
#include <vector>

#include "qvdnn/core/operator.h"

namespace qvd {
namespace ops {

// Whether the definition lists exactly one output shape per output.
bool output_shapes_given(const OperatorDef& op_def);

// "Activation", "AddN", "BiasAdd", "Crop".
std::set<DeviceType> data_format_placer(OpTraitsContext* context);

// "Concat".
std::set<DeviceType> concat_placer(OpTraitsContext* context);

// "Reduce".
std::set<DeviceType> reduce_placer(OpTraitsContext* context);

// "DepthwiseConv2d": [order, OIHW, NONE] for input, filter and bias.
std::vector<DataOrder> depthwise_input_format_selector(OpTraitsContext* context);

}  // namespace ops
}  // namespace qvd
