/*
 * Fills and owns the table of tensors that a net finds by name. Weights become windows into one
 * shared block or, when some stored type has to change, separate tensors filled one by one; one
 * flag settles this for the whole model. Operator outputs are laid over buffers numbered by a
 * memory plan, and on the CPU they then receive the net's quantization. Loading or planning a name
 * already present replaces its tensor, so pointers fetched earlier must be looked up again.
 */
#include "qvdnn/core/workspace.h"

#include <cstring>

#include "qvdnn/core/arg_accessor.h"
#include "qvdnn/core/memory_optimizer.h"
#include "qvdnn/core/quantize.h"
#include "qvdnn/utils/half.h"
#include "qvdnn/utils/logging.h"

namespace qvd {

Workspace::Workspace() : different_data_types_(false) {}

// Planned buffers and the weight block go after the tensors that borrow them.
Workspace::~Workspace() {
  tensor_map_.clear();
  planned_buffers_.clear();
  tensor_buffer_.reset();
}

// The first tensor under a name wins: if the name is taken, the allocator, type and weight flag
// passed here are ignored. The map keeps ownership of what is returned.
Tensor* Workspace::create_tensor(const std::string& name, Allocator* alloc, DataType type,
                                 bool is_weight) {
  auto it = tensor_map_.find(name);
  if (it != tensor_map_.end()) {
    VLOG(3) << "Tensor " << name << " already exists. Skipping.";
    return it->second.get();
  }
  VLOG(3) << "Creating Tensor " << name;
  auto tensor = std::make_unique<Tensor>(alloc, type, is_weight, name);
  Tensor* raw = tensor.get();
  tensor_map_[name] = std::move(tensor);
  return raw;
}

Tensor* Workspace::get_tensor(const std::string& name) {
  auto it = tensor_map_.find(name);
  if (it == tensor_map_.end()) {
    VLOG(1) << "Tensor " << name << " does not exist.";
    // A missing name is an ordinary answer, which callers test for.
    return nullptr;
  }
  return it->second.get();
}

const Tensor* Workspace::get_tensor(const std::string& name) const {
  // The cast only lets both overloads share one lookup, which changes nothing in the map.
  return const_cast<Workspace*>(this)->get_tensor(name);
}

std::vector<std::string> Workspace::tensor_names() const {
  std::vector<std::string> names;
  // The map is ordered, so the names come out sorted.
  for (const auto& kv : tensor_map_) names.push_back(kv.first);
  return names;
}

// When the CPU needs no conversion the weights point into model_data, which must then outlive
// them; otherwise it is read only during the call. If an allocation fails midway, the weights
// stored so far stay in the map.
Status Workspace::load_model_tensor(const NetDef& net_def, Device* device,
                                    const unsigned char* model_data) {
  LatencyLogger latency(1, "Load model tensors");
  index_t model_data_size = 0;
  for (const auto& t : net_def.tensors) {
    // The block ends where the furthest tensor ends, whatever the order of the records. Four
    // floats at offset 0 end at 16 and three floats at offset 16 end at 28, so the size is 28.
    model_data_size = std::max<index_t>(
        model_data_size,
        t->offset + data_type_size(static_cast<DataType>(t->data_type)) * t->data_size);
  }
  VLOG(3) << "Model data size: " << model_data_size;
  // Weights that hold no bytes are loaded all the same: operators look them up.
  if (net_def.tensors.empty()) return Status::SUCCESS;

  const bool is_quantize_model = read_quantize_flag(net_def);
  const DeviceType device_type = device->device_type();
  if (device_type == CPU) {
    bool has_half = false;
    bool has_quantized = false;
    for (const auto& t : net_def.tensors) {
      has_half |= t->data_type == DT_HALF;
      has_quantized |= t->quantized;
    }
    // Halves force conversion in any net on the CPU; quantized weights do so only when the net
    // itself is not quantized. A single such weight moves all the others to the copying path too.
    different_data_types_ = has_half || (!is_quantize_model && has_quantized);
  } else {
    bool has_quantized = false;
    for (const auto& t : net_def.tensors) has_quantized |= t->quantized;
    // Off the CPU halves stay as stored, so only quantized weights in a net that is not quantized
    // matter.
    different_data_types_ = !is_quantize_model && has_quantized;
  }

  if (!different_data_types_) {
    if (device_type == CPU) {
      // Wraps the caller's bytes without copying them. The const is cast away to fit the
      // constructor, so weights loaded this way should be treated as read-only.
      tensor_buffer_.reset(new Buffer(device->allocator(), const_cast<unsigned char*>(model_data),
                                      model_data_size));
    } else {
      tensor_buffer_.reset(new Buffer(device->allocator()));
      RETURN_IF_ERROR(tensor_buffer_->allocate(model_data_size));
      // The host writes through a mapping, which is closed before any tensor is laid over the
      // buffer.
      tensor_buffer_->map(nullptr);
      tensor_buffer_->copy_from(model_data, 0, model_data_size);
      tensor_buffer_->unmap();
    }
    for (const auto& t : net_def.tensors) {
      LatencyLogger tensor_latency(2, VLOG_IS_ON(2) ? "Load tensor " + t->name : "");
      VLOG(3) << "Tensor name: " << t->name << ", data type: " << t->data_type
              << ", shape: " << make_string(t->dims);
      const DataType dt = static_cast<DataType>(t->data_type);
      auto tensor = std::make_unique<Tensor>(
          BufferSlice(tensor_buffer_.get(), t->offset, t->data_size * data_type_size(dt)), dt,
          true, t->name);
      // The slice has a fixed length, so the shape must fit in it: 2 x 3 floats need 24 bytes, and
      // a slice of 20 aborts here.
      tensor->reshape(std::vector<index_t>(t->dims.begin(), t->dims.end()));
      tensor->set_scale(t->scale);
      tensor->set_zero_point(t->zero_point);
      tensor_map_[t->name] = std::move(tensor);
    }
    return Status::SUCCESS;
  }

  for (const auto& t : net_def.tensors) {
    LatencyLogger tensor_latency(2, VLOG_IS_ON(2) ? "Load tensor " + t->name : "");
    VLOG(3) << "Tensor name: " << t->name << ", data type: " << t->data_type
            << ", shape: " << make_string(t->dims);
    const DataType stored = static_cast<DataType>(t->data_type);
    DataType dst_type = stored;
    if (device_type == CPU) {
      // A half becomes a float even in a quantized net, while the bytes of such a net keep their
      // type.
      if (stored == DT_HALF || (!is_quantize_model && t->quantized)) dst_type = DT_FLOAT;
    } else if (!is_quantize_model && t->quantized) {
      dst_type = (device_type != GPU || net_def.data_type == DT_HALF) ? DT_FLOAT : DT_HALF;
    }
    auto tensor = std::make_unique<Tensor>(device->allocator(), dst_type, true, t->name);
    // Allocation failure is passed on, not left to abort later on the
    // missing buffer.
    RETURN_IF_ERROR(tensor->resize(std::vector<index_t>(t->dims.begin(), t->dims.end())));
    // The shape and the count are separate fields of the model. The tensor is sized by the shape
    // but filled by the count, so they must agree.
    CHECK(tensor->size() == t->data_size, "Tensor's data_size not equal with the shape");
    // This is the offset at which the tensor's bytes end in the model data, not the tensor's own
    // size.
    const index_t tensor_size = t->offset + data_type_size(stored) * tensor->size();
    CHECK(tensor_size <= model_data_size, "buffer offset + length (", t->offset, " + ",
          data_type_size(stored) * tensor->size(), ") should <= ", model_data_size);
    {
      // Keeps the tensor mapped while the host fills it; the extra braces end the mapping before
      // the tensor is handed to the map.
      TensorMapGuard guard(tensor.get());
      const unsigned char* src = model_data + t->offset;
      if (device_type == CPU && stored == DT_HALF) {
        float* dst = tensor->mutable_data<float>();
        for (index_t i = 0; i < t->data_size; ++i) {
          uint16_t h;
          // Copied bytewise because nothing here makes the offset even, and a direct 16-bit read
          // needs an aligned address.
          std::memcpy(&h, src + 2 * i, 2);
          dst[i] = half_to_float(h);
        }
      } else if (is_quantize_model || !t->quantized) {
        // No conversion applies in this branch, so source and destination have the same type and
        // the same length.
        std::memcpy(tensor->raw_mutable_data(), src,
                    static_cast<size_t>(t->data_size * data_type_size(stored)));
        // Kept as stored, so read by the stored quantization, as on the
        // path that borrows the model's bytes.
        tensor->set_scale(t->scale);
        tensor->set_zero_point(t->zero_point);
      } else if (dst_type == DT_FLOAT) {
        // Each byte becomes scale * (byte - zero point). The tensor's own scale and zero point
        // stay unset, so nobody applies them a second time.
        QuantizeHelper(device->cpu_runtime()->thread_pool())
            .dequantize(src, t->data_size, t->scale, t->zero_point, tensor->mutable_data<float>());
      } else {
        uint16_t* dst = tensor->mutable_data<uint16_t>();
        const float scale = t->scale;
        const int32_t zero_point = t->zero_point;
        device->cpu_runtime()->thread_pool()->compute_1d(
            [=](int64_t start, int64_t end, int64_t step) {
              for (int64_t i = start; i < end; i += step) {
                // The byte is widened to int before the subtraction, so values under the zero
                // point turn negative: 100 with zero point 128 gives -28.
                dst[i] = float_to_half(scale * static_cast<float>(src[i] - zero_point));
              }
            },
            0, t->data_size, 1, 0, -1);
      }
    }
    tensor_map_[t->name] = std::move(tensor);
  }
  return Status::SUCCESS;
}

// Works in three steps that build on each other: buffers by block id, tensors over those buffers,
// then quantization written into the tensors. The optimizer must already have placed the net's
// outputs.
Status Workspace::pre_allocate_output_tensor(const NetDef& net_def, const MemoryOptimizer* mem_optimizer,
                                             Device* device) {
  for (const MemoryBlock& block : mem_optimizer->blocks()) {
    VLOG(3) << "Preallocate memory block. id: " << block.mem_id()
            << ", memory type: " << static_cast<int>(block.mem_type()) << ", size: " << block.x()
            << "x" << block.y();
    if (block.mem_type() == GPU_IMAGE) {
      std::unique_ptr<BufferInterface> image_buf(new Image(device->allocator()));
      // An image takes both extents and an element type, whereas a plain buffer carries its whole
      // byte size in x.
      RETURN_IF_ERROR(image_buf->allocate(
          {static_cast<size_t>(block.x()), static_cast<size_t>(block.y())}, block.data_type()));
      planned_buffers_.set_buffer(block.mem_id(), std::move(image_buf));
    } else if (block.mem_type() == GPU_BUFFER || block.mem_type() == CPU_BUFFER) {
      // A CPU block comes from host memory even when the net runs on another device.
      Allocator* alloc = block.mem_type() == CPU_BUFFER ? get_cpu_allocator() : device->allocator();
      std::unique_ptr<BufferInterface> tensor_buf(new Buffer(alloc));
      RETURN_IF_ERROR(tensor_buf->allocate(block.x() + QVD_EXTRA_BUFFER_PAD_SIZE));
      planned_buffers_.set_buffer(block.mem_id(), std::move(tensor_buf));
    }
  }
  VLOG(1) << "Preallocate buffer to tensors";
  for (const auto& kv : mem_optimizer->placements()) {
    const std::string& name = kv.first;
    const TensorPlacement& place = kv.second;
    BufferInterface* buffer = planned_buffers_.get_buffer(place.mem_id);
    // A placement whose block got no buffer is passed over, and any tensor already under that name
    // stays.
    if (buffer == nullptr) continue;
    auto tensor = std::make_unique<Tensor>(buffer, place.data_type, false, name);
    tensor->set_data_format(place.data_format);
    if (place.data_format != NONE) {
      if (buffer->buffer_kind() == IMAGE) {
        VLOG(1) << "Tensor: " << name << " Mem: " << place.mem_id
                << " Data type: " << static_cast<int>(place.data_type)
                << " Image shape: " << buffer->shape()[0] << ", " << buffer->shape()[1];
      } else {
        VLOG(1) << "Tensor: " << name << " Mem: " << place.mem_id
                << " Data type: " << static_cast<int>(place.data_type)
                << ", Buffer size: " << buffer->size();
      }
    }
    tensor_map_[name] = std::move(tensor);
  }
  if (device->device_type() == CPU) {
    for (const auto& op : net_def.op) {
      VLOG(2) << "Add quantize info for op: " << op->name;
      // Entries are matched to outputs by position, so a shorter or longer list could not be
      // assigned.
      CHECK(op->quantize_info.empty() || op->quantize_info.size() == op->output.size(),
            "quantize info size must be equal to output size or empty");
      for (size_t i = 0; i < op->quantize_info.size(); ++i) {
        Tensor* tensor = get_tensor(op->output[i]);
        if (tensor == nullptr) continue;
        const QuantizeInfo& q = *op->quantize_info[i];
        tensor->set_quantize_info(q.scale, q.zero_point, q.min_value, q.max_value);
      }
    }
  }
  return Status::SUCCESS;
}

}  // namespace qvd
