#include "qvdnn/ops/arm/fp32/gemm_panel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qvdnn/ops/arm/kernel_util.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {

namespace {

constexpr index_t R = PanelGemm::kRows;
constexpr index_t C = PanelGemm::kCols;

// acc(r, c) = sum over k of a[k][r] * b[k][c], k ascending, one fused
// multiply-add per element and step; rows >= valid are not stored.
void micro_tile(const float* a, const float* b, index_t ldb, index_t depth, float* out, index_t ldc,
                index_t valid_rows, int first_channel, const Epilogue& e) {
  Vec8 acc[R][2];
  for (auto& row : acc) row[0] = row[1] = v8_zero();
  for (index_t k = 0; k < depth; ++k) {
    const Vec8 b0 = v8_load(b), b1 = v8_load(b + 8);
#pragma GCC unroll 6
    for (int r = 0; r < R; ++r) {
      const Vec8 x = v8_set1(a[r]);
      acc[r][0] = v8_fma(x, b0, acc[r][0]);
      acc[r][1] = v8_fma(x, b1, acc[r][1]);
    }
    a += R;
    b += ldb;
  }
  for (index_t r = 0; r < valid_rows; ++r) {
    e.store(out + r * ldc, acc[r][0], first_channel + static_cast<int>(r));
    e.store(out + r * ldc + 8, acc[r][1], first_channel + static_cast<int>(r));
  }
}

// B's element of row k as the fused passes before the product would store
// it: times scale[k], then plus the addend's element, each rounded.
inline float transformed(float v, const float* scale, index_t k, const float* addend) {
  if (scale) v = v * scale[k];
  if (addend) v = v + *addend;
  return v;
}

// Copies `width` columns of B's rows into depth x C contiguous floats, zero
// beyond width; with `scale`, row k times scale[k], and with `addend` (laid
// out as B) its element added to that, each rounded as separate passes
// would store it.
void copy_tile(const float* b, const float* addend, index_t ldb, index_t depth, index_t width, const float* scale,
               float* dst) {
  for (index_t k = 0; k < depth; ++k, b += ldb, dst += C) {
    const float* ak = addend ? addend + k * ldb : nullptr;
    if (width == C) {
      for (index_t x = 0; x < C; x += 8) {
        Vec8 v = v8_load(b + x);
        if (scale) v = v8_mul(v, v8_set1(scale[k]));
        if (ak) v = v8_add(v, v8_load(ak + x));
        v8_store(dst + x, v);
      }
      continue;
    }
    for (index_t x = 0; x < C; ++x) {
      float v = 0.f;
      if (x < width) v = transformed(b[x], scale, k, ak ? ak + x : nullptr);
      dst[x] = v;
    }
  }
}

// Each task gets at least this many multiply-adds: below that a pool dispatch
// costs more than the work it spreads.
constexpr index_t kMinTaskMacs = index_t{1} << 17;

}  // namespace

// Each panel's rows as separate chains over the column's values, each
// transformed() as copy_tile() stores it: the bits of the tile path without
// its copy of B into 16 columns, 15 of them zero.
void PanelGemm::run_column(ThreadPool* pool, const float* b, index_t ldb, index_t batch_b, float* c, index_t ldc,
                           index_t batch_c, index_t batch, const Epilogue& epilogue, const float* b_scale,
                           const float* b_add) const {
  const index_t rows = rows_, depth = depth_;
  const index_t panels = (rows + R - 1) / R;
  const float* packed = panels_.data();
  auto body = [=, &epilogue](int64_t n0, int64_t n1, int64_t, int64_t p0, int64_t p1, int64_t) {
    for (int64_t n = n0; n < n1; ++n) {
      const float* bn = b + n * batch_b;
      const float* an = b_add ? b_add + n * batch_b : nullptr;
      float* cn = c + n * batch_c;
      for (int64_t p = p0; p < p1; ++p) {
        const float* a = packed + p * R * depth;
        float acc[R] = {};
        for (index_t k = 0; k < depth; ++k, a += R) {
          const float v = transformed(bn[k * ldb], b_scale, k, an ? an + k * ldb : nullptr);
          for (index_t r = 0; r < R; ++r) acc[r] = std::fma(a[r], v, acc[r]);
        }
        const index_t valid = std::min(R, rows - p * R);
        for (index_t r = 0; r < valid; ++r) {
          const index_t row = p * R + r;
          epilogue.put(cn + row * ldc, acc[r], static_cast<int>(row));
        }
      }
    }
  };
  // A squeeze-excite layer's few thousand products cost less than a
  // dispatch; larger ones are split by panels.
  const index_t macs = batch * panels * R * depth;
  if (macs < 2 * kMinTaskMacs || pool->thread_count() < 2) {
    body(0, batch, 1, 0, panels, 1);
    return;
  }
  pool->compute_2d(body, 0, batch, 1, 0, panels, 1, 0, 0, -1);
}

void PanelGemm::pack(const float* a, index_t rows, index_t depth) {
  const index_t panels = (rows + R - 1) / R;
  panels_.assign(static_cast<size_t>(panels * R * depth), 0.f);
  for (index_t p = 0; p < panels; ++p) {
    float* dst = panels_.data() + p * R * depth;
    for (index_t k = 0; k < depth; ++k)
      for (index_t r = 0; r < R && p * R + r < rows; ++r) dst[k * R + r] = a[(p * R + r) * depth + k];
  }
  source_ = a;
  rows_ = rows;
  depth_ = depth;
}

void PanelGemm::run(ThreadPool* pool, const float* b, index_t ldb, index_t batch_b, index_t cols, float* c,
                    index_t ldc, index_t batch_c, index_t batch, const Epilogue& epilogue,
                    const float* b_scale, const float* b_add) const {
  const index_t rows = rows_, depth = depth_;
  const index_t panels = (rows + R - 1) / R;
  const index_t tiles = (cols + C - 1) / C;  // column tiles per image
  const float* packed = panels_.data();
  // Columns split first (each task reads only its own columns of B); when
  // there are few, the panels too. Aim at up to eight tasks per thread so
  // that a descheduled or slower worker's share is stolen in small pieces
  // (four were measured slower on four threads).
  // Each task gets at least kMinTaskMacs multiply-adds: below that a pool
  // dispatch costs more than the work it spreads, and a product that small
  // runs on the caller alone. Every output element is computed the same way
  // whatever the split, so the results do not depend on it.
  const index_t col_items = batch * tiles;
  const index_t macs = col_items * C * panels * R * depth;
  // A power of two of tasks per thread, so that none is left with one more
  // than the others while they wait (6 tasks on 4 threads take as long as 8)
  // and, on the power-of-two sizes of a network, each thread's columns are
  // the rows that the depthwise and element-wise operators give it too.
  const index_t threads = static_cast<index_t>(pool->thread_count());
  // A plane of one pixel: a product by a vector, not 16-column tiles.
  if (cols == 1) {
    run_column(pool, b, ldb, batch_b, c, ldc, batch_c, batch, epilogue, b_scale, b_add);
    return;
  }
  index_t want = std::min<index_t>(8 * threads, std::max<index_t>(1, macs / kMinTaskMacs));
  if (want > threads) {
    index_t per_thread = 1;
    while (2 * per_thread * threads <= want) per_thread *= 2;
    want = per_thread * threads;
  }
  const index_t col_tile = std::max<index_t>(1, col_items / want);
  const index_t col_tasks = (col_items + col_tile - 1) / col_tile;
  const index_t panel_tile =
      col_tasks >= want ? panels : std::max<index_t>(1, panels * col_tasks / want);
  const Epilogue edge_epilogue = epilogue.without_residual();
  auto body = [=, &epilogue, &edge_epilogue](int64_t t0, int64_t t1, int64_t, int64_t p0, int64_t p1, int64_t) {
    std::vector<float> tile_b, edge_c;
    for (int64_t t = t0; t < t1; ++t) {
      const index_t n = t / tiles, j = (t % tiles) * C;
      const float* bn = b + n * batch_b + j;
      const float* an = b_add ? b_add + n * batch_b + j : nullptr;
      float* cn = c + n * batch_c + j;
      const index_t width = std::min(C, cols - j);
      // The tile's output lines, writable before its products are stored.
      for (index_t r = p0 * R; r < std::min(rows, p1 * R); ++r)
        prefetch_for_write(cn + r * ldc, width * static_cast<index_t>(sizeof(float)));
      // B's rows of a network's planes lie a power of two apart, so the
      // tile's lines of them share a few cache sets and evict each other
      // from one panel to the next. A tile that is scaled, summed or cut
      // short is read once, into a contiguous copy that every panel reads;
      // a plain tile is read in place (copying it too measured no faster).
      const float* tb = bn;
      index_t tld = ldb;
      if (width < C || b_scale || an) {
        tile_b.resize(static_cast<size_t>(depth * C));
        copy_tile(bn, an, ldb, depth, width, b_scale, tile_b.data());
        tb = tile_b.data();
        tld = C;
      }
      if (width < C) edge_c.resize(static_cast<size_t>(R * C));
      for (int64_t p = p0; p < p1; ++p) {
        const index_t valid = std::min(R, rows - p * R);
        const float* a = packed + p * R * depth;
        const int first = static_cast<int>(p * R);
        float* dst = cn + p * R * ldc;
        if (width == C) {
          micro_tile(a, tb, tld, depth, dst, ldc, valid, first, epilogue);
          continue;
        }
        // The last partial column tile is stored in a scratch tile first; its
        // residual and PReLU are applied as it is copied out, after the rest
        // of the epilogue.
        micro_tile(a, tb, tld, depth, edge_c.data(), C, valid, first, edge_epilogue);
        for (index_t r = 0; r < valid; ++r) {
          float* row = dst + r * ldc;
          const int channel = first + static_cast<int>(r);
          if (epilogue.residual || epilogue.post_alpha) {
            for (index_t x = 0; x < width; ++x) row[x] = epilogue.tail(row + x, edge_c[r * C + x], channel);
          } else {
            std::memcpy(row, &edge_c[r * C], width * sizeof(float));
          }
        }
      }
    }
  };
  if (want <= 1) {
    body(0, col_items, 1, 0, panels, 1);
    return;
  }
  pool->compute_2d(body, 0, col_items, 1, 0, panels, 1, col_tile, panel_tile, -1);
}

}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
