/*
 * Writes the GLSL of a one-dimensional Gaussian blur for a given sigma and runs it twice, across
 * and then down. SetParam has to come before Render: it derives a radius from sigma, generates
 * both shader texts, links them and keeps the program with two uniform locations. Both texts are
 * built from the same tap table, so their varying arrays agree in length and order. Render draws
 * the input into an intermediate texture and that one into the output, through GPURender. A GL
 * context must be current for all of this and for the destructor.
 */
#include "editsdk/makeuplab/GPUGaussBlur.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "editsdk/makeuplab/GLTools.h"
#include "editsdk/makeuplab/GPURender.h"
#include "editsdk/makeuplab/MakeUpShaderSnippets.h"

namespace QVMakeUpLab {

namespace {

// The table covers one side of the kernel; the other side uses the same values with the offset
// negated.
struct Taps {
  std::vector<float> w;       // normalised one-sided weights 0..n
  std::vector<float> offset;  // folded tap offsets, t of them
  std::vector<float> weight;  // folded tap weights
  int m = 0;                  // taps passed as varyings
  int t = 0;                  // all folded taps
};

Taps taps(int n, float sigma) {
  Taps k;
  const double s = sigma;
  k.w.resize(n + 1);
  for (int i = 0; i <= n; ++i)
    k.w[i] = static_cast<float>(1 / std::sqrt(2 * M_PI * s * s) * std::exp(-(i * i) / (2 * s * s)));
  // The centre counts once and the other weights twice, so the whole kernel adds up to 1 and the
  // blur keeps the brightness.
  float z = k.w[0];
  for (int i = 1; i <= n; ++i) z += 2 * k.w[i];
  for (float& v : k.w) v /= z;
  // Taps pair up as (1, 2), (3, 4) and so on, and an odd n leaves the last without a partner,
  // hence the rounding up. At most 7 pairs become varyings, which makes 15 with the centre.
  k.t = n / 2 + n % 2;
  k.m = std::min(k.t, 7);
  for (int i = 0; i < k.t; ++i) {
    const float a = k.w[2 * i + 1];
    const float b = 2 * i + 2 <= n ? k.w[2 * i + 2] : 0.0f;
    // A linear fetch between two texels returns their weighted mean, so one fetch at the right
    // point times a + b equals two fetches. For sigma 2 the first pair has a : b near 0.88 : 0.61
    // and lands at offset 1.41. This holds only if the texture read is filtered linearly.
    k.weight.push_back(a + b);
    k.offset.push_back((a * (2 * i + 1) + b * (2 * i + 2)) / (a + b));
  }
  return k;
}

// The GLSL compiler reads these: a decimal point whatever the user's C locale.
std::string num(double v) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 6).ptr;
  return std::string(text, end);
}

}  // namespace

int DynamicGuassGenerator::RadiusForSigma(float sigma) {
  const double s = sigma;
  if (s < 0.3) return 0;
  // Solves exp(-d²/2s²) / √(2πs²) = 1/256 for d². With s = 2 that is about 31.5, so n becomes 5
  // and is then rounded up to 6.
  const double d = -2 * s * s * std::log(std::sqrt(2 * M_PI * s * s) / 256.0);
  // Past a sigma of about 102 even the centre weight is below 1/256, so there is no such
  // distance; a NaN here would turn into a garbage radius.
  if (!(d >= 0)) return 0;
  int n = static_cast<int>(std::floor(std::sqrt(d)));
  // An even radius gives the last folded pair both of its taps.
  return n + n % 2;
}

void DynamicGuassGenerator::vertexShaderForOptimizedBlurOfRadius(int radius, float sigma, std::string& v) {
  if (radius < 1) return;
  const Taps k = taps(radius, sigma);
  const std::string count = std::to_string(2 * k.m + 1);
  v += "attribute vec4 vVertex;\n"
       "attribute vec2 vTexCoord0;\n"
       // Both stages declare the uniforms at one precision, or the program does not link where
       // fragments lack highp.
       "uniform mediump vec2 Offset;\n"
       "uniform mediump vec2 ImageSize;\n"
       "varying vec2 blurCoordinates[" + count + "];\n"
       "varying vec2 vTex;\n"
       "void main() {\n"
       "  vTex = vTexCoord0;\n"
       "  gl_Position = vVertex;\n"
       "  vec2 step = Offset / ImageSize;\n"
       "  blurCoordinates[0] = vTexCoord0;\n";
  // Slot 2i + 1 holds the positive side and 2i + 2 the negative one; the fragment text reads the
  // slots in this same order.
  for (int i = 0; i < k.m; ++i) {
    v += "  blurCoordinates[" + std::to_string(2 * i + 1) + "] = vTexCoord0 + step * " + num(k.offset[i]) + ";\n";
    v += "  blurCoordinates[" + std::to_string(2 * i + 2) + "] = vTexCoord0 - step * " + num(k.offset[i]) + ";\n";
  }
  v += "}\n";
}

void DynamicGuassGenerator::fragmentShaderForOptimizedBlurOfRadius(int radius, float sigma, std::string& f) {
  if (radius <= 0) return;
  const Taps k = taps(radius, sigma);
  const std::string count = std::to_string(2 * k.m + 1);
  f += MU_GLSL_PRECISION;
  f += "uniform sampler2D textureUnit0;\n"
       "uniform mediump vec2 Offset;\n"
       "uniform mediump vec2 ImageSize;\n"
       "varying vec2 blurCoordinates[" + count + "];\n"
       "varying vec2 vTex;\n"
       "void main() {\n"
       "  vec4 sum = texture2D(textureUnit0, blurCoordinates[0]) * " + num(k.w[0]) + ";\n";
  for (int i = 0; i < k.m; ++i) {
    f += "  sum += texture2D(textureUnit0, blurCoordinates[" + std::to_string(2 * i + 1) + "]) * " +
         num(k.weight[i]) + ";\n";
    f += "  sum += texture2D(textureUnit0, blurCoordinates[" + std::to_string(2 * i + 2) + "]) * " +
         num(k.weight[i]) + ";\n";
  }
  // Pairs that got no varying compute their coordinates per fragment. Radius 20 folds into 10
  // pairs, so pairs 7 to 9, counted from 0, come through here.
  if (k.t > k.m) {
    f += "  vec2 step = Offset / ImageSize;\n";
    for (int i = k.m; i < k.t; ++i) {
      f += "  sum += texture2D(textureUnit0, blurCoordinates[0] + step * " + num(k.offset[i]) + ") * " +
           num(k.weight[i]) + ";\n";
      f += "  sum += texture2D(textureUnit0, blurCoordinates[0] - step * " + num(k.offset[i]) + ") * " +
           num(k.weight[i]) + ";\n";
    }
  }
  f += "  gl_FragColor = sum;\n}\n";
}

void DynamicGuassGenerator::DynamicGaussGenerator(int radius, float sigma, std::string& v, std::string& f) {
  vertexShaderForOptimizedBlurOfRadius(radius, sigma, v);
  fragmentShaderForOptimizedBlurOfRadius(radius, sigma, f);
}

void DynamicGuassGenerator::OptimizedGuassShader(float sigma, std::string& v, std::string& f) {
  DynamicGaussGenerator(RadiusForSigma(sigma), sigma, v, f);
}

// The radius argument is ignored, since the radius follows from sigma.
void DynamicGuassGenerator::GenerateShaders(int, float sigma, std::string& v, std::string& f) {
  OptimizedGuassShader(sigma, v, f);
}

GPUGaussBlur::~GPUGaussBlur() {
  if (m_program != MU_GL_INVALID_VALUE) glDeleteProgram(m_program);
}

void GPUGaussBlur::SetParam(float sigma) {
  // Dropping the old program first lets the method be called again with a new sigma. After a
  // failed build m_program stays invalid and RunShader refuses both passes of Render.
  if (m_program != MU_GL_INVALID_VALUE) glDeleteProgram(m_program);
  m_program = MU_GL_INVALID_VALUE;
  std::string vertex, fragment;
  // The added 0.3 keeps a sigma of 0 from giving radius 0, for which both texts would be empty:
  // 0.3 already yields radius 2.
  m_generator.GenerateShaders(0, static_cast<float>(sigma + 0.3), vertex, fragment);
  m_program = gltLoadShaderPairSrc(vertex.c_str(), fragment.c_str());
  if (m_program != MU_GL_INVALID_VALUE) {
    m_offsetLocation = glGetUniformLocation(m_program, "Offset");
    m_imageSizeLocation = glGetUniformLocation(m_program, "ImageSize");
  }
}

void GPUGaussBlur::IntermediateSize(int W, int H, int maxSide, int& w, int& h) {
  w = W;
  h = H;
  // Only shrinks, never enlarges. 4000 × 3000 with maxSide 512 gives 512 × 384; 4000 × 4 would
  // give a height of 0.5, cut to 0 and raised to 1 below.
  if (maxSide < std::max(W, H)) {
    if (W >= H) {
      w = maxSide;
      h = static_cast<int>(static_cast<float>(maxSide) * H / W);
    } else {
      h = maxSide;
      w = static_cast<int>(static_cast<float>(maxSide) * W / H);
    }
  }
  // A long thin strip would round its short side down to nothing: the first
  // pass then has no storage to draw into and the blur comes out black.
  w = std::max(w, 1);
  h = std::max(h, 1);
}

void GPUGaussBlur::Render(GPURender* render, GLTexture* input, GLTexture* output, int maxSide) {
  const int W = input->getWidth(), H = input->getHeight();
  int w = 0, h = 0;
  IntermediateSize(W, H, maxSide, w, h);
  ShaderEntity entity;
  entity.program = m_program;
  if (m_program != MU_GL_INVALID_VALUE)
    entity.params[SHADER_PARAM_TEXTURE0] = static_cast<unsigned int>(glGetUniformLocation(m_program, "textureUnit0"));
  GLTexture middle;
  middle.setSize(w, h);
  const unsigned int offset = static_cast<unsigned int>(m_offsetLocation);
  const unsigned int size = static_cast<unsigned int>(m_imageSizeLocation);
  // One step is one texel of the texture being read: 1/W here, 1/h of middle in the vertical pass.
  // Drawing into w × h does the downscale in the same pass.
  std::vector<ShaderParam> horizontal{ShaderParam(offset, 1.0f, 0.0f),
                                      ShaderParam(size, static_cast<float>(W), static_cast<float>(H))};
  render->RunShader(input, &middle, &entity, horizontal);
  std::vector<ShaderParam> vertical{ShaderParam(offset, 0.0f, 1.0f),
                                    ShaderParam(size, static_cast<float>(w), static_cast<float>(h))};
  // Reads middle alone, so output may be the same texture as input. With a null output the result
  // would end up in middle, which does not outlive this call.
  render->RunShader(&middle, output, &entity, vertical);
}

}  // namespace QVMakeUpLab
