// Vertex programs and the general-purpose fragment programs of the store:
// copies, material blends, colour tables, mask blend, skin map and the
// programs kept without a user (thin-face stretch, Phong, relighting).
#include "editsdk/makeuplab/MakeUpShaderSources.h"

#include "editsdk/makeuplab/MakeUpShaderSnippets.h"

namespace QVMakeUpLab {

// Applies no matrix: positions must already lie within -1 to 1 to be visible.
const char* const makeup_normal_vert = R"(
attribute vec4 vVertex;
attribute vec2 vTexCoord0;
varying vec2 vTex;
void main() {
  vTex = vTexCoord0;
  gl_Position = vVertex;
}
)";

// Carries two coordinate sets, so that a material can be placed independently of the image. The
// mesh must supply both, and fragment programs reading vTex1 need this program or one like it.
const char* const makeup_normal_vert_two = R"(
attribute vec4 vVertex;
attribute vec2 vTexCoord0;
attribute vec2 vTexCoord1;
varying vec2 vTex;
varying vec2 vTex1;
void main() {
  vTex = vTexCoord0;
  vTex1 = vTexCoord1;
  gl_Position = vVertex;
}
)";

// Drops the matrix's w and depth and writes 1 for both. There is no perspective divide, so the
// matrix has to give final x and y by itself.
const char* const makeup_normal_mvp_vert = R"(
attribute vec4 vVertex;
attribute vec2 vTexCoord0;
uniform mat4 mvpMatrix;
varying vec2 vTex;
void main() {
  vTex = vTexCoord0;
  vec4 p = mvpMatrix * vec4(vVertex.xyz, 1.0);
  gl_Position = vec4(p.x, p.y, 1.0, 1.0);
}
)";

// Divides by w here and writes w as 1, so the GPU interpolates the normals linearly across the
// screen without perspective correction. Depth is flattened to 0, so it cannot sort the triangles.
const char* const makeup_phong_vert = R"(
attribute vec4 vVertex;
attribute vec3 vNormal;
uniform mat4 mvpMatrix;
uniform mat4 mvMatrix;
uniform mat3 normalMatrix;
uniform vec3 vLightPosition;
varying vec3 vVaryingNormal;
varying vec3 vVaryingLightDir;
void main() {
  vVaryingNormal = normalMatrix * vNormal;
  // The eye sits at the origin, so the light direction is its position.
  vVaryingLightDir = normalize(vLightPosition);
  vec4 p = mvpMatrix * vVertex;
  gl_Position = vec4(p.x / p.w, p.y / p.w, 0.0, 1.0);
}
)";

const char* const makeup_normal_frag = MU_GLSL_PRECISION R"(
uniform sampler2D textureUnit0;
varying vec2 vTex;
void main() {
  gl_FragColor = texture2D(textureUnit0, vTex);
}
)";

// Accepts the output of the two-coordinate vertex program but samples by vTex alone; the material
// coordinate does not affect the picture.
const char* const makeup_normal_two_texcoord_frag = MU_GLSL_PRECISION R"(
uniform sampler2D textureUnit0;
varying vec2 vTex;
varying vec2 vTex1;
void main() {
  gl_FragColor = texture2D(textureUnit0, vTex);
}
)";

// The frame of the material blends: the blend function muBlend(a, b, o)
// sits between the head and the body.
#define MU_BLEND_HEAD \
  MU_GLSL_PRECISION \
  MU_GLSL_UNITS_3 \
  "uniform vec4 blendColor;\n" \
  "uniform vec4 attParam;\n" \
  "varying vec2 vTex;\n" \
  "varying vec2 vTex1;\n" \
  MU_GLSL_BLEND_HELPERS

#define MU_BLEND_BODY \
  "void main() {\n" \
  "  vec4 A = texture2D(textureUnit0, vTex);\n" \
  "  float opacity = attParam.x;\n" \
  "  vec2 uv = attParam.z > 0.5 ? vec2(1.0 - vTex1.x, vTex1.y) : vTex1;\n" \
  "  vec4 B = texture2D(textureUnit1, uv);\n" \
  "  if (blendColor.a > 0.0) {\n" \
  "    // A grey mask tinted with the caller's colour.\n" \
  "    B.a = B.r;\n" \
  "    B.rgb = blendColor.rgb;\n" \
  "  }\n" \
  "  vec3 D = mix(A.rgb, muBlend(A.rgb, B.rgb, opacity), B.a);\n" \
  "  if (attParam.y > 0.5) D = mix(A.rgb, D, texture2D(textureUnit2, vTex).r);\n" \
  "  gl_FragColor = vec4(D, A.a);\n" \
  "}\n"

// Here opacity and material alpha simply multiply into one coverage.
const char* const makeup_blend_alpha_frag_two = MU_BLEND_HEAD R"(
vec3 muBlend(vec3 a, vec3 b, float o) { return mix(a, b, o); }
)" MU_BLEND_BODY;

// A material value of 0.5 leaves the image as it is; lower values darken and higher ones brighten.
const char* const makeup_blend_softlight_frag_two = MU_BLEND_HEAD R"(
vec3 muBlend(vec3 a, vec3 b, float o) { return mix(a, muSoftLight(a, b), o); }
)" MU_BLEND_BODY;

// Can only darken: white in the material changes nothing, and 0.8 times 0.5 gives 0.4.
const char* const makeup_blend_mul_frag_two = MU_BLEND_HEAD R"(
vec3 muBlend(vec3 a, vec3 b, float o) { return mix(a, a * b, o); }
)" MU_BLEND_BODY;

// The image value picks the branch, so dark areas are multiplied and light ones screened. Material
// grey of 0.5 is neutral.
const char* const makeup_blend_overlay_frag_two = MU_BLEND_HEAD R"(
vec3 muBlend(vec3 a, vec3 b, float o) { return mix(a, muOverlay(a, b), o); }
)" MU_BLEND_BODY;

// Can only brighten: black changes nothing, and 0.5 over 0.5 gives 0.75.
const char* const makeup_blend_screen_frag_two = MU_BLEND_HEAD R"(
vec3 muBlend(vec3 a, vec3 b, float o) { return mix(a, muScreen(a, b), o); }
)" MU_BLEND_BODY;

// The maximum is taken per channel, so the result may mix channels of both colours.
const char* const makeup_blend_lighten_frag_two = MU_BLEND_HEAD R"(
vec3 muBlend(vec3 a, vec3 b, float o) { return mix(a, max(a, b), o); }
)" MU_BLEND_BODY;

// Overlay with the arguments swapped, so the material picks the branch. For image 0.25 and
// material 0.75 this gives 0.625, where overlay gives 0.375.
const char* const makeup_blend_hard_light_frag_two = MU_BLEND_HEAD R"(
vec3 muBlend(vec3 a, vec3 b, float o) { return mix(a, muOverlay(b, a), o); }
)" MU_BLEND_BODY;

// Blue selects two neighbouring tiles, red and green the place within them. With 64 levels, 8
// tiles per row and a 512 pixel side, lutParam is (63, 8, 0.125, 512); blue 0.5 gives tone 31.5,
// an even mix of tile 31 (row 3, column 7) and tile 32 (row 4, column 0). Alpha passes through
// unchanged.
const char* const makeup_lut_frag = MU_GLSL_PRECISION MU_GLSL_UNITS_2 R"(
uniform float opacity;
uniform vec4 lutParam;
varying vec2 vTex;
)" MU_GLSL_LUT_LOOKUP R"(
void main() {
  vec4 A = texture2D(textureUnit0, vTex);
  vec4 V = vec4(abs(1.0 - muLutRaw(textureUnit1, A.rgb, lutParam)), A.a);
  gl_FragColor = mix(A, V, opacity);
}
)";

// The mask is read at vTex1, so a two-coordinate vertex program is needed. Opacity and mask
// multiply: 0.5 and 0.5 let a quarter of the new colour through.
const char* const makeup_lut_frag_mask = MU_GLSL_PRECISION MU_GLSL_UNITS_3 R"(
uniform float opacity;
uniform vec4 lutParam;
varying vec2 vTex;
varying vec2 vTex1;
)" MU_GLSL_LUT_LOOKUP R"(
void main() {
  vec4 A = texture2D(textureUnit0, vTex);
  vec4 V = mix(A, vec4(abs(1.0 - muLutRaw(textureUnit1, A.rgb, lutParam)), A.a), opacity);
  gl_FragColor = mix(A, V, texture2D(textureUnit2, vTex1).r);
}
)";

const char* const makeup_skin_map_frag = MU_GLSL_PRECISION R"(
uniform sampler2D textureUnit0;
uniform vec4 men_cb_cr_cg_r;
uniform float mean_g;
varying vec2 vTex;
void main() {
  vec3 c = texture2D(textureUnit0, vTex).rgb;
  float cb = clamp(-0.148 * c.r - 0.291 * c.g + 0.439 * c.b + 0.5, 0.0, 1.0);
  float cr = clamp(0.439 * c.r - 0.368 * c.g - 0.071 * c.b + 0.5, 0.0, 1.0);
  float cg = clamp(-0.318 * c.r + 0.439 * c.g - 0.121 * c.b + 0.5, 0.0, 1.0);
  vec3 d = vec3(cb - men_cb_cr_cg_r.z, cr - men_cb_cr_cg_r.w, cg - mean_g);
  mat3 M = mat3(214.5825, -13.005, -19.5075,
                -13.005, 97.5375, -26.01,
                -19.5075, -26.01, 312.12);
  float rs = c.r - men_cb_cr_cg_r.x;
  float gs = c.g - men_cb_cr_cg_r.y;
  float q = dot(d, M * d) + 13.005 * rs * rs + 3.25125 * gs * gs;
  float skin = pow(exp(-q / 2.0), 0.8);
  gl_FragColor = vec4(skin);
}
)";

// The mask works inverted and through its alpha: 1 keeps A, 0 takes B, and 0.25 takes three
// quarters of B.
const char* const makeup_blend_mask_frag = MU_GLSL_PRECISION MU_GLSL_UNITS_3 R"(
varying vec2 vTex;
void main() {
  vec4 A = texture2D(textureUnit0, vTex);
  vec4 B = texture2D(textureUnit1, vTex);
  float t = 1.0 - texture2D(textureUnit2, vTex).a;
  gl_FragColor = vec4(mix(A.rgb, B.rgb, t), A.a);
}
)";

// Finds for each output pixel the source row to sample, in a frame turned about c, and turns the
// result back. MapMat is only a parameter pack, read by column. For type below 0.2, with ry 100,
// rh 200 and intensity 0.5, row 200 samples 205, and the rows below are remapped so that the
// image's bottom edge stays put. Otherwise the band grows towards smaller y: at intensity 0.25 it
// covers 50 to 300 and row 175 samples 200.
const char* const make_up_thin_face_02 = MU_GLSL_PRECISION R"(
uniform sampler2D textureUnit0;
uniform mat3 MapMat;
uniform vec2 ImageSize;
varying vec2 vTex;
// Turns p about c by angle a, with y measured downward.
vec2 muTurn(vec2 p, vec2 c, float a) {
  float dx = p.x - c.x;
  float dy = c.y - p.y;
  return vec2(dx * cos(a) - dy * sin(a) + c.x, c.y - (dy * cos(a) + dx * sin(a)));
}
void main() {
  vec2 c = MapMat[0].xy;
  float angle = MapMat[0].z;
  float ry = MapMat[1].y;
  float rh = MapMat[2].x;
  float intensity = MapMat[2].y;
  float type = MapMat[2].z;
  vec2 P = muTurn(vTex * ImageSize, c, -angle);
  float y = P.y;
  bool moved = false;
  if (type < 0.2) {
    if (ry < y && y < ry + rh) {
      float f = (y - ry) / rh;
      y = ry + f * rh * (1.0 + 0.1 * intensity);
      moved = true;
    } else if (y > ry + rh) {
      float p = ry + rh * (1.0 + 0.1 * intensity);
      float g = (y - ry - rh) / (ImageSize.y - ry - rh);
      y = p + g * (ImageSize.y - p);
      moved = true;
    }
  } else {
    float h = rh * intensity;
    if (ry - h < y && y < ry + rh) {
      y = ry + rh * (1.0 - abs(y - ry - rh) / (rh + h));
      moved = true;
    } else if (y < ry - h) {
      y = ry * y / (ry - h);
      moved = true;
    }
  }
  if (moved) {
    vec2 back = muTurn(vec2(P.x, y), c, angle);
    gl_FragColor = texture2D(textureUnit0, back / ImageSize);
  } else {
    gl_FragColor = texture2D(textureUnit0, vTex);
  }
}
)";

// Normals are normalised again because interpolation shortens them. Surfaces facing away from the
// light get the ambient colour alone. Alpha is written as 0, so the result is not fit for ordinary
// alpha blending.
const char* const makeup_phong_frag = MU_GLSL_PRECISION R"(
uniform vec4 ambientColor;
uniform vec4 diffuseColor;
varying vec3 vVaryingNormal;
varying vec3 vVaryingLightDir;
void main() {
  vec3 N = normalize(vVaryingNormal);
  vec3 L = normalize(vVaryingLightDir);
  float d = max(0.0, dot(N, L));
  vec4 colour = d * diffuseColor + ambientColor;
  if (d != 0.0) {
    vec3 R = normalize(reflect(-L, N));
    colour.rgb += vec3(0.01 * pow(max(0.0, dot(N, R)), 8.0));
  }
  gl_FragColor = vec4(colour.rgb, 0.0);
}
)";

// The light map's red is overlaid on the image, so 0.5 changes nothing, more brightens and less
// darkens. The masks in units 2 and 3 multiply: 0.5 in both leaves a quarter of the effect, and 0
// in either keeps the original pixel.
const char* const makeup_relighting_frag = MU_GLSL_PRECISION MU_GLSL_UNITS_4 R"(
uniform float opacity;
varying vec2 vTex;
)" MU_GLSL_BLEND_HELPERS R"(
void main() {
  vec4 A = texture2D(textureUnit0, vTex);
  float l = texture2D(textureUnit1, vTex).r;
  vec3 X = mix(A.rgb, muOverlay(A.rgb, vec3(l)), opacity);
  X = mix(A.rgb, X, texture2D(textureUnit2, vTex).r);
  X = mix(A.rgb, X, texture2D(textureUnit3, vTex).r);
  gl_FragColor = vec4(X, A.a);
}
)";

}  // namespace QVMakeUpLab
