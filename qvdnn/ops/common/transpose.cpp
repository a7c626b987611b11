/*
 * Reorders the axes of 2D and 4D arrays, choosing the cheapest route that fits. Both
 * transpose_data overloads enter transpose_impl, which handles 2D in tiles, hands order-keeping
 * permutations to copy_planes, and tries three special 4D orders before a general walk. The caller
 * provides an output as large as the input, and the two must not overlap, since elements are
 * written while others are still to be read. Bad ranks or axes stop at a CHECK rather than return
 * a Status.
 */
#include "qvdnn/ops/common/transpose.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qvdnn/utils/logging.h"

#if defined(__AVX2__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace qvd {

namespace {

// The two layout changes of every image network's run: a client's
// interleaved three-channel pixels into planes, and a two-channel result
// back into pixels. Pure copies, eight (or four) pixels a step.
template <typename T>
void split_three(const T* in, int64_t pixels, T* p0, T* p1, T* p2) {
  int64_t w = 0;
  // Four-byte elements travel through float registers whatever T is. Loads, shuffles and stores do
  // no arithmetic, so int32 bits arrive unchanged.
  if constexpr (sizeof(T) == 4) {
    const float* f = reinterpret_cast<const float*>(in);
    float* o0 = reinterpret_cast<float*>(p0);
    float* o1 = reinterpret_cast<float*>(p1);
    float* o2 = reinterpret_cast<float*>(p2);
#if defined(__AVX2__)
    // Lanes of each channel sit at every third position of the three loads:
    // blend them into one register, then put them in order.
    const __m256i order0 = _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5);
    const __m256i order1 = _mm256_setr_epi32(1, 4, 7, 2, 5, 0, 3, 6);
    const __m256i order2 = _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7);
    for (; w + 8 <= pixels; w += 8) {
      const __m256 a = _mm256_loadu_ps(f + 3 * w), b = _mm256_loadu_ps(f + 3 * w + 8),
                   c = _mm256_loadu_ps(f + 3 * w + 16);
      // Channel 0 holds elements 0, 3, 6, ... 21 of the 24 loaded: lanes 0, 3, 6 of a, 1, 4, 7 of
      // b and 2, 5 of c. The masks 0x92 and 0x24 pick those of b and c, giving 0, 9, 18, 3, 12,
      // 21, 6, 15, which order0 sorts.
      const __m256 t0 = _mm256_blend_ps(_mm256_blend_ps(a, b, 0x92), c, 0x24);
      const __m256 t1 = _mm256_blend_ps(_mm256_blend_ps(a, b, 0x24), c, 0x49);
      const __m256 t2 = _mm256_blend_ps(_mm256_blend_ps(a, b, 0x49), c, 0x92);
      _mm256_storeu_ps(o0 + w, _mm256_permutevar8x32_ps(t0, order0));
      _mm256_storeu_ps(o1 + w, _mm256_permutevar8x32_ps(t1, order1));
      _mm256_storeu_ps(o2 + w, _mm256_permutevar8x32_ps(t2, order2));
    }
#elif defined(__aarch64__)
    for (; w + 4 <= pixels; w += 4) {
      const float32x4x3_t v = vld3q_f32(f + 3 * w);
      vst1q_f32(o0 + w, v.val[0]);
      vst1q_f32(o1 + w, v.val[1]);
      vst1q_f32(o2 + w, v.val[2]);
    }
#else
    (void)f, (void)o0, (void)o1, (void)o2;
#endif
  }
  // Takes the pixels left over from the vector loop, or all of them where no vector loop was
  // compiled.
  for (; w < pixels; ++w) {
    p0[w] = in[3 * w];
    p1[w] = in[3 * w + 1];
    p2[w] = in[3 * w + 2];
  }
}

template <typename T>
void join_two(const T* p0, const T* p1, int64_t pixels, T* out) {
  int64_t w = 0;
  if constexpr (sizeof(T) == 4) {
    const float* i0 = reinterpret_cast<const float*>(p0);
    const float* i1 = reinterpret_cast<const float*>(p1);
    float* o = reinterpret_cast<float*>(out);
#if defined(__AVX2__)
    for (; w + 8 <= pixels; w += 8) {
      const __m256 a = _mm256_loadu_ps(i0 + w), b = _mm256_loadu_ps(i1 + w);
      // lo holds a0 b0 a1 b1 and a4 b4 a5 b5, hi holds a2 b2 a3 b3 and a6 b6 a7 b7. Selector 0x20
      // joins the two low halves into pixels 0 to 3, and 0x31 the high halves into pixels 4 to 7.
      const __m256 lo = _mm256_unpacklo_ps(a, b), hi = _mm256_unpackhi_ps(a, b);  // per 128-bit half
      _mm256_storeu_ps(o + 2 * w, _mm256_permute2f128_ps(lo, hi, 0x20));
      _mm256_storeu_ps(o + 2 * w + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
    }
#elif defined(__aarch64__)
    for (; w + 4 <= pixels; w += 4) {
      float32x4x2_t v;
      v.val[0] = vld1q_f32(i0 + w);
      v.val[1] = vld1q_f32(i1 + w);
      vst2q_f32(o + 2 * w, v);
    }
#else
    (void)i0, (void)i1, (void)o;
#endif
  }
  for (; w < pixels; ++w) {
    out[2 * w] = p0[w];
    out[2 * w + 1] = p1[w];
  }
}

template <typename T>
Status transpose_impl(ThreadPool* pool, const T* input, const std::vector<int64_t>& input_shape,
                      const std::vector<int>& dst_dims, T* output) {
  CHECK((input_shape.size() == 2 && dst_dims.size() == 2) ||
            (input_shape.size() == 4 && dst_dims.size() == 4),
        "Only support 2D or 4D transpose");
  if (input_shape.size() == 2) {
    // Swapping the axes is the one 2D order accepted; the identity is refused too.
    CHECK(dst_dims[0] == 1 && dst_dims[1] == 0, "no need transform");
    const int64_t rows = input_shape[0];
    const int64_t cols = input_shape[1];
    // Tiles keep the rows read and the rows written close together in cache, where a plain row
    // walk would stride across the whole output.
    const int64_t tile = (rows <= 512 && cols <= 512) ? 32 : 64;
    pool->compute_2d(
        [=](int64_t s0, int64_t e0, int64_t st0, int64_t s1, int64_t e1, int64_t st1) {
          for (int64_t r0 = s0; r0 < e0; r0 += st0) {
            for (int64_t c0 = s1; c0 < e1; c0 += st1) {
              // Tiles at the edges are cut to the matrix: with 40 rows and a tile of 32, the
              // second covers rows 32 to 39.
              const int64_t r_end = std::min(r0 + tile, rows);
              const int64_t c_end = std::min(c0 + tile, cols);
              for (int64_t r = r0; r < r_end; ++r) {
                for (int64_t k = c0; k < c_end; ++k) output[k * rows + r] = input[r * cols + k];
              }
            }
          }
        },
        0, rows, tile, 0, cols, tile, 0, 0, -1);
    return Status::SUCCESS;
  }
  for (int d : dst_dims) CHECK(d >= 0 && d < 4, "transpose dim out of range: ", d);
  const int64_t n = input_shape[0], a = input_shape[1], b = input_shape[2], d = input_shape[3];
  // A permutation that moves only dimensions of 1 (a one-channel plane to
  // pixels and back) keeps every element in its place: a copy, not the
  // element-by-element walk below.
  int last = -1, seen = 0;
  for (int k : dst_dims) seen |= 1 << k;
  // All four bits must be set, so an order that repeats an axis, such as {0, 0, 1, 2}, cannot take
  // the copy route.
  bool keeps_order = seen == 0xF;
  for (int k : dst_dims) {
    // An axis of size 1 adds nothing to an element's offset. For shape {1, 480, 640, 1} and order
    // {0, 3, 1, 2}, axes 0 and 3 are skipped and 1, 2 still rise, so the data is copied.
    if (input_shape[static_cast<size_t>(k)] == 1) continue;
    keeps_order = keeps_order && k > last;
    last = k;
  }
  if (keeps_order) {
    copy_planes(pool, input, input_shape, sizeof(T), output);
    return Status::SUCCESS;
  }
  // Interleaved pixels to planes: here a is the height, b the width and d the channels. Row h
  // lands at h * b within each plane, and the planes start a * b apart.
  if (dst_dims == std::vector<int>{0, 3, 1, 2} && d == 3) {
    const int64_t image = a * b * 3;
    for (int64_t i = 0; i < n; ++i) {
      const T* in = input + i * image;
      T* out = output + i * image;
      // Thread t copies the t-th share of the rows, in pieces to steal: the
      // share the layers split by rows read on it, and no one thread holds
      // the copy up.
      pool->compute_rows(
          [=](int64_t r0, int64_t r1, int64_t, int64_t) {
            for (int64_t h = r0; h < r1; ++h)
              split_three(in + h * b * 3, b, out + h * b, out + a * b + h * b, out + 2 * a * b + h * b);
          },
          a, 1, 1);
    }
  } else if (dst_dims == std::vector<int>{0, 2, 3, 1} && a == 2) {
    // Planes to interleaved pixels: here b is the height and d the width, so the second plane
    // starts b * d after the first.
    const int64_t image = 2 * b * d;
    for (int64_t i = 0; i < n; ++i) {
      const T* in = input + i * image;
      T* out = output + i * image;
      pool->compute_rows(
          [=](int64_t r0, int64_t r1, int64_t, int64_t) {
            for (int64_t h = r0; h < r1; ++h) join_two(in + h * d, in + b * d + h * d, d, out + 2 * h * d);
          },
          b, 1, 1);
    }
  } else if (dst_dims == std::vector<int>{0, 2, 1, 3}) {
    // Sizes a square tile to hold at most 8192 elements: d = 32 gives sqrt(256) = 16, and 16 * 16
    // * 32 is 8192. The max keeps the step at 1 when d exceeds 8192, as a step of 0 would never
    // end the loops, and d == 0 is caught before the division.
    const int64_t tile =
        d == 0 ? 1 : std::max<int64_t>(1, static_cast<int64_t>(std::sqrt(8192 / d)));
    const int64_t image = a * b * d;
    for (int64_t i = 0; i < n; ++i) {
      const T* in = input + i * image;
      T* out = output + i * image;
      for (int64_t h0 = 0; h0 < a; h0 += tile) {
        for (int64_t w0 = 0; w0 < b; w0 += tile) {
          const int64_t h_end = std::min(h0 + tile, a);
          const int64_t w_end = std::min(w0 + tile, b);
          for (int64_t h = h0; h < h_end; ++h) {
            for (int64_t w = w0; w < w_end; ++w) {
              // The last axis stays in place, so each run of d elements moves whole.
              std::copy(in + (h * b + w) * d, in + (h * b + w) * d + d, out + (w * a + h) * d);
            }
          }
        }
      }
    }
  } else {
    const int64_t in_dims[4] = {n, a, b, d};
    const int64_t out_dims[4] = {in_dims[dst_dims[0]], in_dims[dst_dims[1]], in_dims[dst_dims[2]],
                                 in_dims[dst_dims[3]]};
    const int64_t in_strides[4] = {a * b * d, b * d, d, 1};
    int64_t idx[4];
    T* out = output;
    for (idx[0] = 0; idx[0] < out_dims[0]; ++idx[0]) {
      for (idx[1] = 0; idx[1] < out_dims[1]; ++idx[1]) {
        for (idx[2] = 0; idx[2] < out_dims[2]; ++idx[2]) {
          for (idx[3] = 0; idx[3] < out_dims[3]; ++idx[3]) {
            int64_t src = 0;
            // The output is filled in sequence while the source offset is rebuilt from the input's
            // strides. For shape {1, 2, 3, 5} and order {0, 3, 1, 2}, output index (0, 1, 1, 2)
            // reads 1 * 1 + 1 * 15 + 2 * 5 = 26.
            for (int k = 0; k < 4; ++k) src += idx[k] * in_strides[dst_dims[k]];
            *out++ = input[src];
          }
        }
      }
    }
  }
  return Status::SUCCESS;
}

}  // namespace

// Copies a whole array without reordering; bytes is the size of one element.
void copy_planes(ThreadPool* thread_pool, const void* input, const std::vector<int64_t>& shape, size_t bytes,
                 void* output) {
  std::vector<int64_t> dims;
  for (int64_t d : shape)
    if (d != 1) dims.push_back(d);
  int64_t planes = 1, rows = 1, cols = 1;
  // The last dimension left becomes the columns, the one before it the rows, and the rest multiply
  // into planes: {1, 3, 480, 640} gives 3 planes of 480 rows.
  for (size_t k = 0; k < dims.size(); ++k) {
    if (k + 1 == dims.size()) {
      cols = dims[k];
    } else if (k + 2 == dims.size()) {
      rows = dims[k];
    } else {
      planes *= dims[k];
    }
  }
  const char* in = static_cast<const char*>(input);
  char* out = static_cast<char*>(output);
  const size_t row_bytes = static_cast<size_t>(cols) * bytes;
  const size_t total = static_cast<size_t>(planes * rows) * row_bytes;
  if (total == 0) return;
  // Small copies stay on the calling thread; 128 x 128 floats are exactly 65536 bytes and still go
  // in one memcpy.
  if (thread_pool == nullptr || total <= 65536) {
    std::memcpy(out, in, total);
    return;
  }
  const size_t plane_bytes = static_cast<size_t>(rows) * row_bytes;
  thread_pool->compute_rows(
      [=](int64_t r0, int64_t r1, int64_t p0, int64_t p1) {
        for (int64_t p = p0; p < p1; ++p) {
          // A band of rows is contiguous within one plane but not across planes, hence one memcpy
          // per plane.
          const size_t at = static_cast<size_t>(p) * plane_bytes + static_cast<size_t>(r0) * row_bytes;
          std::memcpy(out + at, in + at, static_cast<size_t>(r1 - r0) * row_bytes);
        }
      },
      rows, planes, 1);
}

Status transpose_data(ThreadPool* thread_pool, const float* input,
                      const std::vector<int64_t>& input_shape, const std::vector<int>& dst_dims,
                      float* output) {
  return transpose_impl(thread_pool, input, input_shape, dst_dims, output);
}

Status transpose_data(ThreadPool* thread_pool, const int32_t* input,
                      const std::vector<int64_t>& input_shape, const std::vector<int>& dst_dims,
                      int32_t* output) {
  return transpose_impl(thread_pool, input, input_shape, dst_dims, output);
}

}  // namespace qvd
