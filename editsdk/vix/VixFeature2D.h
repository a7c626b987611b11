// Pyramidal Lucas-Kanade point tracking in fixed point, and the MSER region
// detector.
#pragma once

#include <memory>
#include <vector>

#include "editsdk/vix/VixComdef.h"
#include "editsdk/vix/VixPyramid.h"

class VIX_EXPORT VixOpticalFlowPyrLk {
 public:
  VixOpticalFlowPyrLk(int32_t width, int32_t height, VixSize window, int32_t maxLevel,
                      VixTermCriteria criteria);
  ~VixOpticalFlowPyrLk();
  VixOpticalFlowPyrLk(const VixOpticalFlowPyrLk&) = delete;
  VixOpticalFlowPyrLk& operator=(const VixOpticalFlowPyrLk&) = delete;

  // flags: 1 use nextPts as estimates, 2 reuse the previous call's pyramid for
  // prev, 4 keep the next pyramid, 8 track only points whose status is 1.
  void VixCalcOpticalFlowPyrLK(const VixImg& prev, const VixImg& next, const VixPoint2D32f* prevPts,
                               VixPoint2D32f* nextPts, uint8_t* status, float* err, int32_t count,
                               int32_t flags);

  bool valid() const { return m_valid; }
  int32_t maxLevel() const { return m_maxLevel; }
  int32_t iterationLimit() const { return m_iterations; }
  double squaredEpsilon() const { return m_eps2; }

  // Patch derivatives (Scharr, 32 x the gradient) over (window + 1)^2 pixels.
  void VixCalcIxIy(const uint8_t* patch, int32_t stride);
  // Interpolated patch, interpolated derivatives and the gradient sums.
  void VixCalcIxIyAxx(const uint8_t* patch, int32_t stride, int32_t ax, int32_t ay, double& A11,
                      double& A12, double& A22);
  // Mismatch vector against the next image's patch.
  void VixCalcBx(const uint8_t* patch, int32_t stride, int32_t ax, int32_t ay, double& b1, double& b2);
  void VixSwapBuff();

 private:
  int32_t buildPyramid(const VixImg& img, std::vector<std::unique_ptr<VixImg>>& pyr);

  bool m_valid = false;
  std::vector<int16_t> m_ix, m_iy;  // derivatives of the (window + 1)^2 patch
  std::vector<int16_t> m_pI, m_pIx, m_pIy;  // interpolated window
  float m_scales[9];
  std::vector<std::unique_ptr<VixImg>> m_prevPyr, m_nextPyr;
  std::unique_ptr<VixPyrSampler> m_sampler;
  VixSize m_win{0, 0};
  int32_t m_maxLevel = 0;
  int32_t m_type = 0;
  int32_t m_iterations = 30;
  double m_eps2 = 0.0001;
  double m_minEig = 0.0001;
  int32_t m_width = 0, m_height = 0;
};
