// What a layer does to each value of its product before storing it: add the
// channel's bias, apply the activation, and optionally finish a hard-swish
// and add a residual tensor, which the engine fused into the layer when it
// planned the net. Applied in the kernels' store, it gives the bits of the
// separate passes (bias add, activation, the element-wise chain, the sum),
// in the same order, without them.
#pragma once

#include <cmath>

#include "qvdnn/core/tensor.h"
#include "qvdnn/ops/arm/vec8.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {

#define QVD_ALWAYS_INLINE __attribute__((always_inline)) inline

struct Epilogue {
  // The activation numbers of the "activation" argument.
  enum : int { kNoop = 0, kRelu = 1, kRelux = 2, kPrelu = 3, kTanh = 4, kSigmoid = 5, kLeakyRelu = 6 };

  const float* bias = nullptr;  // one value per output channel, or none
  int activation = kNoop;
  float limit = 0.f;            // RELUX
  float leaky = 0.f;            // LEAKYRELU
  // y = (x * scale) * min(max(x + shift, 0), cap): the Eltwise and Activation
  // chain of a hard-swish after the layer.
  bool hard_swish = false;
  float hs_scale = 1.f, hs_shift = 0.f, hs_cap = 0.f;
  // y = y + r: a tensor of the output's shape added last (Eltwise SUM). The
  // kernel binds it to its output once that is sized (bind_residual); a
  // store at p then adds the element of `residual` at p's index in
  // `output`, so kernels store through put/store/apply at the output's own
  // places only.
  const Tensor* residual_tensor = nullptr;
  const float* residual = nullptr;
  const float* output = nullptr;
  // Then y = y >= 0 ? y : alpha[channel] * y: an Activation PRELU after the
  // layer (and its residual), fused in by the planner.
  const float* post_alpha = nullptr;

  bool empty() const {
    return bias == nullptr && activation == kNoop && !hard_swish && residual_tensor == nullptr &&
           post_alpha == nullptr;
  }
  // The same without the residual and what follows it, for a kernel that
  // stores elsewhere first and finishes with tail() as it copies out.
  Epilogue without_residual() const {
    Epilogue e = *this;
    e.residual_tensor = nullptr;
    e.residual = e.output = nullptr;
    e.post_alpha = nullptr;
    return e;
  }
  // The residual and the PReLU after it, for the value stored at p.
  float tail(const float* p, float x, int channel) const {
    if (residual) x = x + *residual_at(p);
    if (post_alpha) x = x >= 0 ? x : post_alpha[channel] * x;
    return x;
  }
  // Points the residual at the sized output's places; refused when the two
  // shapes differ.
  Status bind_residual(const Tensor* out) {
    if (residual_tensor == nullptr) return Status::SUCCESS;
    if (residual_tensor->shape() != out->shape() || residual_tensor->dtype() != DT_FLOAT)
      return Status(Status::INVALID_ARGS, "the fused residual's shape differs from the layer's output");
    residual = residual_tensor->data<float>();
    output = out->data<float>();
    return Status::SUCCESS;
  }
  // Whether the activation is computed lane by lane (TANH and SIGMOID call
  // the library for each value).
  bool vector_activation() const { return activation != kTanh && activation != kSigmoid; }

  float scalar(float x, int channel) const {
    if (bias) x = x + bias[channel];
    switch (activation) {
      case kRelu:
        x = x > 0 ? x : 0.f;
        break;
      case kRelux: {
        const float t = x > 0 ? x : 0.f;
        x = t < limit ? t : limit;
        break;
      }
      case kLeakyRelu:
        x = std::fma(leaky, x < 0 ? x : 0.f, x > 0 ? x : 0.f);
        break;
      case kTanh:
        x = std::tanh(x);
        break;
      case kSigmoid:
        x = 1.f / (std::exp(-x) + 1.f);
        break;
      default:
        break;
    }
    if (hard_swish) {
      float t = x + hs_shift;
      t = t > 0 ? t : 0.f;
      t = t < hs_cap ? t : hs_cap;
      x = (x * hs_scale) * t;
    }
    return x;
  }

  // Lane by lane the same as scalar() for vector activations.
  QVD_ALWAYS_INLINE Vec8 vector(Vec8 x, int channel) const {
    if (bias) x = v8_add(x, v8_set1(bias[channel]));
    const Vec8 zero = v8_zero();
    switch (activation) {
      case kRelu:
        x = v8_max(x, zero);
        break;
      case kRelux:
        x = v8_min(v8_max(x, zero), v8_set1(limit));
        break;
      case kLeakyRelu:
        x = v8_fma(v8_set1(leaky), v8_min(x, zero), v8_max(x, zero));
        break;
      default:
        break;
    }
    if (hard_swish) {
      const Vec8 t = v8_min(v8_max(v8_add(x, v8_set1(hs_shift)), zero), v8_set1(hs_cap));
      x = v8_mul(v8_mul(x, v8_set1(hs_scale)), t);
    }
    return x;
  }

  const float* residual_at(const float* p) const { return residual + (p - output); }

  // Finishes n values of one channel in place.
  void apply(float* p, long n, int channel) const {
    if (empty()) return;
    long i = 0;
    if (vector_activation()) {
      for (; i + 8 <= n; i += 8) store(p + i, v8_load(p + i), channel);
    }
    for (; i < n; ++i) put(p + i, p[i], channel);
  }
  // Stores one finished value.
  void put(float* p, float x, int channel) const { *p = tail(p, scalar(x, channel), channel); }
  // Stores 8 finished lanes.
  QVD_ALWAYS_INLINE void store(float* p, Vec8 x, int channel) const {
    if (!vector_activation()) {
      v8_store(p, x);
      for (int i = 0; i < 8; ++i) put(p + i, p[i], channel);
      return;
    }
    if (bias != nullptr || activation != kNoop || hard_swish) x = vector(x, channel);
    if (residual) x = v8_add(x, v8_load(residual_at(p)));
    if (post_alpha) x = v8_select_nonnegative(x, v8_mul(v8_set1(post_alpha[channel]), x));
    v8_store(p, x);
  }
};

}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
