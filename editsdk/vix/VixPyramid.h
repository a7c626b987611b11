// Halving and doubling of byte planes with small binomial kernels, and a
// stack of halved planes built with them.
#pragma once

#include <cstdint>
#include <vector>

#include "editsdk/vix/VixComdef.h"

enum PYR_DOWN_TYPE : int32_t { PYR_DOWN_14641 = 0, PYR_DOWN_161 = 1 };

class VIX_EXPORT VixPyrSampler {
 public:
  VixPyrSampler(int32_t width, int32_t height, PYR_DOWN_TYPE kernel);
  ~VixPyrSampler();
  VixPyrSampler(const VixPyrSampler&) = delete;
  VixPyrSampler& operator=(const VixPyrSampler&) = delete;

  // Writes the ceil(w/2) x ceil(h/2) half-size plane.
  void DownSample(const uint8_t* src, int32_t w, int32_t h, int32_t srcStride, uint8_t* dst,
                  int32_t dstStride);
  // Writes a W x H plane from its ceil(W/2) x ceil(H/2) source; both packed.
  void UpSample(const uint8_t* src, int32_t srcW, int32_t srcH, int32_t srcStride, uint8_t* dst,
                int32_t W, int32_t H, int32_t dstStride);

 private:
  uint16_t* m_rows;  // 5 scratch rows of the construction width
  int32_t m_w8;
  PYR_DOWN_TYPE m_kernel;
};

class VIX_EXPORT VixIntegralPyramidu8 {
 public:
  VixIntegralPyramidu8(int32_t width, int32_t height, int32_t levels, uint8_t* src, int32_t copy,
                       void* unused, VixPyrSampler* sampler, PYR_DOWN_TYPE kernel);
  ~VixIntegralPyramidu8();
  VixIntegralPyramidu8(const VixIntegralPyramidu8&) = delete;
  VixIntegralPyramidu8& operator=(const VixIntegralPyramidu8&) = delete;

  void generatePyramid();
  int32_t levelCount() const { return m_count; }
  VixImg* level(int32_t i) const { return i >= 0 && i < m_count ? m_levels[i] : nullptr; }

 private:
  VixImg* m_levels[12] = {};
  int32_t m_count = 0;
  PYR_DOWN_TYPE m_kernel;
  VixPyrSampler* m_sampler = nullptr;
  int32_t m_ownsSampler = 0;
};
