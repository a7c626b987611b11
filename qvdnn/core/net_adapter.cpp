/*
 * Turns a model's net into one for a target device: each operator is copied, given a device, data
 * type, memory type and layout, and appended to target_net, with transposes inserted where a
 * producer's layout differs from what a reader wants. adapt_net_def drives the other steps for one
 * operator at a time. They share output_map, which records type, layout, shape and producer of the
 * net inputs and of the outputs made so far, so an operator must be listed after those whose
 * outputs it reads. transformed_set keeps a tensor from being transposed twice to the same layout.
 */
#include "qvdnn/core/net_adapter.h"

#include <sstream>

#include "qvdnn/core/arg_accessor.h"
#include "qvdnn/utils/logging.h"
#include "qvdnn/utils/math.h"

namespace qvd {

namespace {

// out[i] is dims[order[i]], so {0, 3, 1, 2} turns [1, 224, 200, 3] into [1, 3, 224, 200]. The
// caller makes sure that every entry of order is a valid index into dims.
std::vector<index_t> permute(const std::vector<index_t>& dims, const std::vector<int>& order) {
  std::vector<index_t> out(order.size());
  for (size_t i = 0; i < order.size(); ++i) out[i] = dims[static_cast<size_t>(order[i])];
  return out;
}

const char* backend_name(int32_t device) {
  return device == CPU ? "CPU" : device == GPU ? "GPU" : "Unknown";
}

const char* mem_type_dump_name(int32_t type) {
  switch (type) {
    case CPU_BUFFER: return "CPU_BUFFER";
    case GPU_BUFFER: return "GPU_BUFFER";
    case GPU_IMAGE: return "GPU_IMAGE";
    default: return "Unknown";
  }
}

}  // namespace

// Absent arguments show up as their defaults: float for "T", NONE for the order and 0 for the
// memory type.
std::string net_def_debug_string(const NetDef& net_def) {
  std::ostringstream os;
  for (const auto& op : net_def.op) {
    ArgAccessor args(*op);
    const int dt = args.get_single<int>("T", static_cast<int>(DT_FLOAT));
    const std::string dt_name = dt == DT_INVALID ? std::string() : data_type_name(static_cast<DataType>(dt));
    os << "\n{\n";
    os << "  name: " << op->name << "\n";
    os << "  type: " << op->type << "\n";
    os << "  backend: " << backend_name(op->device_type) << "\n";
    os << "  data type: " << dt_name << "\n";
    os << "  data data_order: " << data_order_name(args.get_single<int>("order", NONE)) << "\n";
    os << "  memory type: " << mem_type_dump_name(args.get_single<int>(output_mem_type_key(), 0)) << "\n";
    os << "  inputs: [";
    for (const auto& in : op->input) os << in << ", ";
    os << "]\n";
    os << "  outputs: [";
    for (const auto& out : op->output) os << out << ", ";
    os << "]\n";
    os << "  output shapes: [";
    for (const auto& shape : op->output_shape) {
      os << "(";
      for (int64_t d : shape->dims) os << d << ",";
      os << ") ";
    }
    os << "]\n";
    os << "}";
  }
  return os.str();
}

// Operators in compute_ops go to the target whenever it is available for them; the others follow
// the producer of their last known input. With a GPU target, an operator whose inputs were made on
// the GPU and then on the CPU goes to the CPU, and one with no known producer goes to the GPU.
DeviceType NetAdapter::select_device(const OperatorDef* op_def, DeviceType target_device,
                                     const std::set<DeviceType>& available_devices,
                                     const std::vector<DeviceType>& inputs_op_devices) {
  static const std::set<std::string>* compute_ops = new std::set<std::string>{
      "Conv2D", "DepthwiseConv2d", "Deconv2D", "DepthwiseDeconv2d", "FullyConnected"};
  if (!available_devices.count(target_device)) return CPU;
  if (target_device == CPU) return CPU;
  if (compute_ops->count(op_def->type)) return target_device;
  return inputs_op_devices.empty() ? target_device : inputs_op_devices.back();
}

// target_net must arrive with its input_info filled: those entries are reordered in place and
// operators are appended. An error returns at once and leaves target_net partly built.
Status NetAdapter::adapt_net_def(const NetDef* net_def, Device* target_device, NetDef* target_net) {
  CPURuntime* runtime = target_device->cpu_runtime();
  auto cpu_device = std::make_unique<CPUDevice>(runtime->num_threads(), runtime->policy(),
                                                runtime->thread_pool());
  const bool is_quantized = read_quantize_flag(*net_def);
  TensorShapeMap tensor_shape_map;
  TensorInfoMap output_map;
  std::unordered_set<std::string> transformed_set;
  for (const auto& t : net_def->tensors) {
    tensor_shape_map[t->name] = std::vector<index_t>(t->dims.begin(), t->dims.end());
  }
  const DeviceType device_type = target_device->device_type();
  if (device_type != CPU && device_type != GPU) {
    LOG(FATAL) << "QVDNN do not support the device type: " << static_cast<int>(device_type);
  }
  // Only an unquantized net on the CPU uses NCHW. adapt_data_format resolves AUTO by the same
  // rule, so the two have to be changed together or net inputs and operators disagree.
  const DataOrder expected = device_type == GPU ? NHWC : (is_quantized ? NHWC : NCHW);
  for (auto& info : target_net->input_info) {
    DataOrder order = static_cast<DataOrder>(info->data_format);
    std::vector<index_t> dims(info->dims.begin(), info->dims.end());
    // Only the description changes and no transpose is added, so whoever fills the input must
    // follow the new data_format. Inputs that are not 4-D or have no order stay as given.
    if (order != NONE && order != expected && dims.size() == 4) {
      if (expected == NCHW && order == NHWC) {
        dims = permute(dims, {0, 3, 1, 2});
        order = NCHW;
      } else if (expected == NHWC && order == NCHW) {
        dims = permute(dims, {0, 2, 3, 1});
        order = NHWC;
      }
      info->data_format = order;
      info->dims.assign(dims.begin(), dims.end());
    }
    tensor_shape_map.emplace(info->name, dims);
    // Index -1 marks a tensor that no operator produced; adapt_device counts it as living on the
    // target device.
    output_map.emplace(info->name, ProducedTensorInfo{static_cast<DataType>(info->data_type), order,
                                                      dims, -1});
  }

  OpTraitsContext context(ws_, &tensor_shape_map);
  for (const auto& model_op : net_def->op) {
    auto op_def = std::make_unique<OperatorDef>(*model_op);
    context.reset(op_def.get());
    MemoryType op_output_mem_type = CPU_BUFFER;
    DataOrder op_output_data_format = NONE;
    // The device comes first, because the data type, the layout and the sequence of the two steps
    // below all depend on it.
    RETURN_IF_ERROR(this->adapt_device(&context, target_device, cpu_device.get(), output_map, target_net, op_def.get()));
    RETURN_IF_ERROR(this->adapt_data_type(&context, op_def.get()));
    // On the GPU the layout is settled first, so "order" is already resolved in the definition
    // when memory types are selected; on the CPU the memory type comes first.
    if (op_def->device_type == GPU) {
      RETURN_IF_ERROR(this->adapt_data_format(&context, op_def.get(), is_quantized, &output_map, &tensor_shape_map, &transformed_set, &op_output_data_format, target_net));
      RETURN_IF_ERROR(this->adapt_memory_type(&context, op_def.get(), &output_map, &tensor_shape_map, &transformed_set, &op_output_mem_type, target_net));
    } else {
      RETURN_IF_ERROR(this->adapt_memory_type(&context, op_def.get(), &output_map, &tensor_shape_map, &transformed_set, &op_output_mem_type, target_net));
      RETURN_IF_ERROR(this->adapt_data_format(&context, op_def.get(), is_quantized, &output_map, &tensor_shape_map, &transformed_set, &op_output_data_format, target_net));
    }
    ArgAccessor args(*op_def);
    const bool one_type_per_output = op_def->output_type.size() == op_def->output.size();
    for (size_t i = 0; i < op_def->output.size(); ++i) {
      const DataType dt = one_type_per_output
                              ? static_cast<DataType>(op_def->output_type[i])
                              : static_cast<DataType>(args.get_single<int>("T", static_cast<int>(DT_FLOAT)));
      std::vector<index_t> shape;
      // Without a declared shape the entry stays empty, and adapt_data_format, which transposes
      // only 4-D tensors, leaves that tensor alone.
      if (i < op_def->output_shape.size()) {
        shape.assign(op_def->output_shape[i]->dims.begin(), op_def->output_shape[i]->dims.end());
      }
      // The operator has not been pushed yet, so the current size is the index it will get.
      // Inserted transposes count as well: with two operators and one transpose ahead of it, the
      // index is 3.
      output_map.emplace(op_def->output[i],
                         ProducedTensorInfo{dt, op_output_data_format, shape,
                                            static_cast<int32_t>(target_net->op.size())});
      tensor_shape_map.emplace(op_def->output[i], shape);
    }
    target_net->op.push_back(std::move(op_def));
  }
  VLOG(3) << net_def_debug_string(*target_net);
  return Status::SUCCESS;
}

Status NetAdapter::adapt_device(OpTraitsContext* context, Device* target_device, Device* cpu_device,
                                const TensorInfoMap& output_map, const NetDef* target_net,
                                OperatorDef* op_def) {
  VLOG(3) << "Adapt device for op " << op_def->name;
  context->set_device(cpu_device);
  DeviceType chosen = CPU;
  const DeviceType target_type = target_device->device_type();
  if (target_type != CPU) {
    std::vector<DeviceType> producer_devices;
    for (const std::string& in : op_def->input) {
      auto it = output_map.find(in);
      // Weights are not in output_map and so have no say in the choice of device.
      if (it == output_map.end()) continue;
      producer_devices.push_back(
          it->second.producer_index < 0
              ? target_type
              : static_cast<DeviceType>(target_net->op[static_cast<size_t>(it->second.producer_index)]->device_type));
    }
    const std::set<DeviceType> allowed = op_registry_->devices_for(op_def->type, context);
    chosen = select_device(op_def, target_type, allowed, producer_devices);
    if (chosen == target_type) {
      context->set_device(target_device);
    } else {
      LOG(INFO) << "Op " << op_def->name << " fall back to CPU";
    }
  }
  op_def->device_type = chosen;
  return Status::SUCCESS;
}

Status NetAdapter::adapt_data_type(OpTraitsContext*, OperatorDef* op_def) {
  // Half-precision operators become float on the CPU. This has to happen before adapt_net_def
  // reads "T" to record the output types.
  if (op_def->device_type == CPU &&
      ArgAccessor(*op_def).get_single<int>("T", static_cast<int>(DT_FLOAT)) == DT_HALF) {
    set_int_argument(op_def, "T", DT_FLOAT);
  }
  return Status::SUCCESS;
}

Status NetAdapter::adapt_memory_type(OpTraitsContext* context, OperatorDef* op_def, TensorInfoMap*,
                                     TensorShapeMap*, std::unordered_set<std::string>*,
                                     MemoryType* op_output_mem_type, NetDef*) {
  VLOG(3) << "Adapt memory type for op " << op_def->name;
  // The registry leaves its choice in the context. It is then copied into the operator's
  // arguments, where it travels with the definition and the debug dump finds it.
  op_registry_->select_memory_types(op_def->type, context);
  *op_output_mem_type = context->output_mem_type();
  set_int_argument(op_def, output_mem_type_key(), *op_output_mem_type);
  return Status::SUCCESS;
}

Status NetAdapter::adapt_data_format(OpTraitsContext* context, OperatorDef* op_def, bool is_quantized,
                                     TensorInfoMap* output_map, TensorShapeMap* tensor_shape_map,
                                     std::unordered_set<std::string>* transformed_set,
                                     DataOrder* op_output_data_format, NetDef* target_net) {
  VLOG(3) << "Adapt data data_order for op " << op_def->name;
  DataOrder order = static_cast<DataOrder>(ArgAccessor(*op_def).get_single<int>("order", NONE));
  // AUTO is the only value resolved here. An explicit order or NONE passes through, and a tensor
  // recorded with NONE is never transposed for its readers.
  if (order == AUTO) {
    if (op_def->device_type == GPU) {
      order = NHWC;
    } else if (op_def->device_type == CPU) {
      order = is_quantized ? NHWC : NCHW;
    } else {
      LOG(FATAL) << "QVDNN do not support the device " << op_def->device_type;
    }
    set_int_argument(op_def, "order", order);
    // The shapes of an AUTO operator are taken as NHWC and rewritten, so [1, 56, 48, 64] becomes
    // [1, 64, 56, 48]. Shapes of other ranks stay as they are.
    if (order == NCHW) {
      for (auto& shape : op_def->output_shape) {
        if (shape->dims.size() == 4) {
          const auto d = shape->dims;
          shape->dims = {d[0], d[3], d[1], d[2]};
        }
      }
    }
  }
  *op_output_data_format = order;
  // The transposes are CPU operators, but their output is marked with the kind of memory chosen
  // for the reader's device.
  const MemoryType transpose_mem_type = op_def->device_type == GPU ? GPU_BUFFER : CPU_BUFFER;
  const std::vector<DataOrder> wanted = op_registry_->input_data_orders(op_def->type, context);

  for (size_t i = 0; i < op_def->input.size(); ++i) {
    const std::string name = op_def->input[i];
    auto it = output_map->find(name);
    // Neither a net input nor the output of an earlier operator, so it has to be a weight already
    // in the workspace. Weights are read in their stored layout and get no transpose.
    if (it == output_map->end()) {
      const Tensor* weight = ws_->get_tensor(name);
      if (weight == nullptr || !weight->is_weight()) {
        // A model that reads a tensor nobody made is corrupt: refuse it.
        LOG(ERROR) << "Tensor " << name << " of " << op_def->name
                   << " is not allocated by Workspace ahead";
        return Status::INVALID_ARGS;
      }
      continue;
    }
    const DataOrder src = it->second.data_order;
    // A rule that gives fewer orders than inputs leaves the rest alone.
    const DataOrder dst = i < wanted.size() ? wanted[i] : NONE;
    // With no order on either side, the right order already, or a shape that is not 4-D, the input
    // is used as it is.
    if (src == NONE || dst == NONE || src == dst || it->second.shape.size() != 4) continue;
    // The wanted layout is part of the name, so a tensor can have one copy per layout, and readers
    // that want the same layout find the same copy.
    const std::string transformed = name + "_" + "order" + "_" + std::to_string(static_cast<int>(dst));
    if (!transformed_set->count(transformed)) {
      VLOG(1) << "Add transpose operation " << op_def->name << " to transpose tensor " << name
              << "', from data data_order " << static_cast<int>(src) << " to " << static_cast<int>(dst);
      std::vector<int> dims;
      if (src == NCHW && dst == NHWC) {
        dims = {0, 2, 3, 1};
      } else if (src == NHWC && dst == NCHW) {
        dims = {0, 3, 1, 2};
      } else {
        LOG(ERROR) << "Encounter unsupported data data_order transpose from " << static_cast<int>(src)
                   << " to " << static_cast<int>(dst);
        return Status::INVALID_ARGS;
      }
      const ProducedTensorInfo producer = it->second;
      std::vector<index_t> shape;
      if (!producer.shape.empty()) shape = transpose_shape(producer.shape, dims);
      auto transpose = std::make_unique<OperatorDef>();
      transpose->name = "qvd_node_" + transformed;
      transpose->type = "transpose";
      transpose->input.push_back(name);
      transpose->output.push_back(transformed);
      transpose->device_type = CPU;
      auto dims_arg = std::make_unique<Argument>();
      dims_arg->name = "dims";
      dims_arg->ints.assign(dims.begin(), dims.end());
      transpose->arg.push_back(std::move(dims_arg));
      auto t_arg = std::make_unique<Argument>();
      t_arg->name = "T";
      t_arg->i = producer.data_type;
      transpose->arg.push_back(std::move(t_arg));
      if (!shape.empty()) {
        auto out_shape = std::make_unique<OutputShape>();
        out_shape->dims.assign(shape.begin(), shape.end());
        transpose->output_shape.push_back(std::move(out_shape));
      }
      set_int_argument(transpose.get(), "order", dst);
      set_int_argument(transpose.get(), output_mem_type_key(), transpose_mem_type);
      // Pushed now, while the reader is appended only after adapt_net_def has finished its steps,
      // so the transpose runs first.
      target_net->op.push_back(std::move(transpose));
      // The transpose is already in the list, hence size minus one, unlike the index taken in
      // adapt_net_def before its push.
      output_map->emplace(transformed, ProducedTensorInfo{producer.data_type, dst, shape,
                                                          static_cast<int32_t>(target_net->op.size()) - 1});
      tensor_shape_map->emplace(transformed, shape);
      transformed_set->insert(transformed);
    }
    // Outside the block above, so that a later reader is also switched to a transpose made for an
    // earlier one.
    op_def->input[i] = transformed;
  }
  return Status::SUCCESS;
}

}  // namespace qvd
