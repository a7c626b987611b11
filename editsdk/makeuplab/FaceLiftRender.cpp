#include "editsdk/makeuplab/FaceLiftRender.h"

namespace QVMakeUpLab {

// The warp kernels and their mesh are not in this build yet: the warper
// stores its strengths and draws nothing, which the pipelines report as a
// failed warp step and pass the image through.

FaceLiftRender::FaceLiftRender() = default;

FaceLiftRender::~FaceLiftRender() = default;

bool FaceLiftRender::Initialize() {
  m_rows = m_cols = 30;
  return true;
}

void FaceLiftRender::SetMeshGridNum(int n) {
  if (n == m_cols) return;
  m_rows = m_cols = n;
}

namespace {
float percent(float strength) { return static_cast<float>(strength / 100.0); }
}  // namespace

void FaceLiftRender::SetBigEye(float s) { m_bigEye = percent(s); }
void FaceLiftRender::SetEyeMoveLR(float s) { m_eyeMoveLR = percent(s); }
void FaceLiftRender::SetEyeRotate(float s) { m_eyeRotate = percent(s); }
void FaceLiftRender::SetEyeHStrech(float s) { m_eyeStrechLR = percent(s); }
void FaceLiftRender::SetEyeVStrech(float s) { m_eyeStrechUD = percent(s); }
void FaceLiftRender::SetThinFace(float s) { m_thinFace = percent(s); }
void FaceLiftRender::SetVFace(float s) { m_vFace = percent(s); }
void FaceLiftRender::SetSmallFace(float s) { m_smallFace = percent(s); }
void FaceLiftRender::SetHeadStrech(float s) { m_headStrech = percent(s); }
void FaceLiftRender::SetMouth(float s) { m_mouth = percent(s); }
void FaceLiftRender::SetThinNose(float s) { m_thinNose = percent(s); }
void FaceLiftRender::SetChinStrech(float s) { m_chinStrech = percent(s); }

bool FaceLiftRender::Run(FaceFeatureAdapter*, GLTexture* input, GLTexture*, unsigned int, ShaderEntity*) {
  if (input) {
    m_imageWidth = input->getWidth();
    m_imageHeight = input->getHeight();
  }
  return false;
}

void FaceLiftRender::UpdateWarpedFeatures(std::vector<FaceFeatureAdapter>*) {}

}  // namespace QVMakeUpLab
