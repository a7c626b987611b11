// Blush on the still road: the material drawn through a side-face mesh on
// each cheek from the face-fitting hook, the right cheek mirrored, kept
// inside a face mask; and a 2D variant that lays the material on through
// one affine map fitted from 23 landmarks.
#pragma once

#include "editsdk/makeuplab/FaceMorphing.h"
#include "editsdk/makeuplab/MakeUpBase.h"
#include "editsdk/makeuplab/MakeUpEyes3D.h"
#include "editsdk/makeuplab/MatrixRoutines.h"
#include "editsdk/makeuplab/vertex-buffer.h"

namespace QVMakeUpLab {

// The program code of a blend type in the affine blush: 1 multiply, 2
// overlay, 0 every other.
float BlushAffineMode(MakeUpBlendType type);
class MakeUpBlush : public MakeUpBase {
 public:
  MakeUpBlush();
  ~MakeUpBlush();
  MakeUpBlush(const MakeUpBlush&) = delete;
  MakeUpBlush& operator=(const MakeUpBlush&) = delete;

  void SetFaceMorphing(FaceMorphing* morphing, FittedFace* fitted) {
    m_pFaceMorphing = morphing;
    m_pFitted = fitted;
  }
  // Null switches the mask passes off.
  void SetFaceMask(GLTexture* mask) { m_pFaceMask = mask; }
  bool Run(FaceFeatureAdapter* face, _MakeUpAction* action, GLTexture* input, GLTexture* output,
           GPURender* render) override;
  bool RunOptUnion2D(FaceFeatureAdapter* face, _MakeUpAction* action, GLTexture* input, GLTexture* output,
                     GPURender* render, GLTexture* faceMask);
  // The affine map of RunOptUnion2D from image pixels to pixels of a
  // material placed at leftTop; false when the fit fails.
  static bool MatchAffine(FaceFeatureAdapter* face, cv::Point_<float> leftTop, MyMatrix2x3_tag* M);

 private:
  // output keeps only the blush inside the face mask, elsewhere unblushed.
  void KeepInsideMask(GPURender* render, GLTexture* output, GLTexture* unblushed);

  vertex_buffer_t* m_mesh = nullptr;
  GLTexture* m_pFaceMask = nullptr;
  FaceMorphing* m_pFaceMorphing = nullptr;
  FittedFace* m_pFitted = nullptr;
};

}  // namespace QVMakeUpLab
