// Moving-least-squares deformation of 2D points: control points p carried to
// q move every other point by its own weighted best affine, similarity or
// rigid transform. Point sets are 2 × N single-precision matrices (row 0 x,
// row 1 y). Every division and reciprocal gives 0 where the divisor is 0, so
// a point on a control point gets no weight from it.
#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

namespace QVMakeUpLab {

// The 2 × 2 matrix A_i(v) of one control point, entry by entry, for every
// point v (1 × Nv each).
struct _typeA {
  cv::Mat a11, a12, a21, a22;
};

struct _typeRigid {
  std::vector<_typeA> A;
  cv::Mat normof_v_Pstar;  // |v - p*| for every point
};

// W (Np × Nv) = 1 / |p_i - v|^(2a).
void PrecomputeWeights(const cv::Mat& p, const cv::Mat& v, double a, cv::Mat& w);
// The same over interleaved float pairs with 1 / (dx^power + dy^power)^2; a
// new array (delete[]) of np × nv weights, row i for control point i.
float* PrecomputeWeights(const float* p, int np, const float* v, int nv, float power);
// Weighted centroids of points (2 × Np) for every point: 2 × Nv.
void PrecomputeWCentroids(const cv::Mat& points, const cv::Mat& w, cv::Mat& centroids);
cv::Mat PrecomputeAffine(const cv::Mat& p, const cv::Mat& v, const cv::Mat& w);
void PrecomputeA(const cv::Mat& pStar, const std::vector<cv::Mat>& pHat, const cv::Mat& v, const cv::Mat& w,
                 std::vector<_typeA>& A);
void PrecomputeXXX(const cv::Mat& p, const cv::Mat& v, const cv::Mat& w, std::vector<_typeA>& A);
_typeRigid PrecomputeRigid(const cv::Mat& p, const cv::Mat& v, const cv::Mat& w);
cv::Mat PointsTransformAffine(const cv::Mat& w, const cv::Mat& A, const cv::Mat& q);
void PointsTransformXXX(const cv::Mat& w, const std::vector<_typeA>& A, const cv::Mat& q, cv::Mat& out);
cv::Mat PointsTransformRigid(const cv::Mat& w, const _typeRigid& rigid, const cv::Mat& q);

namespace MLS {
// The moved points, 2 × Nv; no points to move give 2 × 0, and without
// control points (or with p and q of different lengths) nothing moves.
cv::Mat MLSD2DpointsDefAffine(const std::vector<cv::Point_<float>>& p, const std::vector<cv::Point_<float>>& q,
                              const std::vector<cv::Point_<float>>& affine_input_features);
cv::Mat MLSD2DpointsDefRigid(const std::vector<cv::Point_<float>>& p, const std::vector<cv::Point_<float>>& q,
                             const std::vector<cv::Point_<float>>& rigid_input_features);
// Similarity.
cv::Mat MLSD2DpointsDefXXX(const std::vector<cv::Point_<float>>& p, const std::vector<cv::Point_<float>>& q,
                           const std::vector<cv::Point_<float>>& affine_input_features);
// v: a 2-row float matrix of the points to move.
void MLSD2DpointsDefXXX(const std::vector<cv::Point_<float>>& p, const std::vector<cv::Point_<float>>& q,
                        const cv::Mat& v, cv::Mat& out);
}  // namespace MLS

}  // namespace QVMakeUpLab
