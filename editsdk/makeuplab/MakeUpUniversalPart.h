// The base of both makeup pipelines: the pointers every step needs (face,
// materials, GPU render, warper, all faces) and one step per feature.
#pragma once

#include <map>
#include <vector>

#include "editsdk/makeuplab/FaceFeatureAdapter.h"
#include "editsdk/makeuplab/GLTexture.h"
#include "editsdk/makeuplab/MakeUpDefect.h"
#include "editsdk/makeuplab/MakeUpEyeBrow.h"
#include "editsdk/makeuplab/MakeUpEyes.h"
#include "editsdk/makeuplab/MakeUpLipstick.h"
#include "editsdk/makeuplab/MakeUpTooth.h"
#include "editsdk/makeuplab/MakeUpTypes.h"

namespace QVMakeUpLab {

class GPURender;
class FaceLiftRender;
struct MouthMaskInfo;

// A fixed type: callers may hand in a number outside the three kinds, which
// the painters treat as shadow; without one that value would be undefined.
enum Enum_EyeMappingType : int {
  EYE_MAPPING_LASH = 0,
  EYE_MAPPING_SHADOW = 1,
  EYE_MAPPING_LINE = 2,
};

using ActionParamMap = std::map<MakeUpActionType, MakeUpActionParam*>;

class MakeUpUniversalPart {
 public:
  MakeUpUniversalPart() = default;
  MakeUpUniversalPart(const MakeUpUniversalPart&) = delete;
  MakeUpUniversalPart& operator=(const MakeUpUniversalPart&) = delete;

  virtual void SetGPURender(GPURender* render);
  virtual void SetFeatures(FaceFeatureAdapter* face);
  virtual bool EyesMapping(Enum_EyeMappingType type, GLTexture* input, GLTexture* output, MakeUpActionParam* param,
                           bool better);
  virtual bool BrownsColor(GLTexture* input, GLTexture* output, MakeUpActionParam* param);
  virtual bool LipsColor(GLTexture* input, GLTexture* output, MakeUpActionParam* lips, MakeUpActionParam* highlight,
                         MouthMaskInfo* masks, bool realTime);
  virtual bool ToothWhiten(GLTexture* input, GLTexture* output, MakeUpActionParam* param, bool realTime);
  virtual bool LightZBase(GLTexture* input, GLTexture* output, ActionParamMap& params);
  virtual bool FaceWarp(GLTexture* input, GLTexture* output, ActionParamMap& params);
  virtual bool BlushAndShadows(GLTexture* input, GLTexture* output, MakeUpActionParam* blush,
                               MakeUpActionParam* shadow, GLTexture* faceMask);
  virtual void GetFaceRegionMask(int width, int height, GLTexture* region, GLTexture* output);
  virtual bool DefectRemoveBrightEye(GLTexture* input, GLTexture* output, GLTexture* regionMask,
                                     ActionParamMap& params);

  FaceFeatureAdapter* GetFeatures() { return m_pFacials; }
  void SetMaterails(_MaterialUnits* materials) { m_pMaterials = materials; }
  void SetAllFacesFeatures(std::vector<FaceFeatureAdapter>* faces) { m_pAllFacials = faces; }
  bool BuildEyeMesh(Enum_EyeMappingType type, GLTexture* texture, MakeUpActionParam* param, bool flag);
  bool RunEyeMesh(Enum_EyeMappingType type, GLTexture* input, GLTexture* output, MakeUpActionParam* param, bool flag);
  MakeUpEyes& Eyes() { return m_eyes; }
  MakeUpEyeBrow& EyeBrow() { return m_eyeBrow; }

 protected:
  ~MakeUpUniversalPart() = default;

  FaceLiftRender* m_pMeshGrid = nullptr;
  _MaterialUnits* m_pMaterials = nullptr;
  FaceFeatureAdapter* m_pFacials = nullptr;
  std::vector<FaceFeatureAdapter>* m_pAllFacials = nullptr;
  GPURender* m_pRender = nullptr;

  // The painters both pipelines share.
  MakeUpEyes m_eyes;
  MakeUpLipstick m_lipstick;
  MakeUpTooth m_tooth;
  MakeUpEyeBrow m_eyeBrow;
  MakeUpDefect m_defect;

 private:
  // The eye step's action from units 0 and 1 of the mapping's material;
  // false, with the condition that failed, when a unit is not set up.
  bool EyeAction(Enum_EyeMappingType type, MakeUpActionParam* param, _MakeUpAction& action);
};

}  // namespace QVMakeUpLab
