// The makeup engine's value types: actions and their parameter record,
// materials and their table, blend modes, pixel layouts, pipeline modules
// and what a painter receives for one draw.
#pragma once

#include <cstdint>
#include <map>

#include <opencv2/core/types.hpp>

#include "editsdk/makeuplab/GLTexture.h"

namespace QVMakeUpLab {

// LightZBase reads values 0 to 5 and FaceWarp 6 to 17. The values key the parameter maps.
enum MakeUpActionType : int32_t {
  ACTION_BASIC_SKIN_COLOR = 0,
  ACTION_BASIC_SATURATION = 1,
  ACTION_BASIC_CONTRAST = 2,
  ACTION_BASIC_LIGHTNESS = 3,
  ACTION_BASIC_TEMPRATURE = 4,
  ACTION_BASIC_SHARPEN = 5,
  ACTION_WARP_BIG_EYE = 6,
  ACTION_WARP_EYE_MOVE_LR = 7,
  ACTION_WARP_EYE_ROATE = 8,
  ACTION_WARP_EYE_STRECH_LR = 9,
  ACTION_WARP_EYE_STRECH_UD = 10,
  ACTION_WARP_THIN_FACE = 11,
  ACTION_WARP_V_FACE = 12,
  ACTION_WARP_SMALL_FACE = 13,
  ACTION_WARP_HEAD_STRECH = 14,
  ACTION_WARP_MOUTH_STRECH = 15,
  ACTION_WARP_THIN_NOSE = 16,
  ACTION_WARP_CHIN_STRECH = 17,
  ACTION_DEFECT_FLW = 18,
  ACTION_DEFECT_YWW = 19,
  ACTION_DEFECT_HYQ = 20,
  ACTION_ENHANCE_BRIGHT_EYE = 21,
  ACTION_EYES_LASH = 22,
  ACTION_EYES_LINE = 23,
  ACTION_EYES_SHADOW = 24,
  ACTION_EYES_PUP = 25,
  ACTION_MOUTH_LIPS_PAINT = 26,
  ACTION_MOUTH_TOOTH_WHITEN = 27,
  ACTION_MOUTH_LIPS_HIGHLIGHT = 28,
  ACTION_BROWS_BROW_COLOR_PAINT = 29,
  ACTION_FACE_BLUSH = 30,
  ACTION_FACE_SHADOW = 31,
  ACTION_ENHANCE_RELIGHTING = 32,
  ACTION_FACE_BLUSH_3D = 33,
  ACTION_EYES_SHADOW_3D = 34,
};
// One more than the last action, 34; it has to grow with the enum.
constexpr int MAKEUP_ACTION_COUNT = 35;

enum MakeUpBlendType : int32_t {
  MU_BLEND_NORMAL = 0,
  MU_BLEND_SOFT_LIGHT = 1,
  MU_BLEND_MULTIPLY = 2,
  MU_BLEND_LIGHTEN = 3,
  MU_BLEND_HARD_LIGHT = 4,
  MU_BLEND_OVERLAY = 5,
  MU_BLEND_UNMAPPED = 6,
};

// The value is the first index into _MaterialUnits::materials, so the numbers must stay gapless
// from 0.
enum MakeUpMaterialType : int32_t {
  MATERIAL_SKIN_COLOR_LUT = 0,
  MATERIAL_EYE_LINE = 1,
  MATERIAL_EYE_SHADOW = 2,
  MATERIAL_EYE_LASH = 3,
  MATERIAL_EYE_PUP = 4,
  MATERIAL_FACE_BLUSH = 5,
  MATERIAL_FACE_SHADOW = 6,
  MATERIAL_MOUTH_TOOTH_WHITEN_LUT = 7,
  MATERIAL_DEFECT_REGION_MASK = 8,
  MATERIAL_BROW_REGION_MASK = 9,
  STATIC_MATERIAL_BLUSH_3D = 10,
  STATIC_MATERIAL_EYE_SHADOW_3D = 11,
  MATERIAL_MOUTH_LIPS_PAINT = 12,
  MATERIAL_MOUTH_LIPS_HIGHLIGHT = 13,
};
// One more than the last material, 13. Together with four units per type the table has 14 × 4 = 56
// units.
constexpr int MAKEUP_MATERIAL_TYPE_COUNT = 14;
constexpr int MAKEUP_MATERIAL_UNIT_COUNT = 4;

enum MakeUpImagePixelMode : int32_t {
  PIXEL_MODE_RGBA = 0,
  PIXEL_MODE_BGRA = 1,
  PIXEL_MODE_GRAY = 2,
};

enum MakeUpModuleType : int32_t {
  MODULE_BASIC = 0,
  MODULE_WARP = 1,
  MODULE_DEFECT = 2,
  MODULE_EYE_SHADOW = 3,
  MODULE_EYE_LINE = 4,
  MODULE_EYE_LASH = 5,
  MODULE_EYE_PUP = 6,
  MODULE_LIPS = 7,
  MODULE_TOOTH = 8,
  MODULE_BLUSH_SHADOW = 9,
  MODULE_BROWS = 10,
  MODULE_BLUSH_3D = 11,
  MODULE_RELIGHTING_3D = 12,
  MODULE_EYE_SHADOW_3D = 13,
};

// The parameter record of one action, 28 bytes.
struct MakeUpActionParam {
  float strength;
  MakeUpBlendType blend_type;
  // LipsColor overwrites the fourth byte with 255 before it paints.
  unsigned char color[4];
  // For lash and line, a value other than 0 makes EyesMapping use the wide factors; BrownsColor
  // sets it to 1.
  int32_t perform_style;
  float lighting_pos[3];

  MakeUpActionParam() { Clear(); }
  // Brings a used record back to the state of a new one. The lighting position does not go to zero
  // but to (100, 100, 120).
  void Clear() {
    strength = 0;
    blend_type = MU_BLEND_NORMAL;
    color[0] = color[1] = color[2] = color[3] = 0;
    perform_style = 0;
    lighting_pos[0] = 100;
    lighting_pos[1] = 100;
    lighting_pos[2] = 120;
  }
};
// Seven fields' worth of four bytes: strength, blend type, colour, style and three floats. A new
// or wider field stops the build here.
static_assert(sizeof(MakeUpActionParam) == 28);

struct Struct_MaterialUnit {
  GLTexture texture;
  // Negative means not placed yet: unitReady refuses such a unit, while (0, 0) is a valid place.
  cv::Point_<float> left_top{-1, -1};
};

struct _MaterialUnits {
  Struct_MaterialUnit materials[MAKEUP_MATERIAL_TYPE_COUNT][MAKEUP_MATERIAL_UNIT_COUNT];
};

struct _ActionModulePair {
  int32_t module = 0;
  // The map holds plain pointers and frees nothing, so the records must outlive it.
  std::map<MakeUpActionType, MakeUpActionParam*> params;
  bool is_first = false;
  bool is_last = false;
};

// What a painter gets of a material unit: a copy of its place and a borrowed pointer to its
// texture. Null means the unit is absent.
struct _AssetsUnit {
  cv::Point_<float> left_top{-1, -1};
  GLTexture* texture = nullptr;
};

struct _MakeUpAction {
  // Borrowed from the caller; some steps write to the record through it.
  MakeUpActionParam* param = nullptr;
  _AssetsUnit asset_unit0;
  _AssetsUnit asset_unit1;
  _AssetsUnit asset_unit2;
  _AssetsUnit asset_unit3;
};

}  // namespace QVMakeUpLab
