// Masks and tests of the mouth and eyes, from a face's grouped landmarks.
#pragma once

#include "editsdk/makeuplab/FaceFeatureAdapter.h"

namespace QVMakeUpLab {

class InterFaceMask {
 public:
  // The inner lips (groups' point 8) further apart than half the lower lip.
  static bool IsMouthOpen(FaceFeatureAdapter* face);
};

}  // namespace QVMakeUpLab
