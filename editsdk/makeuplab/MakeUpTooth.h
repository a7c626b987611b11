// Tooth whitening: the pixels of the mouth opening through a colour table,
// under a soft mask of the opening, drawn through one quad over the mouth.
#pragma once

#include <opencv2/core/types.hpp>

#include "editsdk/makeuplab/MakeUpBase.h"
#include "editsdk/makeuplab/vertex-buffer.h"

namespace QVMakeUpLab {

// Appends the quad over the rectangle (leftTop, w × h pixels of an image
// of imageWidth × imageHeight): image coordinates and (0, 0)..(1, 1).
void ToothWhitenVertex(vertex_buffer_t* buffer, cv::Point_<float> leftTop, float w, float h, float imageWidth,
                       float imageHeight);

class MakeUpTooth : public MakeUpBase {
 public:
  MakeUpTooth();
  ~MakeUpTooth();
  MakeUpTooth(const MakeUpTooth&) = delete;
  MakeUpTooth& operator=(const MakeUpTooth&) = delete;

  // The real-time whitening: the mask at half size.
  bool Run(FaceFeatureAdapter* face, _MakeUpAction* action, GLTexture* input, GLTexture* output,
           GPURender* render) override;
  // The still whitening: the mask at full size.
  virtual bool RunBetter(FaceFeatureAdapter* face, _MakeUpAction* action, GLTexture* input, GLTexture* output,
                         GPURender* render);

  GLTexture* MaskTexture() { return &m_mask; }

 private:
  bool Whiten(FaceFeatureAdapter* face, _MakeUpAction* action, GLTexture* input, GLTexture* output,
              GPURender* render, float scale);

  GLTexture m_mask;
  vertex_buffer_t* m_quad = nullptr;
};

}  // namespace QVMakeUpLab
