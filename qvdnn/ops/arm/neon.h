// Arm NEON intrinsics: native on aarch64, through SIMDe's SSE/AVX2/FMA
// mappings on x86-64. The kernels rely on vfmaq_f32 being one fused
// multiply-add on both, so x86 builds must enable FMA.
#pragma once

#if defined(__aarch64__)
#include <arm_neon.h>
#else
#if !defined(__FMA__)
#error "NEON kernels on x86-64 need -mfma so that vfmaq_f32 fuses"
#endif
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/arm/neon.h>
// SIMDe emulates the by-lane forms as a multiply and a separate add; the
// kernels need them fused, exactly as on Arm.
#undef vfmaq_lane_f32
#undef vfmaq_laneq_f32
#define vfmaq_lane_f32(a, b, v, lane) vfmaq_f32((a), (b), vdupq_lane_f32((v), (lane)))
#define vfmaq_laneq_f32(a, b, v, lane) vfmaq_f32((a), (b), vdupq_laneq_f32((v), (lane)))
#endif
