/*
 * Declares the table of named tensors an engine works with and the pool of numbered buffers that
 * planned tensors are laid over. The workspace owns both and hands out plain pointers, which hold
 * until the name is given a new tensor or the workspace goes.
 */
#ifndef QVDNN_CORE_WORKSPACE_H_
#define QVDNN_CORE_WORKSPACE_H_

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "qvdnn/core/buffer.h"
#include "qvdnn/core/device.h"
#include "qvdnn/core/net_def.h"
#include "qvdnn/core/tensor.h"

namespace qvd {

class MemoryOptimizer;

// Owns the planned buffers by block id. Tensors keep the bare pointers it returns, so a buffer
// must stay until they are gone.
class PlannedBufferPool {
 public:
  virtual ~PlannedBufferPool() = default;
  virtual bool has_buffer(int32_t mem_id) const { return buffers_.count(mem_id) != 0; }
  void set_buffer(int32_t mem_id, std::unique_ptr<BufferInterface> buffer) {
    // Setting an id again destroys the buffer it held before.
    buffers_[mem_id] = std::move(buffer);
  }
  BufferInterface* get_buffer(int32_t mem_id) const {
    auto it = buffers_.find(mem_id);
    return it == buffers_.end() ? nullptr : it->second.get();
  }
  void clear() { buffers_.clear(); }

 private:
  std::unordered_map<int32_t, std::unique_ptr<BufferInterface>> buffers_;
};

// Every tensor of one engine by name: weights, inputs and operator outputs.
class Workspace {
 public:
  Workspace();
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  Tensor* create_tensor(const std::string& name, Allocator* alloc, DataType type,
                        bool is_weight = false);
  Tensor* get_tensor(const std::string& name);
  const Tensor* get_tensor(const std::string& name) const;
  bool has_tensor(const std::string& name) const { return tensor_map_.count(name) != 0; }
  std::vector<std::string> tensor_names() const;

  Status load_model_tensor(const NetDef& net_def, Device* device, const unsigned char* model_data);
  Status pre_allocate_output_tensor(const NetDef& net_def, const MemoryOptimizer* mem_optimizer,
                                    Device* device);

  // True once a load has given each weight memory of its own instead of a window into one block.
  bool different_data_types() const { return different_data_types_; }

 private:
  bool different_data_types_;
  std::map<std::string, std::unique_ptr<Tensor>> tensor_map_;
  // Wraps the model's bytes on the CPU or holds their copy on another device. The converting path
  // does not set it.
  std::unique_ptr<BufferInterface> tensor_buffer_;
  PlannedBufferPool planned_buffers_;
};

}  // namespace qvd

#endif  // QVDNN_CORE_WORKSPACE_H_
