/*
 * Builds 3 × 3 mappings and applies them to points. Each post operation writes its step as a full
 * matrix and multiplies it from the left onto the current one, so the order of calls matters;
 * mapXY then applies the accumulated result.
 */
#include "app/face/lightface/nn/Matrix.h"

#include <cmath>
#include <cstring>

namespace qvlf {
namespace nn {
namespace {

void multiply(const float* a, const float* b, float* out) {
  float r[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
  // Copied only at the end, since the post operations pass m_ as both b and out, and direct writes
  // would spoil entries still to be read.
  std::memcpy(out, r, sizeof r);
}

// sin and cos of quarter turns come out exact, so turned frames map onto whole pixels.
float snap(double v) { return std::fabs(v) < 1e-7 ? 0.f : static_cast<float>(v); }

}  // namespace

void Matrix::reset() {
  static const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::memcpy(m_, kIdentity, sizeof m_);
}

void Matrix::set9(const float values[9]) { std::memcpy(m_, values, sizeof m_); }

void Matrix::setScale(float sx, float sy) {
  reset();
  m_[0] = sx;
  m_[4] = sy;
}

void Matrix::postScale(float sx, float sy) {
  const float s[9] = {sx, 0, 0, 0, sy, 0, 0, 0, 1};
  multiply(s, m_, m_);
}

void Matrix::postTranslate(float dx, float dy) {
  const float t[9] = {1, 0, dx, 0, 1, dy, 0, 0, 1};
  multiply(t, m_, m_);
}

// At 90° about (0.5, 0.5), s = 1 and c = 0, so x' = 1 − y and y' = x: the unit square maps onto
// itself.
void Matrix::postRotate(float degrees, float px, float py) {
  const double rad = static_cast<double>(degrees) * M_PI / 180.0;
  const float s = snap(std::sin(rad)), c = snap(std::cos(rad));
  // Rotation about the pivot: translate(p) · R · translate(−p).
  const float r[9] = {c, -s, px - c * px + s * py, s, c, py - s * px - c * py, 0, 0, 1};
  multiply(r, m_, m_);
}

void Matrix::setConcat(const Matrix& a, const Matrix& b) { multiply(a.m_, b.m_, m_); }

bool Matrix::invert(Matrix* out) const {
  const double a = m_[0], b = m_[1], c = m_[2], d = m_[3], e = m_[4], f = m_[5], g = m_[6], h = m_[7], i = m_[8];
  const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  const double det = a * A + b * B + c * C;
  if (det == 0 || !std::isfinite(det)) return false;
  const double inv[9] = {A, -(b * i - c * h), b * f - c * e, B, a * i - c * g, -(a * f - c * d), C, -(a * h - b * g),
                         a * e - b * d};
  // The inputs were copied and inv is complete by now, so `out` may be this matrix.
  for (int k = 0; k < 9; ++k) out->m_[k] = static_cast<float>(inv[k] / det);
  return true;
}

void Matrix::mapXY(float x, float y, float* outX, float* outY) const {
  float X = m_[0] * x + m_[1] * y + m_[2];
  float Y = m_[3] * x + m_[4] * y + m_[5];
  const float W = m_[6] * x + m_[7] * y + m_[8];
  // Affine mappings give W = 1 and need no division; at W = 0 the undivided X and Y are returned.
  if (W != 1.f && W != 0.f) {
    X /= W;
    Y /= W;
  }
  *outX = X;
  *outY = Y;
}

bool Matrix::isIdentity() const {
  static const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // Compares bits, so an entry of −0 does not match 0.
  return std::memcmp(m_, kIdentity, sizeof m_) == 0;
}

}  // namespace nn
}  // namespace qvlf
