// The edit screen's parameter record: the current value of every edit tool.
// A value type: the view model holds one, the tool bar and the canvas write
// its fields directly.
//
//   KVREditParamModel p;                       // the defaults of a fresh screen
//   p.faceBeauty.whiteValue = 60;
//   auto t = KVREditMakeuptype_fromRaw(2);     // makeup2; nothing outside 0…3
#pragma once

#include "app/edit/widgets/KVRBGColor.h"

#include <cstdint>
#include <optional>
#include <string>

// The raw value is the suit index the render controller takes.
enum class KVREditMakeuptype : uint8_t { none = 0, makeup1 = 1, makeup2 = 2, makeup3 = 3 };

inline std::optional<KVREditMakeuptype> KVREditMakeuptype_fromRaw(long long raw) {
  if (raw < 0 || raw > 3) return std::nullopt;
  return KVREditMakeuptype(raw);
}

struct KVRMakeupModel {
  KVREditMakeuptype makeupType = KVREditMakeuptype::none;
  int64_t makeupValue = 0;
};

struct KVRFaceBeautyModel {
  float thinValue = 0;
  float whiteValue = 0;
  float onKeyFaceValue = 0;
  float smoothValue = 0;
};

struct KVRStickerModel {
  std::string stickName;
  // Width as a fraction of the painter's width; centre as fractions of its size.
  float scale = 1.1f;
  float centerX = 0.5f;
  float centerY = 0.85f;
};

struct KVRBrushModel {
  // eraser: the restore tool; paint: the erase tool.
  enum class BrushType : uint8_t { eraser, paint };
  BrushType brushType = BrushType::eraser;
  float brushSize = 12;  // diameter in points
};
using BrushType = KVRBrushModel::BrushType;

struct KVREditParamModel {
  KVRMakeupModel makeup;
  KVRFaceBeautyModel faceBeauty;
  KVRBGColor bgColor{"ffffff", "ffffff"};
  KVRStickerModel sticker;
  KVRBrushModel brush;
};
