// The float sigmoid every pass that applies one computes, so that a layer
// applying it in its own store gives the Activation pass's bits.
#pragma once

#include <cmath>

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {

inline float sigmoid(float x) { return 1.f / (std::exp(-x) + 1.f); }

}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
