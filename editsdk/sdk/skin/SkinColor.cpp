/*
 * Bakes three skin-tone strengths into a 64 × 64 colour table on the GPU. The constructor uploads
 * an identity table once and prepares a framebuffer around the output texture. Each setter marks
 * the output as stale, and the next Draw runs the shader over the identity table and returns the
 * output, which CSkinColor keeps and owns.
 */
#include "editsdk/sdk/skin/SkinColor.h"

#include "platform/gl/gl.h"

namespace zq_realtime_skin {

// Colours are swapped to bgr on reading and back on writing, so r in the middle is the sampled
// blue. Whitening and pinking are weighted by luminance and so act most on light colours: at
// whitening 1, grey 0.5 screens to 0.75 and is mixed half way, giving 0.625. A strength of 0 skips
// its block. Soft light with 1.0 reduces to a square root.
const char* const kSkinColorFrag =
    ZQ_GLSL_PRECISION
    "varying vec2 vDestinationTextureCoord;\n"
    "uniform sampler2D uInputTextureArray[1];\n"
    "uniform float redden;\n"
    "uniform float whitening;\n"
    "uniform float pinking;\n"
    "float lum(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }\n"
    "vec3 screen(vec3 a, vec3 b) { return 1.0 - (1.0 - a) * (1.0 - b); }\n"
    "vec3 softLight(vec3 a, vec3 b) {\n"
    "  vec3 low = 2.0 * a * b + a * a * (1.0 - 2.0 * b);\n"
    "  vec3 high = sqrt(a) * (2.0 * b - 1.0) + 2.0 * a * (1.0 - b);\n"
    "  return vec3(b.r < 0.5 ? low.r : high.r, b.g < 0.5 ? low.g : high.g, b.b < 0.5 ? low.b : high.b);\n"
    "}\n"
    "void main() {\n"
    "  vec3 c = texture2D(uInputTextureArray[0], vDestinationTextureCoord).bgr;\n"
    "  if (whitening != 0.0) c = clamp(mix(c, screen(c, c), whitening * lum(c)), 0.0, 1.0);\n"
    "  if (redden != 0.0) {\n"
    "    vec3 o = mix(c, screen(c, c), 0.2 * redden);\n"
    "    float g = lum(o);\n"
    "    o = mix(vec3(g), o, 1.0 + redden);\n"
    "    vec3 c1 = o;\n"
    "    vec3 e = mix(vec3(c1.r, c1.g, c1.g), c1, 0.5);\n"
    "    float a = lum(e);\n"
    // The saturation step can leave the range; the soft light takes a root.
    "    vec3 q = mix(e, softLight(clamp(e, 0.0, 1.0), vec3(1.0)), a);\n"
    "    c = clamp(mix(c1, q, redden * a), 0.0, 1.0);\n"
    "  }\n"
    "  if (pinking != 0.0)\n"
    "    c = clamp(mix(c, softLight(c, vec3(0.705, 0.784, 0.882)), pinking * lum(c)), 0.0, 1.0);\n"
    "  gl_FragColor = vec4(c.bgr, 1.0);\n"
    "}\n";

CSkinColorLut::CSkinColorLut() : table_(new unsigned char[16384]) {}
CSkinColorLut::~CSkinColorLut() { delete[] table_; }

// Pixel (37, 20) lies in tile 2 + 4 * 1 = 6 at (5, 4), so its bytes are 80, 64, 96, 255. The
// highest level is 15 * 16 = 240. The buffer stays owned by this object, and callers must not free
// it.
unsigned char* CSkinColorLut::NorLut(int& width, int& height) {
  width = height = 64;
  const float step = 16.0f / 255.0f;
  auto level = [&](int k) { return static_cast<unsigned char>(static_cast<float>(k) * step * 255.0f); };
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      unsigned char* p = table_ + (y * 64 + x) * 4;
      p[0] = level(x % 16);
      p[1] = level(y % 16);
      p[2] = level(x / 16 + 4 * (y / 16));
      p[3] = 255;
    }
  return table_;
}

CSkinColor::CSkinColor()
    : lut_(new CSkinColorLut),
      frameBuffer_(new MKXFramebuffer),
      gpuBuffer_(new MKXGPUBuffer),
      identity_(new MKXTexture2D),
      output_(new MKXTexture2D),
      program_(new MKXShaderProgram) {
  int w, h;
  unsigned char* table = lut_->NorLut(w, h);
  identity_->CreateTexture(table, w, h);
  output_->CreateTexture(nullptr, 64, 64);
  program_->BuildProgram(kSkinPassThroughVert, kSkinColorFrag);
  uInput0_ = program_->UniformLocation("uInputTextureArray[0]");
  uRedden_ = program_->UniformLocation("redden");
  uWhitening_ = program_->UniformLocation("whitening");
  uPinking_ = program_->UniformLocation("pinking");
  frameBuffer_->SetBackingBufferWidth(64, 64, static_cast<int>(output_->TextureId()));
  frameBuffer_->UnBindFBO();
  const _quad_type quad = FullTargetQuad();
  // The quad is a local here, so its vertices must be consumed before the constructor returns.
  gpuBuffer_->InitVBOVAO(&quad.v[0].position.x);
}

CSkinColor::~CSkinColor() {
  delete gpuBuffer_;
  delete program_;
  delete identity_;
  delete output_;
  delete frameBuffer_;
  delete lut_;
}

// The mark is set even when v equals the old value, which costs one redraw.
void CSkinColor::SetPinking(float v) {
  pinking_ = v;
  dirty_ = true;
}
void CSkinColor::SetWhitening(float v) {
  whitening_ = v;
  dirty_ = true;
}
void CSkinColor::SetRedden(float v) {
  redden_ = v;
  dirty_ = true;
}

MKXTexture2D* CSkinColor::Draw() {
  if (!dirty_) return output_;
  dirty_ = false;
  frameBuffer_->BindFBO();
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, output_->TextureId(), 0);
  gpuBuffer_->Bind();
  program_->UseProgram();
  // Sampling the identity table and not the last output keeps strengths from piling up over
  // repeated draws.
  program_->SetTextureUniform1i(identity_, uInput0_, 0);
  program_->SetUniform1f(uRedden_, redden_);
  program_->SetUniform1f(uWhitening_, whitening_);
  program_->SetUniform1f(uPinking_, pinking_);
  DrawQuadStrip();
  MKXGPUBuffer::Unbind();
  frameBuffer_->UnBindFBO();
  return output_;
}

}  // namespace zq_realtime_skin
