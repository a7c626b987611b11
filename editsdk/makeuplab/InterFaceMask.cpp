#include "editsdk/makeuplab/InterFaceMask.h"

namespace QVMakeUpLab {

bool InterFaceMask::IsMouthOpen(FaceFeatureAdapter* face) {
  const float gap = Distance(face->lips_up[8], face->lips_down[8]);
  const float lower = Distance(face->lips_down[8], face->lips_down[3]);
  return static_cast<double>(gap) > 0.5 * static_cast<double>(lower);
}

}  // namespace QVMakeUpLab
