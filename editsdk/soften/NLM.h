// Non-local-means denoising of one byte plane split into a difference pass
// (patch distances per displacement) and a weighting pass, both on the VixMT
// pool; and a self-guided filter computed at reduced size.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "editsdk/vix/VixThread.h"

// Hands each running task its own scratch buffers.
class bufList {
 public:
  void addBuff(uint32_t* b);
  void addBuff(uint32_t* b32, uint16_t* b16);
  void retrieveBuff(uint32_t** out);
  void retrieveBuff(uint32_t** out32, uint16_t** out16);

 private:
  std::mutex m_lock;
  std::deque<uint32_t*> m_single;
  std::deque<uint32_t*> m_pair32;
  std::deque<uint16_t*> m_pair16;
};

class VIX_EXPORT newNlm {
 public:
  newNlm(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t a, int32_t b,
         std::vector<uint8_t*>* diffMaps, const uint32_t* invTable, const uint32_t* weightTable,
         int64_t halfMask, const uint8_t* mask, const uint32_t* scaleTable);
  ~newNlm();
  newNlm(const newNlm&) = delete;
  newNlm& operator=(const newNlm&) = delete;

  // Difference pass: appends one plane per displacement to the map list.
  void newNlmCalcSad(VixMTEngine* pool);
  // Weighting pass: fills the output plane.
  void newNlmDenoise(VixMTEngine* pool);
  void newNlmCalcSadDXDY(int32_t dx, int32_t dy, uint8_t* plane);
  void newNlmDenoiseDXDY(int32_t dx, int32_t dy, const uint8_t* plane);

  // The displacement half-window of search radius a.
  static std::vector<cv::Point> displacements(int32_t a);
  bool valid() const { return m_padded != nullptr; }

 private:
  bufList m_bufs;
  const uint8_t* m_src;
  uint8_t* m_dst;
  uint8_t* m_padded = nullptr;
  int32_t m_a, m_b, m_border, m_search, m_patch;
  int32_t m_w, m_h, m_pw, m_ph, m_rw, m_rh;
  std::vector<uint8_t*>* m_diffMaps;
  const uint32_t* m_inv;
  const uint32_t* m_weights;
  int64_t m_halfMask;
  const uint8_t* m_mask;
  const uint32_t* m_scale;
};

// floor(2^23 / w) for w = 128 .. 28800.
VIX_EXPORT std::vector<uint32_t> nlmInverseWeightTable();

class VIX_EXPORT myFastGuidedFilter {
 public:
  int32_t W, H, w, h, factor;
  float eps;
  int32_t r;
  // Fixed point, one epsilon per small pixel (w x h floats).
  void smooth(const cv::Mat& src, cv::Mat& dst, const float* epsArray) const;
  // Floating point, constant epsilon.
  void smooth(const cv::Mat& src, cv::Mat& dst) const;

 private:
  bool fits(const cv::Mat& src) const;  // positive sizes, src one byte plane of W x H
};
