// The maths of the makeup engine's store programs on the CPU, per fragment,
// with the same sampling as GL. A test renders a program on the GPU and
// compares it with fullScreenPass or meshPass over these functions.
#pragma once

#include <glm/glm.hpp>

#include "editsdk/testing/GLReference.h"

namespace kalmora::mutest {

// What one program sees: textures on units 0..4 and the uniforms by name.
struct ProgramInputs {
  const FImage* unit[5] = {};
  glm::vec4 blendColor{0}, attParam{0}, lutParam{0}, params{0}, params1{0}, color{0}, lips_color{0}, param{0},
      param1{0}, blushColor{0}, men_cb_cr_cg_r{0};
  float opacity = 0, mean_g = 0, blend_type = 0, lut_available_f = 0;
  glm::vec2 lut_available{0}, imgSize{0}, ImageSize{0};
  glm::mat3 MapMat{1}, affineMat{1};
};

// Output of program id (0..25 except 18, which has no texture inputs) for
// the fragment at vTex (image coordinate) and vTex1 (material coordinate).
glm::vec4 referenceFragment(int program, const ProgramInputs& in, glm::vec2 vTex, glm::vec2 vTex1);

// The Phong program (18) for an interpolated normal and a light direction.
glm::vec4 referencePhong(glm::vec3 normal, glm::vec3 lightDir, glm::vec4 diffuse, glm::vec4 ambient);

// Helpers of the programs, exposed for tests of single steps.
glm::vec3 softLight(glm::vec3 a, glm::vec3 b);
glm::vec3 overlay(glm::vec3 a, glm::vec3 b);
glm::vec3 screen(glm::vec3 a, glm::vec3 b);
// Raw mix of the two tiles of a colour table (inverted colours: use 1 - L).
glm::vec3 lutRaw(const FImage& table, glm::vec3 c, glm::vec4 p);

// Weights and folded taps of the generated Gaussian blur for sigma (the
// radius follows from it as in the generator); a separable reference pass.
struct BlurTaps {
  int radius = 0;
  std::vector<float> weights;  // w[0..radius], normalised
  std::vector<float> offsets;  // folded tap offsets
  std::vector<float> folded;   // folded tap weights
};
BlurTaps referenceBlurTaps(float sigma);
// One pass: input sampled at vTex ± step·o[k] with step = offset / imageSize.
FImage referenceBlurPass(const FImage& input, int outW, int outH, const BlurTaps& taps, glm::vec2 offset,
                         glm::vec2 imageSize);

}  // namespace kalmora::mutest
