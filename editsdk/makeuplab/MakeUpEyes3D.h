// Eye shadow through the fitted 3D face: the face-fitting hook fills the mesh
// of one side (or both) of the face, the material is blended through it, and
// the eye-region mask lets the input show where its alpha is below 1.
#pragma once

#include <opencv2/core.hpp>

#include "editsdk/makeuplab/FaceMorphing.h"
#include "editsdk/makeuplab/MakeUpBase.h"
#include "editsdk/makeuplab/vertex-buffer.h"

namespace QVMakeUpLab {

// The standard face's two sides as the fitting hook reads them.
extern const float left_side_face_mesh_data[6896];
extern const float right_side_face_mesh_data[6896];
constexpr int side_face_width = 1107;

// A material's left-top on the other side of the standard face.
cv::Point_<int> MirrorSideLeftTop(cv::Point_<int> leftTop, int materialWidth);

class MakeUpEyes3D : public MakeUpBase {
 public:
  MakeUpEyes3D();
  ~MakeUpEyes3D();
  MakeUpEyes3D(const MakeUpEyes3D&) = delete;
  MakeUpEyes3D& operator=(const MakeUpEyes3D&) = delete;

  void SetFaceMorphing(FaceMorphing* morphing, FittedFace* fitted) {
    m_pFaceMorphing = morphing;
    m_pFitted = fitted;
  }
  void SetEyeRegionMask(GLTexture* mask) { m_pEyeRegionTexture = mask; }

  // False without a material (one log line), a hook or a mask.
  bool Run(FaceFeatureAdapter* face, _MakeUpAction* action, GLTexture* input, GLTexture* output,
           GPURender* render) override;

 private:
  vertex_buffer_t* m_mesh;
  FaceMorphing* m_pFaceMorphing = nullptr;
  FittedFace* m_pFitted = nullptr;
  GLTexture* m_pEyeRegionTexture = nullptr;
};

}  // namespace QVMakeUpLab
