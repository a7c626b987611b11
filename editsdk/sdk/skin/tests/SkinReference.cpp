/*
 * Computes passes of the skin chain on the CPU in floating point, as reference images for tests.
 * Most functions hand fullScreenPass a lambda that samples its inputs at a texture coordinate and
 * returns one colour. The arithmetic follows the GLSL constant for constant, so a change to a
 * shader needs the same change here.
 */
#include "editsdk/sdk/skin/tests/SkinReference.h"

#include <cmath>

namespace skintest {

using glm::vec2;
using glm::vec3;
using glm::vec4;
using kalmora::mutest::fullScreenPass;
using kalmora::mutest::sampleLinear;

namespace {
vec3 pow3(vec3 v, float e) { return vec3(std::pow(v.r, e), std::pow(v.g, e), std::pow(v.b, e)); }
vec3 pow3(vec3 v, vec3 e) { return vec3(std::pow(v.r, e.r), std::pow(v.g, e.g), std::pow(v.b, e.b)); }
float curveAt(const FImage& curve, float v) { return sampleLinear(curve, vec2(v, 0.5f)).a; }
}  // namespace

float selfHardLight(float x) { return x < 0.5f ? 2 * x * x : 1 - 2 * (1 - x) * (1 - x); }

// The table's reading is subtracted from 1, so a table meant for this function stores inverted
// colours.
vec3 lookUp(const FImage& table, vec3 c) {
  return 1.0f - kalmora::mutest::lutRaw(table, c, vec4(15, 4, 0.25f, 64));
}

FImage fuSkin(const FImage& source, const FImage& blur, float soften, float smooth) {
  return fullScreenPass(source.width, source.height, [&](vec2 p) {
    const vec4 v = sampleLinear(source, p);
    const vec3 b = vec3(sampleLinear(blur, p));
    float t = v.g - b.g + 0.5f;
    // With v.g 0.6 and b.g 0.5, t runs 0.6, 0.68, 0.795, 0.916, 0.986, 0.9996. Then a is 1.073 and
    // green falls from 0.6 to about 0.571, towards the blur.
    for (int i = 0; i < 5; ++i) t = selfHardLight(t);
    const float a = 1 + std::pow(b.g, 0.3f) * 0.09f;
    vec3 c = glm::clamp(vec3(v) * a - t * (a - 1), 0.0f, 1.0f);
    c = glm::mix(vec3(v), c, std::pow(v.g, 0.13f));
    c = glm::mix(vec3(v), c, std::pow(v.g, 0.19f));
    c = glm::mix(vec3(v), c, soften);
    return vec4(glm::mix(pow3(c, 0.96f), b, smooth), 1);
  });
}

FImage skinGauss(const FImage& source, const FImage& blur, const FImage& curve, float whiteLevel) {
  return fullScreenPass(source.width, source.height, [&](vec2 p) {
    const vec4 o = sampleLinear(source, p);
    const float g = sampleLinear(blur, p).g;
    const float g1 = glm::clamp(o.g + 2 * (1 - g) - 1, 0.0f, 1.0f);
    // With o.g 0.5 and a blur of 0.6, g1 is 0.3 and g2 is 0.4. Three rounds take it to about
    // 0.084, so the result is some 92 % curve.
    float g2 = glm::mix(o.g, g1, 0.5f);
    for (int i = 0; i < 3; ++i) g2 = selfHardLight(g2);
    const vec3 k(curveAt(curve, o.r), curveAt(curve, o.g), curveAt(curve, o.b));
    const vec3 m = glm::mix(k, vec3(o), g2);
    vec3 d = m;
    if (whiteLevel > 0.01f) {
      const float y = glm::dot(m, vec3(0.2125f, 0.7154f, 0.0721f));
      d = glm::mix(m, vec3(1), y);
      // The blend partner is the source and not m: level 0.3 gives 30 % whitened colour and 70 %
      // source.
      d = glm::mix(d, vec3(o), 1 - whiteLevel);
    }
    return vec4(d, o.a);
  });
}

FImage blurStep(const FImage& source, int W, int H, float step) {
  static const vec2 ring1[12] = {{0, -10}, {5, -8}, {8, -5},  {10, 0},  {8, 5},   {5, 8},
                                 {0, 10},  {-5, 8}, {-8, 5}, {-10, 0}, {-8, -5}, {-5, -8}};
  static const vec2 ring2[8] = {{0, -6}, {-4, -4}, {-6, 0}, {-4, 4}, {0, 6}, {4, 4}, {6, 0}, {4, -4}};
  const vec2 u1 = vec2(2.0f / W, 2.0f / H) * step, u2 = vec2(1.6f / W, 1.6f / H) * step;
  return fullScreenPass(W, H, [&](vec2 p) {
    const vec3 c(sampleLinear(source, p));
    vec3 sum = 0.2f * c, total(0.2f);
    auto tap = [&](vec2 offset, float weight) {
      const vec3 s(sampleLinear(source, p + offset));
      // A channel that differs by 0.1 keeps 1 - 0.36 = 0.64 of its weight, independently of the
      // other two.
      const vec3 w = weight * (1.0f - glm::min(glm::abs(c - s) * 3.6f, 1.0f));
      sum += s * w;
      total += w;
    };
    for (const vec2& t : ring1) tap(t * u1, 0.08f);
    for (const vec2& t : ring2) tap(t * u2, 0.1f);
    return vec4(sum / total, 1);
  });
}

FImage gaussPass(const FImage& source, int W, int H, vec2 offset) {
  static const float w[11] = {14, 14, 14, 13, 13, 12, 12, 11, 10, 9, 8};  // |k| = 0..10
  const vec2 step = offset / vec2(W, H);
  return fullScreenPass(W, H, [&](vec2 p) {
    vec4 s = sampleLinear(source, p) * (w[0] / 255.0f);
    for (int k = 1; k <= 10; ++k)
      s += (sampleLinear(source, p + float(k) * step) + sampleLinear(source, p - float(k) * step)) * (w[k] / 255.0f);
    return s;
  });
}

FImage gaussBlur(const FImage& source, int W, int H) {
  // The first pass is rounded to bytes before the second reads it, standing in for the scratch
  // texture between the two GPU passes. The final result stays unrounded.
  return gaussPass(quantised(gaussPass(source, W, H, vec2(1, 0))), W, H, vec2(0, 1));
}

FImage gaussSevenTap(const FImage& source, int W, int H, vec2 offset) {
  const vec2 step = offset / vec2(W, H);
  return fullScreenPass(W, H, [&](vec2 p) {
    auto green = [&](float k) { return sampleLinear(source, p + k * step).g; };
    const float g = green(0) * 0.109379f + (green(1.485004f) + green(-1.485004f)) * 0.208183f +
                    (green(3.465057f) + green(-3.465057f)) * 0.170786f + (green(5.0f) + green(-5.0f)) * 0.066342f;
    return vec4(g, g, g, 1);
  });
}

FImage copyPass(const FImage& source, int W, int H) {
  return fullScreenPass(W, H, [&](vec2 p) { return sampleLinear(source, p); });
}

namespace {
struct LevelEnds {
  float fMin, fMax;
};
// Only the red, green and blue pairs count. Highs of 200 give 0.784, and the upper end then moves
// a third of the way to white, to 0.856. The 0.5 floor takes effect when the weighted high is
// below 0.25. A neutral record yields 0 and 1, which leaves colours unchanged.
LevelEnds levelEnds(const zq_realtime_skin::_levelRange& r) {
  const vec3 w(0.2125f, 0.7154f, 0.0721f);
  const vec3 lo(r.pairs[0].low / 255.0f, r.pairs[1].low / 255.0f, r.pairs[2].low / 255.0f);
  const vec3 hi(r.pairs[0].high / 255.0f, r.pairs[1].high / 255.0f, r.pairs[2].high / 255.0f);
  float fMax = glm::dot(hi, w);
  fMax = std::max(0.5f, 1 - (1 - fMax) / 1.5f);
  return {glm::dot(lo, w), fMax};
}
// The order is curve, table, gamma. A set flag requires its pointer to be valid. The clamp keeps
// negative values out of pow, which would return NaN.
vec3 tone(vec3 o, const ToneInputs& t) {
  if (t.haveCurve) o = vec3(curveAt(*t.curve, o.r), curveAt(*t.curve, o.g), curveAt(*t.curve, o.b));
  if (t.haveLut) o = lookUp(*t.lut, o);
  return pow3(glm::clamp(o, 0.0f, 1.0f), vec3(t.uGamma));
}
}  // namespace

FImage levels(const FImage& source, const zq_realtime_skin::_levelRange& record, float level) {
  const LevelEnds e = levelEnds(record);
  return fullScreenPass(source.width, source.height, [&](vec2 p) {
    const vec4 c = sampleLinear(source, p);
    const vec3 l = (vec3(c) - e.fMin) / (e.fMax - e.fMin);
    // Only the level is clamped here; the stretched colour may leave 0..1, whereas
    // levelsAndLuminance clamps it before toning.
    return vec4(glm::mix(vec3(c), l, glm::clamp(level, 0.0f, 1.0f)), c.a);
  });
}

FImage levelsAndLuminance(const FImage& source, const zq_realtime_skin::_levelRange& record, const ToneInputs& t) {
  const LevelEnds e = levelEnds(record);
  return fullScreenPass(source.width, source.height, [&](vec2 p) {
    const vec4 c = sampleLinear(source, p);
    const vec3 l = glm::clamp((vec3(c) - e.fMin) / (e.fMax - e.fMin), 0.0f, 1.0f);
    return vec4(tone(l, t), c.a);
  });
}

FImage luminance(const FImage& source, const ToneInputs& t) {
  return fullScreenPass(source.width, source.height, [&](vec2 p) {
    const vec4 c = sampleLinear(source, p);
    return vec4(tone(vec3(c), t), c.a);
  });
}

// d is darkness, so the lift fades out towards white, and black stays black before any table.
// Opaque grey 0.5 with screenAlpha 1 has d 0.5 and screens to 1 - 0.5 * 0.75 = 0.625. A null lut
// skips the lookup.
FImage darkAdjust(const FImage& source, float screenAlpha, float softAlpha, float alpha, const FImage* lut) {
  return fullScreenPass(source.width, source.height, [&](vec2 p) {
    const vec4 v = sampleLinear(source, p);
    const vec3 rgb(v);
    const float d = 1 - glm::clamp(glm::dot(rgb, vec3(0.3f, 0.59f, 0.11f)), 0.0f, 1.0f);
    const vec3 c = glm::clamp(1.0f - (1.0f - rgb * v.a) * (1.0f - rgb * d * screenAlpha), 0.0f, 1.0f);
    const vec3 s = glm::mix(c, kalmora::mutest::softLight(c, rgb), d * softAlpha);
    vec3 o = glm::mix(rgb, s, alpha);
    if (lut) o = lookUp(*lut, glm::clamp(o, 0.0f, 1.0f));
    return vec4(o, v.a);
  });
}

FImage skinColor(const FImage& identity, float whitening, float redden, float pinking) {
  using kalmora::mutest::screen;
  using kalmora::mutest::softLight;
  auto L = [](vec3 c) { return glm::dot(c, vec3(0.299f, 0.587f, 0.114f)); };
  return fullScreenPass(64, 64, [&](vec2 p) {
    const vec4 t = sampleLinear(identity, p);
    vec3 c(t.b, t.g, t.r);
    if (whitening != 0) c = glm::clamp(glm::mix(c, screen(c, c), whitening * L(c)), 0.0f, 1.0f);
    // At redden 1, grey 0.5 rises to 0.55; saturation leaves grey alone, the root gives 0.742, q
    // is about 0.655 and the result about 0.608.
    if (redden != 0) {
      vec3 o = glm::mix(c, screen(c, c), 0.2f * redden);
      const float g = L(o);
      o = glm::mix(vec3(g), o, 1 + redden);
      const vec3 c1 = o;
      const vec3 e = glm::mix(vec3(c1.r, c1.g, c1.g), c1, 0.5f);
      const float a = L(e);
      const vec3 q = glm::mix(e, softLight(glm::clamp(e, 0.0f, 1.0f), vec3(1)), a);
      c = glm::clamp(glm::mix(c1, q, redden * a), 0.0f, 1.0f);
    }
    if (pinking != 0) c = glm::clamp(glm::mix(c, softLight(c, vec3(0.705f, 0.784f, 0.882f)), pinking * L(c)), 0.0f, 1.0f);
    return vec4(c.b, c.g, c.r, 1);
  });
}

FImage quantised(const FImage& image) { return FImage::fromRGBA(image.toRGBA()); }

}  // namespace skintest
