// GLSL pieces that several programs of the shader store share, spliced into
// the program texts by string concatenation.
#pragma once

// Full float precision where the GPU has it: half-float image coordinates
// would place samples up to a texel off on photos above 1024 pixels.
#define MU_GLSL_PRECISION \
  "#ifdef GL_FRAGMENT_PRECISION_HIGH\n" \
  "precision highp float;\n" \
  "#else\n" \
  "precision mediump float;\n" \
  "#endif\n"

// The samplers of texture units 0 to 1, 2 or 3.
#define MU_GLSL_UNITS_2 \
  "uniform sampler2D textureUnit0;\n" \
  "uniform sampler2D textureUnit1;\n"
#define MU_GLSL_UNITS_3 MU_GLSL_UNITS_2 "uniform sampler2D textureUnit2;\n"
#define MU_GLSL_UNITS_4 MU_GLSL_UNITS_3 "uniform sampler2D textureUnit3;\n"

// Per-channel blend helpers: soft light, overlay, screen.
#define MU_GLSL_BLEND_HELPERS \
  "vec3 muSoftLight(vec3 a, vec3 b) {\n" \
  "  vec3 low = 2.0 * a * b + a * a * (1.0 - 2.0 * b);\n" \
  "  vec3 high = sqrt(a) * (2.0 * b - 1.0) + 2.0 * a * (1.0 - b);\n" \
  "  return mix(high, low, step(b, vec3(0.5)));\n" \
  "}\n" \
  "vec3 muOverlay(vec3 a, vec3 b) {\n" \
  "  vec3 low = 2.0 * a * b;\n" \
  "  vec3 high = 1.0 - 2.0 * (1.0 - a) * (1.0 - b);\n" \
  "  return mix(low, high, step(vec3(0.5), a));\n" \
  "}\n" \
  "vec3 muScreen(vec3 a, vec3 b) {\n" \
  "  return clamp(1.0 - (1.0 - a) * (1.0 - b), 0.0, 1.0);\n" \
  "}\n" \
  "bool muIs(float v, float k) { return abs(v - k) < 0.01; }\n" \
  "vec3 muBlushBlend(vec3 a, vec3 c, float t, float type) {\n" \
  "  if (muIs(type, 0.0)) return mix(a, c, t);\n" \
  "  if (muIs(type, 1.0)) return mix(a, a * c, t);\n" \
  "  if (muIs(type, 2.0)) return mix(a, muOverlay(a, c), t);\n" \
  "  return a;\n" \
  "}\n"

// Colour table lookup: p = (levels - 1, tiles per row, tile width in
// texture units, texture side in pixels). The table holds inverted colours;
// the raw mix is returned, the caller takes 1 - L.
#define MU_GLSL_LUT_LOOKUP \
  "vec2 muLutTile(float level, vec3 c, vec4 p) {\n" \
  "  float row = clamp(floor(level / p.y), 0.0, p.y);\n" \
  "  float col = clamp(level - row * p.y, 0.0, p.y);\n" \
  "  return vec2(col * p.z + 0.5 / p.w + (p.z - 1.0 / p.w) * c.r,\n" \
  "              row * p.z + 0.5 / p.w + (p.z - 1.0 / p.w) * c.g);\n" \
  "}\n" \
  "vec3 muLutRaw(sampler2D table, vec3 c, vec4 p) {\n" \
  "  float tone = c.b * p.x;\n" \
  "  vec4 lo = texture2D(table, muLutTile(floor(tone), c, p));\n" \
  "  vec4 hi = texture2D(table, muLutTile(ceil(tone), c, p));\n" \
  "  return mix(lo, hi, fract(tone)).rgb;\n" \
  "}\n"
