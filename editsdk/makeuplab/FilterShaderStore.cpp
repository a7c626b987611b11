/*
 * Builds the makeup engine's GL programs from a static table and packs uniform values for them.
 * Initialize walks kPrograms in id order, has gltLoadShaderPairSrc compile and link each pair, and
 * stores the program name and uniform locations in the ShaderEntity of the same index. GetShader
 * hands out that entity, whose slots supply the locations a ShaderParam is built from. Initialize
 * has to run before the entities are usable, and building and deleting the programs both need the
 * GL context current.
 */
#include "editsdk/makeuplab/FilterShaderStore.h"

#include <cstring>
#include <utility>

#include "editsdk/makeuplab/GLTools.h"
#include "editsdk/makeuplab/MakeUpShaderSources.h"
#include "platform/gl/gl.h"

namespace QVMakeUpLab {

// Sets location and type together, so a setting without a location cannot carry an uploadable
// type. The constructors still fill values afterwards, which has no effect under
// SHADER_PARAM_TYPE_NONE.
void ShaderParam::setLocation(unsigned int loc, unsigned int typeCode) {
  if (loc == MU_GL_INVALID_VALUE) {
    // A slot the program never filled: the setting stays inert instead of
    // stopping the process.
    MULog("GPURender", "ShaderParam", "uLoc != MU_GL_INVALID_VALUE");
    uLoc = loc;
    type = SHADER_PARAM_TYPE_NONE;
    return;
  }
  uLoc = loc;
  type = typeCode;
}

ShaderParam::ShaderParam(unsigned int loc, float v0) {
  setLocation(loc, SHADER_PARAM_TYPE_FLOAT);
  values[0] = v0;
}

ShaderParam::ShaderParam(unsigned int loc, float v0, float v1) {
  setLocation(loc, SHADER_PARAM_TYPE_VEC2);
  values[0] = v0;
  values[1] = v1;
}

ShaderParam::ShaderParam(unsigned int loc, float v0, float v1, float v2, float v3) {
  setLocation(loc, SHADER_PARAM_TYPE_VEC4);
  values[0] = v0;
  values[1] = v1;
  values[2] = v2;
  values[3] = v3;
}

// mat3 must point to nine readable floats. They are copied, so the caller's array may go away
// afterwards, and values[9] to values[15] keep their zeros.
ShaderParam::ShaderParam(unsigned int loc, const float* mat3) {
  setLocation(loc, SHADER_PARAM_TYPE_MAT3);
  std::memcpy(values, mat3, 9 * sizeof(float));
}

namespace {

// Ties a uniform's name in the GLSL text to the slot that caches its location. The slot is chosen
// per program, not per name: lut_available goes to slot 7 in program 21 but to slot 8 in programs
// 23 and 24.
struct Uniform {
  const char* name = nullptr;
  SHADER_PARAM_SLOT slot = SHADER_PARAM_TEXTURE0;
};

// The sources are held by address and read only in Initialize, so this table does not depend on
// the source strings being initialised first.
struct ProgramSpec {
  const char* const* vertex;
  const char* const* fragment;
  // Row 21 fills all eight entries, so a program with nine uniforms needs a larger array.
  Uniform uniforms[8];  // unused entries have no name
};

constexpr Uniform U0{"textureUnit0", SHADER_PARAM_TEXTURE0};
constexpr Uniform U1{"textureUnit1", SHADER_PARAM_TEXTURE1};
constexpr Uniform U2{"textureUnit2", SHADER_PARAM_TEXTURE2};
constexpr Uniform U3{"textureUnit3", SHADER_PARAM_TEXTURE3};

// Shared by the seven blend rows, ids 3 to 9. It fills five of the eight entries; the other three
// keep a null name, which Initialize skips.
#define MU_BLEND_UNIFORMS \
  { U0, U1, U2, {"blendColor", SHADER_PARAM_CUSTOM_VEC4_0}, {"attParam", SHADER_PARAM_CUSTOM_VEC4_1} }

// Index = program id.
const ProgramSpec kPrograms[MAKEUP_SHADER_COUNT] = {
    {&makeup_normal_vert, &makeup_normal_frag, {U0}},
    {&makeup_normal_mvp_vert, &makeup_normal_frag, {U0, {"mvpMatrix", SHADER_PARAM_CUSTOM_MAT4x4}}},
    {&makeup_normal_vert_two, &makeup_normal_two_texcoord_frag, {U0}},
    {&makeup_normal_vert_two, &makeup_blend_alpha_frag_two, MU_BLEND_UNIFORMS},
    {&makeup_normal_vert_two, &makeup_blend_softlight_frag_two, MU_BLEND_UNIFORMS},
    {&makeup_normal_vert_two, &makeup_blend_mul_frag_two, MU_BLEND_UNIFORMS},
    {&makeup_normal_vert_two, &makeup_blend_overlay_frag_two, MU_BLEND_UNIFORMS},
    {&makeup_normal_vert_two, &makeup_blend_screen_frag_two, MU_BLEND_UNIFORMS},
    {&makeup_normal_vert_two, &makeup_blend_lighten_frag_two, MU_BLEND_UNIFORMS},
    {&makeup_normal_vert_two, &makeup_blend_hard_light_frag_two, MU_BLEND_UNIFORMS},
    {&makeup_normal_vert,
     &makeup_lut_frag,
     {U0, U1, {"opacity", SHADER_PARAM_CUSTOM_FLOAT0}, {"lutParam", SHADER_PARAM_CUSTOM_VEC4_1}}},
    {&makeup_normal_vert_two,
     &makeup_lut_frag_mask,
     {U0, U1, U2, {"opacity", SHADER_PARAM_CUSTOM_FLOAT0}, {"lutParam", SHADER_PARAM_CUSTOM_VEC4_1}}},
    {&makeup_normal_vert,
     &makeup_defect_remove_frag,
     {U0, U1, U2, {"params", SHADER_PARAM_CUSTOM_VEC4_0}, {"imgSize", SHADER_PARAM_CUSTOM_VEC2_0}}},
    {&makeup_normal_vert,
     &makeup_skin_map_frag,
     {U0, {"men_cb_cr_cg_r", SHADER_PARAM_CUSTOM_VEC4_1}, {"mean_g", SHADER_PARAM_CUSTOM_FLOAT0}}},
    {&makeup_normal_vert,
     &makeup_color_adjust_frag,
     {U0, U1, {"params", SHADER_PARAM_CUSTOM_VEC4_0}, {"params1", SHADER_PARAM_CUSTOM_VEC4_1}}},
    {&makeup_normal_vert, &makeup_blend_mask_frag, {U0, U1, U2}},
    {&makeup_normal_vert_two,
     &makeup_blush_face_light_frag,
     {U0, U1, U2, U3, {"color", SHADER_PARAM_CUSTOM_VEC4_0}, {"params", SHADER_PARAM_CUSTOM_VEC4_1}}},
    {&makeup_normal_vert,
     &make_up_thin_face_02,
     {U0, {"MapMat", SHADER_PARAM_CUSTOM_MAT3x3}, {"ImageSize", SHADER_PARAM_CUSTOM_VEC2_0}}},
    {&makeup_phong_vert, &makeup_phong_frag, {}},
    {&makeup_normal_vert, &makeup_relighting_frag, {U0, U1, U2, U3, {"opacity", SHADER_PARAM_CUSTOM_FLOAT0}}},
    {&makeup_normal_vert_two,
     &makeup_blush_map_affine,
     {U0,
      U1,
      U2,
      {"blushColor", SHADER_PARAM_CUSTOM_VEC4_0},
      {"affineMat", SHADER_PARAM_CUSTOM_MAT3x3},
      {"ImageSize", SHADER_PARAM_CUSTOM_VEC2_0},
      {"opacity", SHADER_PARAM_CUSTOM_FLOAT0}}},
    {&makeup_normal_vert_two,
     &makeup_lips_color_yc_edge_frag,
     {U0,
      U1,
      U2,
      U3,
      {"opacity", SHADER_PARAM_CUSTOM_FLOAT0},
      {"color", SHADER_PARAM_CUSTOM_VEC4_0},
      {"lips_color", SHADER_PARAM_CUSTOM_VEC4_1},
      {"lut_available", SHADER_PARAM_CUSTOM_FLOAT1}}},
    {&makeup_normal_vert_two,
     &makeup_lips_hl_blend_frag,
     {U0,
      U1,
      U2,
      {"param", SHADER_PARAM_CUSTOM_VEC4_0},
      {"param1", SHADER_PARAM_CUSTOM_VEC4_1},
      {"blend_type", SHADER_PARAM_CUSTOM_FLOAT0}}},
    {&makeup_normal_vert_two,
     &makeup_lips_color_frag,
     {U0,
      U1,
      {"opacity", SHADER_PARAM_CUSTOM_FLOAT0},
      {"color", SHADER_PARAM_CUSTOM_VEC4_0},
      {"lut_available", SHADER_PARAM_CUSTOM_VEC2_1}}},
    {&makeup_normal_vert_two,
     &makeup_lips_color_fog_frag,
     {U0,
      U1,
      U2,
      U3,
      {"opacity", SHADER_PARAM_CUSTOM_FLOAT0},
      {"color", SHADER_PARAM_CUSTOM_VEC4_0},
      {"lut_available", SHADER_PARAM_CUSTOM_VEC2_1}}},
    {&makeup_normal_vert_two,
     &makeup_lips_color_moisten_frag,
     {U0, U1, U2, U3, {"opacity", SHADER_PARAM_CUSTOM_FLOAT0}, {"color", SHADER_PARAM_CUSTOM_VEC4_0}}},
};

}  // namespace

// The context that made the programs has to be current here. Entities whose build failed still
// hold the invalid value and are passed over.
FilterShaderStore::~FilterShaderStore() {
  for (auto& s : m_shaders) {
    if (s.program != MU_GL_INVALID_VALUE) glDeleteProgram(s.program);
    s.program = MU_GL_INVALID_VALUE;
  }
}

// A program that fails to build does not stop the rest: its entity keeps the invalid program and
// slots, and the result is still true, so judge each entity by valid(). Call this once per store,
// since a second run would replace the program names without deleting the first set.
bool FilterShaderStore::Initialize() {
  for (int id = 0; id < MAKEUP_SHADER_COUNT; ++id) {
    const ProgramSpec& spec = kPrograms[id];
    unsigned int program = gltLoadShaderPairSrc(*spec.vertex, *spec.fragment);
    if (program == MU_GL_INVALID_VALUE) continue;
    ShaderEntity& entity = m_shaders[id];
    entity.program = program;
    // GL answers -1 for a name the linked program does not use, and it ignores values set at that
    // location. Slots the row does not mention stay MU_GL_INVALID_VALUE.
    for (const Uniform& u : spec.uniforms)
      if (u.name) entity.params[u.slot] = static_cast<unsigned int>(glGetUniformLocation(program, u.name));
  }
  return true;
}

// The pointer refers into the store and lasts only as long as it does. An id in range gives an
// entity even when its program failed to build, so a non-null result alone does not mean the
// shader can be used.
ShaderEntity* FilterShaderStore::GetShader(MAKEUP_INTERNAL_SHADER id) {
  if (id < 0 || id >= MAKEUP_SHADER_COUNT) return nullptr;
  return &m_shaders[id];
}

}  // namespace QVMakeUpLab
