// Fragment programs that serve one feature each: defect removal, colour
// adjustment, blush with face shadow, the affine blush and the five lip
// programs.
#include "editsdk/makeuplab/MakeUpShaderSnippets.h"
#include "editsdk/makeuplab/MakeUpShaderSources.h"

namespace QVMakeUpLab {

// The plain and matte lip programs: their uniforms and the mouth mask,
// red plus alpha, or red alone while lut_available.y is below 0.5.
#define MU_LIPS_MASK_HEAD \
  "uniform float opacity;\n" \
  "uniform vec4 color;\n" \
  "uniform vec2 lut_available;\n" \
  "varying vec2 vTex;\n" \
  "varying vec2 vTex1;\n" \
  "float muMouthMask() {\n" \
  "  vec4 mask = texture2D(textureUnit1, vTex1);\n" \
  "  return lut_available.y < 0.5 ? mask.r : mask.r + mask.a;\n" \
  "}\n"

// The mask on unit 1 picks the treatment. Red alone or blue alone mixes in the softened skin by
// params.r or params.b; green mixes in the softened colour mapped through unit 2 by params.g.
// Where red and blue are both set, those two softening mixes are skipped and sharpening, exposure,
// contrast and saturation run instead, scaled by params.a. In SkinSoftFU a sample whose green
// differs from the centre's by 1 / 3.6 (about 0.28) or more weighs nothing, which preserves edges,
// and the centre's own 0.2 keeps total above zero. A 1600-pixel image gets stepv = 2, so the outer
// ring reaches 40 pixels instead of 20.
const char* const makeup_defect_remove_frag = MU_GLSL_PRECISION MU_GLSL_UNITS_3 R"(
uniform vec4 params;
uniform vec2 imgSize;
varying vec2 vTex;
const vec3 lumCoeff = vec3(0.2125, 0.7154, 0.0721);

float muGreen(vec2 p) { return texture2D(textureUnit0, p).g; }

// Edge-preserving smoothing measured on an 800-pixel scale.
vec3 SkinSoftFU(vec2 p) {
  float stepv = max(1.0, max(imgSize.x, imgSize.y) / 800.0);
  vec2 outer = vec2(2.0, 2.0) / (imgSize / stepv);
  vec2 inner = vec2(1.6, 1.6) / (imgSize / stepv);
  float c = muGreen(p);
  float sum = 0.2 * c;
  float total = 0.2;
  vec2 ring[12];
  ring[0] = vec2(0.0, -10.0); ring[1] = vec2(5.0, -8.0); ring[2] = vec2(8.0, -5.0);
  ring[3] = vec2(10.0, 0.0); ring[4] = vec2(8.0, 5.0); ring[5] = vec2(5.0, 8.0);
  ring[6] = vec2(0.0, 10.0); ring[7] = vec2(-5.0, 8.0); ring[8] = vec2(-8.0, 5.0);
  ring[9] = vec2(-10.0, 0.0); ring[10] = vec2(-8.0, -5.0); ring[11] = vec2(-5.0, -8.0);
  for (int i = 0; i < 12; i++) {
    float g = muGreen(p + ring[i] * outer);
    float w = 0.08 * (1.0 - min(abs(c - g) * 3.6, 1.0));
    sum += g * w;
    total += w;
  }
  vec2 near[8];
  near[0] = vec2(0.0, -6.0); near[1] = vec2(-4.0, -4.0); near[2] = vec2(-6.0, 0.0); near[3] = vec2(-4.0, 4.0);
  near[4] = vec2(0.0, 6.0); near[5] = vec2(4.0, 4.0); near[6] = vec2(6.0, 0.0); near[7] = vec2(4.0, -4.0);
  for (int i = 0; i < 8; i++) {
    float g = muGreen(p + near[i] * inner);
    float w = 0.1 * (1.0 - min(abs(c - g) * 3.6, 1.0));
    sum += g * w;
    total += w;
  }
  float mean = sum / total;
  float d = c - mean + 0.5;
  for (int i = 0; i < 5; i++) d = d < 0.5 ? 2.0 * d * d : 1.0 - 2.0 * (1.0 - d) * (1.0 - d);
  vec3 K = texture2D(textureUnit0, p).rgb;
  float k = 1.0 + pow(mean, 0.3) * 0.09;
  vec3 smoothed = clamp(K * k - d * (k - 1.0), 0.0, 1.0);
  smoothed = mix(K, smoothed, pow(K.g, 0.13));
  smoothed = mix(K, smoothed, pow(K.g, 0.10));
  return clamp(pow(smoothed, vec3(0.96)), 0.0, 1.0);
}

void main() {
  vec4 A = texture2D(textureUnit0, vTex);
  vec4 M = texture2D(textureUnit1, vTex);
  vec3 outc = A.rgb;
  if (M.r > 0.0 || M.g > 0.0 || M.b > 0.0) {
    vec3 soft = SkinSoftFU(vTex);
    if (M.b == 0.0) outc = mix(outc, soft, params.r * M.r);
    vec3 h = vec3(texture2D(textureUnit2, vec2(soft.r, 0.5)).r, texture2D(textureUnit2, vec2(soft.g, 0.5)).g,
                  texture2D(textureUnit2, vec2(soft.b, 0.5)).b);
    outc = mix(outc, h, params.g * M.g);
    if (M.r == 0.0) outc = mix(outc, soft, params.b * M.b);
  }
  if (M.r > 0.0 && M.b > 0.0) {
    float s = params.a;
    float stepv = max(1.0, max(imgSize.x, imgSize.y) / 800.0);
    float dx = min(stepv / imgSize.x, 0.0011);
    float dy = min(stepv / imgSize.y, 0.0011);
    vec3 l = texture2D(textureUnit0, vTex - vec2(dx, 0.0)).rgb;
    vec3 r = texture2D(textureUnit0, vTex + vec2(dx, 0.0)).rgb;
    vec3 t = texture2D(textureUnit0, vTex + vec2(0.0, dy)).rgb;
    vec3 b = texture2D(textureUnit0, vTex - vec2(0.0, dy)).rgb;
    vec3 X = outc * (1.0 + 4.0 * s) - s * (l + r + t + b);
    float E = 0.8 * s;
    X = clamp(X * pow(2.0, E / 2.0 * (1.0 - dot(X, lumCoeff))), 0.0, 1.0);
    float c = 30.0 * s;
    vec3 Y = clamp(X + (X - 0.5) * (1.0 / (1.0 - c / 200.0) - 1.0), 0.0, 1.0);
    X = mix(X, Y, 1.0 - sin(dot(X, lumCoeff) * 3.1415926 / 2.0));
    float v = -10.0 * s;
    X = mix(vec3(dot(X, lumCoeff)), X, v / 100.0 + 1.0);
    outc = mix(outc, X, M.r * s);
  }
  gl_FragColor = vec4(outc, A.a);
}
)";

// Each step works on the result of the one before, so their order matters: sharpening, lookup,
// exposure, contrast, saturation. Amounts are percentages, and zero leaves the colour as it was.
// The blur weights sum to 1, so in a flat area s equals G, a becomes 0.5 and y equals X: only
// detail is sharpened. Positive exposure fades towards white: at 100 a luminance of 0.5 gains
// 2^0.25, about 1.19, and white gains nothing. Contrast 100 doubles the distance from 0.5, mostly
// in the shadows; params.g must stay below 200, where the divisor reaches zero. Saturation -100
// gives grey.
const char* const makeup_color_adjust_frag = MU_GLSL_PRECISION MU_GLSL_UNITS_2 R"(
uniform vec4 params;
uniform vec4 params1;
varying vec2 vTex;
const vec3 lumCoeff = vec3(0.2125, 0.7154, 0.0721);
)" MU_GLSL_LUT_LOOKUP R"(
float muGreen(vec2 p) { return texture2D(textureUnit0, p).g; }
void main() {
  vec4 A = texture2D(textureUnit0, vTex);
  vec3 X = A.rgb;
  float sh = params1.y / 100.0;
  if (sh > 0.0) {
    float stepv = max(1.0, max(params1.z, params1.w) / 800.0);
    vec2 o = vec2(stepv / params1.z, stepv / params1.w);
    float G = muGreen(vTex);
    float s = 0.25 * G
        + 0.125 * (muGreen(vTex - vec2(o.x, 0.0)) + muGreen(vTex + vec2(o.x, 0.0)) + muGreen(vTex - vec2(0.0, o.y))
                   + muGreen(vTex + vec2(0.0, o.y)))
        + 0.0625 * (muGreen(vTex + vec2(-o.x, -o.y)) + muGreen(vTex + vec2(o.x, -o.y)) + muGreen(vTex + vec2(-o.x, o.y))
                    + muGreen(vTex + vec2(o.x, o.y)));
    float a = clamp(G + 2.0 * (1.0 - s) - 1.0, 0.0, 1.0);
    a = mix(a, G, 0.5);
    vec3 y = a < 0.5 ? 2.0 * a * X : 1.0 - 2.0 * (1.0 - a) * (1.0 - X);
    X = clamp(sh * y + (1.0 - sh) * X, 0.0, 1.0);
  }
  float q = params.a;
  if (q > 0.1) X = mix(X, 1.0 - muLutRaw(textureUnit1, X, vec4(15.0, 4.0, 0.25, 64.0)), q / 100.0);
  float e = params.r / 100.0;
  if (e >= 0.0) {
    X = clamp(X * pow(2.0, e / 2.0 * (1.0 - dot(X, lumCoeff))), 0.0, 1.0);
  } else {
    X = clamp(X * pow(2.0, e / 2.0), 0.0, 1.0);
  }
  float c = params.g;
  vec3 Y = clamp(X + (X - 0.5) * (1.0 / (1.0 - c / 200.0) - 1.0), 0.0, 1.0);
  X = mix(X, Y, 1.0 - sin(dot(X, lumCoeff) * 3.1415926 / 2.0));
  float v = params.b;
  X = mix(vec3(dot(X, lumCoeff)), X, v / 100.0 + 1.0);
  gl_FragColor = vec4(X, A.a);
}
)";

// Two layers, each skipped at a strength of 0.01 or less: first the soft light from unit 2,
// weighted by its alpha and params.g, then the blush by params.r over that result. With color.a at
// 1 the blush texture brings its own colour and alpha; otherwise its red is the coverage of the
// uniform colour. The closing mix starts from A.rgb, so unit 3's alpha masks the light layer along
// with the blush.
const char* const makeup_blush_face_light_frag = MU_GLSL_PRECISION MU_GLSL_UNITS_4 R"(
uniform vec4 color;
uniform vec4 params;
varying vec2 vTex;
varying vec2 vTex1;
)" MU_GLSL_BLEND_HELPERS R"(
void main() {
  vec4 A = texture2D(textureUnit0, vTex);
  vec3 X = A.rgb;
  if (params.g > 0.01) {
    vec4 T = texture2D(textureUnit2, vTex1);
    X = mix(X, muSoftLight(X, T.rgb), T.a * params.g);
  }
  if (params.r > 0.01) {
    vec4 m = texture2D(textureUnit1, vTex1);
    float a = m.r;
    vec3 colour = color.rgb;
    if (muIs(color.a, 1.0)) {
      colour = m.rgb;
      a = m.a;
    }
    X = muBlushBlend(X, colour, a * params.r, params.a);
    X = mix(A.rgb, X, texture2D(textureUnit3, vTex).a);
  }
  gl_FragColor = vec4(X, A.a);
}
)";

const char* const makeup_blush_map_affine = MU_GLSL_PRECISION MU_GLSL_UNITS_3 R"(
uniform vec4 blushColor;
uniform mat3 affineMat;
uniform vec2 ImageSize;
uniform float opacity;
varying vec2 vTex;
varying vec2 vTex1;
)" MU_GLSL_BLEND_HELPERS R"(
void main() {
  vec4 A = texture2D(textureUnit0, vTex);
  vec3 P = vec3(vTex * ImageSize, 1.0);
  vec2 q = vec2(dot(P, affineMat[0]), dot(P, affineMat[1])) / affineMat[2].xy;
  vec3 X = A.rgb;
  if (q.x > 0.0 && q.x < 1.0 && q.y > 0.0 && q.y < 1.0) {
    float a = texture2D(textureUnit1, q).r * opacity;
    vec3 R = muBlushBlend(A.rgb, blushColor.rgb, a, affineMat[2].z);
    X = mix(A.rgb, R, texture2D(textureUnit2, vTex).a);
  }
  gl_FragColor = vec4(X, A.a);
}
)";

// B is the image tinted with lips_color by h * lips_color.a; modes 1 and 2 in color.a add soft
// light or multiply on top of that tint. The screen with color then fades out as h rises and is
// held inside m. The result returns to B, not A, so the tint stays even at opacity 0. The screen's
// opacity enters twice: with h = 0 and m = 1, opacity 0.5 leaves a weight of 0.25.
const char* const makeup_lips_color_yc_edge_frag = MU_GLSL_PRECISION MU_GLSL_UNITS_4 R"(
uniform float opacity;
uniform vec4 color;
uniform vec4 lips_color;
uniform float lut_available;
varying vec2 vTex;
varying vec2 vTex1;
)" MU_GLSL_BLEND_HELPERS R"(
void main() {
  vec4 A = texture2D(textureUnit0, vTex);
  vec4 mask = texture2D(textureUnit1, vTex1);
  float m = mask.r + mask.a;
  float h = texture2D(textureUnit2, vTex1).r;
  float t = h * lips_color.a;
  vec3 B = mix(A.rgb, lips_color.rgb, t);
  if (muIs(color.a, 1.0)) B = mix(B, muSoftLight(B, lips_color.rgb), t);
  else if (muIs(color.a, 2.0)) B = mix(B, B * lips_color.rgb, t);
  vec3 X = mix(B, muScreen(B, color.rgb), opacity);
  X = mix(X, B, h);
  X = mix(B, X, m);
  gl_FragColor = vec4(mix(B, X, opacity), A.a);
}
)";

// H's alpha limits the highlight and param1.z sets its strength; blend_type 0 replaces, 2
// multiplies and other values use soft light. The mouth mask covers only a rectangle, origin
// param.xy and size param.zw in pixels: for x = 100 and width 200, pixel 200 reads the mask at
// 0.5. param1.w tells whether the mask sits in alpha or red.
const char* const makeup_lips_hl_blend_frag = MU_GLSL_PRECISION MU_GLSL_UNITS_3 R"(
uniform vec4 param;
uniform vec4 param1;
uniform float blend_type;
varying vec2 vTex;
varying vec2 vTex1;
)" MU_GLSL_BLEND_HELPERS R"(
void main() {
  vec4 A = texture2D(textureUnit0, vTex);
  vec4 H = texture2D(textureUnit1, vTex1);
  vec3 X;
  if (muIs(blend_type, 0.0)) X = mix(A.rgb, H.rgb, param1.z);
  else if (muIs(blend_type, 2.0)) X = mix(A.rgb, A.rgb * H.rgb, param1.z);
  else X = mix(A.rgb, muSoftLight(A.rgb, H.rgb), param1.z);
  X = mix(A.rgb, X, H.a);
  vec2 mp = (vTex * param1.xy - param.xy) / param.zw;
  vec4 mk = texture2D(textureUnit2, mp);
  float mask = param1.w > 0.1 ? mk.a : mk.r;
  gl_FragColor = vec4(mix(A.rgb, X, mask), A.a);
}
)";

// Mask and opacity multiply: m = 0.8 and opacity 0.5 give the blend a weight of 0.4. Values of
// color.a other than 1 and 2 keep the plain mix.
const char* const makeup_lips_color_frag = MU_GLSL_PRECISION MU_GLSL_UNITS_2 MU_LIPS_MASK_HEAD MU_GLSL_BLEND_HELPERS R"(
void main() {
  vec4 A = texture2D(textureUnit0, vTex);
  float m = muMouthMask();
  vec3 X = mix(A.rgb, color.rgb, m);
  if (muIs(color.a, 1.0)) X = mix(A.rgb, muSoftLight(A.rgb, color.rgb), m);
  else if (muIs(color.a, 2.0)) X = mix(A.rgb, A.rgb * color.rgb, m);
  gl_FragColor = vec4(mix(A.rgb, X, opacity), A.a);
}
)";

// f slides from a plain tint to the blend chosen by color.a. With 0 both ends are the same tint,
// so f changes nothing; 1 takes soft light and other values multiply. The lookup follows within
// the mask and before the opacity mix, so opacity fades it too.
const char* const makeup_lips_color_fog_frag = MU_GLSL_PRECISION MU_GLSL_UNITS_4 MU_LIPS_MASK_HEAD MU_GLSL_BLEND_HELPERS MU_GLSL_LUT_LOOKUP R"(
void main() {
  vec4 A = texture2D(textureUnit0, vTex);
  float m = muMouthMask();
  float f = texture2D(textureUnit2, vTex1).r;
  vec3 lower = mix(A.rgb, color.rgb, m);
  vec3 upper = mix(A.rgb, A.rgb * color.rgb, m);
  if (muIs(color.a, 0.0)) upper = mix(A.rgb, color.rgb, m);
  else if (muIs(color.a, 1.0)) upper = mix(A.rgb, muSoftLight(A.rgb, color.rgb), m);
  vec3 X = mix(lower, upper, f);
  if (lut_available.x > 0.5) X = mix(X, 1.0 - muLutRaw(textureUnit3, X, vec4(15.0, 4.0, 0.25, 64.0)), m);
  gl_FragColor = vec4(mix(A.rgb, X, opacity), A.a);
}
)";

// f slides from plain tint to multiply, and opacity scales only that colour. The overlay of unit 3
// comes after the opacity mix and is weighted by m alone, so the gloss remains when opacity is 0.
const char* const makeup_lips_color_moisten_frag = MU_GLSL_PRECISION MU_GLSL_UNITS_4 R"(
uniform float opacity;
uniform vec4 color;
varying vec2 vTex;
varying vec2 vTex1;
)" MU_GLSL_BLEND_HELPERS R"(
void main() {
  vec4 A = texture2D(textureUnit0, vTex);
  vec4 mask = texture2D(textureUnit1, vTex1);
  float m = mask.r + mask.a;
  float f = texture2D(textureUnit2, vTex1).r;
  vec3 G = texture2D(textureUnit3, vTex1).rgb;
  vec3 X = mix(mix(A.rgb, color.rgb, m), mix(A.rgb, A.rgb * color.rgb, m), f);
  X = mix(A.rgb, X, opacity);
  gl_FragColor = vec4(mix(X, muOverlay(X, G), m), A.a);
}
)";

}  // namespace QVMakeUpLab
