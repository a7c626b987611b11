/*
 * Runs an ordered list of makeup modules over one face's image, in one part for live frames and in
 * another for still pictures. Each RunPipeline sizes two work textures, then gives runModules a
 * step that maps a module to its painter: sharedStep is tried first, and the modules it leaves
 * open go to the part's own switch. A step answers whether it succeeded, and a failed one costs
 * only its own effect, because the image is carried on regardless. The parts share the region mask
 * and pupil set-up code, but differ in mesh density, in when the mask is built, and in the 3D
 * modules, which only the still part runs.
 */
#include "editsdk/makeuplab/MakeUpPipelineParts.h"

#include <cstdio>
#include <optional>

#include "editsdk/makeuplab/FaceLiftRender.h"
#include "editsdk/makeuplab/GPURender.h"
#include "editsdk/makeuplab/InterFaceMask.h"
#include "editsdk/makeuplab/MakeUpCommon.h"

namespace QVMakeUpLab {

namespace {

// Looks up with find rather than operator[], so asking for an action the module does not carry
// adds no empty entry to its map. Callers must expect null.
MakeUpActionParam* param(_ActionModulePair& m, MakeUpActionType type) {
  auto it = m.params.find(type);
  return it == m.params.end() ? nullptr : it->second;
}

// The module frame both pipelines share: the modules hand the image on by
// exchanging the two work textures; the first reads a copy of the caller's
// input and the last writes a work texture that is then copied to the
// caller's output. Steps draw on their source and exchange names with their
// target, so a caller's texture given to one would keep the makeup for the
// next render, or leave its name with a work texture. A step that fails gets
// its source copied to its target and one error line.
template <class Step>
void runModules(GPURender* render, GLTexture* in, GLTexture* out, std::vector<_ActionModulePair*>& modules,
                GLTexture& S, GLTexture& T, Step step) {
  // The still buffer road hands in the work textures themselves.
  const bool callersIn = in != &S, callersOut = out != &T;
  // With modules A, B and C, flagged first and last at the ends, the input is copied to S, A draws
  // S to T, the names swap, B draws S to T, they swap again, C draws S to T, and T is copied to
  // the output. An empty list leaves the output unwritten.
  for (size_t i = 0; i < modules.size(); ++i) {
    _ActionModulePair* m = modules[i];
    GLTexture* source = &S;
    // is_first tells a fresh run from a continued one: a list that starts without it reads no
    // input and picks up from T, where an earlier list can have left its result.
    if (i == 0 && m->is_first) {
      if (callersIn) {
        S.setSize(in->getWidth(), in->getHeight());
        render->CopyTexture(in, &S);
      }
    } else {
      // The newest image sits in T; after the swap it is the source, and the older picture becomes
      // the target to be overwritten.
      S.swap(&T);
    }
    // Both conditions matter: a list that ends before the flagged last module keeps its result in
    // T for the next list to continue from.
    const bool last = i + 1 == modules.size() && m->is_last;
    GLTexture* target = last && !callersOut ? out : &T;
    if (!step(*m, source, target)) {
      render->CopyTexture(source, target);
      // The fixed text is 24 characters and an int prints at most 11, so 64 bytes hold the message
      // with its terminator.
      char message[64];
      std::snprintf(message, sizeof message, "error, action:%d run error", m->module);
      MULog("Runpipeline", "RunPipeline", message);
    }
    // Stands after the failure copy, so the caller's output gets the image even when the last step
    // failed.
    if (last && callersOut) render->CopyTexture(&T, out);
  }
}

// Teeth of a closed mouth: the image passes through without a draw, the two
// work textures exchanging names (no step is given a caller's texture).
bool passThrough(GLTexture* source, GLTexture* target) {
  source->swap(target);
  return true;
}

// The pupil action: the record and unit 0 of the pupil material (its
// left-top is the lens margin, passed apart).
bool pupAction(FaceFeatureAdapter* face, GPURender* render, _MaterialUnits* materials, MakeUpActionParam* param,
               _MakeUpAction& action) {
  if (!MU_CHECK(face != nullptr) || !MU_CHECK(render != nullptr) || !MU_CHECK(materials != nullptr) ||
      !MU_CHECK(param != nullptr))
    return false;
  GLTexture* lens = &materials->materials[MATERIAL_EYE_PUP][0].texture;
  // A lens texture without a size cannot be drawn or scaled by, so the action fails before any
  // painter state is set.
  if (!MU_CHECK(lens->getWidth() > 0) || !MU_CHECK(lens->getHeight() > 0)) return false;
  // The action only borrows param and the lens texture; both must outlive the draw it is passed
  // to.
  action.param = param;
  action.asset_unit0.texture = lens;
  return true;
}

// Lets the still pipeline decide before its loop whether the mask is worth building. The 3D eye
// shadow counts only for stills, where it refuses to draw without a mask.
bool hasMaskModule(const std::vector<_ActionModulePair*>& modules, bool still) {
  for (const _ActionModulePair* m : modules)
    if (m->module == MODULE_DEFECT || m->module == MODULE_EYE_PUP || m->module == MODULE_BLUSH_SHADOW ||
        (still && m->module == MODULE_EYE_SHADOW_3D))
      return true;
  return false;
}

// The mask is half the image in each direction, rounded down: 1081 x 720 gives 540 x 360. Both
// size checks come before setSize, so a failed build leaves the mask texture as it was.
bool buildRegionMask(MakeUpUniversalPart& part, _MaterialUnits* materials, GLTexture& mask, int W, int H) {
  GLTexture* region = &materials->materials[MATERIAL_DEFECT_REGION_MASK][0].texture;
  if (region->getWidth() <= 0) {
    MUReportCondition("RunDefectMask", "m_pMaterials->materials[MATERIAL_DEFECT_REGION_MASK][0].texture.getWidth() > 0");
    return false;
  }
  if (region->getHeight() <= 0) {
    MUReportCondition("RunDefectMask",
                      "m_pMaterials->materials[MATERIAL_DEFECT_REGION_MASK][0].texture.getHeight() > 0");
    return false;
  }
  mask.setSize(W / 2, H / 2);
  part.GetFaceRegionMask(W, H, region, &mask);
  return true;
}

// The steps both pipelines run alike; empty for the modules they run apart.
std::optional<bool> sharedStep(MakeUpUniversalPart& part, _ActionModulePair& m, GLTexture* source,
                               GLTexture* target, GLTexture* mask, bool maskOk, PreProcessorData* data,
                               bool realTime) {
  // Two answers travel in the optional: whether the module was handled here, and whether it
  // succeeded. A handled module that failed returns an optional holding false, which must not be
  // confused with nullopt, the only value that sends the caller on to its own switch.
  switch (m.module) {
    case MODULE_BASIC: return part.LightZBase(source, target, m.params);
    case MODULE_WARP: return part.FaceWarp(source, target, m.params);
    case MODULE_DEFECT: return maskOk && part.DefectRemoveBrightEye(source, target, mask, m.params);
    case MODULE_LIPS: {
      MakeUpActionParam* p = param(m, ACTION_MOUTH_LIPS_PAINT);
      // The paint entry is required, while the highlight entry may be null, and so may the mouth
      // record when the run came without measured data.
      return p && part.LipsColor(source, target, p, param(m, ACTION_MOUTH_LIPS_HIGHLIGHT),
                                 data ? &data->mouth : nullptr, realTime);
    }
    case MODULE_TOOTH: {
      FaceFeatureAdapter* face = part.GetFeatures();
      // Tested before the whitening entry is looked up, so a closed mouth or an absent face counts
      // as success even if that entry is missing.
      if (!face || !InterFaceMask::IsMouthOpen(face)) return passThrough(source, target);
      MakeUpActionParam* p = param(m, ACTION_MOUTH_TOOTH_WHITEN);
      return p && part.ToothWhiten(source, target, p, realTime);
    }
    case MODULE_BLUSH_SHADOW: {
      // One module covers both effects and either entry may be missing; a default-built entry then
      // takes its place, so the painter gets two non-null pointers. They live on the stack and
      // last only for this call.
      MakeUpActionParam clearedBlush, clearedShadow;
      MakeUpActionParam* blush = param(m, ACTION_FACE_BLUSH);
      MakeUpActionParam* shadow = param(m, ACTION_FACE_SHADOW);
      return maskOk && part.BlushAndShadows(source, target, blush ? blush : &clearedBlush,
                                            shadow ? shadow : &clearedShadow, mask);
    }
    case MODULE_BROWS: {
      MakeUpActionParam* p = param(m, ACTION_BROWS_BROW_COLOR_PAINT);
      return p && part.BrownsColor(source, target, p);
    }
    default: return std::nullopt;
  }
}

}  // namespace

MakeUpRealTimePart::MakeUpRealTimePart() {
  m_pMeshGrid = new FaceLiftRender();
  m_pMeshGrid->Initialize();
  // The live part uses a far coarser grid than the still part, 30 against 200.
  m_pMeshGrid->SetMeshGridNum(30);
}

MakeUpRealTimePart::~MakeUpRealTimePart() {
  delete m_pMeshGrid;
  // The field is inherited, and the base destructor runs after this one, so it finds null rather
  // than a dangling pointer.
  m_pMeshGrid = nullptr;
}

bool MakeUpRealTimePart::BuildMask(int W, int H) { return buildRegionMask(*this, m_pMaterials, m_faceRegionMask, W, H); }

// The build result is dropped: after a failure FaceRegionMask() still returns the texture with its
// earlier content.
void MakeUpRealTimePart::RunDefectMask(int W, int H) { BuildMask(W, H); }

void MakeUpRealTimePart::ClearCache() {
  m_tempTexture0.deleteTexture();
  m_tempTexture1.deleteTexture();
}

bool MakeUpRealTimePart::PupBeauty(GLTexture* input, GLTexture* output, GLTexture* mask, MakeUpActionParam* param,
                                   cv::Point_<float>& leftTop) {
  _MakeUpAction action;
  if (!pupAction(m_pFacials, m_pRender, m_pMaterials, param, action)) return false;
  TTimer::start();
  // Mask and margin are kept as state in m_pup and read during the draw, so they must be set for
  // each call before Run. Run works out the iris from the landmarks, whereas the still part passes
  // in measured pupils.
  m_pup.SetEyeMaskTexture(mask);
  m_pup.SetLeftMargin(leftTop);
  const bool ok = m_pup.Run(m_pFacials, &action, input, output, m_pRender);
  TTimer::stop("美瞳耗时");
  return ok;
}

bool MakeUpRealTimePart::RunPipeline(GLTexture* in, GLTexture* out, std::vector<_ActionModulePair*>& modules,
                                     PreProcessorData* data) {
  if (!MU_CHECK(m_pMaterials != nullptr)) return true;
  m_tempTexture0.setSize(in->getWidth(), in->getHeight());
  m_tempTexture1.setSize(out->getWidth(), out->getHeight());
  // Taken before the loop because the mask may be built several modules later, and in can be the
  // work texture S itself, which has been swapped with T by then.
  const int W = in->getWidth(), H = in->getHeight();
  bool maskBuilt = false, maskOk = false, eyeMeshBuilt = false;
  // Remembers failure as well as success: if the build fails for one module, later ones get the
  // same answer without a second attempt.
  auto mask = [&]() {
    if (!maskBuilt) {
      maskOk = BuildMask(W, H);
      maskBuilt = true;
    }
    return maskOk;
  };
  auto eye = [&](Enum_EyeMappingType type, MakeUpActionParam* p, GLTexture* source, GLTexture* target) {
    if (!p) return false;
    // The first eye module that has its entry builds the mesh from its own type, source and entry,
    // and later eye modules of this run reuse it. A module without an entry fails above and leaves
    // the building to the next one.
    if (!eyeMeshBuilt) {
      BuildEyeMesh(type, source, p, true);
      eyeMeshBuilt = true;
    }
    return RunEyeMesh(type, source, target, p, true);
  };
  runModules(m_pRender, in, out, modules, m_tempTexture0, m_tempTexture1,
             [&](_ActionModulePair& m, GLTexture* source, GLTexture* target) -> bool {
               // The mask is built at the first module of the run that needs it.
               const bool needsMask = m.module == MODULE_DEFECT || m.module == MODULE_EYE_PUP ||
                                      m.module == MODULE_BLUSH_SHADOW;
               // Modules that draw without the mask count as ready and do not trigger a build, so
               // a run of only base and warp never pays for one.
               const bool maskReady = !needsMask || mask();
               if (auto done =
                       sharedStep(*this, m, source, target, &m_faceRegionMask, maskReady, data, true))
                 return *done;
               switch (m.module) {
                 case MODULE_EYE_SHADOW: return eye(EYE_MAPPING_SHADOW, param(m, ACTION_EYES_SHADOW), source, target);
                 case MODULE_EYE_LINE: return eye(EYE_MAPPING_LINE, param(m, ACTION_EYES_LINE), source, target);
                 case MODULE_EYE_LASH: return eye(EYE_MAPPING_LASH, param(m, ACTION_EYES_LASH), source, target);
                 case MODULE_EYE_PUP: {
                   MakeUpActionParam* p = param(m, ACTION_EYES_PUP);
                   return maskReady && p &&
                          PupBeauty(source, target, &m_faceRegionMask, p,
                                    m_pMaterials->materials[MATERIAL_EYE_PUP][0].left_top);
                 }
                 // An unknown module, or one only the still part can run, counts as failed;
                 // runModules then logs it and passes the image on unchanged.
                 default: return false;
               }
             });
  return true;
}

MakeUpStaticPart::MakeUpStaticPart() {
  m_pMeshGrid = new FaceLiftRender();
  m_pMeshGrid->Initialize();
  m_pMeshGrid->SetMeshGridNum(200);
}

MakeUpStaticPart::~MakeUpStaticPart() {
  delete m_pMeshGrid;
  m_pMeshGrid = nullptr;
}

bool MakeUpStaticPart::BuildMask(int W, int H) { return buildRegionMask(*this, m_pMaterials, m_faceRegionMask, W, H); }

bool MakeUpStaticPart::PupBeauty(GLTexture* input, GLTexture* output, GLTexture* mask, MakeUpActionParam* param,
                                 PupsEstLocation& pups, cv::Point_<float>& leftTop) {
  _MakeUpAction action;
  if (!pupAction(m_pFacials, m_pRender, m_pMaterials, param, action)) return false;
  m_pup.SetEyeMaskTexture(mask);
  m_pup.SetLeftMargin(leftTop);
  // Centres and radii come from the caller here, so the lens follows the pupils found in the
  // pixels rather than the landmarks.
  return m_pup.RunBetter(m_pFacials, &action, input, output, m_pRender, pups.left_center, pups.right_center,
                         pups.left_radius, pups.right_radius);
}

bool MakeUpStaticPart::Blush3DMapping(GLTexture* input, GLTexture* output, GLTexture* mask, MakeUpActionParam* param,
                                      FaceMorphing* morphing, FittedFace* fitted) {
  // Without a face-shape model the blush has nothing to map onto, so null is refused here; fitted
  // is passed on unchecked and can be null when the run has no measured data.
  if (!MU_CHECK(m_pFacials != nullptr) || !MU_CHECK(m_pRender != nullptr) || !MU_CHECK(param != nullptr) ||
      !MU_CHECK(morphing != nullptr))
    return false;
  Struct_MaterialUnit* units = m_pMaterials->materials[STATIC_MATERIAL_BLUSH_3D];
  if (units[0].texture.getWidth() <= 0) {
    MUReportCondition("Blush3DMapping", "m_pMaterials->materials[STATIC_MATERIAL_BLUSH_3D][0].texture.getWidth() > 0");
    return false;
  }
  _MakeUpAction action;
  action.param = param;
  action.asset_unit0 = {units[0].left_top, &units[0].texture};
  // The first material is required, the second optional: when it has no size, asset_unit1 keeps
  // its default value.
  if (units[1].texture.getWidth() > 0) action.asset_unit1 = {units[1].left_top, &units[1].texture};
  m_blush.SetFaceMorphing(morphing, fitted);
  m_blush.SetFaceMask(mask);
  return m_blush.Run(m_pFacials, &action, input, output, m_pRender);
}

bool MakeUpStaticPart::EyeShadows3DMapping(GLTexture* input, GLTexture* output, GLTexture* mask,
                                           MakeUpActionParam* param, FaceMorphing* morphing, FittedFace* fitted) {
  if (!MU_CHECK(m_pFacials != nullptr) || !MU_CHECK(m_pRender != nullptr) || !MU_CHECK(m_pMaterials != nullptr) ||
      !MU_CHECK(param != nullptr))
    return false;
  // Without a face-shape model there is no face to draw through.
  if (!MU_CHECK(morphing != nullptr)) return false;
  Struct_MaterialUnit* units = m_pMaterials->materials[STATIC_MATERIAL_EYE_SHADOW_3D];
  _MakeUpAction action;
  action.param = param;
  // Unlike the 3D blush, neither material is required here; each is handed over only when it has a
  // size.
  if (units[0].texture.getWidth() > 0) {
    action.asset_unit0.texture = &units[0].texture;
    action.asset_unit0.left_top = units[0].left_top;
  }
  if (units[1].texture.getWidth() > 0) {
    action.asset_unit1.texture = &units[1].texture;
    action.asset_unit1.left_top = units[1].left_top;
  }
  m_eyes3D.SetFaceMorphing(morphing, fitted);
  m_eyes3D.SetEyeRegionMask(mask);
  return m_eyes3D.Run(m_pFacials, &action, input, output, m_pRender);
}

bool MakeUpStaticPart::FaceRelighting3D(GLTexture* input, GLTexture* output, GLTexture* skinMap,
                                        MakeUpActionParam* param, FaceMorphing* morphing, FittedFace& fitted) {
  if (!MU_CHECK(m_pFacials != nullptr) || !MU_CHECK(m_pRender != nullptr) || !MU_CHECK(param != nullptr)) return false;
  m_relighting.SetDepends(m_pRender, morphing, skinMap);
  const cv::Vec<float, 3> light(param->lighting_pos[0], param->lighting_pos[1], param->lighting_pos[2]);
  // Maps the 0 to 100 scale onto at most half strength: 80 gives 80 / 100 * 0.5 = 0.4, and 100
  // gives 0.5.
  const float strength = static_cast<float>(param->strength / 100.0 * 0.5);
  return m_relighting.Relighting(input, output, m_pFacials, fitted, light, strength);
}

bool MakeUpStaticPart::RunPipeline(GLTexture* in, GLTexture* out, std::vector<_ActionModulePair*>& modules,
                                   PreProcessorData* data) {
  if (!MU_CHECK(m_pMaterials != nullptr)) return true;
  // The roles are the reverse of the real-time part: here texture 1 is the source and texture 0
  // the target, matching SourceTexture and TargetTexture.
  m_tempTexture1.setSize(in->getWidth(), in->getHeight());
  m_tempTexture0.setSize(out->getWidth(), out->getHeight());
  const int W = in->getWidth(), H = in->getHeight();
  // Built once ahead of the loop instead of on demand. With no module on the list that needs it,
  // the build is skipped and maskOk is true.
  const bool maskOk = !hasMaskModule(modules, true) || BuildMask(W, H);
  // Fetched anew for each run, since loading another model deletes the old object. Null makes the
  // 3D blush and 3D eye shadow fail their checks.
  FaceMorphing* morphing = m_pStaticProcesser ? m_pStaticProcesser->GetMorphing() : nullptr;
  runModules(m_pRender, in, out, modules, m_tempTexture1, m_tempTexture0,
             [&](_ActionModulePair& m, GLTexture* source, GLTexture* target) -> bool {
               if (auto done =
                       sharedStep(*this, m, source, target, &m_faceRegionMask, maskOk, data, false))
                 return *done;
               auto eye = [&](Enum_EyeMappingType type, MakeUpActionType action) {
                 MakeUpActionParam* p = param(m, action);
                 return p && EyesMapping(type, source, target, p, true);
               };
               switch (m.module) {
                 case MODULE_EYE_SHADOW: return eye(EYE_MAPPING_SHADOW, ACTION_EYES_SHADOW);
                 case MODULE_EYE_LINE: return eye(EYE_MAPPING_LINE, ACTION_EYES_LINE);
                 case MODULE_EYE_LASH: return eye(EYE_MAPPING_LASH, ACTION_EYES_LASH);
                 case MODULE_EYE_PUP: {
                   MakeUpActionParam* p = param(m, ACTION_EYES_PUP);
                   // PupBeauty takes a non-const reference, so the fallback must be a named
                   // object; a temporary would not bind.
                   PupsEstLocation none;
                   return maskOk && p &&
                          PupBeauty(source, target, &m_faceRegionMask, p, data ? data->pups : none,
                                    m_pMaterials->materials[MATERIAL_EYE_PUP][0].left_top);
                 }
                 case MODULE_BLUSH_3D:
                   return Blush3DMapping(source, target, &m_faceRegionMask, param(m, ACTION_FACE_BLUSH_3D), morphing,
                                         data ? &data->fitted : nullptr);
                 case MODULE_RELIGHTING_3D: {
                   FittedFace empty;
                   return m_pStaticProcesser &&
                          FaceRelighting3D(source, target, m_pStaticProcesser->GetSkinMap(),
                                           param(m, ACTION_ENHANCE_RELIGHTING), morphing, data ? data->fitted : empty);
                 }
                 case MODULE_EYE_SHADOW_3D:
                   return maskOk && EyeShadows3DMapping(source, target, &m_faceRegionMask,
                                                        param(m, ACTION_EYES_SHADOW_3D), morphing,
                                                        data ? &data->fitted : nullptr);
                 default: return false;
               }
             });
  return true;
}

}  // namespace QVMakeUpLab
