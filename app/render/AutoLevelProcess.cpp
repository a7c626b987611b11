/*
 * Evens out a photo on the GPU in two passes: a levels stretch, then a softer pass that mixes blue
 * with green and lifts the tones. CalculateAutoColor draws the photo into a small texture and
 * reads it back, LevelRange turns those bytes into low and high levels, and AutoLevelProcess hands
 * them to its shader as uniforms. RedClearProcess then draws from the levelled texture and can
 * read the result back as an image. autoLevelAndRedClearImage chains these steps and releases the
 * GL names explicitly, which has to happen while their context is current.
 */
#include "app/render/AutoLevelProcess.h"

#include "app/render/GLHelper.h"
#include "app/render/RenderBitmap.h"

#include <algorithm>
#include <vector>

namespace {

// GL ES fragment shaders have no default float precision, so each source here starts with this
// block; highp is optional there, hence the fallback to mediump.
#define KVR_FRAGMENT_PRECISION \
  "#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp float;\n#else\nprecision mediump float;\n#endif\n"

const char* const kAnalysisFragment = KVR_FRAGMENT_PRECISION
    "varying vec2 vTexcoord;\n"
    "uniform sampler2D videoFrame;\n"
    "void main() {\n"
    "  gl_FragColor = texture2D(videoFrame, vTexcoord);\n"
    "}\n";

const char* const kAutoLevelFragment = KVR_FRAGMENT_PRECISION
    "varying vec2 vTexcoord;\n"
    "uniform sampler2D videoFrame;\n"
    "uniform vec4 LevelRangeMin;\n"
    "uniform vec4 LevelRangeMax;\n"
    "uniform float Level;\n"
    "const vec3 lumCoeff = vec3(0.2125, 0.7154, 0.0721);\n"
    "void main() {\n"
    "  vec4 c = texture2D(videoFrame, vTexcoord);\n"
    "  float fMin = dot(LevelRangeMin.rgb, lumCoeff);\n"
    "  float fMax = dot(LevelRangeMax.rgb, lumCoeff);\n"
    "  fMax = 1.0 - (1.0 - fMax) / 1.5;\n"
    "  fMax = max(0.5, fMax);\n"
    "  vec3 s = (c.rgb - vec3(fMin)) / (fMax - fMin);\n"
    "  float L = clamp(Level, 0.0, 1.0);\n"
    "  gl_FragColor = vec4(c.rgb + L * (s - c.rgb), c.a);\n"
    "}\n";

// At t = 1 BlendSoftLightf reduces to sqrt(x), so w is a brightened copy, mixed in by luminance:
// dark pixels barely move. For a grey of 0.25 at Level 0.5, w is 0.5, m is 0.25 + 0.25 * 0.25 =
// 0.3125 and the output is 0.28125. Before that, blue is replaced by a mix with green, their even
// mean at Level 0.5.
const char* const kRedClearFragment = KVR_FRAGMENT_PRECISION
    "varying vec2 vTexcoord;\n"
    "uniform sampler2D videoFrame;\n"
    "uniform float Level;\n"
    "const vec3 lumCoeff = vec3(0.2125, 0.7154, 0.0721);\n"
    "float BlendSoftLightf(float x, float t) {\n"
    "  return t < 0.5 ? 2.0 * x * t + x * x * (1.0 - 2.0 * t)\n"
    "                 : sqrt(x) * (2.0 * t - 1.0) + 2.0 * x * (1.0 - t);\n"
    "}\n"
    "void main() {\n"
    "  vec4 c = texture2D(videoFrame, vTexcoord);\n"
    "  vec3 k = vec3(c.r, c.g, c.g + Level * (c.b - c.g));\n"
    "  float lum = dot(k, lumCoeff);\n"
    "  vec3 w = vec3(BlendSoftLightf(k.r, 1.0), BlendSoftLightf(k.g, 1.0), BlendSoftLightf(k.b, 1.0));\n"
    "  vec3 m = k + lum * (w - k);\n"
    "  gl_FragColor = vec4(c.rgb + Level * (m - c.rgb), c.a);\n"
    "}\n";

// Walks bins from `from` towards `to` (inclusive) until the summed count
// reaches tail; the count-weighted mean bin then, else fallback.
int32_t tailLevel(const std::vector<int64_t>& hist, int from, int to, int64_t tail, int32_t fallback) {
  const int step = from <= to ? 1 : -1;
  int64_t count = 0, weighted = 0;
  for (int b = from;; b += step) {
    count += hist[static_cast<size_t>(b)];
    weighted += hist[static_cast<size_t>(b)] * b;
    // The callers pass a tail of at least 10, so count is not zero here. With 4 pixels in bin 0, 8
    // in bin 10 and a tail of 10, the walk stops at bin 10 and gives 80 / 12 = 6.
    if (count >= tail) return static_cast<int32_t>(weighted / count);
    if (b == to) return fallback;
  }
}

void widenNarrow(int32_t& lo, int32_t& hi) {
  // Also catches a flat colour, whose low and high meet. 100 and 109 become 0 and 255, while 100
  // and 110 stay.
  if (hi - lo <= 9) lo = 0, hi = 255;
}

}  // namespace

void LevelRange::FastGetRGBALevelRange(const uint8_t* bytes, int32_t width, int32_t height) {
  // The full range is set first, so null bytes or an empty size leave levels that the shader maps
  // to the unchanged photo.
  stuLevel = _LevelRange{0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
  if (!bytes || width <= 0 || height <= 0) return;
  int64_t cols, rows;
  // Samples a grid of at most 300 on the longer side: 600 x 400 gives 300 x 200. A very thin
  // picture such as 3000 x 5 gives 0 rows; the loops then do nothing and each tailLevel call
  // returns its fallback.
  if (width > height) {
    if (width <= 300) cols = width, rows = height;
    else cols = 300, rows = int64_t(height) * 300 / width;
  } else {
    if (height <= 300) cols = width, rows = height;
    else rows = 300, cols = int64_t(width) * 300 / height;
  }
  std::vector<int64_t> red(256), green(256), blue(256), luma(256);
  for (int64_t r = 0; r < rows; ++r) {
    // Picks one source row without averaging; as r is below rows, y stays below height.
    const int64_t y = r * height / rows;
    for (int64_t i = 0; i < cols; ++i) {
      const int64_t x = i * width / cols;
      // Bytes R, G, B as the framebuffer is read back.
      const uint8_t* p = bytes + (y * width + x) * 4;
      ++red[p[0]];
      ++green[p[1]];
      ++blue[p[2]];
      // The weights add up to 65536, so white gives exactly 255 and the index stays inside the 256
      // bins.
      ++luma[static_cast<size_t>((13933 * p[0] + 46871 * p[1] + 4732 * p[2]) >> 16)];
    }
  }
  const int64_t n = rows * cols;
  // Tails are pixel counts: 60000 samples give a luma tail of 23 and a colour tail of 600, while
  // 30000 give 600 and 300. The floor of 10 also keeps tailLevel from dividing by zero.
  int64_t tL = n > 40000 ? n / 2550 : n / 50;
  if (tL <= 10) tL = 10;
  int64_t tC = n / 100;
  if (tC <= 10) tC = 10;
  _LevelRange& s = stuLevel;
  // The luma walks stop at 127 and 129, so low and high stay on their own side of the middle. A
  // side with too few pixels gets the end of the scale.
  s.MinA = tailLevel(luma, 0, 127, tL, 0);
  s.MaxA = tailLevel(luma, 255, 129, tL, 255);
  s.MinR = tailLevel(red, 0, 254, tC, 0);
  s.MinG = tailLevel(green, 0, 254, tC, 0);
  s.MinB = tailLevel(blue, 0, 254, tC, 0);
  s.MaxR = tailLevel(red, 255, 1, tC, 255);
  s.MaxG = tailLevel(green, 255, 1, tC, 255);
  s.MaxB = tailLevel(blue, 255, 1, tC, 255);
  widenNarrow(s.MinR, s.MaxR);
  widenNarrow(s.MinG, s.MaxG);
  widenNarrow(s.MinB, s.MaxB);
  widenNarrow(s.MinA, s.MaxA);
  const int32_t lo = std::min({s.MinR, s.MinG, s.MinB}), hi = std::max({s.MaxR, s.MaxG, s.MaxB});
  const int32_t span = hi - lo;
  // One lo and one span serve all three colours: with lo 20 and hi 220, a level of 120 becomes 100
  // * 255 / 200 = 127. It is called only where span is at least 1, so it cannot divide by zero.
  auto fix = [&](int32_t v) { return std::clamp((v - lo) * 255 / span, 0, 255); };
  if (span < 1) {
    s.FixMinR = s.FixMinG = s.FixMinB = 0;
    s.FixMaxR = s.FixMaxG = s.FixMaxB = 255;
  } else {
    s.FixMinR = fix(s.MinR), s.FixMaxR = fix(s.MaxR);
    s.FixMinG = fix(s.MinG), s.FixMaxG = fix(s.MaxG);
    s.FixMinB = fix(s.MinB), s.FixMaxB = fix(s.MaxB);
  }
  s.FixMinA = 0;
  s.FixMaxA = 255;
}

// Has to run before calculateColor. An empty size makes no texture, which both calculate methods
// treat as having no target.
void CalculateAutoColor::initOutputEnv(int32_t width, int32_t height) {
  width_ = width;
  height_ = height;
  if (outputFbo_ == 0) glGenFramebuffers(1, &outputFbo_);
  if (outputID_ == 0 && width > 0 && height > 0) outputID_ = createEmptyTexture(width, height);
}

void CalculateAutoColor::setupGLProgram() {
  if (program_ == 0) program_ = linkProgramFromSources(kSharedVertexShader, kAnalysisFragment);
  glUseProgram(program_);
}

// Makes a new quad buffer for each draw. createVertexBuffer leaves it bound, and
// pointQuadAttributes needs both that binding and the program set up just before.
void CalculateAutoColor::initVertexts() {
  vertCount_ = 6;
  setupGLProgram();
  if (vbo_) glDeleteBuffers(1, &vbo_);
  vbo_ = createVertexBuffer(GL_ARRAY_BUFFER, GL_STATIC_DRAW, sizeof kRenderQuad, kRenderQuad);
  pointQuadAttributes(program_, "aPosition", "aTextureCoord");
}

// The context is switched before GL names are used, as they belong to it. The small viewport makes
// the quad scale the whole photo down into outputID_. outputFbo_ stays bound on return so that
// calculateColor can read from it.
void CalculateAutoColor::drawAnalysis(GLuint texture, const std::shared_ptr<EAGLContext>& context) {
  if (context && EAGLContext::currentContext() != context) EAGLContext::setCurrentContext(context);
  glBindFramebuffer(GL_FRAMEBUFFER, outputFbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, outputID_, 0);
  glViewport(0, 0, width_, height_);
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  initVertexts();
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glUniform1i(glGetUniformLocation(program_, "videoFrame"), 0);
  glDrawArrays(GL_TRIANGLES, 0, vertCount_);
}

std::shared_ptr<LevelRange> CalculateAutoColor::calculateColor(GLuint texture,
                                                               const std::shared_ptr<EAGLContext>& context) {
  // Without its target (before initOutputEnv, after dispose) there is
  // nothing to measure.
  if (width_ < 1 || height_ < 1 || outputFbo_ == 0 || outputID_ == 0) return nullptr;
  drawAnalysis(texture, context);
  const std::vector<uint8_t> bytes = renderbitmap::readRGBA(width_, height_);
  if (bytes.empty()) return nullptr;
  // The same LevelRange is refilled on later calls, so a pointer kept from an earlier call sees
  // the new values.
  if (!levelRange_) levelRange_ = std::make_shared<LevelRange>();
  levelRange_->FastGetRGBALevelRange(bytes.data(), width_, height_);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return levelRange_;
}

// The returned texture still belongs to this object and is deleted by destoryRenderAndFrameBuffer.
GLuint CalculateAutoColor::calculateColorReturnTexture(GLuint texture, const std::shared_ptr<EAGLContext>& context) {
  if (width_ < 1 || height_ < 1 || outputFbo_ == 0 || outputID_ == 0) return 0;
  drawAnalysis(texture, context);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return outputID_;
}

// GL ignores the name 0, so this may run twice or before any setup. The destructor makes no GL
// calls, so the names are freed only here. Zeroing them makes the calculate methods refuse until
// initOutputEnv runs again.
void CalculateAutoColor::destoryRenderAndFrameBuffer() {
  glDeleteBuffers(1, &vbo_);
  glDeleteProgram(program_);
  glDeleteTextures(1, &outputID_);
  glDeleteFramebuffers(1, &outputFbo_);
  vbo_ = program_ = outputID_ = outputFbo_ = 0;
}

std::shared_ptr<UIImage> CalculateAutoColor::convertBitsDataIntoUIImage(const uint8_t* bytes, int32_t width,
                                                                        int32_t height) {
  return renderbitmap::imageFromRGBA(bytes, width, height);
}

AutoLevelProcess::AutoLevelProcess() {
  str_vertext_ = kSharedVertexShader;
  str_fragment_ = kAutoLevelFragment;
}

// Keeps the aspect ratio: 4000 x 3000 gives 500 x 375, and a photo of at most 500 on its longer
// side keeps its size.
void AutoLevelProcess::analysisSize(double width, double height, int32_t* w, int32_t* h) {
  const double m = std::max(width, height);
  if (m <= 500) {
    *w = renderbitmap::truncatedSide(width);
    *h = renderbitmap::truncatedSide(height);
  } else if (width > height) {
    *w = 500;
    *h = renderbitmap::truncatedSide(height * 500 / width);
  } else {
    *w = renderbitmap::truncatedSide(width * 500 / height);
    *h = 500;
  }
}

// The returned texture belongs to this pass and lasts until its next run or
// destoryRenderAndFrameBuffer.
GLuint AutoLevelProcess::drawAndReturnTexture(GLuint texture, double width, double height,
                                              const std::shared_ptr<EAGLContext>& context) {
  // Below one pixel (NaN included) the output would be a texture of no
  // pixels, not a levelled photo.
  if (!(width >= 1 && height >= 1)) return 0;
  int32_t aw = 0, ah = 0;
  analysisSize(width, height, &aw, &ah);
  auto analysis = std::make_shared<CalculateAutoColor>();
  analysis->initOutputEnv(aw, ah);
  auto range = analysis->calculateColor(texture, context);
  // Without a range (a photo too thin to analyse) the full range keeps the
  // photo as it is.
  const _LevelRange levels =
      range ? range->getLevelRange() : _LevelRange{0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
  // run calls the lambda before it returns, so levels can be captured by reference. Nothing is
  // read back; outputTexture_ holds the result, or 0 if GL refused the size.
  run(&context, "aPosition", "aTextureCoord", renderbitmap::truncatedSide(width), renderbitmap::truncatedSide(height), 0,
      false, [&] { renderToTexture(texture, levels); });
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  analysis->dispose();
  return outputTexture_;
}

// Expects run to have bound the target and made program_ current. Levels are scaled to 0..1, so 51
// becomes 0.2; Level 1 applies the stretch in full.
void AutoLevelProcess::renderToTexture(GLuint texture, const _LevelRange& l) {
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glUniform1i(glGetUniformLocation(program_, "videoFrame"), 0);
  glUniform1f(glGetUniformLocation(program_, "Level"), 1.0f);
  glUniform4f(glGetUniformLocation(program_, "LevelRangeMin"), static_cast<float>(l.MinR / 255.0),
              static_cast<float>(l.MinG / 255.0), static_cast<float>(l.MinB / 255.0),
              static_cast<float>(l.MinA / 255.0));
  glUniform4f(glGetUniformLocation(program_, "LevelRangeMax"), static_cast<float>(l.MaxR / 255.0),
              static_cast<float>(l.MaxG / 255.0), static_cast<float>(l.MaxB / 255.0),
              static_cast<float>(l.MaxA / 255.0));
  glDrawArrays(GL_TRIANGLES, 0, vertCount_);
  // Unbinding here suits a run without read-back; readPixelToUIImage would otherwise look at
  // framebuffer 0.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

RedClearProcess::RedClearProcess() {
  str_vertext_ = kSharedVertexShader;
  str_fragment_ = kRedClearFragment;
}

void RedClearProcess::renderToTexture(GLuint texture) {
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glUniform1i(glGetUniformLocation(program_, "videoFrame"), 0);
  glUniform1f(glGetUniformLocation(program_, "Level"), 0.5f);
  glDrawArrays(GL_TRIANGLES, 0, vertCount_);
}

// The framebuffer must stay bound after the draw, because run reads the image from it.
std::shared_ptr<UIImage> RedClearProcess::drawAndReturnUIImage(GLuint texture, double width, double height,
                                                               const std::shared_ptr<EAGLContext>& context) {
  return run(&context, "aPosition", "aTextureCoord", renderbitmap::truncatedSide(width),
             renderbitmap::truncatedSide(height), 0, true, [&] { renderToTexture(texture); });
}

// outTexture is attached in place of the pass's own texture and stays the caller's: cleanup
// deletes only outputTexture_.
GLuint RedClearProcess::drawAndReturnTexture(GLuint texture, GLuint outTexture, double width, double height,
                                             const std::shared_ptr<EAGLContext>& context) {
  run(&context, "aPosition", "aTextureCoord", renderbitmap::truncatedSide(width), renderbitmap::truncatedSide(height),
      outTexture, false, [&] { renderToTexture(texture); });
  return outTexture;
}

std::shared_ptr<UIImage> autoLevelAndRedClearImage(const std::shared_ptr<UIImage>& image, CGSize size,
                                                   const std::shared_ptr<EAGLContext>& context) {
  if (context && EAGLContext::currentContext() != context) EAGLContext::setCurrentContext(context);
  auto level = std::make_shared<AutoLevelProcess>();
  GLuint upload = renderbitmap::uploadImage(image);
  if (upload == 0) {
    level->destoryRenderAndFrameBuffer();
    return nullptr;
  }
  const GLuint levelled = level->drawAndReturnTexture(upload, size.width, size.height, context);
  if (levelled == 0) {
    glDeleteTextures(1, &upload);
    level->destoryRenderAndFrameBuffer();
    return nullptr;
  }
  auto redClear = std::make_shared<RedClearProcess>();
  auto result = redClear->drawAndReturnUIImage(levelled, size.width, size.height, context);
  // levelled is level's own texture, so level is released only after redClear has drawn from it.
  // The result was read back already and needs none of these names.
  glDeleteTextures(1, &upload);
  level->destoryRenderAndFrameBuffer();
  redClear->destoryRenderAndFrameBuffer();
  return result;
}
