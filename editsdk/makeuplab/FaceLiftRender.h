// The face-shape warper: twelve face-shape strengths, a grid mesh over the
// image whose texture coordinates the warps move around one face's
// landmarks, the draw of the input through that mesh, and the re-mapping of
// the landmarks through it.
#pragma once

#include <vector>

#include <glm/vec2.hpp>
#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "editsdk/makeuplab/FaceFeatureAdapter.h"
#include "editsdk/makeuplab/FilterShaderStore.h"
#include "editsdk/makeuplab/GLTexture.h"
#include "editsdk/makeuplab/MeshBuffer.h"
#include "editsdk/makeuplab/MeshTransform.h"

namespace QVMakeUpLab {

// Geometry of the warps, in pixels.
// -atan(dy / (dx + 0.011)) of the line p -> q.
float Angle(const cv::Point_<float>& p, const cv::Point_<float>& q);
// From the midpoint of a and b to c.
float HeadLength(const cv::Point_<float>& a, const cv::Point_<float>& b, const cv::Point_<float>& c);
// Where y = a1·x + b1 meets y = a2·x + b2.
cv::Point_<float> GetMCross(float a1, float b1, float a2, float b2);
// A point on the perpendicular bisector of p1 and p2 at dist from their line,
// shifted in x by *offset when given; side picks one of the two.
cv::Point_<float> GetMMiddlePoint(const cv::Point_<float>& p1, const cv::Point_<float>& p2, float dist, bool side,
                                  float* offset);
// The roll of the face: the direction of the line from landmark 104 to 105.
float FaceRollAngle(const FaceFeatureAdapter* face);

class FaceLiftRender {
 public:
  FaceLiftRender();
  ~FaceLiftRender();
  FaceLiftRender(const FaceLiftRender&) = delete;
  FaceLiftRender& operator=(const FaceLiftRender&) = delete;

  bool Initialize();
  // Grids of 1 to 255 cells a side (16-bit indices); others are refused.
  void SetMeshGridNum(int n);

  // Each stores strength / 100.
  void SetBigEye(float strength);
  void SetEyeMoveLR(float strength);
  void SetEyeRotate(float strength);
  void SetEyeHStrech(float strength);
  void SetEyeVStrech(float strength);
  void SetThinFace(float strength);
  void SetVFace(float strength);
  void SetSmallFace(float strength);
  void SetHeadStrech(float strength);
  void SetMouth(float strength);
  void SetThinNose(float strength);
  void SetChinStrech(float strength);

  // Warps the mesh around face and draws input through it into output;
  // false, with no GL call, when no strength is large enough or before
  // Initialize.
  bool Run(FaceFeatureAdapter* face, GLTexture* input, GLTexture* output, unsigned int framebuffer,
           ShaderEntity* program);
  // The two halves of Run: the warps on the mesh for an image of W × H
  // (true when a strength passed), and the draw through the mesh.
  bool WarpMesh(FaceFeatureAdapter* face, int W, int H);
  void DrawMesh(GLTexture* input, GLTexture* output, unsigned int framebuffer, ShaderEntity* program);
  void BindFBO(GLTexture* target, unsigned int framebuffer);

  // The 106 points mapped through the mesh into the face's working points.
  void UpdateFeatures(FaceFeatureAdapter* face, cv::Point_<float>* points);
  // Every face's given points mapped through the mesh.
  void UpdateWarpedFeatures(std::vector<FaceFeatureAdapter>* faces);

  // The warps: each moves the mesh around one face (W × H pixels).
  void EyeWarp(FaceFeatureAdapter* face, int W, int H, int type, float strength);
  void HeadWarp(FaceFeatureAdapter* face, int W, int H, int type, float strength);
  void ChinWarp(FaceFeatureAdapter* face, int W, int H, int type, float strength);
  void MouthWarp(FaceFeatureAdapter* face, int W, int H, int type, float strength);
  void NoseWarp(FaceFeatureAdapter* face, int W, int H, int type, float strength);
  void ThinFaceWarp(FaceFeatureAdapter* face, int W, int H, int type, float strength);
  void VFaceWarp(FaceFeatureAdapter* face, int W, int H, int type, float strength);
  void SmallFaceWarp(FaceFeatureAdapter* face, int W, int H, int type, float strength);

  // p turned about centre by -a in a frame whose y axis points up.
  static cv::Point_<float> PointTransformReverse(cv::Point_<float> p, cv::Point_<float> centre, float a);
  // Of the two points GetMMiddlePoint offers, the one farther from ref.
  static cv::Point_<float> GetMMiddlePointWithCheck(const cv::Point_<float>& p1, const cv::Point_<float>& p2,
                                                    float dist, bool side, float* offset,
                                                    const cv::Point_<float>& ref);
  // Six points of the head outline above the brows: the pushes' from and to
  // pairs of the head warp.
  static std::vector<cv::Point_<float>> HeadCurveFit(FaceFeatureAdapter* face, bool raise, glm::vec2 size);
  // The first point and four points continuing the curve beyond it; empty
  // when the points do not determine a curve.
  static std::vector<cv::Point_<float>> GetMoreFaceEdgePoints(const std::vector<cv::Point_<float>>& points);
  // Least-squares y = c0 + c1·x + … + cn·xⁿ, coefficients (n + 1) × 1
  // doubles; false (and zeros) when the points hold fewer than n + 1
  // distinct x.
  static bool PolyCurveFit(const std::vector<cv::Point_<float>>& points, int n, cv::Mat& coefficients);

  MeshTransform* mesh() { return m_pMesh; }
  MeshBuffer* meshBuffer() { return m_pMeshBuffer; }
  int rows() const { return m_rows; }
  int cols() const { return m_cols; }

 private:
  // A push from p to q along the contour, the side chosen by k's sign.
  void Push(glm::vec2 size, const cv::Point_<float>& p, const cv::Point_<float>& q, float radius, float k);

  float m_bigEye = 0;
  float m_eyeStrechLR = 0;
  float m_eyeStrechUD = 0;
  float m_eyeRotate = 0;
  float m_eyeMoveLR = 0;
  float m_thinFace = 0;
  float m_vFace = 0;
  float m_smallFace = 0;
  float m_headStrech = 0;
  float m_chinStrech = 0;
  float m_thinNose = 0;
  float m_mouth = 0;
  MeshTransform* m_pMesh = nullptr;
  double m_imageWidth = 0;
  double m_imageHeight = 0;
  MeshBuffer* m_pMeshBuffer = nullptr;
  int m_rows = 0;
  int m_cols = 0;
};

}  // namespace QVMakeUpLab
