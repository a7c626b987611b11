// Lightens the nasolabial folds and eye bags of one face: fixed templates
// are mapped onto the face by homographies, and inside them the shadows are
// lifted by a tone curve on luma and blended back through a blurred mask.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "editsdk/retouch/KeyPts.h"
#include "editsdk/vix/VixComdef.h"
#include "editsdk/vix/VixMath.h"

constexpr int32_t kFoldTemplateWidth = 122, kFoldTemplateHeight = 62;
constexpr int32_t kEyeBagTemplateWidth = 141, kEyeBagTemplateHeight = 66;
// One byte per pixel, row stride = width; 101 or more is inside.
VIX_EXPORT const uint8_t* falingwenTexture();
VIX_EXPORT const uint8_t* eyeBagMaskStatic();

// One region of one feature, and what its correction produced.
struct flwRegionJob {
  const keyPts_t* srcPts = nullptr;
  std::vector<VixZT::PointT<float>> templatePts;
  std::vector<VixZT::PointT<float>> facePts;
  const VixZT::PointT<int32_t>* regionOrigins = nullptr;  // two windows, start inclusive
  const VixZT::PointT<int32_t>* regionEnds = nullptr;     // end exclusive
  const VixZT::PointT<int32_t>* regionQuads = nullptr;    // eight corners
  VixImg* image = nullptr;
  bool swapRB = false;
  const uint8_t* templateData = nullptr;
  int32_t templateWidth = 0;
  int32_t strength = 0;  // 1 .. 100, or -1 for automatic
  int32_t regionIndex = 0;
  std::vector<uint8_t> resultRGB;   // 3 bytes per pixel of the box
  std::vector<uint8_t> resultMask;  // blurred mask, empty when nothing changes
  int32_t resultWidth = 0, resultHeight = 0, resultX = 0, resultY = 0;
};

struct flwEyeBagParam_t {
  flwRegionJob jobs[2];
};

// image: format 257 .. 260, changed in place; key points in its pixels.
VIX_EXPORT void FlwEyebagRevomal(VixImg* image, const keyPts_t& keyPoints, bool autoFold,
                                 int32_t foldStrength, bool autoEyeBag, int32_t eyeBagStrength);
VIX_EXPORT void FLWRemoval(VixImg* image, const keyPts_t& keyPoints, bool automatic,
                           int32_t strength, bool unused);
VIX_EXPORT void eyeBagRemoval(VixImg* image, const keyPts_t& keyPoints, bool automatic,
                              int32_t strength, bool unused);
VIX_EXPORT void processRemoval(flwEyeBagParam_t* param);

// The mapped quad's box grown by half its size, with the template sampled
// through the inverse homography; null when there is no region.
VIX_EXPORT std::unique_ptr<uint8_t[]> GenerateRoughRegion(
    int32_t imageWidth, int32_t imageHeight, const uint8_t* tmpl, int32_t templateStride,
    const VixZT::PointT<int32_t>* quad, VixZT::PointT<int32_t> windowOrigin,
    VixZT::PointT<int32_t> windowEnd, const VixMat<double>& H, int32_t* x0, int32_t* y0,
    int32_t* x1, int32_t* y1, int32_t* boxWidth, int32_t* boxHeight, int32_t* kx, int32_t* ky);
// Mask bytes of 101 or more become 64 and count; low and high are the mean L
// of the darkest and brightest 30 %.
VIX_EXPORT void calcHistHighLightAndLowLight(const uint8_t* lab, int32_t width, int32_t height,
                                             int32_t labStride, uint8_t* mask, int32_t maskStride,
                                             int32_t* low, int32_t* high);
VIX_EXPORT void remap(uint8_t* lab, int32_t width, int32_t height, int32_t stride,
                      const uint8_t* table);
VIX_EXPORT void remapLab(uint8_t* lab, int32_t width, int32_t height, int32_t stride,
                         const uint8_t* tableL, const uint8_t* tableA, const uint8_t* tableB);
// Lists the image pixels a template window covers: each template row's first
// and last inside column, mapped by H1, gives an image span (clamped, its
// left end scaled by 19/20 and its right by 21/20); the spans grow up and
// down by a fortieth of their height and fill the rows between from their
// neighbours. pixels receives every span pixel plus the offset, and mapped
// (first the template edge points) those pixels mapped by H2.
VIX_EXPORT void ScanEdgesPerspect(const uint8_t* tmpl, VixZT::PointT<int32_t> topLeft,
                                  VixZT::PointT<int32_t> bottomRight, int32_t templateStride,
                                  const VixMat<double>& H1, const VixMat<double>& H2,
                                  std::vector<VixZT::PointT<float>>* mapped,
                                  std::vector<VixZT::PointT<float>>* pixels, int32_t imageWidth,
                                  int32_t imageHeight, int32_t offsetX, int32_t offsetY);
