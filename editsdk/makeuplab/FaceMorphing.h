// The hook for a fitted 3D face. This build carries no face-shape model:
// any model is accepted and every answer is empty.
#pragma once

#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "editsdk/makeuplab/FaceFeatureAdapter.h"
#include "editsdk/makeuplab/vertex-buffer.h"

namespace eos::core {
struct Mesh {};
}  // namespace eos::core
namespace fitting {
struct RenderingParameters {};
}  // namespace fitting

namespace QVMakeUpLab {

using FittedFace = std::pair<eos::core::Mesh, fitting::RenderingParameters>;

class FaceMorphing {
 public:
  bool InitialMorphing(cv::Mat* a, cv::Mat* b, cv::Mat* c);
  FittedFace FaceShapeFit(FaceFeatureAdapter* face, int width, int height);
  std::vector<cv::Point_<int>> GetEstimateHeadPos(int width, int height, FittedFace& fitted);
  bool FillVertexBuffer(vertex_buffer_t* buffer, float width, float height, float* mesh, cv::Point_<int> leftTop,
                        float materialWidth, float materialHeight, FittedFace* fitted);
  static bool IsCoordValid(const cv::Point_<float>& p);
  static bool IsCoordValid(const cv::Point_<int>& p, int width, int height);
  void DrawWireFrame2Image(unsigned char* bytes, int width, int height, FittedFace& fitted);
};

}  // namespace QVMakeUpLab
