/*
 * Plans which operator outputs can share a memory block, from reader counts and output shapes
 * alone. Every operator must first pass through count_uses in run order, with add_use for tensors
 * that have to be kept, and only then through optimize in the same order. optimize places an
 * operator's outputs on free or new blocks and afterwards releases the inputs it was the last to
 * read. Blocks can grow until the last such call, so their sizes are final only after it.
 */
#include "qvdnn/core/memory_optimizer.h"

#include <limits>
#include <sstream>

#include "qvdnn/core/arg_accessor.h"
#include "qvdnn/utils/logging.h"

namespace qvd {

namespace {
// Outputs of these types take over the block of their first input. The set is never deleted, so it
// stays usable while other statics are destroyed.
bool is_reuse_op(const std::string& type) {
  static const std::set<std::string>* ops =
      new std::set<std::string>{"Identity", "reshape", "Squeeze", "ExpandDims"};
  return ops->count(type) != 0;
}
}  // namespace

// An input counts only if an earlier operator produced it or add_use named it, so weights and net
// inputs stay untracked and are never released. An input listed twice counts twice, matching the
// two decrements in optimize.
void MemoryOptimizer::count_uses(const OperatorDef* op_def) {
  for (const std::string& input : op_def->input) {
    auto it = tensor_ref_count_.find(input);
    if (it != tensor_ref_count_.end()) it->second += 1;
  }
  for (const std::string& output : op_def->output) {
    if (!tensor_ref_count_.count(output)) tensor_ref_count_[output] = 0;
  }
}

void MemoryOptimizer::add_use(const std::string& tensor_name) { tensor_ref_count_[tensor_name] += 1; }

void MemoryOptimizer::optimize(const OperatorDef* op_def,
                               const std::unordered_map<std::string, MemoryType>* mem_types) {
  LatencyLogger latency(2, VLOG_IS_ON(2) ? "optimize memory" : "");
  // Leaving here also skips the release step, so the inputs' counts never reach zero and their
  // blocks stay taken.
  if (op_def->output.size() != op_def->output_shape.size()) {
    VLOG(1) << op_def->name << ": the number of output shape is not equal to the number of output";
    return;
  }
  ArgAccessor args(*op_def);
  const DataType op_dtype = static_cast<DataType>(args.get_single<int>("T", static_cast<int>(DT_FLOAT)));
  const DataOrder order = static_cast<DataOrder>(args.get_single<int>("order", static_cast<int>(NONE)));
  CHECK(op_def->output_type.empty() || op_def->output.size() == op_def->output_type.size(),
        "operator output size != operator output type size", op_def->output.size(),
        op_def->output_type.size());

  for (size_t i = 0; i < op_def->output.size(); ++i) {
    const std::string& name = op_def->output[i];
    const DataType dt = i < op_def->output_type.size() ? static_cast<DataType>(op_def->output_type[i])
                                                        : op_dtype;
    MemoryType mem_type = CPU_BUFFER;
    if (op_def->device_type == GPU) mem_type = CHECK_NOTNULL(mem_types)->at(name);
    // No dimensions means one element. A float output of [1, 8, 4, 4] has 128 elements and needs
    // 512 bytes.
    int64_t elements = 1;
    for (int64_t d : op_def->output_shape[i]->dims) elements *= d;
    const int64_t needed = data_type_size(dt) * elements;

    const auto& dims = op_def->output_shape[i]->dims;
    const std::pair<int64_t, int64_t> plane = dims.size() == 4 ? std::make_pair(dims[2], dims[3])
                                                              : std::make_pair(int64_t{0}, int64_t{0});
    int32_t mem_id = -1;
    if (is_reuse_op(op_def->type)) {
      if (!op_def->input.empty()) {
        // If the first input has no placement, mem_id stays -1 and the output gets none either.
        auto it = placements_.find(op_def->input[0]);
        if (it != placements_.end()) mem_id = it->second.mem_id;
      }
    } else {
      int32_t best = -1;
      int64_t best_added = std::numeric_limits<int64_t>::max();
      int64_t best_wasted = std::numeric_limits<int64_t>::max();
      int64_t best_x = 0;
      int64_t best_y = 0;
      for (int32_t id : free_blocks_) {
        const MemoryBlock& block = blocks_[static_cast<size_t>(id)];
        int64_t added = 0;
        int64_t wasted = 0;
        int64_t new_x = 0;
        int64_t new_y = 0;
        if (block.mem_type() == GPU_IMAGE) {
          if (mem_type != GPU_IMAGE || block.data_type() != dt) continue;
          new_x = std::max(block.x(), needed);
          new_y = std::max<int64_t>(block.y(), 1);
          added = new_x * new_y - block.x() * block.y();
          wasted = new_x * new_y - needed;
        } else {
          if (block.mem_type() != mem_type) continue;
          if (planes_apart_ && block_planes_[id] != plane) continue;
          new_x = std::max(block.x(), needed);
          new_y = -1;
          added = new_x - block.x();
          wasted = new_x - needed;
        }
        // While the best block would have to grow, one that grows less replaces it; once the best
        // fits as it is, one that wastes less does. For 100 bytes and free buffers of 80, 300 and
        // 120 in that id order, 80 is taken first (20 added), then 300 (0 added, 200 wasted), then
        // 120 (20 wasted).
        if ((best_added >= 1 && added < best_added) || (best_added == 0 && wasted < best_wasted)) {
          best = id;
          best_added = added;
          best_wasted = wasted;
          best_x = new_x;
          best_y = new_y;
        }
      }
      if (best >= 0 && best_added <= needed) {
        // Placements store the id, not the size, so tensors already planned on this block follow
        // its growth.
        blocks_[static_cast<size_t>(best)] = MemoryBlock(best, dt, mem_type, best_x, best_y);
        free_blocks_.erase(best);
        mem_id = best;
      } else {
        // Ids are indexes into blocks_, so blocks must never be removed or reordered.
        mem_id = static_cast<int32_t>(blocks_.size());
        blocks_.emplace_back(mem_id, dt, mem_type, needed, 1);
      }
    }
    if (mem_id >= 0) {
      if (!is_reuse_op(op_def->type)) block_planes_[mem_id] = plane;
      block_users_[mem_id] += 1;
      if (!placements_.count(name)) placements_[name] = TensorPlacement{mem_id, dt, order};
    }
  }

  // Inputs are released after the outputs are placed, so a block picked from the free list is not
  // one this operator is still reading.
  for (const std::string& input_name : op_def->input) {
    auto it = tensor_ref_count_.find(input_name);
    if (it == tensor_ref_count_.end()) continue;
    it->second -= 1;
    if (it->second == 0) {
      auto place = placements_.find(input_name);
      if (place != placements_.end()) {
        // A block is free only when every tensor on it is done. If A is read only by a reshape
        // that gives B, the block has two users; releasing A leaves one, and the block waits for
        // B's last reader.
        if (--block_users_[place->second.mem_id] == 0) free_blocks_.insert(place->second.mem_id);
      }
    } else {
      CHECK(tensor_ref_count_.at(input_name) >= 0, "Reference count of tensor ", input_name, " is ",
            tensor_ref_count_.at(input_name));
    }
  }
}

std::string MemoryOptimizer::debug_string() const {
  std::ostringstream os;
  os << "\n";
  for (const MemoryBlock& block : blocks_) {
    os << block.mem_id() << " " << memory_type_name(block.mem_type()) << " ";
    if (block.mem_type() == GPU_IMAGE) {
      os << data_type_name(block.data_type()) << " [" << block.x() << ", " << block.y() << "]";
    } else {
      os << "[" << block.x() << "]";
    }
    os << "\n";
  }
  for (const auto& kv : placements_) {
    const MemoryBlock& block = blocks_[static_cast<size_t>(kv.second.mem_id)];
    os << kv.first << ": " << kv.second.mem_id << ", [" << block.x();
    if (block.mem_type() == GPU_IMAGE) os << ", " << block.y();
    os << "]\n";
  }
  return os.str();
}

}  // namespace qvd
