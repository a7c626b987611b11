// Skin probability of one face at half resolution: the face's mean colour is
// measured on a half-size copy of its box (red, green, Cb, Cr, Cg), then
// every 2 × 2 block of the image scores a Gaussian of its distance to that
// mean, passed through a 0.8 power curve. Sources are RGBA, rows of exactly
// 4 × width bytes; reads past the image edge take the nearest edge pixel.
//
// The engine's functions live in QVMakeUpLab; the global MXFD* functions
// are the same operations for the SDK's skin chain.
#pragma once

#include <cstdint>

#include "editsdk/retouch/SkinMap.h"

// Mean colour: red, green, Cb, Cr, Cg, each 0 to 255.
struct MUPoint5d {
  int32_t r;
  int32_t g;
  int32_t cb;
  int32_t cr;
  int32_t cg;
};

namespace QVMakeUpLab {

struct MUPoint5d {
  int32_t r;
  int32_t g;
  int32_t cb;
  int32_t cr;
  int32_t cg;
};

// The mean colour of the face box (clipped to the image). An empty box gives
// Cb 114, Cr 148, Cg 119 and leaves red and green as they were.
void EFDSkinMap(const unsigned char* src, int width, int height, MRect_tag& box, MUPoint5d& mean, float unused);
// The map (ow × oh bytes, 0 not skin to 255 skin) of the whole image
// against the face box's mean colour.
void EFDSkinMap(const unsigned char* src, int width, int height, MRect_tag& box, unsigned char* map, int ow,
                int oh);
// 2 × 2 block means of the box from (left, top) into an RGB image and a
// (Y, Cb, Cr, Cg) image, both ow × oh.
void EFDResizeAndGetCbCrCg(const unsigned char* src, int width, int height, unsigned char* rgb, unsigned char* ycc,
                           MRect_tag box, int ow, int oh);
// Mean face colour over box of the working images (ww × wh).
void EFDGetMeanFaceCorlorDistance_cbcrcgRG(const unsigned char* ycc, const unsigned char* rgb, MRect_tag box,
                                           MUPoint5d& mean, int ww, int wh);
// One more than the luma level below which the ratio of the box's inner
// samples lies; 5 for an empty box; unchanged when no level gets there.
void EFDBrightHistThres(const unsigned char* ycc, MRect_tag box, int ww, int wh, float ratio, int& threshold);

}  // namespace QVMakeUpLab

void MXFDSkinMap(const unsigned char* src, int width, int height, MRect_tag& box, MUPoint5d& mean, float unused);
void MXFDSkinMap(const unsigned char* src, int width, int height, MRect_tag& box, unsigned char* map, int ow,
                 int oh);
void MXFDSkinMapArea(const unsigned char* src, int width, int height, MRect_tag& box, unsigned char* map, int ow,
                     int oh);
void MXFDResizeAndGetCbCrCg(const unsigned char* src, int width, int height, unsigned char* rgb, unsigned char* ycc,
                            MRect_tag box, int ow, int oh);
void MXFDGetMeanFaceCorlorDistance_cbcrcgRG(const unsigned char* ycc, const unsigned char* rgb, MRect_tag box,
                                            MUPoint5d& mean, int ww, int wh);
void MXFDBrightHistThres(const unsigned char* ycc, MRect_tag box, int ww, int wh, float ratio, int& threshold);
