#include "editsdk/makeuplab/MakeUpUniversalPart.h"

#include <cmath>

#include "editsdk/makeuplab/FaceLiftRender.h"
#include "editsdk/makeuplab/GPURender.h"
#include "editsdk/makeuplab/MakeUpCommon.h"

namespace QVMakeUpLab {

namespace {

// Every action a step reads must be in its map; a missing one fails the step.
bool present(ActionParamMap& params, MakeUpActionType type, const char* condition) {
  auto it = params.find(type);
  if (it != params.end() && it->second) return true;
  MULog("MakeUpUniversalPart", "step", condition);
  return false;
}

}  // namespace

void MakeUpUniversalPart::SetGPURender(GPURender* render) { m_pRender = render; }

void MakeUpUniversalPart::SetFeatures(FaceFeatureAdapter* face) { m_pFacials = face; }

// The painter steps draw nothing in this build: each answers false, and the
// pipeline passes the image through with its error line.
bool MakeUpUniversalPart::EyesMapping(Enum_EyeMappingType, GLTexture*, GLTexture*, MakeUpActionParam*, bool) {
  return false;
}

bool MakeUpUniversalPart::BuildEyeMesh(Enum_EyeMappingType, GLTexture*, MakeUpActionParam*, bool) { return false; }

bool MakeUpUniversalPart::RunEyeMesh(Enum_EyeMappingType, GLTexture*, GLTexture*, MakeUpActionParam*, bool) {
  return false;
}

bool MakeUpUniversalPart::BrownsColor(GLTexture*, GLTexture*, MakeUpActionParam*) { return false; }

bool MakeUpUniversalPart::LipsColor(GLTexture*, GLTexture*, MakeUpActionParam*, MakeUpActionParam*, MouthMaskInfo*,
                                    bool) {
  return false;
}

bool MakeUpUniversalPart::ToothWhiten(GLTexture*, GLTexture*, MakeUpActionParam*, bool) { return false; }

bool MakeUpUniversalPart::BlushAndShadows(GLTexture*, GLTexture*, MakeUpActionParam*, MakeUpActionParam*,
                                          GLTexture*) {
  return false;
}

void MakeUpUniversalPart::GetFaceRegionMask(int, int, GLTexture*, GLTexture*) {}

bool MakeUpUniversalPart::DefectRemoveBrightEye(GLTexture*, GLTexture*, GLTexture*, ActionParamMap&) { return false; }

bool MakeUpUniversalPart::LightZBase(GLTexture* input, GLTexture* output, ActionParamMap& params) {
  if (!MU_CHECK(m_pMaterials != nullptr) || !MU_CHECK(m_pRender != nullptr)) return false;
  if (!present(params, ACTION_BASIC_LIGHTNESS, "params[ACTION_BASIC_LIGHTNESS] != nullptr") ||
      !present(params, ACTION_BASIC_CONTRAST, "params[ACTION_BASIC_CONTRAST] != nullptr") ||
      !present(params, ACTION_BASIC_SATURATION, "params[ACTION_BASIC_SATURATION] != nullptr") ||
      !present(params, ACTION_BASIC_TEMPRATURE, "params[ACTION_BASIC_TEMPRATURE] != nullptr") ||
      !present(params, ACTION_BASIC_SHARPEN, "params[ACTION_BASIC_SHARPEN] != nullptr") ||
      !present(params, ACTION_BASIC_SKIN_COLOR, "params[ACTION_BASIC_SKIN_COLOR] != nullptr"))
    return false;
  TTimer::start();
  const float lightness = params[ACTION_BASIC_LIGHTNESS]->strength;
  const float contrast = params[ACTION_BASIC_CONTRAST]->strength;
  const float saturation = params[ACTION_BASIC_SATURATION]->strength;
  const float temperature = params[ACTION_BASIC_TEMPRATURE]->strength;
  const float sharpen = params[ACTION_BASIC_SHARPEN]->strength;
  float skin = params[ACTION_BASIC_SKIN_COLOR]->strength;
  GLTexture* table = &m_pMaterials->materials[MATERIAL_SKIN_COLOR_LUT][0].texture;
  if (std::abs(skin) > 0 && table->getWidth() == 0) skin = 0;

  ShaderEntity* shader = m_pRender->GetFilter()->GetShader(MAKEUP_SHADER_COLOR_ADJUST);
  // A program that did not build fails the step rather than the process.
  if (!shader || !shader->valid()) return false;
  std::vector<ShaderParam> p;
  p.emplace_back(shader->params[SHADER_PARAM_CUSTOM_VEC4_0], lightness, contrast, saturation, skin);
  p.emplace_back(shader->params[SHADER_PARAM_CUSTOM_VEC4_1], temperature, sharpen,
                 static_cast<float>(input->getWidth()), static_cast<float>(input->getHeight()));
  // Without a table the sampler still needs a texture of some size.
  const bool ok = m_pRender->RunShader(input, output, shader, p, table->getWidth() > 0 ? table : nullptr);
  TTimer::stop("色彩调整耗时");
  return ok;
}

bool MakeUpUniversalPart::FaceWarp(GLTexture* input, GLTexture* output, ActionParamMap& params) {
  if (!MU_CHECK(m_pMeshGrid != nullptr) || !MU_CHECK(m_pFacials != nullptr) || !MU_CHECK(m_pRender != nullptr))
    return false;
  struct Setter {
    MakeUpActionType type;
    void (FaceLiftRender::*set)(float);
    const char* condition;
  } static const setters[] = {
      {ACTION_WARP_BIG_EYE, &FaceLiftRender::SetBigEye, "params[ACTION_WARP_BIG_EYE] != nullptr"},
      {ACTION_WARP_EYE_MOVE_LR, &FaceLiftRender::SetEyeMoveLR, "params[ACTION_WARP_EYE_MOVE_LR] != nullptr"},
      {ACTION_WARP_EYE_ROATE, &FaceLiftRender::SetEyeRotate, "params[ACTION_WARP_EYE_ROATE] != nullptr"},
      {ACTION_WARP_EYE_STRECH_LR, &FaceLiftRender::SetEyeHStrech, "params[ACTION_WARP_EYE_STRECH_LR] != nullptr"},
      {ACTION_WARP_EYE_STRECH_UD, &FaceLiftRender::SetEyeVStrech, "params[ACTION_WARP_EYE_STRECH_UD] != nullptr"},
      {ACTION_WARP_THIN_FACE, &FaceLiftRender::SetThinFace, "params[ACTION_WARP_THIN_FACE] != nullptr"},
      {ACTION_WARP_V_FACE, &FaceLiftRender::SetVFace, "params[ACTION_WARP_V_FACE] != nullptr"},
      {ACTION_WARP_SMALL_FACE, &FaceLiftRender::SetSmallFace, "params[ACTION_WARP_SMALL_FACE] != nullptr"},
      {ACTION_WARP_HEAD_STRECH, &FaceLiftRender::SetHeadStrech, "params[ACTION_WARP_HEAD_STRECH] != nullptr"},
      {ACTION_WARP_MOUTH_STRECH, &FaceLiftRender::SetMouth, "params[ACTION_WARP_MOUTH_STRECH] != nullptr"},
      {ACTION_WARP_THIN_NOSE, &FaceLiftRender::SetThinNose, "params[ACTION_WARP_THIN_NOSE] != nullptr"},
      {ACTION_WARP_CHIN_STRECH, &FaceLiftRender::SetChinStrech, "params[ACTION_WARP_CHIN_STRECH] != nullptr"},
  };
  for (const Setter& s : setters)
    if (!present(params, s.type, s.condition)) return false;
  TTimer::start();
  for (const Setter& s : setters) (m_pMeshGrid->*s.set)(params[s.type]->strength);
  ShaderEntity* copy = m_pRender->GetFilter()->GetShader(MAKEUP_SHADER_NORMAL);
  const bool drawn = copy && copy->valid() && m_pMeshGrid->Run(m_pFacials, input, output, m_pRender->GetFBO(), copy);
  m_pMeshGrid->UpdateWarpedFeatures(m_pAllFacials);
  TTimer::stop("变形总耗时.");
  return drawn;
}

}  // namespace QVMakeUpLab
