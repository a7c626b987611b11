// A separable Gaussian blur whose GLSL is written for the requested sigma:
// pairs of taps folded into single linear fetches, a horizontal pass that
// also downscales to a maximum side, then a vertical pass.
#pragma once

#include <string>

#include "editsdk/makeuplab/GLTexture.h"
#include "editsdk/makeuplab/MakeUpCommon.h"

namespace QVMakeUpLab {

class GPURender;

class DynamicGuassGenerator {
 public:
  void vertexShaderForOptimizedBlurOfRadius(int radius, float sigma, std::string& vertex);
  void fragmentShaderForOptimizedBlurOfRadius(int radius, float sigma, std::string& fragment);
  void DynamicGaussGenerator(int radius, float sigma, std::string& vertex, std::string& fragment);
  void OptimizedGuassShader(float sigma, std::string& vertex, std::string& fragment);
  void GenerateShaders(int, float sigma, std::string& vertex, std::string& fragment);
  // The radius the generator uses for sigma (0 below 0.3).
  static int RadiusForSigma(float sigma);
};

class GPUGaussBlur {
 public:
  GPUGaussBlur() = default;
  ~GPUGaussBlur();
  GPUGaussBlur(const GPUGaussBlur&) = delete;
  GPUGaussBlur& operator=(const GPUGaussBlur&) = delete;

  // Generates and builds the pair for sigma + 0.3.
  void SetParam(float sigma);
  // Blurs input into output (sized by the caller), the first pass drawn at
  // most maxSide pixels on its longer side.
  void Render(GPURender* render, GLTexture* input, GLTexture* output, int maxSide);

  unsigned int GetProgram() const { return m_program; }
  // The intermediate size of Render for an input of W × H, never under 1 × 1.
  static void IntermediateSize(int W, int H, int maxSide, int& w, int& h);

 private:
  int m_imageSizeLocation = -1;
  int m_offsetLocation = -1;
  unsigned int m_program = MU_GL_INVALID_VALUE;
  DynamicGuassGenerator m_generator;
};

}  // namespace QVMakeUpLab
