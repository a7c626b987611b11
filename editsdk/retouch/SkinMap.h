// Half-resolution skin probability map of a face: the face's own skin colour
// is estimated from its box, then every pixel is scored against it.
#pragma once

#include <cstdint>

#include "editsdk/vix/VixComdef.h"

// Face box in full-resolution pixels; right and bottom are exclusive.
struct MRect_tag {
  int32_t left;
  int32_t right;
  int32_t top;
  int32_t bottom;
};

// A colour sample: marker -1, then three components (Cb, Cr, Cg or R, G, B).
struct MyPoint3_tag {
  int32_t marker;
  int32_t c[3];
};

struct FacePixelCount_tag {
  float v[256];
};

// Likelihood tables indexed [log luma][corrected chroma], values 0 .. 1.
VIX_EXPORT const FacePixelCount_tag* YCbTable();
VIX_EXPORT const FacePixelCount_tag* YCrTable();
VIX_EXPORT extern const int32_t StaticLogTable[256];

// planes 1..3 = R, G, B of w x h; out receives ((w + 1) / 2) x ((h + 1) / 2).
VIX_EXPORT void SkinMap(const uint8_t* plane1, const uint8_t* plane2, const uint8_t* plane3,
                        uint8_t* out, int32_t w, int32_t h, MRect_tag box);

// ---- steps ---------------------------------------------------------------
VIX_EXPORT void BGRMergeAndScaled(uint8_t* bgr, uint8_t* ycbcr, uint8_t* ycbcrcg,
                                  const uint8_t* plane1, const uint8_t* plane2,
                                  const uint8_t* plane3, int32_t w, int32_t h, int32_t halfW,
                                  int32_t halfH);
VIX_EXPORT void ScaleRect(MRect_tag* rect, int32_t shift, int32_t width, int32_t height);
VIX_EXPORT void SMLibGreyWorldYCbCr(uint8_t* ycbcr, const int32_t* logTable, const MRect_tag* box,
                                    int32_t w, int32_t h);
VIX_EXPORT void BrightHistTwoThres(const uint8_t* ycbcrcg, const MRect_tag* box, int32_t w,
                                   int32_t h, float lowFraction, float highFraction,
                                   int32_t* low, int32_t* high, int32_t* count);
VIX_EXPORT void SMLibGetMeanFaceColorDistance3Dim(const uint8_t* ycbcrcg, const uint8_t* bgr,
                                                  const MRect_tag* box, MyPoint3_tag* colour,
                                                  int32_t w, int32_t h, bool* found,
                                                  int32_t type);
VIX_EXPORT void SMLibGetMeanFaceColorDistance3DimRGB(const uint8_t* ycbcrcg, const uint8_t* bgr,
                                                     const MRect_tag* box, MyPoint3_tag* colour,
                                                     int32_t w, int32_t h, bool* found,
                                                     int32_t type);
VIX_EXPORT bool CompareCbCrCg(const MyPoint3_tag& a, const MyPoint3_tag& b);
// tables: 512 rows, YCb first. Returns true when the two-branch scoring ran.
VIX_EXPORT bool SMLibCalMask3Dim(uint8_t* ycbcr, const uint8_t* ycbcrcg, const uint8_t* bgr,
                                 const MRect_tag* box, uint8_t* out, const int32_t* logTable,
                                 const FacePixelCount_tag* tables, int32_t halfW, int32_t halfH);

// ---- helpers no run calls ------------------------------------------------------
VIX_EXPORT void BuildlogTable(uint8_t* table);
// Median of each table entry over a size x size window, in place (512 rows).
VIX_EXPORT void medianFilt(FacePixelCount_tag* tables, int32_t size);
VIX_EXPORT void MyFindMinMaxf(const float* values, int32_t count, int32_t* minIndex, int32_t* maxIndex);
// Full-size 3-byte pixels (B, G, R) into YCbCr and YCbCrCg.
VIX_EXPORT void SMLibBGR2YCbCr_CbCrCg(const uint8_t* bgr, uint8_t* ycbcr, uint8_t* ycbcrcg, int32_t w, int32_t h);
VIX_EXPORT int32_t EulerDist(const MyPoint3_tag& a, const MyPoint3_tag& b);
VIX_EXPORT bool CompareY(int32_t a, int32_t b);
// SMLibCalMask3Dim with a texture weight (0 .. 1) per half pixel: the face
// and strip colours skip pixels of weight 0, are printed ("mean0" the face,
// "mean1" .. "mean4" the strips) with their weighted distance ("MeanDist"),
// and every score is multiplied by its pixel's weight.
VIX_EXPORT bool SMLibCalMask3Dim_Texture(uint8_t* ycbcr, const uint8_t* ycbcrcg, const uint8_t* bgr,
                                         const float* texture, const MRect_tag* box, uint8_t* out,
                                         const int32_t* logTable, const FacePixelCount_tag* tables,
                                         int32_t halfW, int32_t halfH);
// SMLibGetMeanFaceColorDistance3Dim in which a pixel of texture weight 0 is
// never a candidate.
VIX_EXPORT void SMLibGetMeanFaceColorDistance3Dim2(const uint8_t* ycbcrcg, const uint8_t* bgr,
                                                   const float* texture, const MRect_tag* box,
                                                   MyPoint3_tag* colour, int32_t w, int32_t h,
                                                   bool* found, int32_t type);
// BGRMergeAndScaled with each block average pulled toward 128 before the
// luma and chroma formulas; the BGR output keeps the plain averages.
VIX_EXPORT void BGRMergeAndScaledContrast(uint8_t* bgr, uint8_t* ycbcr, uint8_t* ycbcrcg,
                                          const uint8_t* plane1, const uint8_t* plane2,
                                          const uint8_t* plane3, int32_t w, int32_t h,
                                          int32_t halfW, int32_t halfH);
