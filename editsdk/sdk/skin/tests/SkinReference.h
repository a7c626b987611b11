// The skin chain's programs on the CPU, with GL's sampling (texel centres,
// linear, clamp to edge): every full-screen pass evaluated at the target's
// pixel centres. The tests render each program on the GPU and compare.
#pragma once

#include <glm/glm.hpp>

#include "editsdk/sdk/skin/SkinTypes.h"
#include "editsdk/testing/GLReference.h"
#include "editsdk/testing/ShaderReference.h"

namespace skintest {

using kalmora::mutest::FImage;
using kalmora::gltest::RGBAImage;

float selfHardLight(float x);
// The look-up of a 64 × 64 table of 4 × 4 tiles, entries inverted.
glm::vec3 lookUp(const FImage& table, glm::vec3 c);

FImage fuSkin(const FImage& source, const FImage& blur, float soften, float smooth);
// curve: the 256 × 1 curve texture (the curve in alpha).
FImage skinGauss(const FImage& source, const FImage& blur, const FImage& curve, float whiteLevel);
FImage blurStep(const FImage& source, int W, int H, float step);
// One pass of the 21-tap Gaussian into W × H, offset (1, 0) or (0, 1).
FImage gaussPass(const FImage& source, int W, int H, glm::vec2 offset);
// Both passes, the scratch image quantised to bytes in between as GL does.
FImage gaussBlur(const FImage& source, int W, int H);
FImage gaussSevenTap(const FImage& source, int W, int H, glm::vec2 offset);
FImage copyPass(const FImage& source, int W, int H);
FImage levels(const FImage& source, const zq_realtime_skin::_levelRange& record, float level);
struct ToneInputs {
  const FImage* curve = nullptr;
  const FImage* lut = nullptr;
  bool haveCurve = false;
  bool haveLut = false;
  float uGamma = 1;
};
FImage levelsAndLuminance(const FImage& source, const zq_realtime_skin::_levelRange& record, const ToneInputs& t);
FImage luminance(const FImage& source, const ToneInputs& t);
FImage darkAdjust(const FImage& source, float screen, float soft, float alpha, const FImage* lut);
// The skin colour table drawn from the identity texture as GL holds it.
FImage skinColor(const FImage& identity, float whitening, float redden, float pinking);

// Rounded to bytes and back, as a texture between passes holds it.
FImage quantised(const FImage& image);

}  // namespace skintest
