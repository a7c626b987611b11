/*
 * Moves points so that the control points p go to q, each point by its own transform fitted with
 * weights that fall with distance. The work has two stages: a Precompute step uses only p, the
 * points v and the weights, and a PointsTransform step then brings in q. One precomputation can
 * therefore serve several q, as long as p, v and w stay the same. The entry points in MLS go
 * through deform(), which answers the trivial inputs, builds the weights and hands over to the
 * variant. Matrices hold one column per moved point, and no state is kept between calls.
 */
#include "editsdk/makeuplab/MLS.h"

#include <cmath>

#include <opencv2/core.hpp>

#include "editsdk/makeuplab/MakeUpCommon.h"

namespace QVMakeUpLab {

namespace {

constexpr const char* kSource = "MLS";

// Element-wise a / b with 0 where b is 0, whatever the floating point says.
cv::Mat divideOrZero(const cv::Mat& a, const cv::Mat& b) {
  // Reads both matrices as one flat run of floats, so they must be CV_32F, continuous and of equal
  // size. The callers here pass single rows, which are continuous.
  cv::Mat out(a.size(), CV_32F);
  const int n = static_cast<int>(a.total());
  const auto* pa = a.ptr<float>();
  const auto* pb = b.ptr<float>();
  auto* po = out.ptr<float>();
  for (int i = 0; i < n; ++i) po[i] = pb[i] == 0 ? 0.0f : pa[i] / pb[i];
  return out;
}

cv::Mat reciprocalOrZero(const cv::Mat& b) { return divideOrZero(cv::Mat::ones(b.size(), CV_32F), b); }

cv::Mat toMat(const std::vector<cv::Point_<float>>& pts) {
  cv::Mat m(2, static_cast<int>(pts.size()), CV_32F);
  for (int i = 0; i < m.cols; ++i) {
    m.at<float>(0, i) = pts[static_cast<size_t>(i)].x;
    m.at<float>(1, i) = pts[static_cast<size_t>(i)].y;
  }
  return m;
}

// p_i - p* for every control point: one 2 × Nv matrix each.
std::vector<cv::Mat> hats(const cv::Mat& p, const cv::Mat& star) {
  std::vector<cv::Mat> out;
  for (int i = 0; i < p.cols; ++i) {
    // Made anew for each control point: assigning an expression to a row writes into the existing
    // data, so one matrix reused across turns would overwrite the entries already in out.
    cv::Mat h(star.size(), CV_32F);
    h.row(0) = star.row(0) * -1 + p.at<float>(0, i);
    h.row(1) = star.row(1) * -1 + p.at<float>(1, i);
    out.push_back(h);
  }
  return out;
}

// Σ q̂_iᵀ A_i, starting from start.
cv::Mat applyA(const std::vector<_typeA>& A, const cv::Mat& q, const cv::Mat& qStar, cv::Mat start) {
  const std::vector<cv::Mat> qHat = hats(q, qStar);
  for (size_t i = 0; i < A.size() && i < qHat.size(); ++i) {
    const cv::Mat qx = qHat[i].row(0), qy = qHat[i].row(1);
    // start shares its data with the matrix handed in, as cv::Mat copies do, so the sums are
    // written there. A caller that still needs its matrix passes a clone.
    start.row(0) += qx.mul(A[i].a11) + qy.mul(A[i].a21);
    start.row(1) += qx.mul(A[i].a12) + qy.mul(A[i].a22);
  }
  return start;
}

// What every list entry point shares: nothing to move, nothing to carry.
bool trivial(const std::vector<cv::Point_<float>>& p, const std::vector<cv::Point_<float>>& q, const cv::Mat& v,
             cv::Mat& out) {
  // Tested first, so a call without points gives 2 × 0 even when p is empty too. Both exits come
  // before the matrix products, which cannot take a p and q of different lengths.
  if (v.cols == 0) {
    out = cv::Mat(2, 0, CV_32F);
    return true;
  }
  if (p.empty() || p.size() != q.size()) {
    out = v.clone();
    return true;
  }
  return false;
}

}  // namespace

// Fills w one row per control point. With a = 2 and a point at distance 2, d2 is 4, its power 16
// and the weight 0.0625.
void PrecomputeWeights(const cv::Mat& p, const cv::Mat& v, double a, cv::Mat& w) {
  w.create(p.cols, v.cols, CV_32F);
  cv::Mat d2, powered;
  for (int i = 0; i < p.cols; ++i) {
    const cv::Mat dx = v.row(0) - p.at<float>(0, i), dy = v.row(1) - p.at<float>(1, i);
    d2 = dx.mul(dx) + dy.mul(dy);
    cv::pow(d2, a, powered);
    // copyTo writes into the row of w; assigning a Mat to the temporary row header would only
    // rebind that header.
    reciprocalOrZero(powered).copyTo(w.row(i));
  }
}

// Negative counts are taken as 0 for the allocation, and the loops then do not run. With power 2
// and a difference of (3, 4), s is 25 and the weight 1 / 625, the same as the matrix version gives
// for a = 2.
float* PrecomputeWeights(const float* p, int np, const float* v, int nv, float power) {
  auto* w = new float[static_cast<size_t>(np > 0 ? np : 0) * (nv > 0 ? nv : 0)];
  for (int i = 0; i < np; ++i)
    for (int j = 0; j < nv; ++j) {
      const float s = std::pow(p[2 * i] - v[2 * j], power) + std::pow(p[2 * i + 1] - v[2 * j + 1], power);
      // Squared in double, where a small s does not underflow to 0 and lose its weight.
      const double sq = static_cast<double>(s) * s;
      w[static_cast<size_t>(i) * nv + j] = sq == 0 ? 0.0f : static_cast<float>(1.0 / sq);
    }
  return w;
}

// The product sums w·x and w·y for each moved point, and the column sums of w divide them: x
// values 0 and 10 with weights 1 and 3 give 30 / 4 = 7.5. A column whose weights are all 0 gives
// the centroid (0, 0).
void PrecomputeWCentroids(const cv::Mat& points, const cv::Mat& w, cv::Mat& centroids) {
  cv::Mat weighted, sums;
  cv::gemm(points, w, 1.0, cv::noArray(), 0.0, weighted);
  cv::reduce(w, sums, 0, cv::REDUCE_SUM, CV_32F);
  centroids.create(2, w.cols, CV_32F);
  divideOrZero(weighted.row(0), sums).copyTo(centroids.row(0));
  divideOrZero(weighted.row(1), sums).copyTo(centroids.row(1));
}

// Solves the weighted least squares in closed form: m11, m12 and m22 sum the weighted products of
// p̂, and the symmetric 2 × 2 matrix is inverted through its determinant. Row i of the result
// holds, for every point, the factor that q̂_i is later multiplied by.
cv::Mat PrecomputeAffine(const cv::Mat& p, const cv::Mat& v, const cv::Mat& w) {
  cv::Mat pStar;
  PrecomputeWCentroids(p, w, pStar);
  const std::vector<cv::Mat> pHat = hats(p, pStar);
  cv::Mat m11 = cv::Mat::zeros(1, v.cols, CV_32F), m12 = m11.clone(), m22 = m11.clone();
  for (int i = 0; i < p.cols; ++i) {
    const cv::Mat px = pHat[static_cast<size_t>(i)].row(0), py = pHat[static_cast<size_t>(i)].row(1);
    m11 += w.row(i).mul(px.mul(px));
    m12 += w.row(i).mul(px.mul(py));
    m22 += w.row(i).mul(py.mul(py));
  }
  // Where det comes out as 0, as it can for control points on one line, the inverse and all
  // factors become 0 and the point lands on q*.
  const cv::Mat det = m11.mul(m22) - m12.mul(m12);
  const cv::Mat i11 = divideOrZero(m22, det), i12 = divideOrZero(-m12, det), i22 = divideOrZero(m11, det);
  const cv::Mat vx = v.row(0) - pStar.row(0), vy = v.row(1) - pStar.row(1);
  const cv::Mat s0 = vx.mul(i11) + vy.mul(i12), s1 = vx.mul(i12) + vy.mul(i22);
  cv::Mat A(p.cols, v.cols, CV_32F);
  for (int i = 0; i < p.cols; ++i) {
    const cv::Mat px = pHat[static_cast<size_t>(i)].row(0), py = pHat[static_cast<size_t>(i)].row(1);
    cv::Mat(w.row(i).mul(s0.mul(px) + s1.mul(py))).copyTo(A.row(i));
  }
  return A;
}

// Starts at q* and adds each q̂_i times its factor. w must be the weights A was computed with.
// With q equal to p the sum is v - p*, so points stay where they are, up to rounding, wherever det
// was not 0.
cv::Mat PointsTransformAffine(const cv::Mat& w, const cv::Mat& A, const cv::Mat& q) {
  cv::Mat qStar;
  PrecomputeWCentroids(q, w, qStar);
  cv::Mat f = qStar.clone();
  const std::vector<cv::Mat> qHat = hats(q, qStar);
  for (int i = 0; i < q.cols; ++i) {
    f.row(0) += A.row(i).mul(qHat[static_cast<size_t>(i)].row(0));
    f.row(1) += A.row(i).mul(qHat[static_cast<size_t>(i)].row(1));
  }
  return f;
}

// Appends one entry per control point and does not clear A. Each entry is a rotation with a scale:
// a22 equals a11 and a21 is -a12.
void PrecomputeA(const cv::Mat& pStar, const std::vector<cv::Mat>& pHat, const cv::Mat& v, const cv::Mat& w,
                 std::vector<_typeA>& A) {
  const cv::Mat vx = v.row(0) - pStar.row(0), vy = v.row(1) - pStar.row(1);
  // v̂⊥ = (v̂.y, -v̂.x), p̂⊥ likewise.
  for (size_t i = 0; i < pHat.size(); ++i) {
    const cv::Mat px = pHat[i].row(0), py = pHat[i].row(1);
    const cv::Mat wi = w.row(static_cast<int>(i));
    _typeA a;
    a.a11 = wi.mul(px.mul(vx) + py.mul(vy));
    a.a12 = wi.mul(px.mul(vy) - py.mul(vx));
    a.a21 = wi.mul(py.mul(vx) - px.mul(vy));
    a.a22 = wi.mul(py.mul(vy) + px.mul(vx));
    A.push_back(a);
  }
}

// mu, the weighted sum of |p̂|², is the divisor that turns the matrices of PrecomputeA into the
// best similarity. Where mu is 0 they become 0, and the point lands on q*.
void PrecomputeXXX(const cv::Mat& p, const cv::Mat& v, const cv::Mat& w, std::vector<_typeA>& A) {
  cv::Mat pStar;
  PrecomputeWCentroids(p, w, pStar);
  const std::vector<cv::Mat> pHat = hats(p, pStar);
  cv::Mat mu = cv::Mat::zeros(1, v.cols, CV_32F);
  for (int i = 0; i < p.cols; ++i) {
    const cv::Mat px = pHat[static_cast<size_t>(i)].row(0), py = pHat[static_cast<size_t>(i)].row(1);
    mu += w.row(i).mul(px.mul(px) + py.mul(py));
  }
  // A may already hold entries; only those appended by this call are divided by this mu.
  const size_t first = A.size();
  PrecomputeA(pStar, pHat, v, w, A);
  const cv::Mat inv = reciprocalOrZero(mu);
  for (size_t i = first; i < A.size(); ++i) {
    A[i].a11 = A[i].a11.mul(inv);
    A[i].a12 = A[i].a12.mul(inv);
    A[i].a21 = A[i].a21.mul(inv);
    A[i].a22 = A[i].a22.mul(inv);
  }
}

void PointsTransformXXX(const cv::Mat& w, const std::vector<_typeA>& A, const cv::Mat& q, cv::Mat& out) {
  cv::Mat qStar;
  PrecomputeWCentroids(q, w, qStar);
  out = applyA(A, q, qStar, qStar.clone());
}

// Leaves out the division by mu, because PointsTransformRigid sets the length of the result
// itself.
_typeRigid PrecomputeRigid(const cv::Mat& p, const cv::Mat& v, const cv::Mat& w) {
  cv::Mat pStar;
  PrecomputeWCentroids(p, w, pStar);
  _typeRigid r;
  PrecomputeA(pStar, hats(p, pStar), v, w, r.A);
  const cv::Mat vx = v.row(0) - pStar.row(0), vy = v.row(1) - pStar.row(1);
  cv::sqrt(vx.mul(vx) + vy.mul(vy), r.normof_v_Pstar);
  return r;
}

// Takes only the direction from the summed vector and the length from |v - p*|: f = (3, 4) has
// length 5, so with a stored length of 10 the scale is 2 and the offset from q* is (6, 8). A
// length of 0 gives scale 0 and so q* itself.
cv::Mat PointsTransformRigid(const cv::Mat& w, const _typeRigid& rigid, const cv::Mat& q) {
  cv::Mat qStar;
  PrecomputeWCentroids(q, w, qStar);
  const cv::Mat f = applyA(rigid.A, q, qStar, cv::Mat::zeros(qStar.size(), CV_32F));
  cv::Mat len;
  cv::sqrt(f.row(0).mul(f.row(0)) + f.row(1).mul(f.row(1)), len);
  const cv::Mat scale = rigid.normof_v_Pstar.mul(reciprocalOrZero(len));
  cv::Mat out(qStar.size(), CV_32F);
  out.row(0) = f.row(0).mul(scale) + qStar.row(0);
  out.row(1) = f.row(1).mul(scale) + qStar.row(1);
  return out;
}

namespace {

// What every entry point shares: the weights with α = 2, then the variant's
// precomputation and transform.
template <typename Variant>
cv::Mat deform(const std::vector<cv::Point_<float>>& p, const std::vector<cv::Point_<float>>& q, const cv::Mat& v,
               Variant variant) {
  cv::Mat out;
  if (trivial(p, q, v, out)) return out;
  const cv::Mat P = toMat(p);
  cv::Mat W;
  PrecomputeWeights(P, v, 2, W);
  return variant(P, v, W, toMat(q));
}

}  // namespace

namespace MLS {

cv::Mat MLSD2DpointsDefAffine(const std::vector<cv::Point_<float>>& p, const std::vector<cv::Point_<float>>& q,
                              const std::vector<cv::Point_<float>>& affine_input_features) {
  return deform(p, q, toMat(affine_input_features), [](const cv::Mat& P, const cv::Mat& v, const cv::Mat& W,
                                                       const cv::Mat& Q) {
    return PointsTransformAffine(W, PrecomputeAffine(P, v, W), Q);
  });
}

cv::Mat MLSD2DpointsDefRigid(const std::vector<cv::Point_<float>>& p, const std::vector<cv::Point_<float>>& q,
                             const std::vector<cv::Point_<float>>& rigid_input_features) {
  return deform(p, q, toMat(rigid_input_features), [](const cv::Mat& P, const cv::Mat& v, const cv::Mat& W,
                                                      const cv::Mat& Q) {
    return PointsTransformRigid(W, PrecomputeRigid(P, v, W), Q);
  });
}

cv::Mat MLSD2DpointsDefXXX(const std::vector<cv::Point_<float>>& p, const std::vector<cv::Point_<float>>& q,
                           const std::vector<cv::Point_<float>>& affine_input_features) {
  cv::Mat out;
  MLSD2DpointsDefXXX(p, q, toMat(affine_input_features), out);
  return out;
}

void MLSD2DpointsDefXXX(const std::vector<cv::Point_<float>>& p, const std::vector<cv::Point_<float>>& q,
                        const cv::Mat& v, cv::Mat& out) {
  // Any other shape ends the program. A default-constructed Mat fails as well, having 0 rows,
  // while a 2 × 0 matrix passes and gives 2 × 0.
  MU_ASSERT(v.rows == 2 && v.type() == CV_32F, kSource);
  out = deform(p, q, v, [](const cv::Mat& P, const cv::Mat& v, const cv::Mat& W, const cv::Mat& Q) {
    // Has to start empty, since PrecomputeXXX appends and applyA pairs entry i with control point
    // i.
    std::vector<_typeA> A;
    PrecomputeXXX(P, v, W, A);
    cv::Mat moved;
    PointsTransformXXX(W, A, Q, moved);
    return moved;
  });
}

}  // namespace MLS

}  // namespace QVMakeUpLab
