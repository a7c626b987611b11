// The iris finder of one eye: the eye rectangle from the landmarks, then on
// the grey w × h crop an edge-preserving smoothing, a dark-region estimate
// cleaned by component labelling, reflection removal, and circular edge
// integrals that search radius and centre. Buffers are w × h bytes, rows
// top first; masks hold 255 for set. Integer divisions truncate.
#pragma once

#include <cstdint>

#include <opencv2/core/mat.hpp>

#include "editsdk/makeuplab/MyPoint.h"

namespace QVMakeUpLab {

// ---- the eye rectangle ----------------------------------------------------
// Moves p1.x (left), p3.x (right), p2.y (top) and p4.y (bottom) out by
// margins that follow the eye's size and the tilt of the line c1 → c2, kept
// inside the image; w and h receive the size and tilt the class 0..4 of
// that line (angle its radians). Returns 1.
int PupilBeautyEyeRectCalc(int& tilt, int& w, int& h, ::MyPoint_tag& p1, ::MyPoint_tag& p2, ::MyPoint_tag& p3,
                           ::MyPoint_tag& p4, ::MyPoint_tag& c1, ::MyPoint_tag& c2, int imageWidth, int imageHeight,
                           float& angle);

// ---- the crop-level detection ------------------------------------------
// 0 found (centre and radius written), 257 no dark eye region, 258 no iris
// or a radius below 2 (outputs untouched on both). crop is smoothed and
// changed in place; irisMask must be cleared and receives the iris pixels;
// eyeMask is w × h, 0 inside the eye. cropMode 1 left eye, 2 right eye.
int EyeIris_RadiusDetect(unsigned char* crop, unsigned char* irisMask, ::MyPoint_tag* centre, int* radius, int w,
                         int h, int tiltClass, int cropMode, cv::Mat& eyeMask);
// Bilateral filter over a circular window of radius size / 2.
void bilaterFiterlib(const unsigned char* src, unsigned char* dst, int w, int h, int size, int sigmaRange,
                     int sigmaSpace);
// Pads by size / 2 on every side, mirroring without repeating the edge.
void BorderFiltReplicate(const unsigned char* src, int w, int h, unsigned char* dst, int size);
// dst = (kernel · src) >> 4 where the selector is set, away from the edges;
// dst may be src.
void MyKernelFiltGausMask(unsigned char* dst, const unsigned char* src, const unsigned char* selector,
                          const int* kernel, int w, int h, int size);

// ---- dark-region estimate -----------------------------------------------
void EyeRegionEstimate(unsigned char* crop, unsigned char* regionCopy, unsigned char* irisMask,
                       unsigned char* removed, ::MyPoint_tag* centre, int* radius, int w, int h, cv::Mat& eyeMask);
// Pixels of the eye (mask byte 0) darker than Otsu's threshold raised by a
// fifth (or a third below 4·limit/5) become 255; mask bytes of 255 give 0.
void MySecOtsulib(const unsigned char* grey, const unsigned char* mask, unsigned char* out, int w, int h,
                  int limit);
// Element members at (i, j) of an n × n byte matrix reach offset
// (i − n/2, j − n/2); the border of n/2 pixels keeps its values.
void MorhpholoErodeIris(unsigned char* image, const unsigned char* element, int w, int h, int n);
void MorhpholoDilateIris(unsigned char* image, const unsigned char* element, int w, int h, int n);
// Dark pixels spread over more than 70 % of the width or height: frames.
bool bGlassRoughEst(const unsigned char* mask, int w, int h);
void RoughEstEyeCenterIris(const unsigned char* mask, ::MyPoint_tag* centre, int* radius, int w, int h);
// Inclusive sums of rows 0..y and columns 0..x.
void fastIntegral(const unsigned char* src, uint64_t* integral, int w, int h);
// Closes the vertical holes that reflections and lashes leave in the blob.
void FiltEyeLipslib(unsigned char* mask, ::MyPoint_tag* centre, int radius, int w, int h);

// ---- component labelling (4-connected, at most budget − 3 labels) ----------
// Removes tiny components and, marking them in removed, hair strands, tall
// strokes and wide thin bands; when that would remove everything only the
// tiny ones go.
void MyTwoPass(unsigned char* image, unsigned char* removed, int budget, int w, int h);
void MyTwoPassEraseSmall(unsigned char* image, int budget, int w, int h);
void ConnectedComponentProcessIris(unsigned char* image, unsigned char* removed, int16_t* labels,
                                   const int16_t* components, const int16_t* index, int K, int w, int h);
void ConnectedComponentProcess2(unsigned char* image, int16_t* labels, const int16_t* components,
                                const int16_t* index, int K, int w, int h);
// The box of component k (arrays indexed by component) touches a 5-pixel
// corner zone.
bool BeHair(const int* left, const int* right, const int* top, const int* bottom, int k, int w, int h);

// ---- reflections ----------------------------------------------------------
void ReflectionRemoveIris(unsigned char* crop, const unsigned char* regionCopy, const unsigned char* irisMask, int w,
                          int h);
void ReflectionInterPolation(unsigned char* crop, const unsigned char* mark, const ::MyPoint_tag* points, int count,
                             int w, int h);

// ---- radius search ------------------------------------------------------
struct CompareScorePair_tag {
  float score;
  int index;
};
bool CompareScoreIris(const CompareScorePair_tag& a, const CompareScorePair_tag& b);
// Standard search: the radius in [r0 − band − 2, r0 + band + 2] where the
// arc mean of the tilt class jumps most.
void IntegrConvolution_NoExpand(double* score, int* radius, const unsigned char* crop, int w, int h,
                                ::MyPoint_tag c, int r0, int band, int tiltClass);
// Both arcs of the boundary must respond (score −10000 when none does).
void IntegrConvolution_NoExpandNew(double* score, int* radius, const unsigned char* crop, int w, int h,
                                   ::MyPoint_tag c, int r0, int band, int tiltClass);
// One side only, for an iris in the eye corner.
void InterConvolution_SinglePart(double* score, int* radius, const unsigned char* crop, int w, int h,
                                 ::MyPoint_tag c, int r0, int band, int cropMode);
void dGaussFilt(const int* differences, double* out, const double* kernel, int count, int n);

// ---- arc means (samples outside the crop count as 0) ---------------------
void IntegralNormal(int* mean, const unsigned char* crop, int w, int h, ::MyPoint_tag c, int r, int N);
void IntegralNormal135(int* mean, const unsigned char* crop, int w, int h, ::MyPoint_tag c, int r, int N);
void IntegralNormal45(int* mean, const unsigned char* crop, int w, int h, ::MyPoint_tag c, int r, int N);
void IntegralNormal2Parts(int* mean, int* partA, int* partB, const unsigned char* crop, int w, int h,
                          ::MyPoint_tag c, int r, int N);
void IntegralNormal2Parts135(int* mean, int* partA, int* partB, const unsigned char* crop, int w, int h,
                             ::MyPoint_tag c, int r, int N);
void IntegralNormal2Parts45(int* mean, int* partA, int* partB, const unsigned char* crop, int w, int h,
                            ::MyPoint_tag c, int r, int N);
void IntegralSinglePart(int* mean, const unsigned char* crop, int w, int h, ::MyPoint_tag c, int r, int N,
                        int cropMode);

// ---- centre relocation --------------------------------------------------
// Pattern search over rings of candidate centres on the iris mask; *found
// and the outputs are written unless 1000 moves were accepted.
void ReLocateCenterAndItgIris(const unsigned char* crop, const unsigned char* mask, int w, int h,
                              ::MyPoint_tag start, int r0, double score, bool* found, ::MyPoint_tag* centre,
                              int* radius, int tiltClass);
void ReLocateCenter_InCorner(const unsigned char* crop, const unsigned char* mask, int w, int h,
                             ::MyPoint_tag start, int r0, double score, ::MyPoint_tag* centre, int* radius,
                             int cropMode);
void SetAroundPts(::MyPoint_tag* ring1, ::MyPoint_tag* ring2, ::MyPoint_tag* ring3, ::MyPoint_tag c, int s);

// ---- corner test ----------------------------------------------------------
// Whether fewer than half of the upper dark-region edge rows lie near the
// iris centre's row.
bool EyeLocateInCorner(const unsigned char* crop, const unsigned char* irisMask, const unsigned char* removed,
                       ::MyPoint_tag p, int r, int w, int h, int cropMode);
// dst = kernel · src limited to 0..255, away from the edges (the border of
// dst is not written).
void MyKernelFilt(unsigned char* dst, const unsigned char* src, const int* kernel, int w, int h, int size);

}  // namespace QVMakeUpLab
