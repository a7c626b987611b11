#include "qvdnn/library/engine_impl.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "qvdnn/core/arg_accessor.h"
#include "qvdnn/core/memory_optimizer.h"
#include "qvdnn/core/net_adapter.h"
#include "qvdnn/core/net_fusion.h"
#include "qvdnn/core/registry.h"
#include "qvdnn/ops/common/transpose.h"
#include "qvdnn/utils/logging.h"
#include "qvdnn/utils/math.h"

namespace qvd {

namespace {

template <typename V>
std::string names_list(const std::map<std::string, V>& map) {
  std::vector<std::string> names;
  for (const auto& kv : map) names.push_back(kv.first);
  return make_string(names);
}

// The elements a client's buffer must hold for a shape; a count that does
// not fit saturates, so that the buffer check refuses it.
int64_t element_count32(const std::vector<int64_t>& shape) {
  int64_t n = 1;
  for (int64_t d : shape)
    if (__builtin_mul_overflow(n, d, &n)) return INT64_MAX;
  return n;
}

// Memory refused past the checked buffers (an operator's scratch rows, a
// list the net builds): the failure is said, if even that can be had.
Status refused_in_run() noexcept {
  try {
    LOG(ERROR) << "Out of memory while running the net";
  } catch (...) {
  }
  return Status::OUT_OF_RESOURCES;
}

}  // namespace

Engine::Impl::Impl(const EngineConfig& config) : Impl(config, nullptr) {}

Engine::Impl::Impl(const EngineConfig& config, std::unique_ptr<OpRegistry> op_registry)
    : device_type_(config.device_type()), is_quantized_model_(false) {
  ws_ = std::make_unique<Workspace>();
  op_registry_ = op_registry ? std::move(op_registry) : std::make_unique<DefaultOpRegistry>();
  thread_pool_ = std::make_unique<ThreadPool>(config.num_threads(),
                                              static_cast<CpuBindPolicy>(config.cpu_affinity_policy()));
  thread_pool_->init();
  if (device_type_ == CPU) {
    device_ = std::make_unique<CPUDevice>(config.num_threads(),
                                          static_cast<CpuBindPolicy>(config.cpu_affinity_policy()),
                                          thread_pool_.get());
  }
  CHECK_NOTNULL(device_);
}

Engine::Impl::~Impl() {
  net_.reset();
  device_.reset();
  ws_.reset();
  net_def_.reset();
  op_registry_.reset();
  thread_pool_.reset();
}

Status Engine::Impl::check_registered(const NetDef& net_def, bool adapted) const {
  for (const auto& op : net_def.op) {
    const int dt = ArgAccessor(*op).get_single<int>("T", DT_FLOAT);
    // Before the adapter places them every operator is asked for on the engine's own device, as
    // the adapter will write it (a model written for another device runs here).
    const DeviceType device = !adapted ? device_->device_type()
                              : op->device_type == 0 ? CPU : static_cast<DeviceType>(op->device_type);
    if (!op_registry_->has_creator(op->type, device, static_cast<DataType>(dt))) {
      LOG(ERROR) << "Operator " << op->name << " of type '" << op->type << "' with T = " << dt
                 << " is not registered";
      return Status::UNSUPPORTED;
    }
  }
  return Status::SUCCESS;
}

Status Engine::Impl::init(const unsigned char* model_data, size_t model_size,
                          const std::vector<std::string>& input_nodes,
                          const std::vector<std::string>& output_nodes) {
  if (init_called_) {
    LOG(ERROR) << "The engine already holds a model; make a new engine for another";
    return Status::INVALID_ARGS;
  }
  init_called_ = true;
  RETURN_IF_ERROR(load(model_data, model_size, input_nodes, output_nodes));
  ready_ = true;
  return Status::SUCCESS;
}

Status Engine::Impl::load(const unsigned char* model_data, size_t model_size,
                          const std::vector<std::string>& input_nodes,
                          const std::vector<std::string>& output_nodes) {
  // The format's wide values want an 8-aligned buffer; a client buffer that
  // is not is read from an aligned copy.
  std::vector<uint64_t> aligned_copy;
  if (reinterpret_cast<uintptr_t>(model_data) % 8 != 0) {
    aligned_copy.resize((model_size + 7) / 8);
    std::memcpy(aligned_copy.data(), model_data, model_size);
    model_data = reinterpret_cast<const unsigned char*>(aligned_copy.data());
  }
  // Models come from files: check the whole buffer before anything reads it.
  RETURN_IF_ERROR(verify_model_buffer(model_data, model_size));
  const fb::NetDef* root = get_root_net_def(model_data);
  auto adapted_net_def = std::make_unique<NetDef>();
  unpack_net_def(root, adapted_net_def.get());
  adapted_net_def->op.clear();
  net_def_ = std::make_unique<NetDef>();
  unpack_net_def(root, net_def_.get());
  const NetDef* net_def = net_def_.get();
  RETURN_IF_ERROR(verify_net_def(*net_def));

  is_quantized_model_ = read_quantize_flag(*net_def);
  for (const auto& info : net_def->input_info) input_info_map_[info->name] = *info;
  for (const auto& info : net_def->output_info) output_info_map_[info->name] = *info;

  for (const std::string& name : input_nodes) {
    auto it = input_info_map_.find(name);
    if (it == input_info_map_.end()) {
      LOG(ERROR) << "'" << name << "' does not belong to model's inputs: " << names_list(input_info_map_);
      return Status::INVALID_ARGS;
    }
    Tensor* input_tensor = ws_->create_tensor(name, device_->allocator(),
                                              static_cast<DataType>(it->second.data_type));
    // Best effort: run() resizes again and reports failures.
    input_tensor->resize(std::vector<index_t>(it->second.dims.begin(), it->second.dims.end()));
    input_tensor->set_data_format(static_cast<DataOrder>(it->second.data_format));
  }
  for (const std::string& name : output_nodes) {
    if (!output_info_map_.count(name)) {
      LOG(ERROR) << "'" << name << "' does not belong to model's outputs " << names_list(output_info_map_);
      return Status::INVALID_ARGS;
    }
  }
  RETURN_IF_ERROR(check_registered(*net_def, false));

  const unsigned char* weights_data = net_def->weights.data();
  RETURN_IF_ERROR(ws_->load_model_tensor(*net_def, device_.get(), weights_data));

  NetAdapter net_adapter(op_registry_.get(), ws_.get());
  RETURN_IF_ERROR(net_adapter.adapt_net_def(net_def, device_.get(), adapted_net_def.get()));
  RETURN_IF_ERROR(check_registered(*adapted_net_def, true));
  for (const auto& op : adapted_net_def->op) RETURN_IF_ERROR(op_registry_->validate_args(*op));
  const int fused = fuse_layer_chains(adapted_net_def.get());
  VLOG(1) << "Fused " << fused << " element-wise chains into their layers";

  MemoryOptimizer mem_optimizer;
  mem_optimizer.keep_plane_sizes_apart(thread_pool_ != nullptr && thread_pool_->thread_count() > 1);
  net_ = std::make_unique<SerialNet>(op_registry_.get(), adapted_net_def.get(), ws_.get(), device_.get(),
                                     &mem_optimizer);
  RETURN_IF_ERROR(ws_->pre_allocate_output_tensor(*adapted_net_def, &mem_optimizer, device_.get()));
  RETURN_IF_ERROR(net_->init());
  return Status::SUCCESS;
}

// Every step leaves what it wrote to be written again, so after memory
// refused anywhere in a run the next one starts as this one did.
Status Engine::Impl::run(const std::map<std::string, EngineTensor>& inputs,
                         std::map<std::string, EngineTensor>* outputs, RunMetadata* run_metadata) try {
  CHECK_NOTNULL(outputs);
  CHECK(ready_, "the engine was not initialised");
  for (const auto& input : inputs) {
    CHECK(input_info_map_.count(input.first), "'", input.first,
          "' does not belong to model's inputs: ", names_list(input_info_map_));
    Tensor* input_tensor = ws_->get_tensor(input.first);
    if (input_tensor == nullptr) {
      LOG(ERROR) << "Input " << input.first << " was not requested when the engine was created";
      return Status::INVALID_ARGS;
    }
    RETURN_IF_ERROR(transpose_input(input, input_tensor));
  }
  for (const auto& output : *outputs) {
    CHECK(output_info_map_.count(output.first), "'", output.first,
          "' does not belong to model's outputs: ", names_list(output_info_map_));
  }
  RETURN_IF_ERROR(net_->run(run_metadata));
  for (auto& output : *outputs) {
    Tensor* output_tensor = ws_->get_tensor(output.first);
    RETURN_IF_ERROR(transpose_output(output_tensor, &output));
  }
  return Status::SUCCESS;
} catch (const std::bad_alloc&) {
  return refused_in_run();
}

Status Engine::Impl::transpose_input(const std::pair<const std::string, EngineTensor>& input,
                                     Tensor* input_tensor) {
  const EngineTensor::Inner* client = input.second.inner();
  if (client->data == nullptr) return Status::INVALID_ARGS;
  // The client's buffer bounds what may be read from it.
  if (element_count32(client->shape) > client->buffer_size) {
    LOG(ERROR) << "Input " << input.first << " of shape " << make_string(client->shape)
               << " needs more than its buffer of " << client->buffer_size << " elements";
    return Status::INVALID_ARGS;
  }
  std::vector<int> dst_dims;
  // Decided by the model's declaration, not by the tensor's format, which the
  // last run set: a client tensor without a layout would otherwise turn off
  // the change of layout for every later run.
  if (input_info_map_.at(input.first).data_format != NONE) {
    if (device_type_ == CPU && !is_quantized_model_ && client->shape.size() == 4 && client->order == NHWC) {
      VLOG(1) << "Transform input " << input.first << " from NHWC to NCHW";
      input_tensor->set_data_format(NCHW);
      dst_dims = {0, 3, 1, 2};
    } else if (is_quantized_model_ && client->shape.size() == 4 && client->order == NCHW) {
      VLOG(1) << "Transform input " << input.first << " from NCHW to NHWC";
      input_tensor->set_data_format(NHWC);
      dst_dims = {0, 2, 3, 1};
    } else {
      input_tensor->set_data_format(client->order);
    }
  }
  const DataType dt = input_tensor->dtype();
  if (dt != DT_FLOAT && dt != DT_INT32) {
    LOG(ERROR) << "QVDNN do not support the input data type: " << static_cast<int>(dt);
    return Status::UNSUPPORTED;
  }
  if (!dst_dims.empty()) {
    const std::vector<index_t> output_shape = transpose_shape(client->shape, dst_dims);
    RETURN_IF_ERROR(input_tensor->resize(output_shape));
    TensorMapGuard guard(input_tensor);
    if (dt == DT_INT32) {
      return transpose_data(thread_pool_.get(), reinterpret_cast<const int32_t*>(client->data.get()),
                            client->shape, dst_dims, input_tensor->mutable_data<int32_t>());
    }
    return transpose_data(thread_pool_.get(), client->data.get(), client->shape, dst_dims,
                          input_tensor->mutable_data<float>());
  }
  RETURN_IF_ERROR(input_tensor->resize(input.second.shape()));
  TensorMapGuard guard(input_tensor);
  // In the model's own layout: a copy, on the pool as the first layer splits it.
  copy_planes(thread_pool_.get(), client->data.get(), input_tensor->shape(), 4, input_tensor->raw_mutable_data());
  return Status::SUCCESS;
}

namespace {

// An output the client's buffer cannot hold: one sized by its own idea of the
// model, which a model that declares an unknown size may exceed.
Status check_output_buffer(const std::string& name, const std::vector<index_t>& shape,
                           const EngineTensor::Inner& client) {
  if (element_count32(shape) <= client.buffer_size) return Status::SUCCESS;
  LOG(ERROR) << "get_output size exceeds buffer size: output " << name << " of shape " << make_string(shape)
             << " vs buffer size " << client.buffer_size;
  return Status::INVALID_ARGS;
}

}  // namespace

Status Engine::Impl::transpose_output(const Tensor* output_tensor,
                                      std::pair<const std::string, EngineTensor>* output) {
  EngineTensor::Inner* client = output->second.inner();
  if (output_tensor == nullptr || client->data == nullptr) return Status::INVALID_ARGS;
  const DataType dt = output_tensor->dtype();
  if (dt != DT_FLOAT && dt != DT_INT32) {
    LOG(ERROR) << "QVDNN do not support the output data type: " << static_cast<int>(dt);
    return Status::UNSUPPORTED;
  }
  if (output_tensor->buffer() == nullptr) {
    LOG(ERROR) << "Output " << output->first << " was never produced";
    return Status::RUNTIME_ERROR;
  }
  // A client sizes its buffer by the model's declaration; a damaged model
  // whose operators make more is refused here, not stopped by the check of
  // the client's buffer below.
  auto declared = output_info_map_.find(output->first);
  if (declared != output_info_map_.end()) {
    // A dimension below 0 is unknown (no bound); one of 0 declares an empty
    // output, which is what a client sizing its buffer by it holds. No
    // dimensions at all declare nothing (the field's default): the client's
    // buffer alone bounds it.
    int64_t want = 1;
    bool unknown = declared->second.dims.empty();
    for (int64_t d : declared->second.dims) {
      if (d < 0) {
        unknown = true;
      } else {
        want = d == 0 || want == 0 ? 0 : want > INT64_MAX / d ? INT64_MAX : want * d;
      }
    }
    if (unknown && want != 0) want = INT64_MAX;
    if (output_tensor->size() > want) {
      LOG(ERROR) << "Output " << output->first << " of shape " << make_string(output_tensor->shape())
                 << " is larger than the model declares: " << make_string(declared->second.dims);
      return Status::INVALID_ARGS;
    }
  }
  const DataOrder model_format = output_tensor->data_format();
  if (model_format != NONE && client->order != NONE && model_format != client->order &&
      client->shape.size() == 4) {
    VLOG(1) << "Transform output " << output->first << " from " << static_cast<int>(model_format)
            << " to " << static_cast<int>(client->order);
    std::vector<int> dst_dims;
    if (model_format == NHWC && client->order == NCHW) {
      dst_dims = {0, 3, 1, 2};
    } else if (model_format == NCHW && client->order == NHWC) {
      dst_dims = {0, 2, 3, 1};
    } else {
      // The model's layout: a damaged one may name any value.
      LOG(ERROR) << "Not supported output data data_order: " << static_cast<int>(client->order) << " vs "
                 << static_cast<int>(model_format);
      return Status::INVALID_ARGS;
    }
    VLOG(1) << "Transform output " << output->first << " from " << static_cast<int>(model_format)
            << " to " << static_cast<int>(client->order);
    if (output_tensor->shape().size() != 4) {
      LOG(ERROR) << "Output " << output->first << " has shape " << make_string(output_tensor->shape())
                 << ", not four dimensions";
      return Status::RUNTIME_ERROR;
    }
    const std::vector<index_t> shape = transpose_shape(output_tensor->shape(), dst_dims);
    RETURN_IF_ERROR(check_output_buffer(output->first, shape, *client));
    client->shape = shape;
    TensorMapGuard guard(output_tensor);
    if (dt == DT_INT32) {
      return transpose_data(thread_pool_.get(), output_tensor->data<int32_t>(), output_tensor->shape(),
                            dst_dims, reinterpret_cast<int32_t*>(client->data.get()));
    }
    return transpose_data(thread_pool_.get(), output_tensor->data<float>(), output_tensor->shape(),
                          dst_dims, client->data.get());
  }
  TensorMapGuard guard(output_tensor);
  RETURN_IF_ERROR(check_output_buffer(output->first, output_tensor->shape(), *client));
  client->shape = output_tensor->shape();
  copy_planes(thread_pool_.get(), output_tensor->raw_data(), output_tensor->shape(), 4, client->data.get());
  return Status::SUCCESS;
}

}  // namespace qvd
