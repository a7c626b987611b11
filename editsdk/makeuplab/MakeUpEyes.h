// Eye shadow, eye line and lashes: one painter, three materials. Each eye's
// material unit (unit 0 the image-right eye, unit 1 the image-left eye) is
// mapped onto its eye through a mesh and both are blended in one call. The
// meshes come from the face-point service (a warped grid) or from the
// landmark edges (a 21-vertex ring).
#pragma once

#include <utility>
#include <vector>

#include "editsdk/makeuplab/GPURender.h"
#include "editsdk/makeuplab/InterFacePoint.h"
#include "editsdk/makeuplab/MakeUpBase.h"

namespace QVMakeUpLab {

class MakeUpEyes : public MakeUpBase {
 public:
  MakeUpEyes();
  ~MakeUpEyes();
  MakeUpEyes(const MakeUpEyes&) = delete;
  MakeUpEyes& operator=(const MakeUpEyes&) = delete;

  // Through the edge meshes.
  bool Run(FaceFeatureAdapter* face, _MakeUpAction* action, GLTexture* input, GLTexture* output,
           GPURender* render) override;
  // Through the service's grid meshes, an edge mesh for an eye it refused.
  bool RunBetter(FaceFeatureAdapter* face, _MakeUpAction* action, GLTexture* input, GLTexture* output,
                 GPURender* render);
  // Builds and keeps both eyes' grid meshes for the action's materials.
  bool BuildEyeMesh(FaceFeatureAdapter* face, GLTexture* input, _MakeUpAction* action, bool realTime);
  // Draws the kept meshes with the action's own textures.
  bool RunEyeMesh(FaceFeatureAdapter* face, GLTexture* input, GLTexture* output, _MakeUpAction* action,
                  GPURender* render);
  // Sets the shared ring factors (mid, stretch); answers stretch.
  float SetParam(float mid, float strech);

  std::pair<bool, bool> MeshedEyes() const { return m_meshed; }
  const std::vector<MapUnit>& EyeUnits() const { return m_units; }
  vertex_buffer_t* LeftMesh() { return m_leftMesh; }
  vertex_buffer_t* RightMesh() { return m_rightMesh; }

 private:
  void EdgeMesh(FaceFeatureAdapter* face, _MakeUpAction* action, int W, int H, bool right);
  void Clear();

  vertex_buffer_t* m_leftMesh;
  vertex_buffer_t* m_rightMesh;
  std::pair<bool, bool> m_meshed{false, false};  // left, right
  std::vector<MapUnit> m_units;                  // right eye first
  InterFacePoint m_points;
};

}  // namespace QVMakeUpLab
