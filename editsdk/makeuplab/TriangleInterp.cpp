/*
 * Carries a point from a triangle's positions to its texture coordinates, without keeping state.
 * TriangleInterpolation blends the corners with weights from TriangleArea; TriangleInterpolation01
 * has OpenCV fit a matrix to the three corner pairs and applies it.
 */
#include "editsdk/makeuplab/TriangleInterp.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace QVMakeUpLab {

// Half the absolute cross sum, so winding doesn't matter: (0,0), (4,0), (0,2) sum to 8 and give 4.
float TriangleInterp::TriangleArea(glm::vec2 a, glm::vec2 b, glm::vec2 c) {
  const float sum = a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y);
  return static_cast<float>(std::fabs(0.5 * sum));
}

glm::vec2 TriangleInterp::TriangleInterpolation(glm::vec2 p, MeshVertex* a, MeshVertex* b, MeshVertex* c) {
  const float S = TriangleArea(a->position, b->position, c->position);
  // A flat triangle has no inside; its first corner stands for it.
  if (S == 0) return glm::vec2(a->texCoord);
  // Each corner is weighted by the sub-triangle opposite it. With the corners (0,0), (4,0), (0,2)
  // and p = (1,1) the weights are 0.25, 0.25 and 0.5. They sum to 1 only inside or on the edge;
  // outside, unsigned areas add up to more.
  const float wa = TriangleArea(p, b->position, c->position) / S;
  const float wb = TriangleArea(p, a->position, c->position) / S;
  const float wc = TriangleArea(p, a->position, b->position) / S;
  return glm::vec2(wa * a->texCoord.x + wb * b->texCoord.x + wc * c->texCoord.x,
                   wa * a->texCoord.y + wb * b->texCoord.y + wc * c->texCoord.y);
}

glm::vec2 TriangleInterp::TriangleInterpolation01(glm::vec2 p, MeshVertex* a, MeshVertex* b, MeshVertex* c, int W,
                                                  int H) {
  const float w = static_cast<float>(W), h = static_cast<float>(H);
  const cv::Point2f src[3] = {{a->position.x * w, a->position.y * h},
                              {b->position.x * w, b->position.y * h},
                              {c->position.x * w, c->position.y * h}};
  const cv::Point2f dst[3] = {{a->texCoord.x * w, a->texCoord.y * h},
                              {b->texCoord.x * w, b->texCoord.y * h},
                              {c->texCoord.x * w, c->texCoord.y * h}};
  const cv::Mat M = cv::getAffineTransform(src, dst);
  const double x = p.x * w, y = p.y * h;
  // The matrix is 2 × 3 doubles stored without gaps, so m[0..2] is the x row and m[3..5] the y
  // row.
  const auto* m = M.ptr<double>(0);
  const float qx = static_cast<float>(m[0] * x + m[1] * y + m[2]);
  const float qy = static_cast<float>(m[3] * x + m[4] * y + m[5]);
  return glm::vec2(qx / w, qy / h);
}

}  // namespace QVMakeUpLab
