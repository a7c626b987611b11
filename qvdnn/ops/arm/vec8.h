// Eight float lanes for the wide kernels: one AVX2 register on x86-64, two
// NEON registers on aarch64. Every lane does the same single-rounding
// operation on both (the multiply-adds are fused), so a kernel written with
// these gives the same bits on either machine; only the register width, and
// with it the speed, differs.
#pragma once

#include <cstdint>

#if defined(__aarch64__)
#include <arm_neon.h>
#else
#if !defined(__AVX2__) || !defined(__FMA__)
#error "the wide kernels need AVX2 and FMA on x86-64"
#endif
#include <immintrin.h>
#endif

namespace qvd {
namespace ops {
namespace arm {

#if defined(__aarch64__)
struct Vec8 {
  float32x4_t lo, hi;
};
inline Vec8 v8_zero() { return {vdupq_n_f32(0.f), vdupq_n_f32(0.f)}; }
inline Vec8 v8_set1(float x) { return {vdupq_n_f32(x), vdupq_n_f32(x)}; }
inline Vec8 v8_load(const float* p) { return {vld1q_f32(p), vld1q_f32(p + 4)}; }
inline void v8_store(float* p, Vec8 v) {
  vst1q_f32(p, v.lo);
  vst1q_f32(p + 4, v.hi);
}
// a * b + c with one rounding.
inline Vec8 v8_fma(Vec8 a, Vec8 b, Vec8 c) { return {vfmaq_f32(c.lo, a.lo, b.lo), vfmaq_f32(c.hi, a.hi, b.hi)}; }
inline Vec8 v8_add(Vec8 a, Vec8 b) { return {vaddq_f32(a.lo, b.lo), vaddq_f32(a.hi, b.hi)}; }
inline Vec8 v8_sub(Vec8 a, Vec8 b) { return {vsubq_f32(a.lo, b.lo), vsubq_f32(a.hi, b.hi)}; }
inline Vec8 v8_mul(Vec8 a, Vec8 b) { return {vmulq_f32(a.lo, b.lo), vmulq_f32(a.hi, b.hi)}; }
inline Vec8 v8_div(Vec8 a, Vec8 b) { return {vdivq_f32(a.lo, b.lo), vdivq_f32(a.hi, b.hi)}; }
inline Vec8 v8_max(Vec8 a, Vec8 b) { return {vmaxq_f32(a.lo, b.lo), vmaxq_f32(a.hi, b.hi)}; }
inline Vec8 v8_min(Vec8 a, Vec8 b) { return {vminq_f32(a.lo, b.lo), vminq_f32(a.hi, b.hi)}; }
// Lane by lane x >= 0 ? x : y.
inline Vec8 v8_select_nonnegative(Vec8 x, Vec8 y) {
  const float32x4_t zero = vdupq_n_f32(0.f);
  return {vbslq_f32(vcgeq_f32(x.lo, zero), x.lo, y.lo), vbslq_f32(vcgeq_f32(x.hi, zero), x.hi, y.hi)};
}
// Elements 0, 2, .., 14 and 1, 3, .., 15 of p[0..15].
inline Vec8 v8_even(const float* p) {
  const float32x4x2_t a = vld2q_f32(p), b = vld2q_f32(p + 8);
  return {a.val[0], b.val[0]};
}
inline Vec8 v8_odd(const float* p) {
  const float32x4x2_t a = vld2q_f32(p), b = vld2q_f32(p + 8);
  return {a.val[1], b.val[1]};
}
// p[l] for lo <= l < hi, 0 elsewhere; lanes outside the range are not read.
inline Vec8 v8_load_lanes(const float* p, int lo, int hi) {
  float t[8];
  for (int l = 0; l < 8; ++l) t[l] = l >= lo && l < hi ? p[l] : 0.f;
  return v8_load(t);
}
#else
struct Vec8 {
  __m256 v;
};
inline Vec8 v8_zero() { return {_mm256_setzero_ps()}; }
inline Vec8 v8_set1(float x) { return {_mm256_set1_ps(x)}; }
inline Vec8 v8_load(const float* p) { return {_mm256_loadu_ps(p)}; }
inline void v8_store(float* p, Vec8 v) { _mm256_storeu_ps(p, v.v); }
inline Vec8 v8_fma(Vec8 a, Vec8 b, Vec8 c) { return {_mm256_fmadd_ps(a.v, b.v, c.v)}; }
inline Vec8 v8_add(Vec8 a, Vec8 b) { return {_mm256_add_ps(a.v, b.v)}; }
inline Vec8 v8_sub(Vec8 a, Vec8 b) { return {_mm256_sub_ps(a.v, b.v)}; }
inline Vec8 v8_mul(Vec8 a, Vec8 b) { return {_mm256_mul_ps(a.v, b.v)}; }
inline Vec8 v8_div(Vec8 a, Vec8 b) { return {_mm256_div_ps(a.v, b.v)}; }
inline Vec8 v8_max(Vec8 a, Vec8 b) { return {_mm256_max_ps(a.v, b.v)}; }
inline Vec8 v8_min(Vec8 a, Vec8 b) { return {_mm256_min_ps(a.v, b.v)}; }
// Lane by lane x >= 0 ? x : y.
inline Vec8 v8_select_nonnegative(Vec8 x, Vec8 y) {
  return {_mm256_blendv_ps(y.v, x.v, _mm256_cmp_ps(x.v, _mm256_setzero_ps(), _CMP_GE_OQ))};
}
inline Vec8 v8_even(const float* p) {
  const __m256 a = _mm256_loadu_ps(p), b = _mm256_loadu_ps(p + 8);
  const __m256 t = _mm256_shuffle_ps(a, b, 0x88);  // a0 a2 b0 b2 | a4 a6 b4 b6
  return {_mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(t), 0xD8))};
}
inline Vec8 v8_odd(const float* p) {
  const __m256 a = _mm256_loadu_ps(p), b = _mm256_loadu_ps(p + 8);
  const __m256 t = _mm256_shuffle_ps(a, b, 0xDD);
  return {_mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(t), 0xD8))};
}
// p[l] for lo <= l < hi, 0 elsewhere; lanes outside the range are not read.
inline Vec8 v8_load_lanes(const float* p, int lo, int hi) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i in = _mm256_and_si256(_mm256_cmpgt_epi32(lane, _mm256_set1_epi32(lo - 1)),
                                      _mm256_cmpgt_epi32(_mm256_set1_epi32(hi), lane));
  return {_mm256_maskload_ps(p, in)};
}
#endif

// Elements 0, 2, .., 14 (or 1, 3, .., 15) of p[0..15], reading only the
// elements lo <= e < hi and taking 0 for the others.
inline Vec8 v8_even_lanes(const float* p, int lo, int hi, bool odd) {
  float t[16];
  v8_store(t, v8_load_lanes(p, lo, hi));
  v8_store(t + 8, v8_load_lanes(p + 8, lo - 8, hi - 8));
  return odd ? v8_odd(t) : v8_even(t);
}

}  // namespace arm
}  // namespace ops
}  // namespace qvd
