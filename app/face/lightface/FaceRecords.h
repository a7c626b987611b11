// The records that cross the face library: the caller's image description,
// the library's own, the parameters, the result of one face and the models'
// internal face record. Coordinates are pixels of the upright image (the
// stored image turned by its rotation).
#pragma once

#include <cstdint>

// The caller's image. `order` is an image-format code (0 RGBA, 1 RGB, 2 BGR,
// 3 GRAY, 4 BGRA); 14 means "no image" and the library refuses the call.
struct ImageInfo {
  int32_t order = 14;
  int32_t direction = 0;  // 1 → 270°, 2 → 180°, 3 → 90°, else 0°
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t row_length = 0;  // bytes per row
  const uint8_t* pixel = nullptr;
};

struct Landmark {
  float x = 0;
  float y = 0;
};

struct LightFaceItem {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  float score = 0;
  float yaw = 0, roll = 0, pitch = 0;  // degrees
  uint32_t id = 0;
  uint32_t attribute_code = 0;
  uint32_t attribute_class = 0;
  Landmark key_points[5];
  Landmark landmarks[106];
};

namespace qvlf {

inline constexpr int32_t kNoFormat = 14;

struct image_info {
  int32_t format = kNoFormat;
  const uint8_t* data = nullptr;
  int32_t rotation = 0;  // degrees: 0, 90, 180 or 270
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t stride = 0;
};

struct LightFaceParams {
  float score_threshold = 0.8f;
  float nms_threshold = 0.4f;
  uint32_t detect_interval = 60;
  bool landmark = true;
  bool attribute = false;
};

struct FaceBox {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  float score = 0;
  uint32_t id = 0;
  Landmark key_points[5];
};

}  // namespace qvlf
