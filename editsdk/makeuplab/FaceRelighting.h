// The relighting step of the still road. This build draws no lighting: the
// output is the input. The face-mask builder and the small vector helpers of
// a lighting model are kept with it.
#pragma once

#include <opencv2/core.hpp>

#include "editsdk/makeuplab/FaceFeatureAdapter.h"
#include "editsdk/makeuplab/FaceMorphing.h"
#include "editsdk/makeuplab/GLTexture.h"
#include "editsdk/makeuplab/vertex-buffer.h"

namespace QVMakeUpLab {

class GPURender;

class FaceRelighting {
 public:
  FaceRelighting();
  ~FaceRelighting();
  FaceRelighting(const FaceRelighting&) = delete;
  FaceRelighting& operator=(const FaceRelighting&) = delete;

  void SetDepends(GPURender* render, FaceMorphing* morphing, GLTexture* mask);
  // Copies input to output; always true.
  bool Relighting(GLTexture* input, GLTexture* output, FaceFeatureAdapter* face, FittedFace& fitted,
                  cv::Vec<float, 3> lightPos, float strength);
  bool FillPhongLightingVertex(vertex_buffer_t* mesh, FittedFace& fitted, int W, int H);
  void HeadUpEdgeStrech(FaceFeatureAdapter* face, FittedFace& fitted, int W, int H, GLTexture* a, GLTexture* b);
  // The face and the fitted head filled, dilated and blurred into mask; false
  // without the head's 16 points.
  bool EllipseFit(FaceFeatureAdapter* face, FittedFace& fitted, int W, int H, GLTexture* mask, GLTexture* work);

 private:
  GPURender* m_pRender = nullptr;
  GLTexture* m_pMask = nullptr;
  FaceMorphing* m_pFaceMorphing = nullptr;
  vertex_buffer_t* m_lightingMesh;
};

// The upper-left 3 × 3 of a column-major 4 × 4 matrix, columns normalised
// when asked.
void GetNormalMatrix(const float m[16], float n[9], bool normalise);
void m3dExtractRotationMatrix33(float n[9], const float m[16]);
float m3dGetVectorLengthSquared3(const float v[3]);
float m3dGetVectorLength3(const float v[3]);
void m3dScaleVector3(float v[3], float s);
void m3dNormalizeVector3(float v[3]);
cv::Point_<float> GetMyCross(float k1, float b1, float k2, float b2);
// The point f × |P1P2| from the midpoint along the perpendicular, in image
// coordinates; side picks the candidate of larger y.
cv::Point_<float> GetMyMiddlePoint(const cv::Point_<float>& p1, const cv::Point_<float>& p2, float f, bool side);

}  // namespace QVMakeUpLab
