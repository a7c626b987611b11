// Face analysis on the CPU image for one face: the iris of one eye, and
// skin probability maps (on the CPU at half size, on the GPU at full size).
#pragma once

#include <opencv2/core/mat.hpp>

#include "editsdk/makeuplab/EFDSkinMap.h"
#include "editsdk/makeuplab/FaceFeatureAdapter.h"
#include "editsdk/makeuplab/GLTexture.h"
#include "editsdk/makeuplab/MakeUpPreProcessor.h"
#include "editsdk/makeuplab/MyPoint.h"

namespace QVMakeUpLab {

class GPURender;

class PortraitUtility {
 public:
  // Centre and radius of the left (or right) iris into loc, from the grey
  // levels (byte 0) of a buffer of 4 bytes per pixel, rows of 4 × width.
  // Where the crop-level detection fails the pupil landmark and a quarter of
  // the eye's width stand in; the radius is at least a fifth of the width.
  // False, loc untouched, when an eye rectangle is empty.
  bool PupRelocation(FaceFeatureAdapter* face, unsigned char* pixels, int width, int height, PupsEstLocation& loc,
                     bool left);
  // The face's skin map at full size into output, drawn by the skin-map
  // program from the face's mean colour.
  void SkinMapGPU(FaceFeatureAdapter* face, unsigned char* rgba, int width, int height, GPURender* render,
                  GLTexture* output, float unused);
  // A new ((width + 1) / 2) × ((height + 1) / 2) map (array delete).
  unsigned char* SkinMapCPU(FaceFeatureAdapter* face, unsigned char* rgba, int width, int height);
  // A new width × height × 3 copy of the colour bytes (array delete).
  unsigned char* RGBA2RGB(unsigned char* rgba, int width, int height);
  bool SkinSoftFast(unsigned char* src, int width, int height, unsigned char* dst);
};

// The face box the skin maps measure: the bounding box of the contour's
// minimum-area rectangle (points held within ten million pixels).
MRect_tag PortraitFaceBox(const FaceFeatureAdapter& face);

// The crop-level detection PupRelocation runs (ELDDetection's form); tests
// put their own in, null restores it.
using PupDetection = int (*)(unsigned char*, int, int, ::MyPoint_tag, ::MyPoint_tag, ::MyPoint_tag, ::MyPoint_tag,
                             int, int, int, int, ::MyPoint_tag*, int*, unsigned char*, cv::Mat&);
void PortraitUtility_setDetectionForTests(PupDetection detection);

}  // namespace QVMakeUpLab
