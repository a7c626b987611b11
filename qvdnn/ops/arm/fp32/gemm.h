// Batched float matrix product on 8-wide packed panels in the device scratch.
#pragma once

#include "qvdnn/core/buffer.h"
#include "qvdnn/core/operator.h"
#include "qvdnn/core/tensor.h"
#include "qvdnn/ops/common/matrix.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {

class Gemm {
 public:
  explicit Gemm(bool should_cache_pack = false);

  // Transposed operands are stored column-major.
  Status compute(const OpContext* context, const Tensor* lhs, const Tensor* rhs, index_t batch,
                 index_t lhs_rows, index_t lhs_cols, index_t rhs_rows, index_t rhs_cols,
                 bool transpose_lhs, bool transpose_rhs, bool transpose_out, bool lhs_batched,
                 bool rhs_batched, Tensor* output);
  Status compute(const OpContext* context, const Tensor* lhs, const Tensor* rhs, index_t batch,
                 index_t rows, index_t cols, index_t depth, MajorOrder lhs_major,
                 MajorOrder rhs_major, MajorOrder output_major, bool lhs_batched,
                 bool rhs_batched, Tensor* output);

  static index_t packed_lhs_size(index_t rows, index_t depth);
  static index_t packed_rhs_size(index_t depth, index_t cols);
  static index_t packed_output_size(index_t rows, index_t cols);
  // All three, the scratch a product of this size takes.
  static index_t packing_size(index_t rows, index_t depth, index_t cols);

  // direction 1 packs up to 8 rows of a left block, 0 up to 8 columns of a
  // right block, into one panel of depth4 steps of 8 floats.
  static void pack(const MatrixMap<const float>& block, int direction, float* packed);
  static void unpack(const float* tile, const MatrixMap<float>& block);

 private:
  Buffer cache_;
  bool should_cache_pack_;
  int32_t cached_;
};

}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
