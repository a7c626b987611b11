// C = A x B with A packed once into panels of 6 rows and B read in place
// (a column tile that is scaled, summed or cut short is copied once first):
// the product of the 1 x 1 convolutions (A the filter, B an image's planes,
// C the output planes). Every output element is the fused multiply-add
// chain over the depth in ascending order, starting from 0, the same
// arithmetic as Gemm, and is finished by an epilogue in the store.
#pragma once

#include <vector>

#include "qvdnn/core/types.h"
#include "qvdnn/ops/arm/fp32/epilogue.h"
#include "qvdnn/utils/thread_pool.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {

class PanelGemm {
 public:
  static constexpr index_t kRows = 6;   // output rows per micro tile
  static constexpr index_t kCols = 16;  // output columns per micro tile

  // Packs rows x depth row-major `a`; the packed form is kept until the next
  // pack. packed_from() tells which data it was made from.
  void pack(const float* a, index_t rows, index_t depth);
  bool packed_from(const float* a, index_t rows, index_t depth) const {
    return a == source_ && rows == rows_ && depth == depth_;
  }

  // For each of `batch` images: C (rows x cols, row stride ldc) = A x B
  // (depth x cols, row stride ldb), images batch_b and batch_c floats apart.
  // With `b_scale`, B's row k is multiplied by b_scale[k] as it is read,
  // and with `b_add` (laid out as B; only with a scale) the element of b_add
  // is added to that: a channel-wise multiply and a sum before the product,
  // fused into it.
  void run(ThreadPool* pool, const float* b, index_t ldb, index_t batch_b, index_t cols, float* c,
           index_t ldc, index_t batch_c, index_t batch, const Epilogue& epilogue,
           const float* b_scale = nullptr, const float* b_add = nullptr) const;

 private:
  // run() for images of one column.
  void run_column(ThreadPool* pool, const float* b, index_t ldb, index_t batch_b, float* c, index_t ldc,
                  index_t batch_c, index_t batch, const Epilogue& epilogue, const float* b_scale,
                  const float* b_add) const;

  std::vector<float> panels_;
  const float* source_ = nullptr;
  index_t rows_ = 0, depth_ = 0;
};

}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
