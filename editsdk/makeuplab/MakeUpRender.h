// The top of the makeup engine: decides per render which modules run, in
// which order and on which faces, hands the lists to a pipeline and makes
// sure the result ends up in the caller's output texture.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "editsdk/makeuplab/FaceFeatureAdapter.h"
#include "editsdk/makeuplab/GLTexture.h"
#include "editsdk/makeuplab/MakeUpTypes.h"

namespace QVMakeUpLab {

class GPURender;
class MakeUpStaticPart;
class MakeUpRealTimePart;
class MakeUpPreProcessor;

class MakeUpRender {
 public:
  MakeUpRender() = default;
  ~MakeUpRender();
  MakeUpRender(const MakeUpRender&) = delete;
  MakeUpRender& operator=(const MakeUpRender&) = delete;

  bool Initialize();
  bool LoadMorhping(cv::Mat* a, cv::Mat* b, cv::Mat* c);
  // False, keeping the faces held before, when one of the first three faces
  // has other than 106 points.
  bool SetImageFeaturesFPP106(std::vector<std::vector<cv::Point_<float>>>& faces);
  void SetMakeUpParam(MakeUpActionType type, MakeUpActionParam* param);
  // False for an outside type or unit, or an image GL cannot hold: the
  // material held before stays.
  bool SetMaterial(MakeUpMaterialType type, unsigned char* data, int width, int height, int unit,
                   cv::Point_<float>* leftTop);
  void ClearMatrial(MakeUpMaterialType type);
  void ClearAllMatrial();
  bool IsExecuteCPUPart(std::vector<MakeUpActionType>& actions, bool cameraBuffer);
  bool RunMakeUpCPUPart(MakeUpImagePixelMode mode, unsigned char* pixels, int width, int height, int rowStep,
                        std::vector<MakeUpActionType>& actions, bool cameraBuffer);
  bool RunRealTimePart(GLTexture& in, GLTexture& out, bool faces);
  bool RunStaticPart(GLTexture& in, GLTexture& out, bool faces);
  bool RunStaticPart(unsigned char* in, unsigned char* out, int width, int height, bool faces);
  std::vector<std::vector<cv::Point_<float>>> GetWarpedFeatures();
  unsigned char* GetTextureMemory(GLTexture* texture);
  void CopyTexture(unsigned int src, unsigned int dst, int width, int height);
  void RenderStaticResult2View() {}

  // For tests and the SDK: the parts and tables as they stand.
  GPURender* GetRender() { return m_pRender; }
  MakeUpRealTimePart* GetRealTimePart() { return m_pRealTimeRender; }
  MakeUpStaticPart* GetStaticPart() { return m_pStaticRender; }
  MakeUpPreProcessor* GetPreProcessor() { return m_pPreProcessor; }
  const std::vector<FaceFeatureAdapter>& GetFaces() const { return m_vFaces; }
  const MakeUpActionParam& GetActionParam(MakeUpActionType type) const { return m_actionParams[type]; }
  _MaterialUnits& GetMaterials() { return m_materials; }
  // The module lists of a render without running them (ids, and the
  // actions of each), in the order they would run.
  std::vector<std::vector<int>> PlanModules(bool realTime, bool faces);

 private:
  // The faces flag with no face stored counts as false.
  bool FacesFlag(bool faces, const char* operation) const;
  // Every face's working landmarks back to the ones it was given.
  void RestoreGivenLandmarks();
  struct Lists;
  Lists BuildLists(bool realTime, bool faces);
  template <class Part>
  bool RunLists(Part* part, GLTexture& in, GLTexture& out, bool faces, bool realTime);

  GPURender* m_pRender = nullptr;
  MakeUpStaticPart* m_pStaticRender = nullptr;
  MakeUpRealTimePart* m_pRealTimeRender = nullptr;
  MakeUpPreProcessor* m_pPreProcessor = nullptr;
  std::vector<FaceFeatureAdapter> m_vFaces;
  MakeUpActionParam m_actionParams[MAKEUP_ACTION_COUNT];
  _MaterialUnits m_materials;
};

}  // namespace QVMakeUpLab
