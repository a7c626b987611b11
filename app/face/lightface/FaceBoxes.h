// Geometry shared by the face models: rotation codes, the detector's input
// rounding and prior boxes, overlap, the blending suppression, box smoothing,
// merging, ids from frame to frame and aligned face chips. Boxes use the
// +1 pixel convention: area = (x2 + 1 − x1) × (y2 + 1 − y1).
#pragma once

#include <cstdint>
#include <vector>

#include "app/face/lightface/FaceRecords.h"
#include "app/face/lightface/nn/Matrix.h"

namespace qvlf {

struct Prior {
  float cx, cy, w, h;  // normalised to the input
};

int RotationToDegrees(uint32_t code);
int AlignDown32(float x);
void SoftmaxInPlace(float* values, uint32_t n);

// Strides 8, 16, 32, 64; per cell the minimum sizes of its stride; order
// stride, row, column, size.
void GeneratePriors(std::vector<Prior>& priors, int width, int height);

// The box of a face becomes the bounding box of its five key points.
void BoxFromPoints(FaceBox& face);

float BoxArea(const FaceBox& a);
float BoxIntersection(const FaceBox& a, const FaceBox& b);
float BoxIoU(const FaceBox& a, const FaceBox& b);

// Sorts `boxes` by score and appends one blended box per cluster (members at
// IoU ≥ threshold with the cluster's head) to `out`.
void NonMaxSuppression(std::vector<FaceBox>& boxes, std::vector<FaceBox>& out, float threshold);

float MeanMotionWeight(float x);
float SpreadMotionWeight(float x);

void SmoothFaceBoxes(const std::vector<FaceBox>& previous, const std::vector<FaceBox>& current,
                     std::vector<FaceBox>& out, float threshold);
void MergeNewFaces(std::vector<FaceBox>& faces, const std::vector<FaceBox>& fresh, float threshold);
void AssignFaceIds(const std::vector<FaceBox>& previous, std::vector<FaceBox>& current);

struct FaceChipTransform {
  nn::Matrix matrix;    // chip pixel → stored-frame pixel
  double affine[6]{};   // chip pixel → upright-image pixel, rows (a00 a01 a02), (a10 a11 a12)
};

struct ChipPoint {
  double x, y;
};

FaceChipTransform MakeFaceChipTransform(uint32_t width, uint32_t height, int rotation, int chip_width,
                                        int chip_height, const ChipPoint reference[5], const ChipPoint face[5]);

}  // namespace qvlf
