#include "qvdnn/ops/arm/fp32/depthwise_direct.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include "qvdnn/ops/arm/kernel_util.h"

// The tiles' loops are unrolled for speed; sanitizer builds, whose
// instrumented code would take many minutes to compile so, leave them rolled.
#if defined(__SANITIZE_ADDRESS__)
#define QVD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define QVD_SANITIZED 1
#endif
#endif
#if defined(QVD_SANITIZED)
#define QVD_UNROLL(n)
#else
#define QVD_PRAGMA(x) _Pragma(#x)
#define QVD_UNROLL(n) QVD_PRAGMA(GCC unroll n)
#endif

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {

namespace {

struct Plane {
  const DepthwiseShape* s;
  const float* in;  // the input plane
  const float* w;   // its kh x kw weights
  float* out;       // the output plane
  index_t h0, h1, c0, c1;  // outputs whose windows lie inside the input
  DepthwiseBorder border;
  int channel;
  const Epilogue* e;
};

// One pixel with every tap tested against the input's edges: each tap a
// fused multiply-add onto a sum from 0, or, by the 3 x 3 kernels' border
// rule, starting from the first tap's plain product.
float bounded_pixel(const Plane& t, index_t r, index_t c, bool first_product) {
  const DepthwiseShape& s = *t.s;
  const index_t y0 = r * s.stride_h - s.top, x0 = c * s.stride_w - s.left;
  float sum = 0.f;
  bool first = true;
  for (int i = 0; i < s.kh; ++i) {
    const index_t y = y0 + i;
    if (y < 0 || y >= s.in_h) continue;
    for (int j = 0; j < s.kw; ++j) {
      const index_t x = x0 + j;
      if (x < 0 || x >= s.in_w) continue;
      const float v = t.in[y * s.in_w + x];
      sum = first && first_product ? t.w[i * s.kw + j] * v : std::fma(t.w[i * s.kw + j], v, sum);
      first = false;
    }
  }
  return sum;
}

// R output rows x U vectors of 8 columns: for every output, its taps in
// row-major order, each a fused multiply-add onto a sum that starts at 0
// (R x U independent sums, so that the multiply-adds overlap). `base` is
// the window's top-left sample, `stride` the distance between rows. With
// stride 2 each row holds its even columns, then from `odd` on its odd ones,
// or, when `odd` is 0, the row as it is.
template <int KH, int KW, int S, int R, int U>
inline void tile(const float* base, index_t stride, index_t odd, const float* w, int kh, int kw,
                 Vec8 (&acc)[R][U]) {
  const int rows = KH > 0 ? KH : kh, cols = KW > 0 ? KW : kw;
QVD_UNROLL(8)
  for (int r = 0; r < R; ++r)
QVD_UNROLL(4)
    for (int u = 0; u < U; ++u) acc[r][u] = v8_zero();
QVD_UNROLL(7)
  for (int i = 0; i < rows; ++i) {
QVD_UNROLL(7)
    for (int j = 0; j < cols; ++j) {
      const Vec8 wv = v8_set1(w[i * cols + j]);
QVD_UNROLL(8)
      for (int r = 0; r < R; ++r) {
        const float* row = base + (r * S + i) * stride;
        if (S == 2 && odd == 0) {
          // The input itself, de-interleaved in the load.
QVD_UNROLL(4)
          for (int u = 0; u < U; ++u) {
            const float* p = row + 16 * u + j;
            acc[r][u] = v8_fma(wv, j % 2 == 0 ? v8_even(p) : v8_odd(p - 1), acc[r][u]);
          }
          continue;
        }
        const float* p = S == 1 ? row + j : row + (j % 2 ? odd : 0) + j / 2;
QVD_UNROLL(4)
        for (int u = 0; u < U; ++u) acc[r][u] = v8_fma(wv, v8_load(p + 8 * u), acc[r][u]);
      }
    }
  }
}

// The store of a tile on the border: partial vectors, and the 3 x 3
// kernels' first-product rule, which differs from the sum onto 0 only in
// the sign of an exact zero.
// Only a pixel whose own window leaves the input takes that rule; the
// others in its vector keep the sum onto 0, as in an inner tile.
void store_border(const Plane& t, index_t r, index_t c, Vec8 acc) {
  const DepthwiseShape& s = *t.s;
  if (r >= s.out_h || c >= s.out_w) return;
  const index_t n = std::min<index_t>(8, s.out_w - c);
  const bool row_inside = r >= t.h0 && r < t.h1;
  float lanes[8];
  v8_store(lanes, acc);
  bool fix = false;
  if (t.border == DepthwiseBorder::kFirstProduct && !(row_inside && c >= t.c0 && c + n <= t.c1)) {
    for (index_t l = 0; l < n; ++l) {
      const bool pixel_inside = row_inside && c + l >= t.c0 && c + l < t.c1;
      fix = fix || (lanes[l] == 0.f && !pixel_inside);
    }
  }
  float* dst = t.out + r * s.out_w + c;
  if (n == 8 && !fix) {
    t.e->store(dst, acc, t.channel);
    return;
  }
  for (index_t l = 0; l < n; ++l) {
    float v = lanes[l];
    if (fix && v == 0.f && !(row_inside && c + l >= t.c0 && c + l < t.c1)) v = bounded_pixel(t, r, c + l, true);
    t.e->put(dst + l, v, t.channel);
  }
}

// A band of output rows computed from `band`, a copy of the input rows
// they read with zeros around (row 0 is input row r0 * S - top, column 0 is
// input column -left). A zero tap adds nothing (a sum that starts at 0 is
// never -0), so the border gives the bits of a loop that skips the taps
// outside the input, and every vector step reads in place.
struct Band {
  const float* data;
  index_t row_len;  // floats per band row
  index_t odd;      // with stride 2: where a row's odd columns start
  index_t r0;
};

template <int KH, int KW, int S, int R, int U>
inline void run_tile(const Plane& t, const Band& b, index_t r, index_t c) {
  const DepthwiseShape& s = *t.s;
  Vec8 acc[R][U];
  const float* base = b.data + (r - b.r0) * S * b.row_len + (S == 2 && b.odd == 0 ? 2 * c : c);
  tile<KH, KW, S, R, U>(base, b.row_len, b.odd, t.w, s.kh, s.kw, acc);
  const bool inner = r >= t.h0 && r + R <= t.h1 && c >= t.c0 && c + 8 * U <= t.c1;
  if (inner || (t.border == DepthwiseBorder::kFromZero && c + 8 * U <= s.out_w)) {
QVD_UNROLL(8)
    for (int i = 0; i < R; ++i)
QVD_UNROLL(4)
      for (int u = 0; u < U; ++u) t.e->store(t.out + (r + i) * s.out_w + c + 8 * u, acc[i][u], t.channel);
    return;
  }
  // A tile on the border: its vectors that lie inside store as usual.
  for (int i = 0; i < R; ++i) {
    const bool row_inside = r + i >= t.h0 && r + i < t.h1;
    for (int u = 0; u < U; ++u) {
      const index_t cu = c + 8 * u;
      if (row_inside && cu >= t.c0 && cu + 8 <= t.c1) {
        t.e->store(t.out + (r + i) * s.out_w + cu, acc[i][u], t.channel);
      } else {
        store_border(t, r + i, cu, acc[i][u]);
      }
    }
  }
}

// Output rows r .. r + R - 1: tiles of U vectors (at most eight sums each),
// the last vectors one at a time.
template <int KH, int KW, int S, int R>
void row_group(const Plane& t, const Band& b, index_t r) {
  constexpr int U = R >= 4 ? 8 / R : 4;
  const index_t vectors = (t.s->out_w + 7) / 8;
  index_t c = 0, k = vectors;
  for (; k >= U; k -= U, c += 8 * U) run_tile<KH, KW, S, R, U>(t, b, r, c);
  for (; k > 0; --k, c += 8) run_tile<KH, KW, S, R, 1>(t, b, r, c);
}

template <int KH, int KW, int S>
void plane_rows(const Plane& t, const Band& b, index_t r0, index_t r1) {
  // Eight sums in flight whatever the width.
  const index_t ow = t.s->out_w;
  constexpr int kRowsWide = 2, kRowsMid = 4, kRowsNarrow = 8;
  auto rows = [&](auto rows_per_group) {
    constexpr int R = decltype(rows_per_group)::value;
    index_t r = r0;
    for (; r + R <= r1; r += R) row_group<KH, KW, S, R>(t, b, r);
    for (; r < r1; ++r) row_group<KH, KW, S, 1>(t, b, r);
  };
  if (ow > 16) {
    rows(std::integral_constant<int, kRowsWide>());
  } else if (ow > 8) {
    rows(std::integral_constant<int, kRowsMid>());
  } else {
    rows(std::integral_constant<int, kRowsNarrow>());
  }
}

// Other strides: one pixel at a time, bounds-tested.
void plane_rows_any(const Plane& t, const Band&, index_t r0, index_t r1) {
  const DepthwiseShape& s = *t.s;
  for (index_t r = r0; r < r1; ++r) {
    for (index_t c = 0; c < s.out_w; ++c) {
      const bool inside = r >= t.h0 && r < t.h1 && c >= t.c0 && c < t.c1;
      const float v = bounded_pixel(t, r, c, t.border == DepthwiseBorder::kFirstProduct && !inside);
      t.e->put(t.out + r * s.out_w + c, v, t.channel);
    }
  }
}

using RowsFn = void (*)(const Plane&, const Band&, index_t, index_t);

RowsFn pick(const DepthwiseShape& s) {
  if (s.stride_h != s.stride_w || s.stride_h > 2) return plane_rows_any;
  switch (s.kh * 100 + s.kw * 10 + s.stride_h) {
    case 221: return plane_rows<2, 2, 1>;
    case 222: return plane_rows<2, 2, 2>;
    case 331: return plane_rows<3, 3, 1>;
    case 332: return plane_rows<3, 3, 2>;
    case 551: return plane_rows<5, 5, 1>;
    case 552: return plane_rows<5, 5, 2>;
    default: break;
  }
  return s.stride_h == 1 ? plane_rows<0, 0, 1> : plane_rows<0, 0, 2>;
}

// First output whose window starts inside [0, n), and the end of those
// whose window also ends inside it.
void inner_range(index_t n, int k, int stride, int before, index_t out, index_t* lo, index_t* hi) {
  *lo = std::min<index_t>(out, (before + stride - 1) / stride);
  const index_t last = n - k + before;
  *hi = last < 0 ? 0 : std::min<index_t>(out, last / stride + 1);
  if (*hi < *lo) *hi = *lo;
}

}  // namespace

void depthwise_direct(ThreadPool* pool, const DepthwiseShape& shape, const float* in,
                      const float* filter, float* out, DepthwiseBorder border,
                      const Epilogue& epilogue) {
  const DepthwiseShape s = shape;
  index_t h0, h1, c0, c1;
  inner_range(s.in_h, s.kh, s.stride_h, s.top, s.out_h, &h0, &h1);
  inner_range(s.in_w, s.kw, s.stride_w, s.left, s.out_w, &c0, &c1);
  const RowsFn rows = pick(s);
  const index_t out_channels = s.channels * s.multiplier;
  const index_t planes = s.batch * out_channels;
  const index_t in_plane = s.in_h * s.in_w, out_plane = s.out_h * s.out_w;
  const bool vector = rows != plane_rows_any;
  // Band rows hold every column the vector steps read: for stride 1 the
  // padded row, for stride 2 its even columns, then its odd ones.
  const index_t vec_w = (s.out_w + 7) / 8 * 8;
  const index_t padded = std::max<index_t>((vec_w - 1) * s.stride_w + s.kw, s.left + s.in_w);
  const index_t odd = s.stride_w == 2 ? (padded + 1) / 2 : 0;
  const index_t row_len = s.stride_w == 2 ? 2 * odd : padded;
  // Without padding, and with every load inside its row, the steps read the
  // input in place. The stride-2 loads take 16 floats from an even tap's
  // column, or from the column before an odd tap.
  const index_t reach =
      s.stride_w == 1 ? vec_w + s.kw - 1 : 2 * vec_w + s.kw - 2 + (s.kw % 2);
  const bool in_place = s.top == 0 && s.left == 0 && reach <= s.in_w &&
                        (s.out_h - 1) * s.stride_h + s.kh <= s.in_h;
  // Row-first when the input planes have the rows per thread at which the
  // operator before split them so: a strided convolution reads its own rows
  // of them (one split over its output rows measured 1 % slower).
  const int64_t min_rows = std::max<int64_t>(1, ThreadPool::kMinRowsPerThread / std::max(1, s.stride_h));
  pool->compute_rows(
      [&](int64_t r0, int64_t r1, int64_t p0, int64_t p1) {
        // Kept per thread: the pool's threads live as long as the engine.
        thread_local std::vector<float> band;
        for (int64_t p = p0; p < p1; ++p) {
          const index_t n = p / out_channels, o = p % out_channels;
          const index_t ci = o / s.multiplier, k = o % s.multiplier;
          const Plane t{&s, in + (n * s.channels + ci) * in_plane, filter + (k * s.channels + ci) * s.kh * s.kw,
                        out + p * out_plane, h0, h1, c0, c1, border, static_cast<int>(o), &epilogue};
          Band b{nullptr, row_len, odd, r0};
          if (vector && in_place) {
            b = Band{t.in + r0 * s.stride_h * s.in_w, s.in_w, 0, r0};
          } else if (vector) {
            const index_t y0 = r0 * s.stride_h - s.top;
            const index_t count = (r1 - r0 - 1) * s.stride_h + s.kh;
            band.resize(static_cast<size_t>(count * row_len));
            for (index_t i = 0; i < count; ++i) {
              float* dst = band.data() + i * row_len;
              const index_t y = y0 + i;
              if (y < 0 || y >= s.in_h) {
                std::fill(dst, dst + row_len, 0.f);
                continue;
              }
              const float* src = t.in + y * s.in_w;
              if (s.stride_w == 1) {
                std::fill(dst, dst + s.left, 0.f);
                std::copy(src, src + s.in_w, dst + s.left);
                std::fill(dst + s.left + s.in_w, dst + row_len, 0.f);
                continue;
              }
              // Padded column q = x + left goes to dst[(q % 2) * odd + q / 2].
              std::fill(dst, dst + row_len, 0.f);
              for (int parity = 0; parity < 2; ++parity) {
                float* half = dst + parity * odd;
                // half[e] = src[2e + parity - left] for the e inside the row
                index_t e = std::max<index_t>(0, (s.left - parity + 1) / 2);
                const index_t e_end = std::min<index_t>(odd, (s.in_w + s.left - parity + 1) / 2);
                for (; e + 8 <= e_end && 2 * e + parity - s.left + 16 <= s.in_w; e += 8) {
                  const float* from = src + 2 * e + parity - s.left;
                  v8_store(half + e, v8_even(from));
                }
                for (; e < e_end; ++e) half[e] = src[2 * e + parity - s.left];
              }
            }
            b.data = band.data();
          }
          prefetch_for_write(t.out + r0 * s.out_w, (r1 - r0) * s.out_w * static_cast<index_t>(sizeof(float)));
          rows(t, b, r0, r1);
        }
      },
      s.out_h, planes, min_rows);
}

}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
