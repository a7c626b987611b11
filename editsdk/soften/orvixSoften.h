// CPU skin soften: pyramid non-local means steered by a skin map, finished by
// a fast guided filter.
#pragma once

#include <cstdint>
#include <vector>

#include "editsdk/retouch/KeyPts.h"
#include "editsdk/vix/VixComdef.h"
#include "editsdk/vix/VixPyramid.h"
#include "editsdk/vix/VixThread.h"

class VIX_EXPORT softenInternal {
 public:
  softenInternal() = default;
  ~softenInternal();
  softenInternal(const softenInternal&) = delete;
  softenInternal& operator=(const softenInternal&) = delete;

  // Writes the softened first three bytes of every pixel into output (which
  // may be image). strength >= 0: s = strength / 1000; below 0: estimated.
  // The skin map is refined in place and the jaw line drawn into the mask.
  // Returns false when the input was refused or the pool could not start.
  bool soften(VixImg* image, VixImg* output, VixImg* skinMap, VixImg* featureMask,
              const keyPts_t* keyPoints, int32_t mode, uint32_t reserved, int32_t strength);

  void calcAdaptiveStrength(VixIntegralPyramidu8& grey, const keyPts_t* halvedKeyPoints);
  void refineMask(uint8_t* skinMap, uint8_t* featureMask, int32_t width, int32_t height);
  void preCalcWeightTable(VixIntegralPyramidu8& grey, VixIntegralPyramidu8* skin, uint32_t* scale);
  void calcNLMLUT();
  static void gf_initMask(const uint8_t* mask, float* out, int32_t width, int32_t height, float t,
                          float c);

  float strength() const { return m_s; }
  float adaptiveStrength() const { return m_adaptive; }
  int32_t levelCount() const { return m_levels; }
  const uint8_t* levelSwitches() const { return m_levelOn; }
  const uint32_t* weightTable(int level) const { return m_weightTables[level]; }

 private:
  void freeDiffMaps();

  uint8_t m_levelOn[5] = {};
  VixMTEngine* m_pool = nullptr;
  std::vector<uint32_t> m_inv;
  int32_t m_a[5] = {}, m_b[5] = {};
  float m_s = 0;
  float m_adaptive = 0;
  int32_t m_reserved = 0;
  int32_t m_width = 0, m_height = 0;
  int32_t m_levels = 0;
  int64_t m_skinOffset = 1;
  VixPyrSampler* m_sampler = nullptr;
  int32_t m_bpp = 3;
  std::vector<uint8_t*> m_diffMaps[5];
  float* m_eps = nullptr;
  uint32_t m_weightTables[5][256] = {};
};

VIX_EXPORT bool skinSoftenDirect(VixImg* image, VixImg* output, VixImg* skinMap,
                                 VixImg* featureMask, const keyPts_t* keyPoints, int32_t strength);

// Softens once when created; afterwards blends source and softened copies.
class VIX_EXPORT orvixSoftenAlgAlphaBlend2 {
 public:
  orvixSoftenAlgAlphaBlend2(VixImg* image, VixImg* skinMap, VixImg* featureMask,
                            const keyPts_t* keyPoints);
  ~orvixSoftenAlgAlphaBlend2();
  orvixSoftenAlgAlphaBlend2(const orvixSoftenAlgAlphaBlend2&) = delete;
  orvixSoftenAlgAlphaBlend2& operator=(const orvixSoftenAlgAlphaBlend2&) = delete;

  // Blends into image at a strength of 0 .. 1000.
  void soften(VixImg* image, int32_t strength);

 private:
  struct Copies;
  Copies* m_copies;
};
