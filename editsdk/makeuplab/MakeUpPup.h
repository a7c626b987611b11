// Coloured pupils: one lens image laid as a square over each open eye's
// iris, clipped by the eye mask. The squares come from the landmarks (Run)
// or from measured centres and radii (RunBetter).
#pragma once

#include <opencv2/core.hpp>

#include "editsdk/makeuplab/MakeUpBase.h"
#include "editsdk/makeuplab/vertex-buffer.h"

namespace QVMakeUpLab {

class MakeUpPup : public MakeUpBase {
 public:
  MakeUpPup();
  ~MakeUpPup();
  MakeUpPup(const MakeUpPup&) = delete;
  MakeUpPup& operator=(const MakeUpPup&) = delete;

  void SetEyeMaskTexture(GLTexture* mask) { m_pEyeMask = mask; }
  // The lens image's margin around the iris, in material pixels.
  void SetLeftMargin(cv::Point_<float>& margin) { m_leftMargin = margin; }

  bool Run(FaceFeatureAdapter* face, _MakeUpAction* action, GLTexture* input, GLTexture* output,
           GPURender* render) override;
  bool RunBetter(FaceFeatureAdapter* face, _MakeUpAction* action, GLTexture* input, GLTexture* output,
                 GPURender* render, cv::Point_<int> leftCentre, cv::Point_<int> rightCentre, float leftRadius,
                 float rightRadius);

  // The squares' half-sizes after the margin (what RunBetter draws).
  static void MarginScaled(cv::Point_<float> margin, int mw, int mh, float& leftRadius, float& rightRadius);

 private:
  vertex_buffer_t* m_leftQuad;
  vertex_buffer_t* m_rightQuad;
  cv::Point_<float> m_leftMargin{0, 0};
  GLTexture* m_pEyeMask = nullptr;
};

// Appends the square of half-size r about c.
void PupVertex(vertex_buffer_t* mesh, cv::Point_<float> c, int mw, int mh, int W, int H, float r, bool mirror);

}  // namespace QVMakeUpLab
