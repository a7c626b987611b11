// Texture coordinates inside one triangle of a warp grid: by unsigned areas
// (for points inside the triangle) or by the affine map the triangle defines
// (also beyond it).
#pragma once

#include <glm/vec2.hpp>

#include "editsdk/makeuplab/MeshTransform.h"

namespace QVMakeUpLab {

class TriangleInterp {
 public:
  static float TriangleArea(glm::vec2 a, glm::vec2 b, glm::vec2 c);
  // The texture coordinate at p over the triangle of the vertices' positions.
  static glm::vec2 TriangleInterpolation(glm::vec2 p, MeshVertex* a, MeshVertex* b, MeshVertex* c);
  // The same through the affine transform fitted in pixels of W × H; p and
  // the result are normalised.
  static glm::vec2 TriangleInterpolation01(glm::vec2 p, MeshVertex* a, MeshVertex* b, MeshVertex* c, int W, int H);
};

}  // namespace QVMakeUpLab
