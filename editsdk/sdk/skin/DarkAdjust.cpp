/*
 * Draws one pass whose effect grows with the darkness of each pixel. Build has to run before Draw,
 * with a GL context current, because it links the program and caches the uniform locations that
 * Draw writes. SetParam and the table methods take effect at the next Draw. Draw supplies no
 * vertices itself: the caller has the quad's vertex array, the target and the viewport in place.
 */
#include "editsdk/sdk/skin/DarkAdjust.h"

#include <cmath>

#include "editsdk/makeuplab/GLTools.h"
#include "platform/gl/gl.h"

namespace zq_realtime_skin {

const char* const kDarkAdjustFrag =
    ZQ_GLSL_PRECISION
    "varying vec2 vDestinationTextureCoord;\n"
    "uniform sampler2D uInputTextureArray[2];\n"
    "uniform float uScreenAlpha;\n"
    "uniform float uSoftAlpha;\n"
    "uniform float uAlpha;\n"
    "uniform int uHaveLut;\n" ZQ_GLSL_LUT
    "vec3 softLight(vec3 base, vec3 blend) {\n"
    "  vec3 low = 2.0 * base * blend + base * base * (1.0 - 2.0 * blend);\n"
    "  vec3 high = sqrt(base) * (2.0 * blend - 1.0) + 2.0 * base * (1.0 - blend);\n"
    "  return vec3(blend.r < 0.5 ? low.r : high.r, blend.g < 0.5 ? low.g : high.g,\n"
    "              blend.b < 0.5 ? low.b : high.b);\n"
    "}\n"
    "void main() {\n"
    "  vec4 v = texture2D(uInputTextureArray[0], vDestinationTextureCoord);\n"
    "  float d = 1.0 - clamp(dot(v.rgb, vec3(0.3, 0.59, 0.11)), 0.0, 1.0);\n"
    "  vec3 c = clamp(1.0 - (1.0 - v.rgb * v.a) * (1.0 - v.rgb * d * uScreenAlpha), 0.0, 1.0);\n"
    "  vec3 s = mix(c, softLight(c, v.rgb), d * uSoftAlpha);\n"
    "  vec3 o = mix(v.rgb, s, uAlpha);\n"
    "  if (uHaveLut != 0) o = lookUp(uInputTextureArray[1], clamp(o, 0.0, 1.0));\n"
    "  gl_FragColor = vec4(o, v.a);\n"
    "}\n";

CDarkAdjust::CDarkAdjust() : lut_(new MKXTexture2D), program_(new MKXShaderProgram) {}

CDarkAdjust::~CDarkAdjust() {
  delete lut_;
  delete program_;
}

bool CDarkAdjust::Build() {
  const unsigned p = program_->BuildProgram(Vert(), Frag());
  locInput0_ = program_->UniformLocation("uInputTextureArray[0]");
  locScreen_ = program_->UniformLocation("uScreenAlpha");
  locSoft_ = program_->UniformLocation("uSoftAlpha");
  locAlpha_ = program_->UniformLocation("uAlpha");
  locHaveLut_ = program_->UniformLocation("uHaveLut");
  locInput1_ = program_->UniformLocation("uInputTextureArray[1]");
  return static_cast<int>(p) >= 0;
}

void CDarkAdjust::Draw(MKXTexture2D* texture) {
  // glUniform calls write to the program in use, so this comes first.
  program_->UseProgram();
  program_->SetTextureUniform1i(texture, locInput0_, 0);
  if (lut_->TextureId() != kNoTexture) program_->SetTextureUniform1i(lut_, locInput1_, 1);
  program_->SetUniform1f(locScreen_, uScreenAlpha_);
  program_->SetUniform1f(locSoft_, uSoftAlpha_);
  program_->SetUniform1f(locAlpha_, uAlpha_);
  program_->SetUniform1i(locHaveLut_, haveLut_ ? 1 : 0);
  DrawQuadStrip();
}

bool CDarkAdjust::SetParam(float screen, float soft, float alpha) {
  // The pass mixes by these weights: one that is no number makes every pixel black.
  if (!std::isfinite(screen) || !std::isfinite(soft) || !std::isfinite(alpha)) return false;
  uScreenAlpha_ = screen;
  uSoftAlpha_ = soft;
  uAlpha_ = alpha;
  return true;
}

bool CDarkAdjust::SetLut(unsigned char* data, int width, int height) {
  if (!data) {
    // Switches the table off but keeps its texture, so data of the same size can later be uploaded
    // in place.
    haveLut_ = false;
    return false;
  }
  // Refused before the upload, which would first drop the table held.
  if (!QVMakeUpLab::gltSizeFits(width, height)) return false;
  haveLut_ = lut_->CreateTexture(data, width, height) != kNoTexture;
  return haveLut_;
}

bool CDarkAdjust::ClearLutData() {
  lut_->DeleteTexutre();
  haveLut_ = false;
  return true;
}

}  // namespace zq_realtime_skin
