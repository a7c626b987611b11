// The two makeup pipelines: each runs a list of modules over one face,
// passing the image from module to module through two work textures that
// exchange names.
#pragma once

#include <vector>

#include "editsdk/makeuplab/FaceRelighting.h"
#include "editsdk/makeuplab/MakeUpBlush.h"
#include "editsdk/makeuplab/MakeUpEyes3D.h"
#include "editsdk/makeuplab/MakeUpPreProcessor.h"
#include "editsdk/makeuplab/MakeUpPup.h"
#include "editsdk/makeuplab/MakeUpUniversalPart.h"

namespace QVMakeUpLab {

class MakeUpRealTimePart final : public MakeUpUniversalPart {
 public:
  MakeUpRealTimePart();
  ~MakeUpRealTimePart();

  bool RunPipeline(GLTexture* in, GLTexture* out, std::vector<_ActionModulePair*>& modules, PreProcessorData* data);
  bool PupBeauty(GLTexture* input, GLTexture* output, GLTexture* mask, MakeUpActionParam* param,
                 cv::Point_<float>& leftTop);
  void RunDefectMask(int width, int height);
  // Deletes both work textures; the next run makes them again.
  void ClearCache();

  GLTexture* SourceTexture() { return &m_tempTexture0; }
  GLTexture* TargetTexture() { return &m_tempTexture1; }
  GLTexture* FaceRegionMask() { return &m_faceRegionMask; }

 private:
  bool BuildMask(int width, int height);

  GLTexture m_tempTexture0;  // S, sized like the input
  GLTexture m_tempTexture1;  // T, sized like the output
  GLTexture m_faceRegionMask;
  MakeUpPup m_pup;
};

class MakeUpStaticPart final : public MakeUpUniversalPart {
 public:
  MakeUpStaticPart();
  ~MakeUpStaticPart();

  void SetStaticProcesser(MakeUpPreProcessor* processor) { m_pStaticProcesser = processor; }
  bool RunPipeline(GLTexture* in, GLTexture* out, std::vector<_ActionModulePair*>& modules, PreProcessorData* data);
  bool PupBeauty(GLTexture* input, GLTexture* output, GLTexture* mask, MakeUpActionParam* param,
                 PupsEstLocation& pups, cv::Point_<float>& leftTop);
  bool Blush3DMapping(GLTexture* input, GLTexture* output, GLTexture* mask, MakeUpActionParam* param,
                      FaceMorphing* morphing, FittedFace* fitted);
  bool EyeShadows3DMapping(GLTexture* input, GLTexture* output, GLTexture* mask, MakeUpActionParam* param,
                           FaceMorphing* morphing, FittedFace* fitted);
  bool FaceRelighting3D(GLTexture* input, GLTexture* output, GLTexture* skinMap, MakeUpActionParam* param,
                        FaceMorphing* morphing, FittedFace& fitted);

  GLTexture* SourceTexture() { return &m_tempTexture1; }
  GLTexture* TargetTexture() { return &m_tempTexture0; }
  GLTexture* FaceRegionMask() { return &m_faceRegionMask; }

 private:
  bool BuildMask(int width, int height);

  GLTexture m_tempTexture0;  // T, sized like the output
  GLTexture m_tempTexture1;  // S, sized like the input
  GLTexture m_faceRegionMask;
  FaceRelighting m_relighting;
  MakeUpPup m_pup;
  MakeUpBlush m_blush;
  MakeUpEyes3D m_eyes3D;
  MakeUpPreProcessor* m_pStaticProcesser = nullptr;
};

}  // namespace QVMakeUpLab
