// The face networks compiled into the program, stored scrambled; the build
// generates their definitions (an absent network has size 0).
#pragma once

#include <cstdint>

namespace qvlf {

extern const unsigned char kFaceDetectionModel[];
extern const uint32_t kFaceDetectionModelSize;
extern const unsigned char kFaceTrackingModel[];
extern const uint32_t kFaceTrackingModelSize;
extern const unsigned char kFaceLandmarkModel[];
extern const uint32_t kFaceLandmarkModelSize;
extern const unsigned char kFaceAttributeModel[];
extern const uint32_t kFaceAttributeModelSize;

}  // namespace qvlf
