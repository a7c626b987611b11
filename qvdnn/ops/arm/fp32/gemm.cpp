/*
 * Multiplies batches of float matrices by cutting the left one into panels of 8 rows and the right
 * one into panels of 8 columns, each laid out as depth steps of 8 floats, so the 8 x 8 kernel
 * reads both straight through whatever their major order. For each batch item compute() packs,
 * then multiplies and unpacks tile by tile, and the pool splits each stage by blocks. Panels and
 * tiles live in the device scratch, except that the panels of one weight operand may stay in the
 * object's cache. The cached_ state carries that choice from run to run and decides which packing
 * is skipped.
 */
#include "qvdnn/ops/arm/fp32/gemm.h"

#include <algorithm>
#include <cstring>

#include "qvdnn/core/device.h"
#include "qvdnn/ops/arm/neon.h"
#include "qvdnn/utils/logging.h"

#if !defined(__aarch64__) && defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>
#define QVD_GEMM_AVX2_TILE 1
#endif

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {

namespace {

// Rounds a non-negative x up to a multiple of m, which must be positive: (10, 8) gives 17 / 8 * 8
// = 16, while 16 and 0 stay as they are.
index_t round_up(index_t x, index_t m) { return (x + m - 1) / m * m; }

// acc(r, c) += L[k][r] * R[k][c] for the 8 x 8 tile, k ascending, one fused
// multiply-add per element and step.
#if defined(QVD_GEMM_AVX2_TILE)
// On x86-64 the tile keeps one 8-wide register per row: the same fused
// multiply-add per element and step, in the same order, so the results are
// those of the 4-lane form bit for bit at twice its width.
void multiply_tile(const float* lhs, const float* rhs, index_t depth4, float* tile) {
  // The sums start at zero and the tile is overwritten at the end, so nothing left in the scratch
  // by an earlier tile leaks in; a depth of 0 stores zeros.
  __m256 c0 = _mm256_setzero_ps(), c1 = c0, c2 = c0, c3 = c0, c4 = c0, c5 = c0, c6 = c0, c7 = c0;
  for (index_t k = 0; k < depth4; ++k) {
    const __m256 r = _mm256_loadu_ps(rhs);
    c0 = _mm256_fmadd_ps(_mm256_broadcast_ss(lhs + 0), r, c0);
    c1 = _mm256_fmadd_ps(_mm256_broadcast_ss(lhs + 1), r, c1);
    c2 = _mm256_fmadd_ps(_mm256_broadcast_ss(lhs + 2), r, c2);
    c3 = _mm256_fmadd_ps(_mm256_broadcast_ss(lhs + 3), r, c3);
    c4 = _mm256_fmadd_ps(_mm256_broadcast_ss(lhs + 4), r, c4);
    c5 = _mm256_fmadd_ps(_mm256_broadcast_ss(lhs + 5), r, c5);
    c6 = _mm256_fmadd_ps(_mm256_broadcast_ss(lhs + 6), r, c6);
    c7 = _mm256_fmadd_ps(_mm256_broadcast_ss(lhs + 7), r, c7);
    lhs += 8;
    rhs += 8;
  }
  // Row r of the result goes to tile + 8 * r, and all 64 floats are written even when the block is
  // narrower, so the destination needs room for a full tile.
  _mm256_storeu_ps(tile + 0, c0);
  _mm256_storeu_ps(tile + 8, c1);
  _mm256_storeu_ps(tile + 16, c2);
  _mm256_storeu_ps(tile + 24, c3);
  _mm256_storeu_ps(tile + 32, c4);
  _mm256_storeu_ps(tile + 40, c5);
  _mm256_storeu_ps(tile + 48, c6);
  _mm256_storeu_ps(tile + 56, c7);
}
#else
void multiply_tile(const float* lhs, const float* rhs, index_t depth4, float* tile) {
  // Two registers hold each row: cN0 has columns 0 to 3 of row N and cN1 columns 4 to 7.
  float32x4_t c00 = vdupq_n_f32(0), c01 = c00, c10 = c00, c11 = c00, c20 = c00, c21 = c00,
              c30 = c00, c31 = c00, c40 = c00, c41 = c00, c50 = c00, c51 = c00, c60 = c00,
              c61 = c00, c70 = c00, c71 = c00;
  for (index_t k = 0; k < depth4; ++k) {
    const float32x4_t r0 = vld1q_f32(rhs);
    const float32x4_t r1 = vld1q_f32(rhs + 4);
#if defined(__aarch64__)
    const float32x4_t l0 = vld1q_f32(lhs);
    const float32x4_t l1 = vld1q_f32(lhs + 4);
// A macro and not a loop, because the lane number must be a compile-time constant. Rows 0 to 3
// take their factor from l0 and rows 4 to 7 from l1: row 5 uses lane 5 & 3 = 1 of l1.
#define QVD_FMA_ROW(i)                          \
  c##i##0 = vfmaq_laneq_f32(c##i##0, r0, (i) < 4 ? l0 : l1, (i) & 3); \
  c##i##1 = vfmaq_laneq_f32(c##i##1, r1, (i) < 4 ? l0 : l1, (i) & 3);
#else
    // A broadcast from memory keeps the shuffle ports free on x86.
#define QVD_FMA_ROW(i)                                \
  {                                                   \
    const float32x4_t l = vld1q_dup_f32(lhs + (i));   \
    c##i##0 = vfmaq_f32(c##i##0, r0, l);              \
    c##i##1 = vfmaq_f32(c##i##1, r1, l);              \
  }
#endif
    QVD_FMA_ROW(0)
    QVD_FMA_ROW(1)
    QVD_FMA_ROW(2)
    QVD_FMA_ROW(3)
    QVD_FMA_ROW(4)
    QVD_FMA_ROW(5)
    QVD_FMA_ROW(6)
    QVD_FMA_ROW(7)
#undef QVD_FMA_ROW
    lhs += 8;
    rhs += 8;
  }
  vst1q_f32(tile + 0, c00);
  vst1q_f32(tile + 4, c01);
  vst1q_f32(tile + 8, c10);
  vst1q_f32(tile + 12, c11);
  vst1q_f32(tile + 16, c20);
  vst1q_f32(tile + 20, c21);
  vst1q_f32(tile + 24, c30);
  vst1q_f32(tile + 28, c31);
  vst1q_f32(tile + 32, c40);
  vst1q_f32(tile + 36, c41);
  vst1q_f32(tile + 40, c50);
  vst1q_f32(tile + 44, c51);
  vst1q_f32(tile + 48, c60);
  vst1q_f32(tile + 52, c61);
  vst1q_f32(tile + 56, c70);
  vst1q_f32(tile + 60, c71);
}
#endif

// 4 depth steps of 8 from 8 source lines of 4 floats each.
void transpose_8x4(const float* src, index_t stride, float* dst) {
  const float32x4_t a0 = vld1q_f32(src), a1 = vld1q_f32(src + stride),
                    a2 = vld1q_f32(src + 2 * stride), a3 = vld1q_f32(src + 3 * stride),
                    a4 = vld1q_f32(src + 4 * stride), a5 = vld1q_f32(src + 5 * stride),
                    a6 = vld1q_f32(src + 6 * stride), a7 = vld1q_f32(src + 7 * stride);
  // Transposing pairs gives val[0] = {a0[0], a1[0], a0[2], a1[2]} and val[1] = {a0[1], a1[1],
  // a0[3], a1[3]}. The low halves therefore hold columns 0 and 1, the high halves columns 2 and 3,
  // and joining two pairs completes a column for four lines.
  const float32x4x2_t t01 = vtrnq_f32(a0, a1), t23 = vtrnq_f32(a2, a3);
  const float32x4x2_t t45 = vtrnq_f32(a4, a5), t67 = vtrnq_f32(a6, a7);
  // Columns 0..3 of lines 0..3 and 4..7.
  const float32x4_t c0l = vcombine_f32(vget_low_f32(t01.val[0]), vget_low_f32(t23.val[0]));
  const float32x4_t c1l = vcombine_f32(vget_low_f32(t01.val[1]), vget_low_f32(t23.val[1]));
  const float32x4_t c2l = vcombine_f32(vget_high_f32(t01.val[0]), vget_high_f32(t23.val[0]));
  const float32x4_t c3l = vcombine_f32(vget_high_f32(t01.val[1]), vget_high_f32(t23.val[1]));
  const float32x4_t c0h = vcombine_f32(vget_low_f32(t45.val[0]), vget_low_f32(t67.val[0]));
  const float32x4_t c1h = vcombine_f32(vget_low_f32(t45.val[1]), vget_low_f32(t67.val[1]));
  const float32x4_t c2h = vcombine_f32(vget_high_f32(t45.val[0]), vget_high_f32(t67.val[0]));
  const float32x4_t c3h = vcombine_f32(vget_high_f32(t45.val[1]), vget_high_f32(t67.val[1]));
  vst1q_f32(dst + 0, c0l);
  vst1q_f32(dst + 4, c0h);
  vst1q_f32(dst + 8, c1l);
  vst1q_f32(dst + 12, c1h);
  vst1q_f32(dst + 16, c2l);
  vst1q_f32(dst + 20, c2h);
  vst1q_f32(dst + 24, c3l);
  vst1q_f32(dst + 28, c3h);
}

}  // namespace

// cached_ is 0 while no panels are kept, 1 when cache_ holds the left operand's and 2 when it
// holds the right one's.
Gemm::Gemm(bool should_cache_pack)
    : cache_(get_cpu_allocator()), should_cache_pack_(should_cache_pack), cached_(0) {}

// Size in bytes, not floats, with both dimensions padded: 10 rows of depth 6 take 16 x 8 floats,
// 512 bytes.
index_t Gemm::packed_lhs_size(index_t rows, index_t depth) {
  return static_cast<index_t>(sizeof(float)) * round_up(depth, 4) * round_up(rows, 8);
}
index_t Gemm::packed_rhs_size(index_t depth, index_t cols) {
  return static_cast<index_t>(sizeof(float)) * round_up(depth, 4) * round_up(cols, 8);
}
// Depth plays no part here: the area is sized for whole 8 x 8 tiles, since the kernel stores full
// ones even at the edges.
index_t Gemm::packed_output_size(index_t rows, index_t cols) {
  return static_cast<index_t>(sizeof(float)) * round_up(rows, 8) * round_up(cols, 8);
}
index_t Gemm::packing_size(index_t rows, index_t depth, index_t cols) {
  return packed_lhs_size(rows, depth) + packed_rhs_size(depth, cols) +
         packed_output_size(rows, cols);
}

// Writes one panel of 8 * depth4 floats, which the caller must provide. The block's width may be 1
// to 8; missing lanes become zeros, so the kernel needs no special case for edges.
void Gemm::pack(const MatrixMap<const float>& block, int direction, float* packed) {
  const index_t depth = direction == 1 ? block.cols() : block.rows();
  const index_t width = direction == 1 ? block.rows() : block.cols();
  const index_t depth4 = round_up(depth, 4);
  // Clears the steps that pad the depth to a multiple of 4: for depth 6 these are floats 48 to 63.
  // Both operands are padded alike, so the extra steps add only 0 x 0 to the sums.
  std::fill(packed + 8 * depth, packed + 8 * depth4, 0.f);
  const float* src = block.data();
  const index_t stride = block.stride();
  // True for a row-major right block or a column-major left one: the 8 floats of a depth step then
  // lie side by side in memory, and each step is a plain copy.
  const bool width_along_memory = (direction == 0) == (block.major_order() == RowMajor);
  if (width_along_memory) {
    for (index_t k = 0; k < depth; ++k) {
      if (width == 8) {
        vst1q_f32(packed, vld1q_f32(src));
        vst1q_f32(packed + 4, vld1q_f32(src + 4));
      } else {
        // Only width floats are copied, since a full 8-float load would read past the block.
        std::memcpy(packed, src, static_cast<size_t>(width) * sizeof(float));
        std::fill(packed + width, packed + 8, 0.f);
      }
      packed += 8;
      src += stride;
    }
    return;
  }
  // The width runs across lines of memory: line r holds the depth of row r.
  if (width == 8) {
    // Four depth steps at a time by transposing, then the remaining up to three singly, because
    // transpose_8x4() reads four floats of each line. Depth 6 takes steps 0 to 3 together and 4
    // and 5 in the second loop.
    index_t k = 0;
    for (; k + 3 < depth; k += 4) {
      transpose_8x4(src + k, stride, packed);
      packed += 32;
    }
    for (; k < depth; ++k) {
      for (index_t r = 0; r < 8; ++r) packed[r] = src[r * stride + k];
      packed += 8;
    }
    return;
  }
  // With fewer than 8 lines the transpose would read lines outside the block, so values are
  // gathered one by one and the other lanes zeroed.
  for (index_t k = 0; k < depth; ++k) {
    index_t r = 0;
    for (; r < width; ++r) packed[r] = src[r * stride + k];
    for (; r < 8; ++r) packed[r] = 0.f;
    packed += 8;
  }
}

// The tile is row-major with 8 floats per row whatever the output's order. Only the block's h x w
// corner is copied, which drops the results of the padded lanes and keeps writes inside the
// output.
void Gemm::unpack(const float* tile, const MatrixMap<float>& block) {
  const index_t h = block.rows(), w = block.cols();
  float* dst = block.data();
  const index_t stride = block.stride();
  if (block.major_order() == RowMajor) {
    for (index_t r = 0; r < h; ++r) {
      if (w == 8) {
        vst1q_f32(dst + r * stride, vld1q_f32(tile + 8 * r));
        vst1q_f32(dst + r * stride + 4, vld1q_f32(tile + 8 * r + 4));
      } else {
        std::memcpy(dst + r * stride, tile + 8 * r, static_cast<size_t>(w) * sizeof(float));
      }
    }
    return;
  }
  if (h == 8) {
    index_t c = 0;
    for (; c + 3 < w; c += 4) {
      // Tile columns c..c+3 of 8 rows become 4 output columns of 8.
      float buf[32];
      // The tile's 8 rows serve as the source lines, hence the stride of 8; the buffer then holds
      // each output column as 8 consecutive floats.
      transpose_8x4(tile + c, 8, buf);
      for (index_t j = 0; j < 4; ++j) {
        vst1q_f32(dst + (c + j) * stride, vld1q_f32(buf + 8 * j));
        vst1q_f32(dst + (c + j) * stride + 4, vld1q_f32(buf + 8 * j + 4));
      }
    }
    for (; c < w; ++c) {
      for (index_t r = 0; r < 8; ++r) dst[c * stride + r] = tile[8 * r + c];
    }
    return;
  }
  // Fewer than 8 rows: a full-column store would run into the rows below the block, so elements
  // are copied singly.
  for (index_t c = 0; c < w; ++c) {
    for (index_t r = 0; r < h; ++r) dst[c * stride + r] = tile[8 * r + c];
  }
}

// Takes the dimensions as stored and turns transposition into a major order, so no data is moved.
// A stored 3 x 5 left matrix that is transposed becomes a view of 5 rows and depth 3,
// column-major.
Status Gemm::compute(const OpContext* context, const Tensor* lhs, const Tensor* rhs,
                     index_t batch, index_t lhs_rows, index_t lhs_cols, index_t rhs_rows,
                     index_t rhs_cols, bool transpose_lhs, bool transpose_rhs, bool transpose_out,
                     bool lhs_batched, bool rhs_batched, Tensor* output) {
  const index_t rows = transpose_lhs ? lhs_cols : lhs_rows;
  const index_t depth = transpose_lhs ? lhs_rows : lhs_cols;
  const index_t cols = transpose_rhs ? rhs_rows : rhs_cols;
  const index_t depth2 = transpose_rhs ? rhs_cols : rhs_rows;
  CHECK(depth == depth2, "Matrices that multiply have inconsistent depth dim: ", depth, " vs. ",
        depth2);
  return compute(context, lhs, rhs, batch, rows, cols, depth, transpose_lhs ? ColMajor : RowMajor,
                 transpose_rhs ? ColMajor : RowMajor, transpose_out ? ColMajor : RowMajor,
                 lhs_batched, rhs_batched, output);
}

Status Gemm::compute(const OpContext* context, const Tensor* lhs, const Tensor* rhs,
                     index_t batch, index_t rows, index_t cols, index_t depth,
                     MajorOrder lhs_major, MajorOrder rhs_major, MajorOrder output_major,
                     bool lhs_batched, bool rhs_batched, Tensor* output) {
  // The output is not resized here; the caller sizes it first, and only its element count is
  // compared.
  CHECK(output->size() == batch * rows * cols, "Need resize output tensor before call gemm.");
  // The guards stay in scope until the function returns, covering every use of the raw pointers
  // taken below.
  Tensor::MappingGuard lhs_guard(lhs);
  Tensor::MappingGuard rhs_guard(rhs);
  Tensor::MappingGuard output_guard(output);
  const float* lhs_data = lhs->data<float>();
  const float* rhs_data = rhs->data<float>();
  float* output_data = output->mutable_data<float>();

  const index_t depth4 = round_up(depth, 4);
  const index_t cols8 = round_up(cols, 8);
  const index_t lhs_bytes = packed_lhs_size(rows, depth);
  const index_t rhs_bytes = packed_rhs_size(depth, cols);
  const index_t out_bytes = packed_output_size(rows, cols);
  ScratchBuffer* scratch = context->device()->scratch_buffer();
  // One request covers all three areas before any slice is taken, and a failure returns before the
  // output is written.
  RETURN_IF_ERROR(scratch->grow_size(lhs_bytes + rhs_bytes + out_bytes));
  BufferSlice lhs_slice = scratch->scratch(lhs_bytes);
  BufferSlice rhs_slice = scratch->scratch(rhs_bytes);
  BufferSlice out_slice = scratch->scratch(out_bytes);
  float* packed_lhs = lhs_slice.mutable_data<float>();
  float* packed_rhs = rhs_slice.mutable_data<float>();
  float* packed_out = out_slice.mutable_data<float>();

  // Names the operand whose panels go into the cache during this run. cached_ itself changes only
  // after the packing, since setting it here would skip the packing that fills the cache.
  int32_t cache_now = 0;
  // A filled cache replaces the scratch pointer, and that operand's own data is no longer packed.
  // Nothing compares it with the earlier one, so a caching object must keep getting the same
  // weight, with the same size and layout.
  if (cached_ == 2) {
    packed_rhs = cache_.mutable_data<float>();
  } else if (cached_ == 1) {
    packed_lhs = cache_.mutable_data<float>();
  } else if (should_cache_pack_) {
    // A cache that cannot be had leaves the weight packed into the scratch,
    // as when nothing is cached, and is asked for again by the next run.
    if (lhs->is_weight() && (batch == 1 || !lhs_batched)) {
      // The cache holds the panels of a single matrix, hence the condition that the weight does
      // not vary over the batch. The left operand is tried first, and at most one of the two is
      // cached.
      if (cache_.resize(lhs_bytes) == Status::SUCCESS) {
        packed_lhs = cache_.mutable_data<float>();
        cache_now = 1;
      }
    } else if (rhs->is_weight() && (batch == 1 || !rhs_batched)) {
      if (cache_.resize(rhs_bytes) == Status::SUCCESS) {
        packed_rhs = cache_.mutable_data<float>();
        cache_now = 2;
      }
    }
  }

  ThreadPool* pool = context->device()->cpu_runtime()->thread_pool();
  const index_t row_blocks = (rows + 7) / 8;
  const index_t col_blocks = (cols + 7) / 8;
  for (index_t i = 0; i < batch; ++i) {
    // An operand that is not batched keeps offset 0, so every batch item multiplies the same
    // matrix; unless cached, it is packed again for each item.
    const MatrixMap<const float> lhs_view(lhs_data + (lhs_batched ? i * rows * depth : 0),
                                          lhs_major, rows, depth);
    const MatrixMap<const float> rhs_view(rhs_data + (rhs_batched ? i * depth * cols : 0),
                                          rhs_major, depth, cols);
    const MatrixMap<float> out_view(output_data + i * rows * cols, output_major, rows, cols);
    if (cached_ != 1) {
      pool->compute_1d(
          [&](int64_t start, int64_t end, int64_t step) {
            // Block b fills its own 8 * depth4 floats, so tasks do not overlap. With 20 rows there
            // are three blocks, and the last has min(20 - 16, 8) = 4 rows.
            for (int64_t b = start; b < end; b += step) {
              pack(lhs_view.block(8 * b, 0, std::min<index_t>(rows - 8 * b, 8), depth), 1,
                   packed_lhs + 8 * b * depth4);
            }
          },
          0, row_blocks, 1);
      // Set once the panels are complete, so later batch items and later runs skip this packing.
      if (cache_now == 1) cached_ = 1;
    }
    if (cached_ != 2) {
      pool->compute_1d(
          [&](int64_t start, int64_t end, int64_t step) {
            for (int64_t b = start; b < end; b += step) {
              pack(rhs_view.block(0, 8 * b, depth, std::min<index_t>(cols - 8 * b, 8)), 0,
                   packed_rhs + 8 * b * depth4);
            }
          },
          0, col_blocks, 1);
      if (cache_now == 2) cached_ = 2;
    }
    // Starts after both packings, since each task reads all the right panels. Tasks split the
    // rows: each writes its own output rows and its own strip of packed_out, and only reads the
    // shared panels.
    pool->compute_1d(
        [&](int64_t start, int64_t end, int64_t step) {
          for (int64_t a = start; a < end; a += step) {
            const index_t h = std::min<index_t>(rows - 8 * a, 8);
            for (index_t j = 0; j < col_blocks; ++j) {
              // Tiles in a strip start 8 floats apart but are 64 long, so each overwrites most of
              // the one before and must be unpacked before the next product. For 20 columns the
              // strip has 8 * 24 = 192 floats and the last tile covers 16 to 79.
              float* tile = packed_out + 8 * a * cols8 + 8 * j;
              multiply_tile(packed_lhs + 8 * a * depth4, packed_rhs + 8 * j * depth4, depth4,
                            tile);
              unpack(tile, out_view.block(8 * a, 8 * j, h, std::min<index_t>(cols - 8 * j, 8)));
            }
          }
        },
        0, row_blocks, 1);
  }
  return Status::SUCCESS;
}

}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
