// Small dense matrices with shared storage, and the linear algebra the image
// library needs (homography, inverse, solve, symmetric eigen-decomposition).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "editsdk/vix/VixComdef.h"

namespace VixZT {

template <typename T>
struct PointT {
  T x;
  T y;
};

}  // namespace VixZT

template <typename T>
class VixMat {
 public:
  uint32_t type = 7;
  std::shared_ptr<T[]> storage;
  uint32_t step = 0;
  uint32_t cols = 0;
  uint32_t rows = 0;
  uint32_t channels = 0;
  T* data = nullptr;

  VixMat() = default;
  VixMat(uint32_t r, uint32_t c, uint32_t ch = 1) { create(r, c, ch); }
  VixMat(const VixMat&) = default;
  VixMat& operator=(const VixMat& o) {
    if (this != &o) {
      release();
      type = o.type;
      storage = o.storage;
      step = o.step;
      cols = o.cols;
      rows = o.rows;
      channels = o.channels;
      data = o.data;
    }
    return *this;
  }

  bool empty() const { return !data || !cols || !rows || !channels; }

  void create(uint32_t r, uint32_t c, uint32_t ch = 1) {
    if (!empty()) release();
    type = 7;
    rows = r;
    cols = c;
    channels = ch;
    step = c * ch;
    if (static_cast<uint64_t>(r) * c != 0) {
      storage.reset(new T[static_cast<size_t>(r) * c * ch]);
      data = storage.get();
    }
  }

  void release() {
    storage.reset();
    data = nullptr;
    rows = cols = 0;
  }

  T& at(uint32_t r, uint32_t c) { return data[static_cast<size_t>(r) * step + c]; }
  const T& at(uint32_t r, uint32_t c) const { return data[static_cast<size_t>(r) * step + c]; }

  void copyTo(VixMat& dst) const {
    if (dst.empty()) dst.create(rows, cols, channels);
    for (uint32_t r = 0; r < rows; ++r)
      for (uint32_t c = 0; c < cols * channels; ++c) dst.data[static_cast<size_t>(r) * dst.step + c] = data[static_cast<size_t>(r) * step + c];
  }

  void setTo(T v) {
    for (uint32_t r = 0; r < rows; ++r)
      for (uint32_t c = 0; c < cols * channels; ++c) at(r, c) = v;
  }

  void scale(T f) {
    for (uint32_t r = 0; r < rows; ++r)
      for (uint32_t c = 0; c < cols * channels; ++c) at(r, c) *= f;
  }

  VixMat operator*(const VixMat& o) const {
    VixMat res;
    if (channels != 1 || o.channels != 1) return res;
    res.create(rows, o.cols, 1);
    for (uint32_t i = 0; i < rows; ++i)
      for (uint32_t j = 0; j < o.cols; ++j) {
        T s = 0;
        for (uint32_t k = 0; k < cols; ++k) s += at(i, k) * o.at(k, j);
        res.at(i, j) = s;
      }
    return res;
  }
};

namespace VixZT {

enum { DECOMP_LU = 0, DECOMP_SVD = 1, DECOMP_EIG = 2, DECOMP_CHOLESKY = 3, DECOMP_QR = 4, DECOMP_NORMAL = 16 };

VIX_EXPORT VixMat<double> findHomography(const std::vector<PointT<float>>& src,
                                         const std::vector<PointT<float>>& dst, int32_t method);
VIX_EXPORT void perspectiveTransform(const std::vector<PointT<float>>& src,
                                     std::vector<PointT<float>>& dst, const VixMat<double>& H);
VIX_EXPORT void perspectiveTransform(const PointT<float>* src, PointT<float>* dst, int32_t count,
                                     const VixMat<double>& H);
// Gaussian elimination with partial pivoting; steps are in bytes. Returns the
// permutation sign, or 0 for a singular matrix. With B, B becomes A^-1 B.
VIX_EXPORT int LU(float* A, size_t astep, int n, float* B, size_t bstep, int m);
VIX_EXPORT int LU(double* A, size_t astep, int n, double* B, size_t bstep, int m);
VIX_EXPORT int invert(const VixMat<double>& src, VixMat<double>& dst, int method);
VIX_EXPORT int solve(const VixMat<double>& A, const VixMat<double>& B, VixMat<double>& X, int method);
VIX_EXPORT void mulTransposed(const VixMat<double>& src, VixMat<double>& dst, bool aTa);
VIX_EXPORT void mulTransposed(const VixMat<float>& src, VixMat<float>& dst, bool aTa);
VIX_EXPORT void transpose(const VixMat<double>& src, VixMat<double>& dst);
VIX_EXPORT void transpose(const VixMat<float>& src, VixMat<float>& dst);
VIX_EXPORT void matMul(const VixMat<double>& A, const VixMat<double>& B, VixMat<double>& R);
VIX_EXPORT void completeSymm(VixMat<double>& m, int64_t lowerToUpper);
VIX_EXPORT void completeSymm(VixMat<float>& m, int64_t lowerToUpper);
VIX_EXPORT bool Jacobi(double* A, size_t astep, double* W, double* V, size_t vstep, int n, uint8_t* buf);
VIX_EXPORT void eigen(const VixMat<double>& src, VixMat<double>& values, VixMat<double>& vectors);

}  // namespace VixZT
