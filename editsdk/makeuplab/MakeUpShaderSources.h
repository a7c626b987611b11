// GLSL ES 1.00 texts of the shader store, one named constant per program
// part. Vertex positions arrive in clip space; "vTex" is the image
// coordinate, "vTex1" the material coordinate.
#pragma once

namespace QVMakeUpLab {

// Vertex programs.
extern const char* const makeup_normal_vert;
extern const char* const makeup_normal_vert_two;
extern const char* const makeup_normal_mvp_vert;
extern const char* const makeup_phong_vert;

// General fragment programs.
extern const char* const makeup_normal_frag;
extern const char* const makeup_normal_two_texcoord_frag;
extern const char* const makeup_blend_alpha_frag_two;
extern const char* const makeup_blend_softlight_frag_two;
extern const char* const makeup_blend_mul_frag_two;
extern const char* const makeup_blend_overlay_frag_two;
extern const char* const makeup_blend_screen_frag_two;
extern const char* const makeup_blend_lighten_frag_two;
extern const char* const makeup_blend_hard_light_frag_two;
extern const char* const makeup_lut_frag;
extern const char* const makeup_lut_frag_mask;
extern const char* const makeup_skin_map_frag;
extern const char* const makeup_blend_mask_frag;
extern const char* const make_up_thin_face_02;
extern const char* const makeup_phong_frag;
extern const char* const makeup_relighting_frag;

// Feature fragment programs.
extern const char* const makeup_defect_remove_frag;
extern const char* const makeup_color_adjust_frag;
extern const char* const makeup_blush_face_light_frag;
extern const char* const makeup_blush_map_affine;
extern const char* const makeup_lips_color_yc_edge_frag;
extern const char* const makeup_lips_hl_blend_frag;
extern const char* const makeup_lips_color_frag;
extern const char* const makeup_lips_color_fog_frag;
extern const char* const makeup_lips_color_moisten_frag;

}  // namespace QVMakeUpLab
