/*
 * Declares an adapter with one public entry point, adapt_net_def, and private steps that each work
 * on a single operator passed by pointer. Knowledge about tensors travels between the steps in
 * maps the caller passes in, not in members. The device step receives those records as const,
 * while the memory type and data format steps may update them and the target net.
 */
#ifndef QVDNN_CORE_NET_ADAPTER_H_
#define QVDNN_CORE_NET_ADAPTER_H_

#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "qvdnn/core/device.h"
#include "qvdnn/core/net_def.h"
#include "qvdnn/core/operator.h"
#include "qvdnn/core/workspace.h"

namespace qvd {

struct ProducedTensorInfo {
  DataType data_type = DT_FLOAT;
  DataOrder data_order = NONE;
  std::vector<index_t> shape;
  // Starts at -1, which no list index can equal, so an unset producer is distinct from operator 0.
  int32_t producer_index = -1;
};

std::string net_def_debug_string(const NetDef& net_def);

// Rewrites a model's operator list for a device: places operators, fixes
// their data type and output memory type, resolves data orders and inserts
// "transpose" operators where a producer's order differs from a consumer's.
class NetAdapter {
 public:
  // Both pointers are stored as given and never freed here, so they must outlive the adapter.
  NetAdapter(const OpRegistry* op_registry, Workspace* ws) : op_registry_(op_registry), ws_(ws) {}

  Status adapt_net_def(const NetDef* net_def, Device* target_device, NetDef* target_net);

  // Static, so the choice can depend on the arguments but not on an adapter's registry or
  // workspace.
  static DeviceType select_device(const OperatorDef* op_def, DeviceType target_device,
                                  const std::set<DeviceType>& available_devices,
                                  const std::vector<DeviceType>& inputs_op_devices);

 private:
  typedef std::unordered_map<std::string, ProducedTensorInfo> TensorInfoMap;
  typedef std::unordered_map<std::string, std::vector<index_t>> TensorShapeMap;

  Status adapt_device(OpTraitsContext* context, Device* target_device, Device* cpu_device,
                      const TensorInfoMap& output_map, const NetDef* target_net, OperatorDef* op_def);
  Status adapt_data_type(OpTraitsContext* context, OperatorDef* op_def);
  Status adapt_memory_type(OpTraitsContext* context, OperatorDef* op_def, TensorInfoMap* output_map,
                           TensorShapeMap* tensor_shape_map,
                           std::unordered_set<std::string>* transformed_set,
                           MemoryType* op_output_mem_type, NetDef* target_net);
  Status adapt_data_format(OpTraitsContext* context, OperatorDef* op_def, bool is_quantized,
                           TensorInfoMap* output_map, TensorShapeMap* tensor_shape_map,
                           std::unordered_set<std::string>* transformed_set,
                           DataOrder* op_output_data_format, NetDef* target_net);

  const OpRegistry* op_registry_;
  Workspace* ws_;
};

}  // namespace qvd

#endif  // QVDNN_CORE_NET_ADAPTER_H_
