#include "editsdk/makeuplab/MakeUpPreProcessor.h"

namespace QVMakeUpLab {

MakeUpPreProcessor::MakeUpPreProcessor(GPURender* render) : m_pRender(render) {}

MakeUpPreProcessor::~MakeUpPreProcessor() { delete m_pMorphing; }

bool MakeUpPreProcessor::LoadFaceShapeModel(cv::Mat* a, cv::Mat* b, cv::Mat* c) {
  delete m_pMorphing;
  m_pMorphing = new FaceMorphing();
  m_modelValid = m_pMorphing->InitialMorphing(a, b, c);
  return m_modelValid;
}

PreProcessorData* MakeUpPreProcessor::GetPreStaticData(int i) { return i >= 0 && i < 3 ? &m_data[i] : nullptr; }

bool MakeUpPreProcessor::IsExecuteCPUPart(MakeUpActionParam* params, std::vector<MakeUpActionType>& actions,
                                          bool cameraBuffer) {
  for (MakeUpActionType a : actions) {
    const MakeUpActionParam& p = params[a];
    if (a == ACTION_MOUTH_LIPS_PAINT && p.strength > 1.0f && p.perform_style >= 1 && p.perform_style <= 3) return true;
    if (!cameraBuffer && (a == ACTION_ENHANCE_RELIGHTING || a == ACTION_EYES_PUP)) return true;
    if (!cameraBuffer && (a == ACTION_FACE_BLUSH_3D || a == ACTION_EYES_SHADOW_3D) && m_modelValid) return true;
  }
  return false;
}

// The measuring steps come with the face-analysis helpers; until then the
// records keep what they hold and every painter reads its fallback.
bool MakeUpPreProcessor::CPUPartProcess(MakeUpImagePixelMode, unsigned char*, int, int, int,
                                        std::vector<FaceFeatureAdapter>&, MakeUpActionParam*,
                                        std::vector<MakeUpActionType>&, bool) {
  return true;
}

}  // namespace QVMakeUpLab
