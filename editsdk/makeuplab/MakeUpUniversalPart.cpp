/*
 * Runs one makeup feature per method: check the pointers the step needs, pack the parameter record
 * and material textures into a _MakeUpAction, and hand that to the matching painter between a
 * timer's start and stop. Render, face and materials have to be set before the steps run, and
 * FaceWarp also needs the warper. Colour adjustment and warping have no painter: they take a whole
 * parameter map, look up each strength and drive the shader or the warper directly. A failed check
 * returns false, while some absent textures only leave a part of the drawing out.
 */
#include "editsdk/makeuplab/MakeUpUniversalPart.h"

#include <cmath>
#include <string>

#include "editsdk/makeuplab/EyeEdgeHelper.h"
#include "editsdk/makeuplab/FaceLiftRender.h"
#include "editsdk/makeuplab/GPURender.h"
#include "editsdk/makeuplab/MakeUpCommon.h"

namespace QVMakeUpLab {

namespace {

// Every action a step reads must be in its map; a missing one fails the step.
bool present(ActionParamMap& params, MakeUpActionType type, const char* condition) {
  auto it = params.find(type);
  // A key with a null record counts as missing too. After a true result the caller can dereference
  // params[type], and the lookup by index adds no entry.
  if (it != params.end() && it->second) return true;
  MULog("MakeUpUniversalPart", "step", condition);
  return false;
}

// A material unit a step draws with: a texture with a size and a place on
// the template. The first condition that fails is reported.
bool unitReady(Struct_MaterialUnit& unit, const char* type, int k) {
  // Spells out the unit for the report, such as "m_pMaterials->materials[MATERIAL_EYE_LASH][1].",
  // to which the failed condition is added.
  const std::string base = std::string("m_pMaterials->materials[") + type + "][" + std::to_string(k) + "].";
  // The five results are worked out as the table is built; the loop then walks them in order, so
  // size problems are reported before a missing place.
  const struct {
    bool ok;
    const char* text;
  } checks[] = {
      {unit.texture.getWidth() > 0, "texture.getWidth() > 0"},
      {unit.texture.getHeight() > 0, "texture.getHeight() > 0"},
      {unit.texture.getValue() != MU_GL_INVALID_VALUE, "texture.getValue() != MU_GL_INVALID_VALUE"},
      {unit.left_top.x >= 0.0f, "left_top.x >= 0.0"},
      {unit.left_top.y >= 0.0f, "left_top.y >= 0.0"},
  };
  for (const auto& c : checks)
    if (!c.ok) {
      MUReportCondition("MakeUpUniversalPart", (base + c.text).c_str());
      return false;
    }
  return true;
}

// The action only borrows the unit's texture, so the unit has to outlive it. The steps here use
// the action up before they return.
_AssetsUnit asset(Struct_MaterialUnit& unit) {
  _AssetsUnit a;
  a.texture = &unit.texture;
  a.left_top = unit.left_top;
  return a;
}

}  // namespace

void MakeUpUniversalPart::SetGPURender(GPURender* render) {
  m_pRender = render;
  // The defect painter keeps its own render pointer, as RunBlushFaceShadow and its other calls
  // take none. Setting only m_pRender would leave it on the old one.
  m_defect.SetRender(render);
}

void MakeUpUniversalPart::SetFeatures(FaceFeatureAdapter* face) {
  m_pFacials = face;
  // Kept in step for the same reason: the defect painter is not given the face with each call.
  m_defect.SetFeatuers(face);
}

bool MakeUpUniversalPart::EyeAction(Enum_EyeMappingType type, MakeUpActionParam* param, _MakeUpAction& action) {
  if (!MU_CHECK(m_pFacials != nullptr) || !MU_CHECK(m_pMaterials != nullptr) || !MU_CHECK(m_pRender != nullptr) ||
      !MU_CHECK(param != nullptr))
    return false;
  // Shadow is the start value, so any number other than lash and line ends up with the shadow
  // material.
  MakeUpMaterialType material = MATERIAL_EYE_SHADOW;
  const char* name = "MATERIAL_EYE_SHADOW";
  if (type == EYE_MAPPING_LASH) {
    material = MATERIAL_EYE_LASH;
    name = "MATERIAL_EYE_LASH";
  } else if (type == EYE_MAPPING_LINE) {
    material = MATERIAL_EYE_LINE;
    name = "MATERIAL_EYE_LINE";
  }
  Struct_MaterialUnit* units = m_pMaterials->materials[material];
  // Both units are required. If unit 0 fails, unit 1 is not looked at and only one condition is
  // reported.
  if (!unitReady(units[0], name, 0) || !unitReady(units[1], name, 1)) return false;
  // Filled in after the last check, so a failed call leaves the caller's action as it was.
  action.param = param;
  action.asset_unit0 = asset(units[0]);
  action.asset_unit1 = asset(units[1]);
  return true;
}

bool MakeUpUniversalPart::EyesMapping(Enum_EyeMappingType type, GLTexture* input, GLTexture* output,
                                      MakeUpActionParam* param, bool better) {
  _MakeUpAction action;
  // Done before the timer starts, so this early return leaves no timing open. It also proves param
  // non-null for the read of perform_style below.
  if (!EyeAction(type, param, action)) return false;
  TTimer::start();
  // These three live outside this object and keep their values between calls. They are reset each
  // time so that a wide shadow pass does not leave its enlarge factor of 1.5 to a narrow lash
  // pass.
  s_mid_factor_1 = 1.5f;
  s_strech_factor_1 = 0.5f;
  s_enlarge_factor_1 = 1.0f;
  // Shadow is always wide. Lash and line are wide only when their perform_style is not 0.
  const bool wide = (type != EYE_MAPPING_LASH && type != EYE_MAPPING_LINE) || param->perform_style != 0;
  if (wide) {
    s_enlarge_factor_1 = 1.5f;
    // Both branches set the pair, so the painter does not depend on which eye type was drawn
    // before.
    m_eyes.SetParam(1.7f, 0.7f);
  } else {
    m_eyes.SetParam(1.5f, 0.5f);
  }
  const bool ok = better ? m_eyes.RunBetter(m_pFacials, &action, input, output, m_pRender)
                         : m_eyes.Run(m_pFacials, &action, input, output, m_pRender);
  TTimer::stop("眼部贴合耗时");
  return ok;
}

// Prepares the mesh in m_eyes, the painter RunEyeMesh draws with, so it belongs before that call.
// Unlike EyesMapping it sets neither the shared factors nor the painter's pair of parameters.
bool MakeUpUniversalPart::BuildEyeMesh(Enum_EyeMappingType type, GLTexture* texture, MakeUpActionParam* param,
                                       bool flag) {
  _MakeUpAction action;
  if (!EyeAction(type, param, action)) return false;
  TTimer::start();
  const bool ok = m_eyes.BuildEyeMesh(m_pFacials, texture, &action, flag);
  TTimer::stop("眼部Mesh创建耗时");
  return ok;
}

bool MakeUpUniversalPart::RunEyeMesh(Enum_EyeMappingType type, GLTexture* input, GLTexture* output,
                                     MakeUpActionParam* param, bool) {
  _MakeUpAction action;
  // The action is put together again from type and param, as nothing of it is kept from
  // BuildEyeMesh.
  if (!EyeAction(type, param, action)) return false;
  TTimer::start();
  const bool ok = m_eyes.RunEyeMesh(m_pFacials, input, output, &action, m_pRender);
  TTimer::stop("眼部Mesh渲染耗时");
  return ok;
}

bool MakeUpUniversalPart::BrownsColor(GLTexture* input, GLTexture* output, MakeUpActionParam* param) {
  if (!MU_CHECK(m_pFacials != nullptr) || !MU_CHECK(m_pMaterials != nullptr) || !MU_CHECK(m_pRender != nullptr) ||
      !MU_CHECK(param != nullptr))
    return false;
  Struct_MaterialUnit& unit = m_pMaterials->materials[MATERIAL_BROW_REGION_MASK][0];
  // Written into the caller's record, so the value stays there after the call.
  param->perform_style = 1;
  _MakeUpAction action;
  action.param = param;
  // Without a texture the painter says the brow material is missing; a
  // texture without a place on the template is the set-up's fault.
  if (unit.texture.getWidth() > 0 && unit.texture.getHeight() > 0 && unit.texture.getValue() != MU_GL_INVALID_VALUE) {
    // The size and the texture name have just passed, so only a missing place can fail here.
    if (!unitReady(unit, "MATERIAL_BROW_REGION_MASK", 0)) return false;
    action.asset_unit0 = asset(unit);
  }
  TTimer::start();
  const bool ok = m_eyeBrow.Run(m_pFacials, &action, input, output, m_pRender);
  TTimer::stop("眉毛处理耗时");
  return ok;
}

bool MakeUpUniversalPart::LipsColor(GLTexture* input, GLTexture* output, MakeUpActionParam* lips,
                                    MakeUpActionParam* highlight, MouthMaskInfo* masks, bool realTime) {
  if (!MU_CHECK(m_pFacials != nullptr) || !MU_CHECK(m_pRender != nullptr) || !MU_CHECK(m_pMaterials != nullptr) ||
      !MU_CHECK(lips != nullptr))
    return false;
  TTimer::start();
  // Also a lasting change to the caller's record: a colour of (200, 30, 60, 0) becomes (200, 30,
  // 60, 255).
  lips->color[3] = 255;
  Struct_MaterialUnit* paint = m_pMaterials->materials[MATERIAL_MOUTH_LIPS_PAINT];
  Struct_MaterialUnit* shine = m_pMaterials->materials[MATERIAL_MOUTH_LIPS_HIGHLIGHT];
  _MakeUpAction lipsAction, highlightAction;
  lipsAction.param = lips;
  // The paint unit and highlight units 0 and 1 are passed on even when their textures are empty,
  // so for them a non-null pointer does not promise an image.
  lipsAction.asset_unit0 = {paint[0].left_top, &paint[0].texture};
  highlightAction.param = highlight;
  highlightAction.asset_unit0 = {shine[0].left_top, &shine[0].texture};
  highlightAction.asset_unit1 = {shine[1].left_top, &shine[1].texture};
  // Highlight units 2 and 3 are optional: without a width the asset keeps its null texture.
  if (shine[2].texture.getWidth() > 0) highlightAction.asset_unit2 = {shine[2].left_top, &shine[2].texture};
  if (shine[3].texture.getWidth() > 0) highlightAction.asset_unit3 = {shine[3].left_top, &shine[3].texture};
  // Only lips is required by this step; highlight travels inside its action just as it came in.
  const bool ok = m_lipstick.RunAll(m_pFacials, &lipsAction, input, output, m_pRender, &highlightAction, masks,
                                    realTime);
  TTimer::stop("唇彩+高光耗时");
  return ok;
}

bool MakeUpUniversalPart::ToothWhiten(GLTexture* input, GLTexture* output, MakeUpActionParam* param, bool realTime) {
  if (!MU_CHECK(m_pFacials != nullptr) || !MU_CHECK(m_pRender != nullptr) || !MU_CHECK(m_pMaterials != nullptr) ||
      !MU_CHECK(param != nullptr))
    return false;
  TTimer::start();
  _MakeUpAction action;
  action.param = param;
  GLTexture* table = &m_pMaterials->materials[MATERIAL_MOUTH_TOOTH_WHITEN_LUT][0].texture;
  // Without its table the painter passes the image through.
  if (table->getWidth() > 0)
    action.asset_unit0.texture = table;
  else
    MUReportCondition("ToothWhiten", "m_pMaterials->materials[MATERIAL_MOUTH_TOOTH_WHITEN_LUT][0].texture.getWidth() >0");
  // Real time takes the mask at scale 0.5, the still path at 1.0. The table and the strength are
  // the same for both.
  const bool ok = realTime ? m_tooth.Run(m_pFacials, &action, input, output, m_pRender)
                           : m_tooth.RunBetter(m_pFacials, &action, input, output, m_pRender);
  TTimer::stop("美白牙齿耗时");
  return ok;
}

// Blush and face-shadow images always sit at this point of the template
// canvas, whatever their unit holds.
const cv::Point_<float> kBlushShadowLeftTop(144, 164);
// The defect-region image's place on the canvas.
const cv::Point_<float> kRegionMaskLeftTop(241, 474);

bool MakeUpUniversalPart::BlushAndShadows(GLTexture* input, GLTexture* output, MakeUpActionParam* blush,
                                          MakeUpActionParam* shadow, GLTexture* faceMask) {
  if (!MU_CHECK(m_pMaterials != nullptr) || !MU_CHECK(m_pFacials != nullptr) || !MU_CHECK(m_pRender != nullptr))
    return false;
  TTimer::start();
  _MakeUpAction shadowAction, blushAction;
  // Neither record is checked here; each goes on to the painter as given.
  shadowAction.param = shadow;
  blushAction.param = blush;
  Struct_MaterialUnit* shadowUnits = m_pMaterials->materials[MATERIAL_FACE_SHADOW];
  Struct_MaterialUnit* blushUnits = m_pMaterials->materials[MATERIAL_FACE_BLUSH];
  // A unit without a width leaves its asset at the null texture, so blush and shadow can each be
  // absent without failing the step.
  if (shadowUnits[0].texture.getWidth() > 0) shadowAction.asset_unit0 = {kBlushShadowLeftTop, &shadowUnits[0].texture};
  if (blushUnits[0].texture.getWidth() > 0) blushAction.asset_unit0 = {kBlushShadowLeftTop, &blushUnits[0].texture};
  // The second blush image is the exception to the fixed point: it keeps the place stored in its
  // own unit.
  if (blushUnits[1].texture.getWidth() > 0) blushAction.asset_unit1 = {blushUnits[1].left_top, &blushUnits[1].texture};
  // Face and render are not among the arguments; the painter uses those from SetFeatures and
  // SetGPURender, which must have run before.
  const bool ok = m_defect.RunBlushFaceShadow(input, output, &shadowAction, &blushAction, faceMask);
  TTimer::stop("面部光+腮红耗时");
  return ok;
}

void MakeUpUniversalPart::GetFaceRegionMask(int width, int height, GLTexture* region, GLTexture* output) {
  TTimer::start();
  // Only the texture comes in, without a material unit, so its place has to be the fixed point
  // (241, 474).
  m_defect.RunRegionMask(width, height, output, region, kRegionMaskLeftTop);
  TTimer::stop("美妆相关蒙版生成耗时");
}

bool MakeUpUniversalPart::DefectRemoveBrightEye(GLTexture* input, GLTexture* output, GLTexture* regionMask,
                                                ActionParamMap& params) {
  TTimer::start();
  // The map goes on whole; this step looks up no action itself.
  const bool ok = m_defect.RunDefectRemove(input, output, regionMask, params);
  TTimer::stop("瑕疵去除+亮眼耗时");
  return ok;
}

bool MakeUpUniversalPart::LightZBase(GLTexture* input, GLTexture* output, ActionParamMap& params) {
  if (!MU_CHECK(m_pMaterials != nullptr) || !MU_CHECK(m_pRender != nullptr)) return false;
  // The chain stops at the first missing action, so a single condition is logged. Past it, the six
  // lookups below cannot meet a null record.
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
  // A skin strength needs its table. Without one it becomes 0 while the other five adjustments
  // still apply. The absolute value lets negative strengths through as well.
  if (std::abs(skin) > 0 && table->getWidth() == 0) skin = 0;

  ShaderEntity* shader = m_pRender->GetFilter()->GetShader(MAKEUP_SHADER_COLOR_ADJUST);
  // A program that did not build fails the step rather than the process.
  if (!shader || !shader->valid()) return false;
  std::vector<ShaderParam> p;
  // The component order is what the shader expects: lightness, contrast, saturation, skin here,
  // then temperature, sharpen and the input's size in pixels below.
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
  // One row per warp action: the key in the map, the warper's setter and the text logged if the
  // record is missing. A new warp needs only a new row, since both loops walk the table.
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
  // All rows are checked before the first setter runs, so a missing record leaves the warper's
  // strengths untouched rather than half updated.
  for (const Setter& s : setters)
    if (!present(params, s.type, s.condition)) return false;
  TTimer::start();
  // Calls the row's setter on the warper through its member pointer, for example SetBigEye with
  // the big-eye strength.
  for (const Setter& s : setters) (m_pMeshGrid->*s.set)(params[s.type]->strength);
  ShaderEntity* copy = m_pRender->GetFilter()->GetShader(MAKEUP_SHADER_NORMAL);
  // Stops at the first false: without a valid copy program Run is not called and the step reports
  // false.
  const bool drawn = copy && copy->valid() && m_pMeshGrid->Run(m_pFacials, input, output, m_pRender->GetFBO(), copy);
  // Comes after Run, which works from the strengths just set, and is given the list of all faces
  // rather than the current one. It is also called when nothing was drawn.
  m_pMeshGrid->UpdateWarpedFeatures(m_pAllFacials);
  TTimer::stop("变形总耗时.");
  return drawn;
}

}  // namespace QVMakeUpLab
