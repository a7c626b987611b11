// The scatter loops the fixed-size deconvolution kernels share: one input
// plane times NC filters (one per output plane), added into rows
// y * S .. y * S + K - 1 of the full-size planes.
#pragma once

#include <cmath>

#include "qvdnn/core/types.h"
#include "qvdnn/ops/arm/neon.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {

template <int K, int S, int NC>
void scatter_plane(const float* in, index_t h, index_t w, const float* const* weights,
                   float* const* out, index_t fw) {
  float32x4_t vw[NC][K * K];
  for (int n = 0; n < NC; ++n) {
    for (int t = 0; t < K * K; ++t) vw[n][t] = vdupq_n_f32(weights[n][t]);
  }
  for (index_t y = 0; y < h; ++y) {
    const float* row = in + y * w;
    index_t x = 0;
    if constexpr (S == 1) {
      for (; x + 3 < w; x += 4) {
        const float32x4_t v = vld1q_f32(row + x);
        for (int i = 0; i < K; ++i) {
          for (int j = 0; j < K; ++j) {
            for (int n = 0; n < NC; ++n) {
              float* o = out[n] + (y + i) * fw + x + j;
              vst1q_f32(o, vfmaq_f32(vld1q_f32(o), v, vw[n][i * K + j]));
            }
          }
        }
      }
    } else {
      // Even and odd output columns in one de-interleaved vector pair; the
      // bounds keep every access inside the row.
      for (; K == 2 ? x + 3 < w : 2 * x + 9 < fw; x += 4) {
        const float32x4_t v = vld1q_f32(row + x);
        for (int i = 0; i < K; ++i) {
          for (int n = 0; n < NC; ++n) {
            float* o = out[n] + (2 * y + i) * fw + 2 * x;
            float32x4x2_t eo = vld2q_f32(o);
            eo.val[0] = vfmaq_f32(eo.val[0], v, vw[n][i * K]);
            eo.val[1] = vfmaq_f32(eo.val[1], v, vw[n][i * K + 1]);
            vst2q_f32(o, eo);
            if constexpr (K > 2) {
              float32x4x2_t eo2 = vld2q_f32(o + 2);
              eo2.val[0] = vfmaq_f32(eo2.val[0], v, vw[n][i * K + 2]);
              if constexpr (K == 4) eo2.val[1] = vfmaq_f32(eo2.val[1], v, vw[n][i * K + 3]);
              vst2q_f32(o + 2, eo2);
            }
          }
        }
      }
    }
    for (; x < w; ++x) {
      const float v = row[x];
      for (int n = 0; n < NC; ++n) {
        for (int i = 0; i < K; ++i) {
          float* o = out[n] + (y * S + i) * fw + x * S;
          for (int j = 0; j < K; ++j) o[j] = std::fma(v, weights[n][i * K + j], o[j]);
        }
      }
    }
  }
}

}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
