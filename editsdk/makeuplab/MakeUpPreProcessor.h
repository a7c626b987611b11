// What some painters need beyond the landmarks, measured on the CPU from the
// pixels before a still render: lip masks, pupils, the skin map and the
// fitted 3D face, one record per face slot.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "editsdk/makeuplab/FaceFeatureAdapter.h"
#include "editsdk/makeuplab/FaceMorphing.h"
#include "editsdk/makeuplab/GLTexture.h"
#include "editsdk/makeuplab/MakeUpTypes.h"

namespace QVMakeUpLab {

class GPURender;

struct PupsEstLocation {
  cv::Point_<int> left_center{0, 0};
  cv::Point_<int> right_center{0, 0};
  float left_radius = 0;
  float right_radius = 0;
};

struct MouthMaskInfo {
  cv::Mat fog_mask;
  cv::Mat moisten_mask;
  cv::Mat luster_mask;
};

struct PreProcessorData {
  PupsEstLocation pups;
  FittedFace fitted;
  MouthMaskInfo mouth;
};

// A one-channel mask into texture as RGBA, every channel the mask value.
void UploadMask(const cv::Mat& mask, GLTexture* texture);
// m uploaded into mask, blurred on the GPU into work (first pass at most
// maxSide pixels long), and work's first channel uploaded back into mask.
void BlurFaceMask(const cv::Mat& m, GPURender* render, GLTexture* mask, GLTexture* work, float sigma, int maxSide);

class MakeUpPreProcessor {
 public:
  explicit MakeUpPreProcessor(GPURender* render);
  ~MakeUpPreProcessor();
  MakeUpPreProcessor(const MakeUpPreProcessor&) = delete;
  MakeUpPreProcessor& operator=(const MakeUpPreProcessor&) = delete;

  bool LoadFaceShapeModel(cv::Mat* a, cv::Mat* b, cv::Mat* c);
  bool FaceModelValid() const { return m_modelValid; }
  FaceMorphing* GetMorphing() { return m_pMorphing; }
  GLTexture* GetSkinMap() { return &m_skinMap; }
  // Null outside slots 0..2.
  PreProcessorData* GetPreStaticData(int i);

  bool IsExecuteCPUPart(MakeUpActionParam* params, std::vector<MakeUpActionType>& actions, bool cameraBuffer);
  // Measures what the listed actions need into the records; every record
  // starts empty. pixels are rows of rowStep bytes in mode's layout; a row
  // step shorter than a row answers false with nothing measured.
  bool CPUPartProcess(MakeUpImagePixelMode mode, unsigned char* pixels, int W, int H, int rowStep,
                      std::vector<FaceFeatureAdapter>& faces, MakeUpActionParam* params,
                      std::vector<MakeUpActionType>& actions, bool cameraBuffer);
  // After a render: the records were measured for that image only, so they
  // read as empty until the next CPUPartProcess.
  void MarkSpent();
  // The face with the fitted head filled at half size and blurred, into
  // mask; false without the fitted head's 16 points.
  bool FillFaceMask(FaceFeatureAdapter* face, FittedFace& fitted, GPURender* render, GLTexture* work, GLTexture* mask,
                    int W, int H, bool erode, float unused, float blurScale);

 private:
  GLTexture m_skinMap;
  PreProcessorData m_data[3];
  GPURender* m_pRender;
  FaceMorphing* m_pMorphing = nullptr;
  bool m_modelValid = false;
};

}  // namespace QVMakeUpLab
