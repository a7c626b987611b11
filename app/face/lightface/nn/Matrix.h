// A 3 × 3 float matrix for image mapping, row-major:
//   [ scaleX skewX transX ]
//   [ skewY  scaleY transY ]
//   [ persp0 persp1 persp2 ]
// "post" operations apply after the current mapping (M := op · M), so
//   m.setScale(1 / w, 1 / h); m.postRotate(90, 0.5f, 0.5f); m.postScale(h, w);
// maps a pixel of a w × h image into the image turned by 90° (y down).
#pragma once

namespace qvlf {
namespace nn {

class Matrix {
 public:
  Matrix() { reset(); }

  void reset();
  void setScale(float sx, float sy);
  void postScale(float sx, float sy);
  void postTranslate(float dx, float dy);
  // Degrees about (px, py): x' = cos·x − sin·y, y' = sin·x + cos·y.
  void postRotate(float degrees, float px, float py);
  // this := a · b (b applies first).
  void setConcat(const Matrix& a, const Matrix& b);
  // False, leaving `out` alone, when the matrix is singular.
  bool invert(Matrix* out) const;
  void mapXY(float x, float y, float* outX, float* outY) const;
  bool isIdentity() const;

  float get(int i) const { return m_[i]; }
  void set(int i, float v) { m_[i] = v; }
  void set9(const float values[9]);
  const float* values() const { return m_; }

 private:
  float m_[9];
};

}  // namespace nn
}  // namespace qvlf
