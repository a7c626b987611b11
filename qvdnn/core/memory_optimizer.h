#ifndef QVDNN_CORE_MEMORY_OPTIMIZER_H_
#define QVDNN_CORE_MEMORY_OPTIMIZER_H_

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qvdnn/core/net_def.h"
#include "qvdnn/core/types.h"

namespace qvd {

class MemoryBlock {
 public:
  MemoryBlock() = default;
  MemoryBlock(int32_t mem_id, DataType data_type, MemoryType mem_type, int64_t x, int64_t y)
      : mem_id_(mem_id), data_type_(data_type), mem_type_(mem_type), x_(x), y_(y) {}
  int32_t mem_id() const { return mem_id_; }
  DataType data_type() const { return data_type_; }
  MemoryType mem_type() const { return mem_type_; }
  int64_t x() const { return x_; }
  int64_t y() const { return y_; }

 private:
  int32_t mem_id_ = -1;
  DataType data_type_ = DT_FLOAT;
  MemoryType mem_type_ = CPU_BUFFER;
  int64_t x_ = 0;
  int64_t y_ = 0;
};

struct TensorPlacement {
  int32_t mem_id = -1;
  DataType data_type = DT_FLOAT;
  DataOrder data_format = NONE;
};

// Plans operator outputs onto shared blocks: a block whose last reader has
// run is handed to a later output, grown if needed.
class MemoryOptimizer {
 public:
  // On several threads a block is handed only to outputs with planes of
  // the size it held (4-D outputs: H and W): every operator gives thread t
  // the same share of a plane's rows, so each line of a block keeps being
  // written by one core. Another core's lines are several times slower to
  // write on many machines; the price is a block per plane size.
  void keep_plane_sizes_apart(bool apart) { planes_apart_ = apart; }
  void count_uses(const OperatorDef* op_def);
  void add_use(const std::string& tensor_name);
  void optimize(const OperatorDef* op_def,
                const std::unordered_map<std::string, MemoryType>* mem_types = nullptr);

  const std::vector<MemoryBlock>& blocks() const { return blocks_; }
  const std::unordered_map<std::string, TensorPlacement>& placements() const { return placements_; }
  std::string debug_string() const;

 private:
  bool planes_apart_ = false;
  std::unordered_map<int32_t, std::pair<int64_t, int64_t>> block_planes_;  // H, W of each block's last output
  std::unordered_map<std::string, int32_t> tensor_ref_count_;
  std::vector<MemoryBlock> blocks_;
  std::unordered_map<std::string, TensorPlacement> placements_;
  std::unordered_map<int32_t, int32_t> block_users_;
  std::set<int32_t> free_blocks_;
};

}  // namespace qvd

#endif  // QVDNN_CORE_MEMORY_OPTIMIZER_H_
