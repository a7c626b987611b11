// The base of every feature painter: one drawing operation on one face.
// Painters are members of the pipeline parts and never deleted through this
// base, so it has no virtual destructor.
#pragma once

#include "editsdk/makeuplab/FaceFeatureAdapter.h"
#include "editsdk/makeuplab/GLTexture.h"
#include "editsdk/makeuplab/MakeUpTypes.h"

namespace QVMakeUpLab {

class GPURender;

class MakeUpBase {
 public:
  virtual bool Run(FaceFeatureAdapter* face, _MakeUpAction* action, GLTexture* input, GLTexture* output,
                   GPURender* render) = 0;

 protected:
  MakeUpBase() = default;
  ~MakeUpBase() = default;
};

}  // namespace QVMakeUpLab
