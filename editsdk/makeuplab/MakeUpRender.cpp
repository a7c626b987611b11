/*
 * Turns stored strengths, faces and material images into one makeup render from an input texture
 * to an output texture. BuildLists reads the strengths and fills three lists, K for the whole
 * picture, F for makeup per face and W for the warp, and RunLists hands them in that order to the
 * real-time or the static pipeline. Initialize has to come first, because rendering needs the
 * renderer, preprocessor and pipelines it creates. The landmarks in m_vFaces are shared state: a
 * warp moves them, so the CPU part and both renders put them back before they start.
 */
#include "editsdk/makeuplab/MakeUpRender.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "editsdk/makeuplab/GLTools.h"
#include "editsdk/makeuplab/GPURender.h"
#include "editsdk/makeuplab/MakeUpCommon.h"
#include "editsdk/makeuplab/MakeUpPipelineParts.h"
#include "editsdk/makeuplab/MakeUpPreProcessor.h"

namespace QVMakeUpLab {

// The modules of one render. The three lists hold plain pointers into owned, so they are valid
// only as long as this object lives. Each module has its own heap block, so growing owned or
// returning the struct by value does not move it.
struct MakeUpRender::Lists {
  std::vector<std::unique_ptr<_ActionModulePair>> owned;
  std::vector<_ActionModulePair*> K, F, W;

  _ActionModulePair* add(std::vector<_ActionModulePair*>& list, int module) {
    owned.push_back(std::make_unique<_ActionModulePair>());
    owned.back()->module = module;
    list.push_back(owned.back().get());
    return list.back();
  }
  bool empty() const { return K.empty() && F.empty() && W.empty(); }
};

// The pipelines and the preprocessor were given m_pRender, so they go before it. The material
// textures belong to this object and are released last; that step uses none of the deleted parts.
MakeUpRender::~MakeUpRender() {
  delete m_pRealTimeRender;
  delete m_pStaticRender;
  delete m_pRender;
  delete m_pPreProcessor;
  m_pRealTimeRender = nullptr;
  m_pStaticRender = nullptr;
  m_pRender = nullptr;
  m_pPreProcessor = nullptr;
  ClearAllMatrial();
}

// The renderer is created first because the other three parts receive its pointer. Both pipelines
// get the address of the same m_materials table, and only the static one gets the preprocessor.
bool MakeUpRender::Initialize() {
  m_pRender = new GPURender();
  m_pPreProcessor = new MakeUpPreProcessor(m_pRender);
  m_pRealTimeRender = new MakeUpRealTimePart();
  m_pRealTimeRender->SetGPURender(m_pRender);
  m_pRealTimeRender->SetMaterails(&m_materials);
  m_pStaticRender = new MakeUpStaticPart();
  m_pStaticRender->SetGPURender(m_pRender);
  m_pStaticRender->SetMaterails(&m_materials);
  m_pStaticRender->SetStaticProcesser(m_pPreProcessor);
  return true;
}

// BuildLists asks the same preprocessor, through FaceModelValid, before it picks the 3D blush and
// eye shadow for a static render.
bool MakeUpRender::LoadMorhping(cv::Mat* a, cv::Mat* b, cv::Mat* c) {
  if (!MU_CHECK(m_pPreProcessor != nullptr)) return false;
  return m_pPreProcessor->LoadFaceShapeModel(a, b, c);
}

// Takes at most three faces; further ones are neither checked nor stored. An empty list is refused
// too, so this call cannot be used to clear the faces.
bool MakeUpRender::SetImageFeaturesFPP106(std::vector<std::vector<cv::Point_<float>>>& facials) {
  if (!MU_CHECK(m_pRealTimeRender != nullptr) || !MU_CHECK(facials.size() != 0)) return false;
  // The whole list is checked first: a bad face must not leave the engine
  // with some new faces and the inner lips of others already moved.
  for (size_t i = 0; i < facials.size() && i < 3; ++i) {
    if (facials[i].size() != 106) {
      MULog("SetImageFeaturesFPP106", "SetImageFeaturesFPP106", "features size invalid");
      return false;
    }
    // A point that is not a number turns the face boxes and masks built from
    // it into integer overflows.
    for (const cv::Point_<float>& p : facials[i])
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
        MULog("SetImageFeaturesFPP106", "SetImageFeaturesFPP106", "features not finite");
        return false;
      }
  }
  // From here on nothing can be refused, so the old faces may go.
  m_vFaces.clear();
  for (size_t i = 0; i < facials.size() && i < 3; ++i) {
    FaceFeatureAdapter face;
    face.FacePP106Insert(facials[i].data());
    m_vFaces.push_back(face);
  }
  // Both pipelines get the address of the member vector itself, which stays the same when a later
  // call refills it.
  m_pRealTimeRender->SetAllFacesFeatures(&m_vFaces);
  m_pStaticRender->SetAllFacesFeatures(&m_vFaces);
  return true;
}

namespace {
// Types, units and actions index the tables: outside values are refused.
bool validAction(int type) { return MU_CHECK(type >= 0 && type < MAKEUP_ACTION_COUNT); }
// Both indices are checked since the table is addressed as [type][unit]; a caller that needs only
// the type checked passes unit 0.
bool validMaterial(int type, int unit) {
  return MU_CHECK(type >= 0 && type < MAKEUP_MATERIAL_TYPE_COUNT) && MU_CHECK(unit >= 0 && unit < MAKEUP_MATERIAL_UNIT_COUNT);
}
}  // namespace

// Copies the struct, so the caller's may go away afterwards. The module lists point into
// m_actionParams, so a new value counts from the next render on.
void MakeUpRender::SetMakeUpParam(MakeUpActionType type, MakeUpActionParam* param) {
  if (!MU_CHECK(param != nullptr) || !validAction(type)) return;
  std::memcpy(&m_actionParams[type], param, sizeof(MakeUpActionParam));
}

bool MakeUpRender::SetMaterial(MakeUpMaterialType type, unsigned char* data, int width, int height, int unit,
                               cv::Point_<float>* leftTop) {
  if (!validMaterial(type, unit)) return false;
  Struct_MaterialUnit& u = m_materials.materials[type][unit];
  // Null data means "remove this material" and counts as success, whatever the width and height
  // say. The stored left_top stays as it was.
  if (!data) {
    u.texture.deleteTexture();
    return true;
  }
  // Refused before the upload, which would first drop the material held.
  if (!gltSizeFits(width, height)) {
    MULog("SetMaterial", "SetMaterial", "material size beyond GL_MAX_TEXTURE_SIZE");
    return false;
  }
  const bool ok = u.texture.setTextureFromImageData(data, width, height);
  // Without leftTop the unit keeps the offset from an earlier call, so a new image with another
  // offset must bring its own.
  if (leftTop) u.left_top = *leftTop;
  return ok;
}

// Empties the textures of every unit of one type; the units' left_top values remain.
void MakeUpRender::ClearMatrial(MakeUpMaterialType type) {
  if (!validMaterial(type, 0)) return;
  for (auto& u : m_materials.materials[type]) u.texture.deleteTexture();
}

void MakeUpRender::ClearAllMatrial() {
  for (int t = 0; t < MAKEUP_MATERIAL_TYPE_COUNT; ++t) ClearMatrial(static_cast<MakeUpMaterialType>(t));
}

bool MakeUpRender::IsExecuteCPUPart(std::vector<MakeUpActionType>& actions, bool cameraBuffer) {
  if (!MU_CHECK(m_pPreProcessor != nullptr)) return false;
  return m_pPreProcessor->IsExecuteCPUPart(m_actionParams, actions, cameraBuffer);
}

// The landmarks are put back first, so that the preprocessor works on the faces as given and not
// as the last warp left them.
bool MakeUpRender::RunMakeUpCPUPart(MakeUpImagePixelMode mode, unsigned char* pixels, int width, int height,
                                    int rowStep, std::vector<MakeUpActionType>& actions, bool cameraBuffer) {
  if (!MU_CHECK(m_pPreProcessor != nullptr)) return false;
  RestoreGivenLandmarks();
  return m_pPreProcessor->CPUPartProcess(mode, pixels, width, height, rowStep, m_vFaces, m_actionParams, actions,
                                         cameraBuffer);
}

// Chooses the modules by strength and by render kind. The order of the add calls is the order of
// the steps, so moving a line changes which makeup lies over which. Without faces only K can be
// filled, so a non-empty F or W implies at least one stored face; RunLists relies on that.
MakeUpRender::Lists MakeUpRender::BuildLists(bool realTime, bool faces) {
  auto s = [&](int n) { return static_cast<double>(m_actionParams[n].strength); };
  // Face makeup counts as on only above 0.01: a strength of 0.005 adds no module. The basic and
  // warp steps below use no such threshold.
  auto active = [&](int n) { return s(n) > 0.01; };
  Lists l;
  // Stores pointers into m_actionParams, not copies, so the parameters must not be changed while a
  // list is in use.
  auto with = [&](_ActionModulePair* m, std::initializer_list<int> actions) {
    for (int a : actions) m->params[static_cast<MakeUpActionType>(a)] = &m_actionParams[a];
  };
  // Actions 1 to 4 work in both directions, so -0.3 switches the module on, while 0 and 5 count
  // only when positive. One active action is enough, and the module then receives all six.
  if (std::fabs(s(2)) > 0 || std::fabs(s(1)) > 0 || std::fabs(s(3)) > 0 || std::fabs(s(4)) > 0 || s(5) > 0 || s(0) > 0)
    with(l.add(l.K, MODULE_BASIC), {0, 1, 2, 3, 4, 5});
  // The faces flag without a stored face would send the face steps to no
  // face at all: it counts as false.
  if (!faces || m_vFaces.empty()) return l;

  auto defect = [&]() {
    if (active(18) || active(19) || active(20) || active(21)) with(l.add(l.F, MODULE_DEFECT), {18, 19, 20, 21});
  };
  auto single = [&](int module, int action) {
    if (active(action)) with(l.add(l.F, module), {action});
  };
  auto tail = [&]() {
    single(MODULE_EYE_LINE, ACTION_EYES_LINE);
    single(MODULE_EYE_LASH, ACTION_EYES_LASH);
    single(MODULE_EYE_PUP, ACTION_EYES_PUP);
    // Action 26 decides whether there is a lips module at all; 28 only joins it. With 26 at 0 and
    // 28 at 0.8 nothing is added.
    if (active(26)) {
      _ActionModulePair* lips = l.add(l.F, MODULE_LIPS);
      with(lips, {26});
      if (active(28)) with(lips, {28});
    }
    single(MODULE_TOOTH, ACTION_MOUTH_TOOTH_WHITEN);
    single(MODULE_BROWS, ACTION_BROWS_BROW_COLOR_PAINT);
  };
  if (realTime) {
    defect();
    // The real-time render handles both actions in one module, whereas the static branch adds one
    // entry for each, shadow before blush.
    if (active(30) || active(31)) with(l.add(l.F, MODULE_BLUSH_SHADOW), {30, 31});
    single(MODULE_EYE_SHADOW, ACTION_EYES_SHADOW);
    tail();
  } else {
    const bool model = m_pPreProcessor && m_pPreProcessor->FaceModelValid();
    single(MODULE_RELIGHTING_3D, ACTION_ENHANCE_RELIGHTING);
    defect();
    single(MODULE_BLUSH_SHADOW, ACTION_FACE_SHADOW);
    // The 3D blush replaces the flat one, so the two never run together. If 33 is off or there is
    // no valid face model, the flat blush is used, and then only if its own strength is above the
    // threshold.
    if (active(33) && model) single(MODULE_BLUSH_3D, ACTION_FACE_BLUSH_3D);
    else single(MODULE_BLUSH_SHADOW, ACTION_FACE_BLUSH);
    if (active(34) && model) single(MODULE_EYE_SHADOW_3D, ACTION_EYES_SHADOW_3D);
    else single(MODULE_EYE_SHADOW, ACTION_EYES_SHADOW);
    tail();
  }
  bool warp = false;
  // Warp strengths may be negative, and any value other than 0 counts. A single module receives
  // all twelve actions, including those at 0.
  for (int n = 6; n <= 17; ++n) warp = warp || std::fabs(s(n)) > 0;
  if (warp) with(l.add(l.W, MODULE_WARP), {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17});
  return l;
}

// Each entry is the module id followed by its action ids. Only numbers are copied out, since the
// modules are freed on return.
std::vector<std::vector<int>> MakeUpRender::PlanModules(bool realTime, bool faces) {
  Lists l = BuildLists(realTime, faces);
  std::vector<std::vector<int>> plan;
  for (auto* list : {&l.K, &l.F, &l.W})
    for (_ActionModulePair* m : *list) {
      std::vector<int> entry{m->module};
      for (const auto& [type, p] : m->params) entry.push_back(type);
      plan.push_back(entry);
    }
  return plan;
}

// Shared by both pipelines. All faces finish their makeup before the first warp, so no face is
// painted onto a picture already warped for another.
template <class Part>
bool MakeUpRender::RunLists(Part* part, GLTexture& in, GLTexture& out, bool faces, bool realTime) {
  const char* tag = realTime ? "RunRealTimePart" : "RunStaticPart";
  glCheckErrors(realTime ? "real time run begin check" : "static run begin check");
  // The warp runs last and leaves the landmarks where it moved them; a render
  // that read those would paint and warp a face already warped, so the same
  // values gave a picture that depended on the render before.
  RestoreGivenLandmarks();
  Lists l = BuildLists(realTime, faces);
  if (l.empty()) {
    if (realTime) {
      // The output still has to hold a picture when there is nothing to do, so the input is copied
      // across and the call succeeds.
      m_pRender->CopyTexture(&in, &out);
      MULog(tag, tag, "action list is empty", stdout);
    } else {
      MULog(tag, tag, "action list is empty");
      m_pRender->CopyTexture(&in, &out);
    }
    return true;
  }
  // is_first belongs to the first module of the first non-empty list; run clears it again, because
  // F and W are passed once per face with the same module objects.
  if (!l.K.empty()) l.K.front()->is_first = true;
  else if (!l.F.empty()) l.F.front()->is_first = true;
  else l.W.front()->is_first = true;
  if (l.F.empty() && l.W.empty()) l.K.back()->is_last = true;

  // Only the first module of the call reads the caller's input; later
  // lists and faces continue from the previous result.
  auto run = [&](std::vector<_ActionModulePair*>& list, PreProcessorData* data) {
    part->RunPipeline(&in, &out, list, data);
    list.front()->is_first = false;
  };
  if (!l.K.empty()) {
    part->SetFeatures(m_vFaces.empty() ? nullptr : &m_vFaces[0]);
    run(l.K, nullptr);
  }
  const size_t n = m_vFaces.size();
  if (!l.F.empty()) {
    for (size_t i = 0; i < n; ++i) {
      part->SetFeatures(&m_vFaces[i]);
      // is_last may be set only before the final pass. With two faces, no warp and F ending in
      // lips, lips runs unmarked for face 0 and marked for face 1; set earlier, it would mark the
      // end twice.
      if (i + 1 == n && l.W.empty()) l.F.back()->is_last = true;
      // The preprocessor's data is fetched by the face's index in m_vFaces, the same list the CPU
      // part was given, so the order of faces must not change in between.
      run(l.F, m_pPreProcessor->GetPreStaticData(static_cast<int>(i)));
    }
  }
  if (!l.W.empty()) {
    for (size_t i = 0; i < n; ++i) {
      part->SetFeatures(&m_vFaces[i]);
      if (i + 1 == n) l.W.back()->is_last = true;
      run(l.W, nullptr);
    }
  }
  glCheckErrors(realTime ? "real time run end check" : "static run end check");
  return true;
}

// Reset alone is not enough: UpdateInner follows it for each face, in that order.
void MakeUpRender::RestoreGivenLandmarks() {
  for (FaceFeatureAdapter& face : m_vFaces) {
    face.Reset();
    face.UpdateInner();
  }
}

// A missing face is reported but does not stop the render, which goes on with the basic
// adjustments alone.
bool MakeUpRender::FacesFlag(bool faces, const char* operation) const {
  if (faces && m_vFaces.empty()) {
    MUReportCondition(operation, "m_vFaces.size() >=1");
    return false;
  }
  return faces;
}

bool MakeUpRender::RunRealTimePart(GLTexture& in, GLTexture& out, bool faces) {
  if (!MU_CHECK(m_pRealTimeRender != nullptr)) return false;
  faces = FacesFlag(faces, "RunRealTimePart");
  const bool ok = RunLists(m_pRealTimeRender, in, out, faces, true);
  m_pRealTimeRender->ClearCache();
  // Comes after RunLists, because the face steps read the preprocessor's data while they run.
  if (m_pPreProcessor) m_pPreProcessor->MarkSpent();
  return ok;
}

bool MakeUpRender::RunStaticPart(GLTexture& in, GLTexture& out, bool faces) {
  if (!MU_CHECK(m_pStaticRender != nullptr)) return false;
  const bool ok = RunLists(m_pStaticRender, in, out, FacesFlag(faces, "RunStaticPart"), false);
  if (m_pPreProcessor) m_pPreProcessor->MarkSpent();
  return ok;
}

// Works through the static pipeline's own source and target textures, recreated at the given size
// on each call. The result is read back into out, which must have room for a picture of width by
// height.
bool MakeUpRender::RunStaticPart(unsigned char* in, unsigned char* out, int width, int height, bool faces) {
  if (!MU_CHECK(m_pStaticRender != nullptr) || !in || !out || width <= 0 || height <= 0) return false;
  GLTexture* S = m_pStaticRender->SourceTexture();
  GLTexture* T = m_pStaticRender->TargetTexture();
  S->deleteTexture();
  T->deleteTexture();
  if (!S->createTexture(width, height, in) || !T->createTexture(width, height, nullptr)) return false;
  const bool ok = RunStaticPart(*S, *T, faces);
  m_pRender->GetTextureMemory(*T, out);
  return ok;
}

// Copies the working landmarks, 106 per face. They show a warp only until the next render or CPU
// part resets them, so read them right after the render.
std::vector<std::vector<cv::Point_<float>>> MakeUpRender::GetWarpedFeatures() {
  std::vector<std::vector<cv::Point_<float>>> out;
  for (const FaceFeatureAdapter& f : m_vFaces) out.emplace_back(f.features, f.features + 106);
  return out;
}

unsigned char* MakeUpRender::GetTextureMemory(GLTexture* texture) {
  if (!MU_CHECK(m_pRender != nullptr)) return nullptr;
  return m_pRender->GetTextureMemory(texture);
}

// Wraps the two GL ids in short-lived GLTexture objects. One width and height describes both, so
// the textures should be of equal size.
void MakeUpRender::CopyTexture(unsigned int src, unsigned int dst, int width, int height) {
  if (!MU_CHECK(m_pRender != nullptr)) return;
  GLTexture s, d;
  s.setTextureValue(width, height, src, false);
  d.setTextureValue(width, height, dst, false);
  m_pRender->CopyTexture(&s, &d);
}

}  // namespace QVMakeUpLab
