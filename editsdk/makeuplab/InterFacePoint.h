// Meshes that fit a template-face material onto a real eye: a grid over the
// material, placed in template coordinates and deformed by moving least
// squares from the template eye contour onto the real one, written into the
// painter's vertex buffer as triangles of seven floats a vertex (clip x, y, z,
// image u, v, material u, v) with 16-bit indices.
#pragma once

#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <opencv2/core/types.hpp>

#include "editsdk/makeuplab/FaceFeatureAdapter.h"
#include "editsdk/makeuplab/GLTexture.h"
#include "editsdk/makeuplab/MeshTransform.h"
#include "editsdk/makeuplab/vertex-buffer.h"

namespace QVMakeUpLab {

// One mesh request of a painter; owns nothing.
struct MeshParam {
  vertex_buffer_t* vertex_buffer = nullptr;  // "vVertex:3f,vTexCoord0:2f,vTexCoord1:2f"
  GLTexture* texture = nullptr;              // the material
  cv::Point_<float> left_top{-1, -1};        // the material's top-left texel in template coordinates
};

class InterFacePoint {
 public:
  void SetFaceInfo(FaceFeatureAdapter* features, int width, int height);

  // The image-left eye into left, the image-right eye into right; each flag
  // says whether that mesh was built (a degenerate eye leaves its buffer
  // empty).
  std::pair<bool, bool> GetTriangleMeshEye(MeshParam* left, MeshParam* right, bool coarse);
  bool GetTriangleEyeSparseVertex(const std::vector<cv::Point_<float>>& templateEye,
                                  const std::vector<cv::Point_<float>>& eye, MeshParam* param, float width,
                                  float height, bool coarse);
  // The eye rim (points 1 to 8) with a point inserted after each: 16 points,
  // or 10 when sparse.
  std::vector<cv::Point_<float>> GetEyeInsertFeatures(const std::vector<cv::Point_<float>>& eye, bool sparse);
  void MeshParamCheck(MeshParam* param);
  std::pair<bool, bool> GetTriangleMeshEyeBrow(MeshParam* left, MeshParam* right);
  bool GetTriangleMeshMouth(MeshParam* param);
  cv::Rect_<int> GetRect(std::vector<cv::Point_<int>>& points, float growX, float growY);

 private:
  FaceFeatureAdapter* m_pFeatures = nullptr;
  int m_nWidth = 0;
  int m_nHeight = 0;
};

bool InEllipse(cv::Point_<float> p, float a, float b);
cv::Point_<float> GetEllipseShrink(cv::Point_<float> p, cv::Point_<float> centre, float a, float b1, float b2,
                                   float angle, bool flip);
MeshVertex GetMeshVertex(std::vector<glm::vec2>& positions, std::vector<glm::vec2>& texCoords, int index);
cv::Point_<float> GetWarpFeature(cv::Point_<float> p, int rows, int cols, std::vector<glm::vec2>& positions,
                                 std::vector<glm::vec2>& texCoords, int width, int height, int cell);
bool IsClose(cv::Point_<float>& a, cv::Point_<float>& b, float tolerance);

}  // namespace QVMakeUpLab
