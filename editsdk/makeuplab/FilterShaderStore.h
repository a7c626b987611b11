// The makeup engine's 26 GLSL ES 1.00 programs, compiled once per GPURender,
// with the uniform locations each pass needs cached by slot.
#pragma once

#include "editsdk/makeuplab/MakeUpCommon.h"

namespace QVMakeUpLab {

// Each id indexes both kPrograms and m_shaders, so the values here and the order of the table rows
// must agree.
enum MAKEUP_INTERNAL_SHADER {
  MAKEUP_SHADER_NORMAL = 0,
  MAKEUP_SHADER_NORMAL_MVP = 1,
  MAKEUP_SHADER_NORMAL_TWO_TEXCOORD = 2,
  MAKEUP_SHADER_BLEND_ALPHA = 3,
  MAKEUP_SHADER_BLEND_SOFTLIGHT = 4,
  MAKEUP_SHADER_BLEND_MUL = 5,
  MAKEUP_SHADER_BLEND_OVERLAY = 6,
  MAKEUP_SHADER_BLEND_SCREEN = 7,
  MAKEUP_SHADER_BLEND_LIGHTEN = 8,
  MAKEUP_SHADER_BLEND_HARD_LIGHT = 9,
  MAKEUP_SHADER_LUT = 10,
  MAKEUP_SHADER_LUT_MASK = 11,
  MAKEUP_SHADER_DEFECT_REMOVE = 12,
  MAKEUP_SHADER_SKIN_MAP = 13,
  MAKEUP_SHADER_COLOR_ADJUST = 14,
  MAKEUP_SHADER_BLEND_MASK = 15,
  MAKEUP_SHADER_BLUSH_FACE_LIGHT = 16,
  MAKEUP_SHADER_THIN_FACE = 17,
  MAKEUP_SHADER_PHONG = 18,
  MAKEUP_SHADER_RELIGHTING = 19,
  MAKEUP_SHADER_BLUSH_MAP_AFFINE = 20,
  MAKEUP_SHADER_LIPS_COLOR_YC_EDGE = 21,
  MAKEUP_SHADER_LIPS_HIGHLIGHT = 22,
  MAKEUP_SHADER_LIPS_COLOR = 23,
  MAKEUP_SHADER_LIPS_COLOR_FOG = 24,
  MAKEUP_SHADER_LIPS_COLOR_MOISTEN = 25,
  // One past the last id, and the size of both arrays. A new id needs this raised and a table row
  // added: a missing row would be zero-filled, and Initialize would dereference its null source
  // pointers.
  MAKEUP_SHADER_COUNT = 26,
};

// Indexes ShaderEntity::params. A slot only says where a location is cached; the type of a setting
// comes from the ShaderParam constructor, so the caller has to match it to the GLSL declaration.
enum SHADER_PARAM_SLOT {
  SHADER_PARAM_TEXTURE0 = 0,
  SHADER_PARAM_TEXTURE1 = 1,
  SHADER_PARAM_TEXTURE2 = 2,
  SHADER_PARAM_TEXTURE3 = 3,
  SHADER_PARAM_TEXTURE4 = 4,
  SHADER_PARAM_CUSTOM_FLOAT0 = 5,
  SHADER_PARAM_CUSTOM_VEC2_0 = 6,
  SHADER_PARAM_CUSTOM_FLOAT1 = 7,
  SHADER_PARAM_CUSTOM_VEC2_1 = 8,
  SHADER_PARAM_CUSTOM_MAT3x3 = 9,
  SHADER_PARAM_CUSTOM_VEC4_0 = 10,
  SHADER_PARAM_CUSTOM_VEC4_1 = 11,
  SHADER_PARAM_CUSTOM_RESERVED = 12,
  SHADER_PARAM_CUSTOM_MAT4x4 = 13,
  SHADER_PARAM_COUNT = 14,
};

struct ShaderEntity {
  unsigned int program = MU_GL_INVALID_VALUE;
  // All 14 elements are spelled out because omitted ones would become 0, which is a legal uniform
  // location. Raising SHADER_PARAM_COUNT means adding an initialiser here.
  unsigned int params[SHADER_PARAM_COUNT] = {MU_GL_INVALID_VALUE, MU_GL_INVALID_VALUE, MU_GL_INVALID_VALUE,
                                             MU_GL_INVALID_VALUE, MU_GL_INVALID_VALUE, MU_GL_INVALID_VALUE,
                                             MU_GL_INVALID_VALUE, MU_GL_INVALID_VALUE, MU_GL_INVALID_VALUE,
                                             MU_GL_INVALID_VALUE, MU_GL_INVALID_VALUE, MU_GL_INVALID_VALUE,
                                             MU_GL_INVALID_VALUE, MU_GL_INVALID_VALUE};
  // Whether the program compiled and linked.
  bool valid() const { return program != MU_GL_INVALID_VALUE; }
};

// Type codes of a uniform setting.
enum : unsigned int {
  // The codes are labels, not float counts: VEC4 is 3 but holds four values, and MAT3 is 4 but
  // holds nine.
  SHADER_PARAM_TYPE_FLOAT = 0,
  SHADER_PARAM_TYPE_VEC2 = 1,
  SHADER_PARAM_TYPE_VEC3 = 2,
  SHADER_PARAM_TYPE_VEC4 = 3,
  SHADER_PARAM_TYPE_MAT3 = 4,
  SHADER_PARAM_TYPE_MAT4 = 5,
  // A setting built from an unset slot: reported once and never uploaded.
  SHADER_PARAM_TYPE_NONE = 0xFF,
};

// The constructor overload picks the type: one, two or four floats, or a pointer to a 3x3 matrix.
struct ShaderParam {
  unsigned int uLoc = MU_GL_INVALID_VALUE;
  unsigned int type = SHADER_PARAM_TYPE_NONE;
  // Sixteen floats are enough for a 4x4 matrix; smaller types leave the tail at zero.
  float values[16] = {};

  ShaderParam(unsigned int loc, float v0);
  ShaderParam(unsigned int loc, float v0, float v1);
  ShaderParam(unsigned int loc, float v0, float v1, float v2, float v3);
  // Nine floats of a mat3, column by column.
  ShaderParam(unsigned int loc, const float* mat3);

 private:
  void setLocation(unsigned int loc, unsigned int typeCode);
};

// Owns its programs and deletes them on destruction. Copying is disabled because two stores would
// otherwise delete the same names.
class FilterShaderStore {
 public:
  FilterShaderStore() = default;
  ~FilterShaderStore();
  FilterShaderStore(const FilterShaderStore&) = delete;
  FilterShaderStore& operator=(const FilterShaderStore&) = delete;

  bool Initialize();
  // Null for an id outside 0..25.
  ShaderEntity* GetShader(MAKEUP_INTERNAL_SHADER id);

 private:
  ShaderEntity m_shaders[MAKEUP_SHADER_COUNT];
};

}  // namespace QVMakeUpLab
