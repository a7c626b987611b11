/*
 * Holds the GLSL for two skin-smoothing shaders and their blurs, with the classes that feed them.
 * A blur step draws the source into a target texture; an algorithm then takes source and blur, and
 * its shader uses their difference in green to tell fine texture from flat skin. Build has to come
 * before Draw, because it fetches the uniform locations that Draw sets. Setters only store values,
 * which the next Draw sends. CSkinStep owns one algorithm at a time and forwards calls to it.
 */
#include "editsdk/sdk/skin/SkinAlgorithm.h"

#include <algorithm>
#include <cmath>

#include "platform/gl/gl.h"

namespace zq_realtime_skin {

// H(x): the colour hard-lit with itself.
#define ZQ_GLSL_SELF_HARD_LIGHT \
  "float selfHardLight(float x) {\n" \
  "  return x < 0.5 ? 2.0 * x * x : 1.0 - 2.0 * (1.0 - x) * (1.0 - x);\n" \
  "}\n"

// Green minus blurred green, centred on 0.5, is driven by five rounds of selfHardLight towards 0
// or 1, while exactly 0.5 stays put. As c equals v + (a - 1) * (v - t), a pixel brighter than its
// blur (t near 1) is lowered and a darker one (t near 0) is raised. The two pow weights fade this
// out in dark pixels, to nothing at green 0. The 0.96 power still brightens mid-tones slightly at
// uSoftenStrength 0.
const char* const kFUSkinFrag =
    ZQ_GLSL_PRECISION
    "varying vec2 vDestinationTextureCoord;\n"
    "uniform sampler2D uInputTextureArray[3];\n"
    "uniform float uSoftenStrength;\n"
    "uniform float uAdjustSkinColor;\n"
    "uniform float uHasSkin;\n"
    "uniform float uSmoothStrength;\n" ZQ_GLSL_SELF_HARD_LIGHT
    "void main() {\n"
    "  vec4 v = texture2D(uInputTextureArray[0], vDestinationTextureCoord);\n"
    "  vec3 b = texture2D(uInputTextureArray[2], vDestinationTextureCoord).rgb;\n"
    "  float t = v.g - b.g + 0.5;\n"
    "  for (int i = 0; i < 5; i++) t = selfHardLight(t);\n"
    "  float a = 1.0 + pow(b.g, 0.3) * 0.09;\n"
    "  vec3 c = clamp(v.rgb * a - vec3(t * (a - 1.0)), 0.0, 1.0);\n"
    "  c = mix(v.rgb, c, pow(v.g, 0.13));\n"
    "  c = mix(v.rgb, c, pow(v.g, 0.19));\n"
    "  c = mix(v.rgb, c, uSoftenStrength);\n"
    "  gl_FragColor = vec4(mix(pow(c, vec3(0.96)), b, uSmoothStrength), 1.0);\n"
    "}\n";

// Where the clamp does not act, g2 starts as o.g - g + 0.5, the same difference as in kFUSkinFrag.
// Pixels darker than their blur end near 0 and take the tone curve, brighter ones end near 1 and
// keep the source colour, and flat areas get half of each. The curve is read from alpha at 0.5,
// the middle of its single row.
const char* const kSkinGaussFrag =
    ZQ_GLSL_PRECISION
    "varying vec2 vDestinationTextureCoord;\n"
    "uniform sampler2D uInputTextureArray[3];\n"
    "uniform float whiteLevel;\n" ZQ_GLSL_SELF_HARD_LIGHT
    "float curve(float v) { return texture2D(uInputTextureArray[2], vec2(v, 0.5)).a; }\n"
    "void main() {\n"
    "  vec4 o = texture2D(uInputTextureArray[0], vDestinationTextureCoord);\n"
    "  float g = texture2D(uInputTextureArray[1], vDestinationTextureCoord).g;\n"
    "  float g1 = clamp(o.g + 2.0 * (1.0 - g) - 1.0, 0.0, 1.0);\n"
    "  float g2 = mix(o.g, g1, 0.5);\n"
    "  for (int i = 0; i < 3; i++) g2 = selfHardLight(g2);\n"
    "  vec3 k = vec3(curve(o.r), curve(o.g), curve(o.b));\n"
    "  vec3 m = mix(k, o.rgb, g2);\n"
    "  vec3 d = m;\n"
    "  if (whiteLevel > 0.01) {\n"
    "    float y = dot(m, vec3(0.2125, 0.7154, 0.0721));\n"
    "    d = mix(m, vec3(1.0), y);\n"
    "    d = mix(d, o.rgb, 1.0 - whiteLevel);\n"
    "  }\n"
    "  gl_FragColor = vec4(d, o.a);\n"
    "}\n";

// A tap loses weight in each channel as it departs from the centre colour, reaching zero at a
// difference of 1/3.6, about 0.28, so strong edges are not smeared. The centre's fixed 0.2 keeps
// total above zero even when all 20 taps are rejected. At uStep 1 the outer ring lies about 20
// pixels of uImageSize away and the inner one about 9.
const char* const kBlurStepFrag =
    ZQ_GLSL_PRECISION
    "varying vec2 vDestinationTextureCoord;\n"
    "uniform sampler2D uInputTextureArray[1];\n"
    "uniform vec2 uImageSize;\n"
    "uniform float uStep;\n"
    "vec3 c;\n"
    "vec3 sum;\n"
    "vec3 total;\n"
    "void tap(vec2 offset, float weight) {\n"
    "  vec3 s = texture2D(uInputTextureArray[0], vDestinationTextureCoord + offset).rgb;\n"
    "  vec3 w = weight * (1.0 - min(abs(c - s) * 3.6, 1.0));\n"
    "  sum += s * w;\n"
    "  total += w;\n"
    "}\n"
    "void main() {\n"
    "  c = texture2D(uInputTextureArray[0], vDestinationTextureCoord).rgb;\n"
    "  sum = 0.2 * c;\n"
    "  total = vec3(0.2);\n"
    "  vec2 r1 = vec2(2.0 / uImageSize.x, 2.0 / uImageSize.y) * uStep;\n"
    "  vec2 r2 = vec2(1.6 / uImageSize.x, 1.6 / uImageSize.y) * uStep;\n"
    "  tap(vec2(0.0, -10.0) * r1, 0.08);\n"
    "  tap(vec2(5.0, -8.0) * r1, 0.08);\n"
    "  tap(vec2(8.0, -5.0) * r1, 0.08);\n"
    "  tap(vec2(10.0, 0.0) * r1, 0.08);\n"
    "  tap(vec2(8.0, 5.0) * r1, 0.08);\n"
    "  tap(vec2(5.0, 8.0) * r1, 0.08);\n"
    "  tap(vec2(0.0, 10.0) * r1, 0.08);\n"
    "  tap(vec2(-5.0, 8.0) * r1, 0.08);\n"
    "  tap(vec2(-8.0, 5.0) * r1, 0.08);\n"
    "  tap(vec2(-10.0, 0.0) * r1, 0.08);\n"
    "  tap(vec2(-8.0, -5.0) * r1, 0.08);\n"
    "  tap(vec2(-5.0, -8.0) * r1, 0.08);\n"
    "  tap(vec2(0.0, -6.0) * r2, 0.1);\n"
    "  tap(vec2(-4.0, -4.0) * r2, 0.1);\n"
    "  tap(vec2(-6.0, 0.0) * r2, 0.1);\n"
    "  tap(vec2(-4.0, 4.0) * r2, 0.1);\n"
    "  tap(vec2(0.0, 6.0) * r2, 0.1);\n"
    "  tap(vec2(4.0, 4.0) * r2, 0.1);\n"
    "  tap(vec2(6.0, 0.0) * r2, 0.1);\n"
    "  tap(vec2(4.0, -4.0) * r2, 0.1);\n"
    "  gl_FragColor = vec4(sum / total, 1.0);\n"
    "}\n";

// vOffset is the distance between taps in texture coordinates: uOffset (1, 0) with a width of 200
// gives 0.005, so tap 10 reads 0.05 to each side.
const char* const kGaussBlurVert10 =
    "attribute vec4 aPosition;\n"
    "attribute vec2 aTextureCoord;\n"
    "uniform vec2 uImageSize;\n"
    "uniform vec2 uOffset;\n"
    "varying vec2 vDestinationTextureCoord;\n"
    "varying vec2 vOffset;\n"
    "void main() {\n"
    "  gl_Position = aPosition;\n"
    "  vDestinationTextureCoord = aTextureCoord;\n"
    "  vOffset = uOffset / uImageSize;\n"
    "}\n";

// 21 taps, weights 8..14 / 255 from the ends to the centre (sum 246 / 255).
const char* const kGaussBlurFrag10 =
    ZQ_GLSL_PRECISION
    "varying vec2 vDestinationTextureCoord;\n"
    "varying vec2 vOffset;\n"
    "uniform sampler2D uInputTextureArray[1];\n"
    "vec4 pair(float k, float weight) {\n"
    "  return (texture2D(uInputTextureArray[0], vDestinationTextureCoord + k * vOffset) +\n"
    "          texture2D(uInputTextureArray[0], vDestinationTextureCoord - k * vOffset)) * (weight / 255.0);\n"
    "}\n"
    "void main() {\n"
    "  vec4 s = texture2D(uInputTextureArray[0], vDestinationTextureCoord) * (14.0 / 255.0);\n"
    "  s += pair(1.0, 14.0);\n"
    "  s += pair(2.0, 14.0);\n"
    "  s += pair(3.0, 13.0);\n"
    "  s += pair(4.0, 13.0);\n"
    "  s += pair(5.0, 12.0);\n"
    "  s += pair(6.0, 12.0);\n"
    "  s += pair(7.0, 11.0);\n"
    "  s += pair(8.0, 10.0);\n"
    "  s += pair(9.0, 9.0);\n"
    "  s += pair(10.0, 8.0);\n"
    "  gl_FragColor = s;\n"
    "}\n";

const char* const kGaussBlurVert7 = kGaussBlurVert10;

// Seven reads cover eleven texels: under linear filtering a read at 1.485 blends texels 1 and 2,
// and one at 3.465 blends 3 and 4. That needs steps of one source texel. The weights add up to 1,
// so a flat area keeps its value.
const char* const kGaussBlurFrag7 =
    ZQ_GLSL_PRECISION
    "varying vec2 vDestinationTextureCoord;\n"
    "varying vec2 vOffset;\n"
    "uniform sampler2D uInputTextureArray[1];\n"
    "float green(float k) { return texture2D(uInputTextureArray[0], vDestinationTextureCoord + k * vOffset).g; }\n"
    "void main() {\n"
    "  float g = green(0.0) * 0.109379;\n"
    "  g += (green(1.485004) + green(-1.485004)) * 0.208183;\n"
    "  g += (green(3.465057) + green(-3.465057)) * 0.170786;\n"
    "  g += (green(5.0) + green(-5.0)) * 0.066342;\n"
    "  gl_FragColor = vec4(g, g, g, 1.0);\n"
    "}\n";

// ---- CFUSkinAlgorithm ------------------------------------------------------

CFUSkinAlgorithm::CFUSkinAlgorithm() : program_(new MKXShaderProgram) {}
CFUSkinAlgorithm::~CFUSkinAlgorithm() { delete program_; }

// Uniform locations belong to the linked program, so they are looked up after BuildProgram, on
// each Build. The result is read as a signed number: 0xFFFFFFFF, for example, becomes -1 and is
// reported as failure.
bool CFUSkinAlgorithm::Build() {
  const unsigned p = program_->BuildProgram(Vert(), Frag());
  uInput0_ = program_->UniformLocation("uInputTextureArray[0]");
  uInput1_ = program_->UniformLocation("uInputTextureArray[1]");
  uInput2_ = program_->UniformLocation("uInputTextureArray[2]");
  uSoftenStrength_ = program_->UniformLocation("uSoftenStrength");
  uAdjustSkinColor_ = program_->UniformLocation("uAdjustSkinColor");
  uHasSkin_ = program_->UniformLocation("uHasSkin");
  uSmoothStrength_ = program_->UniformLocation("uSmoothStrength");
  return static_cast<int>(p) >= 0;
}

void CFUSkinAlgorithm::Draw(MKXTexture2D* source, MKXTexture2D* blur, bool) {
  // Uniforms are set on the program in use, so this call has to come first.
  program_->UseProgram();
  program_->SetTextureUniform1i(source, uInput0_, 0);
  program_->SetTextureUniform1i(blur, uInput2_, 2);
  program_->SetUniform1f(uSmoothStrength_, smoothLevel_);
  program_->SetUniform1f(uSoftenStrength_, strength_);
}

bool CFUSkinAlgorithm::SetSkinColor(float, float, float) {
  skinColor_ = true;
  return false;
}
bool CFUSkinAlgorithm::SetWhiteLevel(float) { return false; }
bool CFUSkinAlgorithm::SetSmoothLevel(float level) {
  // The pass mixes by this weight: one that is no number makes every pixel black.
  if (!std::isfinite(level)) return false;
  smoothLevel_ = level;
  return true;
}

// ---- CSkinGaussAlgorithm ---------------------------------------------------

CSkinGaussAlgorithm::CSkinGaussAlgorithm()
    : curveTexture_(new MKXTexture2D), curve_(new TextureCurve), program_(new MKXShaderProgram) {
  curve_->Initialise();
  curveTexture_->CreateTexture(curve_->GetCurveTextureData(), 256, 1);
}

CSkinGaussAlgorithm::~CSkinGaussAlgorithm() {
  delete program_;
  delete curve_;
  delete curveTexture_;
}

bool CSkinGaussAlgorithm::Build() {
  const unsigned p = program_->BuildProgram(Vert(), Frag());
  uInput0_ = program_->UniformLocation("uInputTextureArray[0]");
  uInput1_ = program_->UniformLocation("uInputTextureArray[1]");
  uInput2_ = program_->UniformLocation("uInputTextureArray[2]");
  uWhiteLevel_ = program_->UniformLocation("whiteLevel");
  return static_cast<int>(p) >= 0;
}

// Strength 50 gives 0.38 * 50 + 127 = 146. GetSkinStrength returns this converted number, so
// feeding its result back in does not restore the strength. Only a flag is set here; Draw rebuilds
// the curve.
bool CSkinGaussAlgorithm::SetSkinStrength(float strength) {
  // NaN is no strength; a value past int would not convert at all.
  const double v = std::isnan(strength) ? 127.0 : 0.38 * static_cast<double>(strength) + 127.0;
  intStrength_ = static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0));
  curveDirty_ = true;
  return true;
}

// False has two meanings: a non-finite level was refused and the old one stays, or a level of zero
// or less was stored. The shader skips whitening up to 0.01.
bool CSkinGaussAlgorithm::SetWhiteLevel(float level) {
  // An infinite level takes the pass's mix off every colour; none is kept.
  if (!std::isfinite(level)) return false;
  whiteLevel_ = level;
  return level > 0;
}
bool CSkinGaussAlgorithm::SetSkinColor(float, float, float) { return false; }
bool CSkinGaussAlgorithm::SetSmoothLevel(float) { return false; }

// The second control point carries the strength: at 127 it pairs 127 with itself, at 165 it lies
// 38 higher. The curve goes into channel 3, which the shader reads as alpha, and must be there
// before the data is fetched for upload.
void CSkinGaussAlgorithm::RebuildCurve() {
  CurveBuilder& b = curve_->curveBuilder;
  b.Reset();
  b.Append(10, 0);
  b.Append(127, intStrength_);
  b.MakeCurve();
  curve_->setChannelCurve(3);
  curveTexture_->CreateTexture(curve_->GetCurveTextureData(), 256, 1);
}

void CSkinGaussAlgorithm::Draw(MKXTexture2D* source, MKXTexture2D* blur, bool) {
  if (curveDirty_) {
    curveDirty_ = false;
    RebuildCurve();
  }
  program_->UseProgram();
  program_->SetTextureUniform1i(source, uInput0_, 0);
  program_->SetTextureUniform1i(blur, uInput1_, 1);
  program_->SetTextureUniform1i(curveTexture_, uInput2_, 2);
  program_->SetUniform1f(uWhiteLevel_, whiteLevel_);
}

// ---- CBlurStep -------------------------------------------------------------

CBlurStep::CBlurStep()
    : frameBuffer_(nullptr), gpuBuffer_(new MKXGPUBuffer), program_(nullptr), quad_(FullTargetQuad()) {
  // Points at the first of 20 contiguous floats, four vertices of x, y, z, u, v. Members are
  // initialised before the body runs, so quad_ is already filled.
  gpuBuffer_->InitVBOVAO(&quad_.v[0].position.x);
  program_ = new MKXShaderProgram;
  frameBuffer_ = new MKXFramebuffer;
}

CBlurStep::~CBlurStep() {
  delete program_;
  delete gpuBuffer_;
  delete frameBuffer_;
}

bool CBlurStep::Build() {
  const unsigned p = program_->BuildProgram(Vert(), Frag());
  uInput0_ = program_->UniformLocation("uInputTextureArray[0]");
  uImageSize_ = program_->UniformLocation("uImageSize");
  uStep_ = program_->UniformLocation("uStep");
  return static_cast<int>(p) >= 0;
}

void CBlurStep::SetStep(float step) {
  // Zero, negative and NaN steps fail this test and leave the previous step in force.
  if (step > 0) step_ = step;
}

// target must already have its size, which sets both the framebuffer size and the tap spacing.
// source has to be a different texture, because sampling the one being drawn into is undefined in
// GL.
void CBlurStep::Draw(MKXTexture2D* source, MKXTexture2D*& target) {
  frameBuffer_->SetBackingBufferWidth(target->TextureWidth(), target->TextureHeight(),
                                      static_cast<int>(target->TextureId()));
  frameBuffer_->BindFBO();
  gpuBuffer_->Bind();
  program_->UseProgram();
  program_->SetTextureUniform1i(source, uInput0_, 0);
  program_->SetUniform2f(uImageSize_, static_cast<float>(target->TextureWidth()),
                         static_cast<float>(target->TextureHeight()));
  program_->SetUniform1f(uStep_, step_);
  DrawQuadStrip();
  glFlush();
  MKXGPUBuffer::Unbind();
  frameBuffer_->UnBindFBO();
}

// ---- CGaussBlurStep --------------------------------------------------------

CGaussBlurStep::CGaussBlurStep()
    : scratch_(new MKXTexture2D),
      frameBuffer_(nullptr),
      gpuBuffer_(new MKXGPUBuffer),
      program_(nullptr),
      quad_(FullTargetQuad()) {
  gpuBuffer_->InitVBOVAO(&quad_.v[0].position.x);
  program_ = new MKXShaderProgram;
  frameBuffer_ = new MKXFramebuffer;
}

CGaussBlurStep::~CGaussBlurStep() {
  delete program_;
  delete gpuBuffer_;
  delete frameBuffer_;
  delete scratch_;
}

bool CGaussBlurStep::Build() {
  const unsigned p = program_->BuildProgram(Vert10(), Frag10());
  uInput0_ = program_->UniformLocation("uInputTextureArray[0]");
  uImageSize_ = program_->UniformLocation("uImageSize");
  uOffset_ = program_->UniformLocation("uOffset");
  return static_cast<int>(p) >= 0;
}

void CGaussBlurStep::Clear() { scratch_->DeleteTexutre(); }

void CGaussBlurStep::Draw(MKXTexture2D* source, MKXTexture2D*& target) {
  const int w = target->TextureWidth(), h = target->TextureHeight();
  scratch_->CreateTexture(nullptr, w, h);
  // Horizontal, reading the full-size source: also the reduction.
  frameBuffer_->SetBackingBufferWidth(w, h, static_cast<int>(scratch_->TextureId()));
  frameBuffer_->BindFBO();
  gpuBuffer_->Bind();
  program_->UseProgram();
  program_->SetTextureUniform1i(source, uInput0_, 0);
  program_->SetUniform2f(uImageSize_, static_cast<float>(w), static_cast<float>(h));
  // Taps are one target pixel apart: from a source 800 wide to a target 200 wide, that is 4 source
  // texels.
  program_->SetUniform2f(uOffset_, 1, 0);
  DrawQuadStrip();
  glFlush();
  MKXGPUBuffer::Unbind();
  // Vertical, into the target.
  frameBuffer_->AttachTxt(target->TextureId());
  // The first pass ended with Unbind, so the buffer is bound again. The program is still in use
  // and needs no second UseProgram.
  gpuBuffer_->Bind();
  program_->SetTextureUniform1i(scratch_, uInput0_, 0);
  program_->SetUniform2f(uImageSize_, static_cast<float>(w), static_cast<float>(h));
  program_->SetUniform2f(uOffset_, 0, 1);
  DrawQuadStrip();
  glFlush();
  MKXGPUBuffer::Unbind();
  // Acts on the framebuffer that is bound, so it has to stay ahead of UnBindFBO.
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
  frameBuffer_->UnBindFBO();
}

// ---- CSkinStep -------------------------------------------------------------

CSkinStep::~CSkinStep() { delete algorithm_; }

// A type other than 0 or 1 keeps the current algorithm, and the return is true either way. A new
// algorithm starts from its defaults while hasStrength_ and hasColor_ keep their values, so
// settings must be given again after a switch.
bool CSkinStep::InitSkinAlgorithm(int type) {
  CSkinAlgorithmInterface* a = nullptr;
  if (type == 0) a = new CFUSkinAlgorithm;
  if (type == 1) a = new CSkinGaussAlgorithm;
  if (a) {
    a->Build();
    delete algorithm_;
    algorithm_ = a;
  }
  return true;
}

bool CSkinStep::SetSkinStrength(float x) {
  hasStrength_ = x > 0;
  return algorithm_ ? algorithm_->SetSkinStrength(x) : false;
}

bool CSkinStep::SetSkinColor(float r, float g, float b) {
  // Only the sum counts, so black is the same as no colour.
  hasColor_ = r + g + b > 0;
  return algorithm_ ? algorithm_->SetSkinColor(r, g, b) : false;
}

void CSkinStep::Draw(MKXTexture2D* source, MKXTexture2D* blur, bool flag) {
  if (algorithm_) algorithm_->Draw(source, blur, flag);
}

}  // namespace zq_realtime_skin
