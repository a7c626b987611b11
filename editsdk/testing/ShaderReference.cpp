/*
 * Computes on the CPU, one fragment at a time, the colour each shader program should give, so that
 * GPU output can be compared with it. referenceFragment samples unit 0 and picks a formula by
 * program number, handing the longer ones to helpers that sample again through tex. Nothing is
 * kept between calls: each result depends only on the arguments, and the unit pointers must be set
 * for every texture the chosen path reads. The blur works apart from this: referenceBlurTaps
 * derives weights and offsets, and referenceBlurPass applies them along one direction.
 */
#include "editsdk/testing/ShaderReference.h"

#include <cmath>

namespace kalmora::mutest {

using glm::vec2;
using glm::vec3;
using glm::vec4;

namespace {
// The weights sum to 1, so a grey pixel's luminance equals its channel value.
const vec3 kLum(0.2125f, 0.7154f, 0.0721f);
// Layout for lutRaw: highest blue level 15, 4 tiles per row, tile side 0.25 of the table, table
// side 64 texels; that is 16 tiles of 16 x 16 texels.
const vec4 kTable64(15, 4, 0.25f, 64);

// Mode numbers arrive as float uniforms, so they are matched within 0.01 instead of exactly.
bool is(float v, float k) { return std::fabs(v - k) < 0.01f; }

vec4 tex(const ProgramInputs& in, int unit, vec2 uv) { return sampleLinear(*in.unit[unit], uv); }

vec3 pow3(vec3 v, float e) { return vec3(std::pow(v.x, e), std::pow(v.y, e), std::pow(v.z, e)); }

// Programs 3 to 8 each name a formula; 9 falls to the default, which is overlay with its arguments
// swapped, so the material and not the image picks the branch. attParam holds opacity in x, the
// mask switch in y and horizontal mirroring of the material in z.
vec3 blendMaterial(int program, const ProgramInputs& in, vec2 vTex, vec2 vTex1) {
  const vec4 A = tex(in, 0, vTex);
  const float o = in.attParam.x;
  const vec2 uv = in.attParam.z > 0.5f ? vec2(1 - vTex1.x, vTex1.y) : vTex1;
  vec4 B = tex(in, 1, uv);
  // With a blend colour set, the material texture only gives coverage: its red becomes the alpha
  // and the uniform supplies the colour.
  if (in.blendColor.a > 0) {
    B.a = B.r;
    B = vec4(vec3(in.blendColor), B.a);
  }
  const vec3 a(A), b(B);
  vec3 s;
  switch (program) {
    case 3: s = b; break;
    case 4: s = softLight(a, b); break;
    case 5: s = a * b; break;
    case 6: s = overlay(a, b); break;
    case 7: s = screen(a, b); break;
    case 8: s = glm::max(a, b); break;
    default: s = overlay(b, a); break;
  }
  // Opacity and material alpha multiply: 0.5 and 0.5 move the image a quarter of the way to s.
  vec3 D = glm::mix(a, glm::mix(a, s, o), B.a);
  if (in.attParam.y > 0.5f) D = glm::mix(a, D, tex(in, 2, vTex).r);
  return D;
}

// Evens out skin by comparing green with an edge-aware mean of 20 neighbours, then lifting pixels
// darker than that mean and lowering brighter ones.
vec3 skinSoft(const ProgramInputs& in, vec2 p) {
  const vec2 size = in.imgSize;
  // Above 800 pixels on the long side the sampling radius grows with the image, so it covers the
  // same share of it; 1600 pixels give a step of 2.
  const float stepv = std::max(1.0f, std::max(size.x, size.y) / 800.0f);
  const vec2 outer = vec2(2.0f) / (size / stepv);
  const vec2 inner = vec2(1.6f) / (size / stepv);
  const float c = tex(in, 0, p).g;
  // The centre's fixed weight keeps total at 0.2 or more, so the division below holds even when
  // every neighbour is rejected.
  float sum = 0.2f * c, total = 0.2f;
  static const vec2 ring[12] = {{0, -10}, {5, -8}, {8, -5}, {10, 0}, {8, 5},  {5, 8},
                                {0, 10},  {-5, 8}, {-8, 5}, {-10, 0}, {-8, -5}, {-5, -8}};
  static const vec2 near[8] = {{0, -6}, {-4, -4}, {-6, 0}, {-4, 4}, {0, 6}, {4, 4}, {6, 0}, {4, -4}};
  for (const vec2& r : ring) {
    const float g = tex(in, 0, p + r * outer).g;
    // The weight drops linearly to zero at a green difference of 1/3.6, about 0.28, which keeps
    // samples across an edge out of the mean. A difference of 0.1 leaves 0.08 * 0.64 = 0.0512.
    const float w = 0.08f * (1 - std::min(std::fabs(c - g) * 3.6f, 1.0f));
    sum += g * w;
    total += w;
  }
  for (const vec2& r : near) {
    const float g = tex(in, 0, p + r * inner).g;
    const float w = 0.1f * (1 - std::min(std::fabs(c - g) * 3.6f, 1.0f));
    sum += g * w;
    total += w;
  }
  const float mean = sum / total;
  float d = c - mean + 0.5f;
  // 0.5 means no detail and stays put, while each round drives other values outward: 0.4 becomes
  // 0.32, 0.205, 0.084, 0.014 and then about 0.0004.
  for (int i = 0; i < 5; ++i) d = d < 0.5f ? 2 * d * d : 1 - 2 * (1 - d) * (1 - d);
  const vec3 K(tex(in, 0, p));
  const float k = 1 + std::pow(mean, 0.3f) * 0.09f;
  // This equals K + (k - 1) * (K - d), so a small d brightens and a d near 1 darkens; k is at most
  // 1.09.
  vec3 s = glm::clamp(K * k - d * (k - 1), 0.0f, 1.0f);
  // Both mixes weigh by a power of the source green, so a pixel with zero green keeps its colour
  // up to the final power curve.
  s = glm::mix(K, s, std::pow(K.g, 0.13f));
  s = glm::mix(K, s, std::pow(K.g, 0.10f));
  return glm::clamp(pow3(s, 0.96f), 0.0f, 1.0f);
}

vec3 defectRemove(const ProgramInputs& in, vec2 vTex) {
  const vec4 A = tex(in, 0, vTex);
  const vec4 M = tex(in, 1, vTex);
  vec3 out(A);
  if (M.r > 0 || M.g > 0 || M.b > 0) {
    const vec3 soft = skinSoft(in, vTex);
    // Red and blue of the mask exclude each other as softening weights: a pixel with both set
    // skips these two mixes and gets the sharpening block below instead.
    if (M.b == 0) out = glm::mix(out, soft, in.params.r * M.r);
    // Unit 2 serves as a one-dimensional curve, read once per channel at the middle of its height.
    const vec3 h(tex(in, 2, vec2(soft.r, 0.5f)).r, tex(in, 2, vec2(soft.g, 0.5f)).g, tex(in, 2, vec2(soft.b, 0.5f)).b);
    out = glm::mix(out, h, in.params.g * M.g);
    if (M.r == 0) out = glm::mix(out, soft, in.params.b * M.b);
  }
  if (M.r > 0 && M.b > 0) {
    const float s = in.params.a;
    const float stepv = std::max(1.0f, std::max(in.imgSize.x, in.imgSize.y) / 800.0f);
    // stepv / size is never below 1/800 = 0.00125, so the cap decides and both offsets are 0.0011
    // of the image.
    const float dx = std::min(stepv / in.imgSize.x, 0.0011f), dy = std::min(stepv / in.imgSize.y, 0.0011f);
    const vec3 l(tex(in, 0, vTex - vec2(dx, 0))), r(tex(in, 0, vTex + vec2(dx, 0)));
    const vec3 t(tex(in, 0, vTex + vec2(0, dy))), b(tex(in, 0, vTex - vec2(0, dy)));
    // The weights 1 + 4s and four times -s sum to 1, so a flat area keeps its brightness while
    // differences from the neighbours grow.
    vec3 X = out * (1 + 4 * s) - s * (l + r + t + b);
    const float E = 0.8f * s;
    X = glm::clamp(X * std::pow(2.0f, E / 2 * (1 - glm::dot(X, kLum))), 0.0f, 1.0f);
    const float c = 30 * s;
    const vec3 Y = glm::clamp(X + (X - 0.5f) * (1 / (1 - c / 200) - 1), 0.0f, 1.0f);
    X = glm::mix(X, Y, 1 - std::sin(glm::dot(X, kLum) * 3.1415926f / 2));
    const float v = -10 * s;
    X = glm::mix(vec3(glm::dot(X, kLum)), X, v / 100 + 1);
    // s also scales the final mix, so at s = 0 the pixel leaves this block unchanged.
    out = glm::mix(out, X, M.r * s);
  }
  return out;
}

// Applies sharpening, colour table, exposure, contrast and saturation in that order. Each step
// works on the previous result, so reordering them changes the output.
vec3 colorAdjust(const ProgramInputs& in, vec2 vTex) {
  const vec4 A = tex(in, 0, vTex);
  vec3 X(A);
  const float sh = in.params1.y / 100;
  if (sh > 0) {
    const float stepv = std::max(1.0f, std::max(in.params1.z, in.params1.w) / 800.0f);
    const vec2 o(stepv / in.params1.z, stepv / in.params1.w);
    auto G = [&](vec2 p) { return tex(in, 0, p).g; };
    const float g = G(vTex);
    // A 3 x 3 blur of green: 0.25 + 4 * 0.125 + 4 * 0.0625 = 1.
    const float s = 0.25f * g +
                    0.125f * (G(vTex - vec2(o.x, 0)) + G(vTex + vec2(o.x, 0)) + G(vTex - vec2(0, o.y)) +
                              G(vTex + vec2(0, o.y))) +
                    0.0625f * (G(vTex + vec2(-o.x, -o.y)) + G(vTex + vec2(o.x, -o.y)) + G(vTex + vec2(-o.x, o.y)) +
                               G(vTex + vec2(o.x, o.y)));
    // Adds the inverted blur to green, then averages with green so that flat areas land on 0.5,
    // where the overlay below changes nothing: g = s = 0.3 gives 0.7, and the average with 0.3 is
    // 0.5.
    float a = std::clamp(g + 2 * (1 - s) - 1, 0.0f, 1.0f);
    a = glm::mix(a, g, 0.5f);
    const vec3 y = a < 0.5f ? 2 * a * X : 1.0f - 2 * (1 - a) * (1.0f - X);
    X = glm::clamp(sh * y + (1 - sh) * X, 0.0f, 1.0f);
  }
  const float q = in.params.a;
  // The table stores inverted colours, hence 1 - lutRaw.
  if (q > 0.1f) X = glm::mix(X, 1.0f - lutRaw(*in.unit[1], X, kTable64), q / 100);
  const float e = in.params.r / 100;
  // Raising exposure favours dark pixels through the luminance term, while lowering it scales all
  // pixels alike: -100 gives 2^-0.5, about 0.71.
  if (e >= 0) X = glm::clamp(X * std::pow(2.0f, e / 2 * (1 - glm::dot(X, kLum))), 0.0f, 1.0f);
  else X = glm::clamp(X * std::pow(2.0f, e / 2), 0.0f, 1.0f);
  const float c = in.params.g;
  // Contrast pivots on 0.5 with slope 1 / (1 - c / 200), so c = 100 doubles it and c must stay
  // below 200. The sine weight in the next step fades the effect from full at black to none at
  // white.
  const vec3 Y = glm::clamp(X + (X - 0.5f) * (1 / (1 - c / 200) - 1), 0.0f, 1.0f);
  X = glm::mix(X, Y, 1 - std::sin(glm::dot(X, kLum) * 3.1415926f / 2));
  const float v = in.params.b;
  // v = -100 gives grey, 0 changes nothing and 100 doubles the distance from grey; the result is
  // not clamped.
  return glm::mix(vec3(glm::dot(X, kLum)), X, v / 100 + 1);
}

// Rotates p about c in pixels, since unequal axis scales would skew the turn. y is negated on the
// way in and out, so a positive angle turns counter-clockwise where y grows downward.
vec2 turn(vec2 p, vec2 c, float a) {
  const float dx = p.x - c.x, dy = c.y - p.y;
  return vec2(dx * std::cos(a) - dy * std::sin(a) + c.x, c.y - (dy * std::cos(a) + dx * std::sin(a)));
}

// Works backwards: for an output fragment it finds the source row to show. The position is turned
// by -angle so the band lies level, y is remapped, and the point is turned back before sampling.
vec4 thinFace(const ProgramInputs& in, vec2 vTex) {
  const glm::mat3& M = in.MapMat;
  const vec2 c(M[0].x, M[0].y);
  const float angle = M[0].z, ry = M[1].y, rh = M[2].x, intensity = M[2].y, type = M[2].z;
  const vec2 P = turn(vTex * in.ImageSize, c, -angle);
  float y = P.y;
  bool moved = false;
  if (type < 0.2f) {
    if (ry < y && y < ry + rh) {
      // Inside the band the source is read faster, which shortens it on screen. With ry = 100, rh
      // = 50 and intensity 1, row 140 reads row 144.
      y = ry + (y - ry) / rh * rh * (1 + 0.1f * intensity);
      moved = true;
    } else if (y > ry + rh) {
      const float p = ry + rh * (1 + 0.1f * intensity);
      const float g = (y - ry - rh) / (in.ImageSize.y - ry - rh);
      // The rest is spread over what remains, so the bottom edge stays fixed: at height 300, row
      // 225 is halfway and reads 155 + 0.5 * 145 = 227.5.
      y = p + g * (in.ImageSize.y - p);
      moved = true;
    }
  } else {
    const float h = rh * intensity;
    if (ry - h < y && y < ry + rh) {
      // Rows from ry - h to ry + rh show the source from ry to ry + rh, which lengthens the band
      // upward; rows above are squeezed to fit. With ry = 100 and h = 10, row 90 reads 100 and row
      // 45 reads 50.
      y = ry + rh * (1 - std::fabs(y - ry - rh) / (rh + h));
      moved = true;
    } else if (y < ry - h) {
      y = ry * y / (ry - h);
      moved = true;
    }
  }
  if (!moved) return tex(in, 0, vTex);
  return tex(in, 0, turn(vec2(P.x, y), c, angle) / in.ImageSize);
}

}  // namespace

// Both branches return a at b = 0.5, so the formula has no jump there.
vec3 softLight(vec3 a, vec3 b) {
  vec3 out;
  for (int i = 0; i < 3; ++i)
    out[i] = b[i] <= 0.5f ? 2 * a[i] * b[i] + a[i] * a[i] * (1 - 2 * b[i])
                          : std::sqrt(a[i]) * (2 * b[i] - 1) + 2 * a[i] * (1 - b[i]);
  return out;
}

// The branch depends on a alone, so the argument order matters.
vec3 overlay(vec3 a, vec3 b) {
  vec3 out;
  for (int i = 0; i < 3; ++i) out[i] = a[i] < 0.5f ? 2 * a[i] * b[i] : 1 - 2 * (1 - a[i]) * (1 - b[i]);
  return out;
}

vec3 screen(vec3 a, vec3 b) { return glm::clamp(1.0f - (1.0f - a) * (1.0f - b), 0.0f, 1.0f); }

// Blue picks two neighbouring tiles, red and green the place within each. The half-texel inset
// keeps linear filtering from bleeding into the next tile. With kTable64, blue 0.5 gives tone 7.5:
// tile 7 (row 1, column 3) and tile 8 (row 2, column 0), mixed equally.
vec3 lutRaw(const FImage& table, vec3 c, vec4 p) {
  auto tile = [&](float level) {
    const float row = std::clamp(std::floor(level / p.y), 0.0f, p.y);
    const float col = std::clamp(level - row * p.y, 0.0f, p.y);
    return vec2(col * p.z + 0.5f / p.w + (p.z - 1 / p.w) * c.r, row * p.z + 0.5f / p.w + (p.z - 1 / p.w) * c.g);
  };
  const float tone = c.b * p.x;
  const vec4 lo = sampleLinear(table, tile(std::floor(tone)));
  const vec4 hi = sampleLinear(table, tile(std::ceil(tone)));
  return vec3(glm::mix(lo, hi, tone - std::floor(tone)));
}

// Both vectors must be non-zero, as they are normalised. No view direction enters: the highlight
// compares the reflection with the normal itself, and alpha is returned as 0.
vec4 referencePhong(vec3 normal, vec3 lightDir, vec4 diffuse, vec4 ambient) {
  const vec3 N = glm::normalize(normal), L = glm::normalize(lightDir);
  const float d = std::max(0.0f, glm::dot(N, L));
  vec4 colour = d * diffuse + ambient;
  if (d != 0) {
    const vec3 R = glm::normalize(glm::reflect(-L, N));
    colour += vec4(vec3(0.01f * std::pow(std::max(0.0f, glm::dot(N, R)), 8.0f)), 0);
  }
  return vec4(vec3(colour), 0);
}

vec4 referenceFragment(int program, const ProgramInputs& in, vec2 vTex, vec2 vTex1) {
  const vec4 A = in.unit[0] ? tex(in, 0, vTex) : vec4(0);
  const vec3 a(A);
  switch (program) {
    case 0:
    case 1:
    case 2:
      return A;
    case 3: case 4: case 5: case 6: case 7: case 8: case 9:
      return vec4(blendMaterial(program, in, vTex, vTex1), A.a);
    case 10:
    case 11: {
      const vec4 V(glm::abs(1.0f - lutRaw(*in.unit[1], a, in.lutParam)), A.a);
      const vec4 mixed = glm::mix(A, V, in.opacity);
      return program == 10 ? mixed : glm::mix(A, mixed, tex(in, 2, vTex1).r);
    }
    case 12:
      return vec4(defectRemove(in, vTex), A.a);
    case 13: {
      const float cb = std::clamp(-0.148f * a.r - 0.291f * a.g + 0.439f * a.b + 0.5f, 0.0f, 1.0f);
      const float cr = std::clamp(0.439f * a.r - 0.368f * a.g - 0.071f * a.b + 0.5f, 0.0f, 1.0f);
      const float cg = std::clamp(-0.318f * a.r + 0.439f * a.g - 0.121f * a.b + 0.5f, 0.0f, 1.0f);
      const vec3 d(cb - in.men_cb_cr_cg_r.z, cr - in.men_cb_cr_cg_r.w, cg - in.mean_g);
      const glm::mat3 M(214.5825f, -13.005f, -19.5075f, -13.005f, 97.5375f, -26.01f, -19.5075f, -26.01f, 312.12f);
      const float rs = a.r - in.men_cb_cr_cg_r.x, gs = a.g - in.men_cb_cr_cg_r.y;
      // A Gaussian falloff around the mean colour, 1 at the mean itself. Being 0.1 off in cb alone
      // gives q of about 2.15 and a result near 0.42.
      const float q = glm::dot(d, M * d) + 13.005f * rs * rs + 3.25125f * gs * gs;
      return vec4(std::pow(std::exp(-q / 2), 0.8f));
    }
    case 14:
      return vec4(colorAdjust(in, vTex), A.a);
    case 15: {
      const vec4 B = tex(in, 1, vTex);
      const float t = 1 - tex(in, 2, vTex).a;
      return vec4(glm::mix(a, vec3(B), t), A.a);
    }
    case 16: {
      vec3 X = a;
      // A stage at 0.01 or less is skipped along with its texture reads, so its units may then
      // stay null.
      if (in.params.g > 0.01f) {
        const vec4 T = tex(in, 2, vTex1);
        X = glm::mix(X, softLight(X, vec3(T)), T.a * in.params.g);
      }
      if (in.params.r > 0.01f) {
        const vec4 m = tex(in, 1, vTex1);
        float al = m.r;
        vec3 colour(in.color);
        if (is(in.color.a, 1)) {
          colour = vec3(m);
          al = m.a;
        }
        const float t = al * in.params.r;
        if (is(in.params.a, 0)) X = glm::mix(X, colour, t);
        else if (is(in.params.a, 1)) X = glm::mix(X, X * colour, t);
        else if (is(in.params.a, 2)) X = glm::mix(X, overlay(X, colour), t);
        // Mixes from the source a, so a low alpha in unit 3 also takes back the soft light stage
        // above.
        X = glm::mix(a, X, tex(in, 3, vTex).a);
      }
      return vec4(X, A.a);
    }
    case 17:
      return thinFace(in, vTex);
    case 19: {
      const float l = tex(in, 1, vTex).r;
      vec3 X = glm::mix(a, overlay(a, vec3(l)), in.opacity);
      X = glm::mix(a, X, tex(in, 2, vTex).r);
      X = glm::mix(a, X, tex(in, 3, vTex).r);
      return vec4(X, A.a);
    }
    case 20: {
      const vec3 P(vTex * in.ImageSize, 1.0f);
      // The first two columns of affineMat act as rows of an affine map on pixel positions; the
      // third holds the target size in x and y and the blend mode in z.
      const vec2 q = vec2(glm::dot(P, in.affineMat[0]), glm::dot(P, in.affineMat[1])) / vec2(in.affineMat[2]);
      // Written as a negated test so that a NaN from a zero size also returns the source.
      if (!(q.x > 0 && q.x < 1 && q.y > 0 && q.y < 1)) return A;
      const float al = tex(in, 1, q).r * in.opacity;
      const float type = in.affineMat[2].z;
      const vec3 bc(in.blushColor);
      vec3 R = a;
      if (is(type, 0)) R = glm::mix(a, bc, al);
      else if (is(type, 1)) R = glm::mix(a, a * bc, al);
      else if (is(type, 2)) R = glm::mix(a, overlay(a, bc), al);
      return vec4(glm::mix(a, R, tex(in, 2, vTex).a), A.a);
    }
    case 21: {
      const vec4 mask = tex(in, 1, vTex1);
      // Coverage is expected in either red or alpha; with both full the sum is 2 and mix
      // overshoots.
      const float m = mask.r + mask.a;
      const float h = tex(in, 2, vTex1).r;
      const float t = h * in.lips_color.a;
      const vec3 lc(in.lips_color);
      vec3 B = glm::mix(a, lc, t);
      if (is(in.color.a, 1)) B = glm::mix(B, softLight(B, lc), t);
      else if (is(in.color.a, 2)) B = glm::mix(B, B * lc, t);
      vec3 X = glm::mix(B, screen(B, vec3(in.color)), in.opacity);
      X = glm::mix(X, B, h);
      X = glm::mix(B, X, m);
      // Opacity is applied a second time here, so the screen highlight scales with its square: 0.5
      // leaves a quarter.
      return vec4(glm::mix(B, X, in.opacity), A.a);
    }
    case 22: {
      const vec4 H = tex(in, 1, vTex1);
      const vec3 h(H);
      vec3 X;
      if (is(in.blend_type, 0)) X = glm::mix(a, h, in.param1.z);
      else if (is(in.blend_type, 2)) X = glm::mix(a, a * h, in.param1.z);
      else X = glm::mix(a, softLight(a, h), in.param1.z);
      X = glm::mix(a, X, H.a);
      // Scales vTex to pixels, then subtracts the mask's origin and divides by its size to get a
      // coordinate within the mask.
      const vec2 mp = (vTex * vec2(in.param1) - vec2(in.param)) / vec2(in.param.z, in.param.w);
      const vec4 mk = tex(in, 2, mp);
      const float mask = in.param1.w > 0.1f ? mk.a : mk.r;
      return vec4(glm::mix(a, X, mask), A.a);
    }
    case 23:
    case 24: {
      const vec4 mask = tex(in, 1, vTex1);
      const float m = in.lut_available.y < 0.5f ? mask.r : mask.r + mask.a;
      const vec3 c(in.color);
      vec3 X;
      if (program == 23) {
        X = glm::mix(a, c, m);
        if (is(in.color.a, 1)) X = glm::mix(a, softLight(a, c), m);
        else if (is(in.color.a, 2)) X = glm::mix(a, a * c, m);
      } else {
        const float f = tex(in, 2, vTex1).r;
        const vec3 lower = glm::mix(a, c, m);
        vec3 upper = glm::mix(a, a * c, m);
        // In mode 0 upper equals lower, so f has no effect; modes other than 0 and 1 keep the
        // multiply above.
        if (is(in.color.a, 0)) upper = glm::mix(a, c, m);
        else if (is(in.color.a, 1)) upper = glm::mix(a, softLight(a, c), m);
        X = glm::mix(lower, upper, f);
        if (in.lut_available.x > 0.5f) X = glm::mix(X, 1.0f - lutRaw(*in.unit[3], X, kTable64), m);
      }
      return vec4(glm::mix(a, X, in.opacity), A.a);
    }
    case 25: {
      const vec4 mask = tex(in, 1, vTex1);
      const float m = mask.r + mask.a;
      const float f = tex(in, 2, vTex1).r;
      const vec3 G(tex(in, 3, vTex1));
      const vec3 c(in.color);
      vec3 X = glm::mix(glm::mix(a, c, m), glm::mix(a, a * c, m), f);
      X = glm::mix(a, X, in.opacity);
      // The overlay comes after the opacity mix and is weighted by the mask alone, so it shows
      // even at opacity 0.
      return vec4(glm::mix(X, overlay(X, G), m), A.a);
    }
    default:
      return A;
  }
}

// Below sigma 0.3 the result has no weights and must not go to referenceBlurPass, which reads
// weights[0].
BlurTaps referenceBlurTaps(float sigma) {
  BlurTaps t;
  const double s = sigma;
  if (s < 0.3) return t;
  // The radius is where the Gaussian density falls to 1/256, rounded up to even so that taps pair
  // off: sigma 2 gives 5.6, then 5, then 6. Sigma must stay below about 102, where the logarithm
  // turns positive.
  int n = static_cast<int>(std::floor(std::sqrt(-2 * s * s * std::log(std::sqrt(2 * M_PI * s * s) / 256.0))));
  n += n % 2;
  t.radius = n;
  std::vector<float> w(n + 1);
  float z = 0;
  for (int i = 0; i <= n; ++i) {
    w[i] = static_cast<float>(1 / std::sqrt(2 * M_PI * s * s) * std::exp(-i * i / (2 * s * s)));
    // Side weights count twice because only one half of the symmetric kernel is stored.
    z += (i == 0 ? 1 : 2) * w[i];
  }
  for (float& v : w) v /= z;
  t.weights = w;
  const int taps = n / 2 + n % 2;
  for (int k = 0; k < taps; ++k) {
    const float a = w[2 * k + 1], b = 2 * k + 2 <= n ? w[2 * k + 2] : 0;
    t.folded.push_back(a + b);
    // One linear sample placed between two texels replaces two reads: weights 0.2 and 0.1 at 1 and
    // 2 become 0.3 at 1.333.
    t.offsets.push_back((a * (2 * k + 1) + b * (2 * k + 2)) / (a + b));
  }
  return t;
}

FImage referenceBlurPass(const FImage& input, int outW, int outH, const BlurTaps& taps, vec2 offset, vec2 imageSize) {
  const vec2 step = offset / imageSize;
  return fullScreenPass(outW, outH, [&](vec2 uv) {
    vec4 sum = sampleLinear(input, uv) * taps.weights[0];
    for (size_t k = 0; k < taps.offsets.size(); ++k) {
      sum += sampleLinear(input, uv + step * taps.offsets[k]) * taps.folded[k];
      sum += sampleLinear(input, uv - step * taps.offsets[k]) * taps.folded[k];
    }
    return sum;
  });
}

}  // namespace kalmora::mutest
