#include "qvdnn/ops/common/transpose.h"

#include <algorithm>
#include <cmath>

#include "qvdnn/utils/logging.h"

namespace qvd {

namespace {

template <typename T>
Status transpose_impl(ThreadPool* pool, const T* input, const std::vector<int64_t>& input_shape,
                      const std::vector<int>& dst_dims, T* output) {
  CHECK((input_shape.size() == 2 && dst_dims.size() == 2) ||
            (input_shape.size() == 4 && dst_dims.size() == 4),
        "Only support 2D or 4D transpose");
  if (input_shape.size() == 2) {
    CHECK(dst_dims[0] == 1 && dst_dims[1] == 0, "no need transform");
    const int64_t rows = input_shape[0];
    const int64_t cols = input_shape[1];
    const int64_t tile = (rows <= 512 && cols <= 512) ? 32 : 64;
    pool->compute_2d(
        [=](int64_t s0, int64_t e0, int64_t st0, int64_t s1, int64_t e1, int64_t st1) {
          for (int64_t r0 = s0; r0 < e0; r0 += st0) {
            for (int64_t c0 = s1; c0 < e1; c0 += st1) {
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
  if (dst_dims == std::vector<int>{0, 3, 1, 2} && d == 3) {
    const int64_t image = a * b * 3;
    for (int64_t i = 0; i < n; ++i) {
      const T* in = input + i * image;
      T* out = output + i * image;
      pool->compute_1d(
          [=](int64_t start, int64_t end, int64_t step) {
            for (int64_t h = start; h < end; h += step) {
              for (int64_t w = 0; w < b; ++w) {
                for (int64_t k = 0; k < 3; ++k)
                  out[k * a * b + h * b + w] = in[(h * b + w) * 3 + k];
              }
            }
          },
          0, a, 1, 0, -1);
    }
  } else if (dst_dims == std::vector<int>{0, 2, 3, 1} && a == 2) {
    const int64_t image = 2 * b * d;
    for (int64_t i = 0; i < n; ++i) {
      const T* in = input + i * image;
      T* out = output + i * image;
      pool->compute_1d(
          [=](int64_t start, int64_t end, int64_t step) {
            for (int64_t h = start; h < end; h += step) {
              for (int64_t w = 0; w < d; ++w) {
                const int64_t idx = h * d + w;
                out[2 * idx] = in[idx];
                out[2 * idx + 1] = in[b * d + idx];
              }
            }
          },
          0, b, 1, 0, -1);
    }
  } else if (dst_dims == std::vector<int>{0, 2, 1, 3}) {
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
