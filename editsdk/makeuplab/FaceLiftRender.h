// The face-shape warper: twelve face-shape strengths, a grid mesh over the
// image, and the draw of the input through the warped mesh.
#pragma once

#include <vector>

#include <opencv2/core/types.hpp>

#include "editsdk/makeuplab/FaceFeatureAdapter.h"
#include "editsdk/makeuplab/FilterShaderStore.h"
#include "editsdk/makeuplab/GLTexture.h"

namespace QVMakeUpLab {

struct MeshTransform;
class MeshBuffer;

class FaceLiftRender {
 public:
  FaceLiftRender();
  ~FaceLiftRender();
  FaceLiftRender(const FaceLiftRender&) = delete;
  FaceLiftRender& operator=(const FaceLiftRender&) = delete;

  bool Initialize();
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

  // True when it drew the warped input into output.
  bool Run(FaceFeatureAdapter* face, GLTexture* input, GLTexture* output, unsigned int framebuffer,
           ShaderEntity* program);
  void UpdateWarpedFeatures(std::vector<FaceFeatureAdapter>* faces);

 private:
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
