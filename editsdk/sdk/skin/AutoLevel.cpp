/*
 * Stretches the tones of a picture so that its measured dark and bright ends fill the range.
 * ExecAutoLevelCalc turns a sparse grid of pixels into histograms and stores the ends in
 * levelRange; DrawScale feeds it a shrunken read-back, while the NV21 path only converts a sample
 * for the caller to measure. Draw and the CPU variants then apply whatever record is stored, so
 * measuring comes first. The combined step takes its record and luminance state from outside and
 * does the whole correction in one pass. Sample, output and read-back buffers belong to the step
 * and are reused while their sizes hold.
 */
#include "editsdk/sdk/skin/AutoLevel.h"

#include <algorithm>
#include <cstring>

#include "editsdk/sdk/skin/AutoLuminance.h"
#include "platform/gl/gl.h"

namespace zq_realtime_skin {

#define ZQ_GLSL_LEVELS_UNIFORMS \
  "uniform vec4 LevelRangeMin;\n" \
  "uniform vec4 LevelRangeMax;\n" \
  "uniform float Level;\n" \
  "vec3 levelled(vec3 c) {\n" \
  "  vec3 w = vec3(0.2125, 0.7154, 0.0721);\n" \
  "  float fMin = dot(LevelRangeMin.rgb, w);\n" \
  "  float fMax = dot(LevelRangeMax.rgb, w);\n" \
  "  fMax = max(0.5, 1.0 - (1.0 - fMax) / 1.5);\n" \
  "  return (c - fMin) / (fMax - fMin);\n" \
  "}\n"

// Level blends between the untouched and the levelled colour; alpha passes through.
const char* const kAutoLevelFrag =
    ZQ_GLSL_PRECISION
    "varying vec2 vDestinationTextureCoord;\n"
    "uniform sampler2D uInputTextureArray[1];\n" ZQ_GLSL_LEVELS_UNIFORMS
    "void main() {\n"
    "  vec4 c = texture2D(uInputTextureArray[0], vDestinationTextureCoord);\n"
    "  gl_FragColor = vec4(mix(c.rgb, levelled(c.rgb), clamp(Level, 0.0, 1.0)), c.a);\n"
    "}\n";

const char* const kAutoLevelCopyVert =
    "attribute vec4 aPosition;\n"
    "attribute vec2 aTextureCoord;\n"
    "varying vec2 vDestinationTextureCoord;\n"
    "void main() {\n"
    "  gl_Position = vec4(aPosition.xy, 0.0, 1.0);\n"
    "  vDestinationTextureCoord = aTextureCoord;\n"
    "}\n";

const char* const kAutoLevelCopyFrag =
    ZQ_GLSL_PRECISION
    "varying vec2 vDestinationTextureCoord;\n"
    "uniform sampler2D uInputTextureArray[1];\n"
    "void main() { gl_FragColor = texture2D(uInputTextureArray[0], vDestinationTextureCoord); }\n";

// Levels (clamped: the curve, table and power all want 0..1), then the
// luminance curve, the saturation table and the gamma.
const char* const kAutoLevelAutoLumFrag =
    ZQ_GLSL_PRECISION
    "varying vec2 vDestinationTextureCoord;\n"
    "uniform sampler2D uInputTextureArray[3];\n"
    "uniform float uGamma;\n"
    "uniform int uHaveCurve;\n"
    "uniform int uHaveLut;\n" ZQ_GLSL_LEVELS_UNIFORMS ZQ_GLSL_LUT
    "float curve(float v) { return texture2D(uInputTextureArray[1], vec2(v, 0.5)).a; }\n"
    "void main() {\n"
    "  vec4 c = texture2D(uInputTextureArray[0], vDestinationTextureCoord);\n"
    "  vec3 o = clamp(levelled(c.rgb), 0.0, 1.0);\n"
    "  if (uHaveCurve != 0) o = vec3(curve(o.r), curve(o.g), curve(o.b));\n"
    "  if (uHaveLut != 0) o = lookUp(uInputTextureArray[2], o);\n"
    "  gl_FragColor = vec4(pow(clamp(o, 0.0, 1.0), vec3(uGamma)), c.a);\n"
    "}\n";

// The tables hold 16.16 fixed-point products, so a conversion needs only additions and a shift.
// They are static and start as zeros, which would turn every converted colour black until
// InitTable has run.
long long CAutoLevelStep::crv_tab[256], CAutoLevelStep::cbu_tab[256], CAutoLevelStep::cgu_tab[256],
    CAutoLevelStep::cgv_tab[256], CAutoLevelStep::tab_76309[256];
unsigned char CAutoLevelStep::clp[1024];

void CAutoLevelStep::InitTable() {
  for (int v = 0; v < 256; ++v) {
    // The factors are the usual video-range ones times 65536: 104597 is about 1.596, 132201 about
    // 2.017, and 76309 about 1.164. Chroma is centred on 128. The constant 1220944 is 16 × 76309,
    // so luma 16 gives 0 and luma 235 gives 255.
    crv_tab[v] = (v - 128) * 104597LL;
    cbu_tab[v] = (v - 128) * 132201LL;
    cgu_tab[v] = (v - 128) * 25675LL;
    cgv_tab[v] = (v - 128) * 53279LL;
    tab_76309[v] = v * 76309LL - 1220944LL;
  }
  // clp clamps by lookup: entry 384 + v holds v limited to 0..255, for v from -384 to 639. The
  // conversion sums reach from -277 to 534 after the shift, so they stay inside the table.
  std::memset(clp, 0, 384);
  for (int i = 0; i < 256; ++i) clp[384 + i] = static_cast<unsigned char>(i);
  std::memset(clp + 640, 255, 384);
}

void LevelUniforms(const _levelRange& levels, float min[4], float max[4]) {
  for (int i = 0; i < 4; ++i) {
    min[i] = static_cast<float>(levels.pairs[i].low) / 255.0f;
    max[i] = static_cast<float>(levels.pairs[i].high) / 255.0f;
  }
}

CAutoLevelStep::CAutoLevelStep()
    : program_(new MKXShaderProgram),
      gpuBuffer_(new MKXGPUBuffer),
      copyProgram_(new MKXShaderProgram),
      quad_(FullTargetQuad()),
      scaleTexture_(nullptr),
      scaleFramebuffer_(nullptr) {
  // Uniform locations exist only once a program is linked, so each build comes before its lookups.
  // A GL context must be current here.
  program_->BuildProgram(kSkinPassThroughVert, kAutoLevelFrag);
  uInput0_ = program_->UniformLocation("uInputTextureArray[0]");
  uMin_ = program_->UniformLocation("LevelRangeMin");
  uMax_ = program_->UniformLocation("LevelRangeMax");
  uLevel_ = program_->UniformLocation("Level");
  copyProgram_->BuildProgram(kAutoLevelCopyVert, kAutoLevelCopyFrag);
  uCopyInput_ = copyProgram_->UniformLocation("uInputTextureArray[0]");
  InitTable();
  gpuBuffer_->InitVBOVAO(&quad_.v[0].position.x);
  scaleFramebuffer_ = new MKXFramebuffer;
  scaleTexture_ = new MKXTexture2D;
}

CAutoLevelStep::~CAutoLevelStep() {
  delete program_;
  delete copyProgram_;
  delete gpuBuffer_;
  delete scaleTexture_;
  delete scaleFramebuffer_;
  delete[] sample_;
  delete[] cpuOut_;
  delete[] readBack_;
}

// The limits must lie within 0..255, or the cast to a byte would cut the result.
unsigned char CAutoLevelStep::Clamp(int value, int low, int high) {
  return static_cast<unsigned char>(value < low ? low : (value > high ? high : value));
}

// Measures the record from at most sampleLimit_ pixels along the longer side. The record is made
// neutral first, so null or empty input leaves no ends from an earlier frame; that case also
// answers true.
bool CAutoLevelStep::ExecAutoLevelCalc(const unsigned char* data, int width, int height, int stride,
                                       _intput_data_format_type format) {
  levelRange.Neutral();
  if (!data || width <= 0 || height <= 0) return true;
  unsigned hist[4][256] = {};  // luminance, red, green, blue
  const int L = sampleLimit_;
  int cols = width, rows = height;
  // A 1920 × 1080 frame gives 300 columns and 1080 × 300 / 1920 = 168 rows. Smaller frames are
  // read pixel by pixel, not enlarged.
  if (height < width && width > L) {
    cols = L;
    rows = static_cast<int>(static_cast<long long>(height) * L / width);
  } else if (height >= width && height > L) {
    cols = static_cast<int>(static_cast<long long>(width) * L / height);
    rows = L;
  }
  cols = std::max(cols, 1);
  rows = std::max(rows, 1);
  const int ri = format == 0 ? 0 : 2, bi = format == 0 ? 2 : 0;
  // 64-bit products: a frame one pixel wide and millions tall overflows int.
  for (int k = 0; k < rows; ++k) {
    // The division comes before the stride, so the offset lands on the start of a row; the column
    // below is rounded to a whole pixel in the same way.
    const unsigned char* row = data + static_cast<long long>(k) * height / rows * stride;
    for (int j = 0; j < cols; ++j) {
      const unsigned char* p = row + static_cast<long long>(j) * width / cols * 4;
      const int r = p[ri], g = p[1], b = p[bi];
      ++hist[1][r];
      ++hist[2][g];
      ++hist[3][b];
      // The weights add up to 65536, so white gives exactly bin 255 and the index cannot leave the
      // histogram.
      ++hist[0][(13933 * r + 46871 * g + 4732 * b) >> 16];
    }
  }
  // One percent of the samples, at least 10, must be gathered before an end counts, so a few stray
  // pixels cannot set it. With 300 × 168 samples that is 504.
  const long long T = std::max(cols * rows / 100, 10);
  _levelRange::Pair* pr = levelRange.pairs;
  // Luminance ends: the weighted mean of the bins walked until T samples.
  auto walk = [&](const unsigned* h, int from, int to, int stepDir, int& out) {
    // With T = 504, 300 samples in bin 10 and 300 in bin 12 stop the walk at n = 600 and give 6600
    // / 600 = 11. If the range runs out before T, the end keeps its neutral value. T is at least
    // 10, so n is never 0 in the division.
    long long n = 0, m = 0;
    for (int bin = from; bin != to + stepDir; bin += stepDir) {
      n += h[bin];
      m += static_cast<long long>(h[bin]) * bin;
      if (n >= T) {
        out = static_cast<int>(m / n);
        return;
      }
    }
  };
  // The luminance ends are sought in separate halves, so they cannot cross. The colour channels
  // below walk almost the whole range from both sides, and their ends may meet.
  walk(hist[0], 0, 127, 1, pr[3].low);
  walk(hist[0], 255, 129, -1, pr[3].high);
  for (int c = 0; c < 3; ++c) {
    walk(hist[c + 1], 0, 254, 1, pr[c].low);
    walk(hist[c + 1], 255, 1, -1, pr[c].high);
  }
  // Ends closer than 10 come from a nearly flat channel; stretching them would blow up noise, so
  // the pair becomes the full range. A plain grey of 100 measures 100 and 100 and ends as 0 and
  // 255.
  for (int i : {0, 1, 2, 3, 7})
    if (pr[i].high - pr[i].low < 10) pr[i] = {0, 255};
  // Pairs 4 to 6 hold the channel ends again, rescaled to the span the three channels cover
  // together. With lows 20, 30, 40 and highs 200, 210, 220 the span is 20..220, so green becomes
  // 10 × 255 / 200 = 12 and 190 × 255 / 200 = 242.
  const int lo = std::min({pr[0].low, pr[1].low, pr[2].low});
  const int hi = std::max({pr[0].high, pr[1].high, pr[2].high});
  for (int c = 0; c < 3; ++c) {
    if (hi - lo < 1) {
      pr[4 + c] = {0, 255};
    } else {
      pr[4 + c].low = Clamp((pr[c].low - lo) * 255 / (hi - lo), 0, 255);
      pr[4 + c].high = Clamp((pr[c].high - lo) * 255 / (hi - lo), 0, 255);
    }
  }
  return true;
}

// Picks single pixels without averaging. The source rows must be tightly packed, because the
// chroma plane is taken to start right after width × height luma bytes. The tables must have been
// filled beforehand.
void CAutoLevelStep::YUV420ToRGBA(const unsigned char* src, int width, int height, unsigned char* dst,
                                  int outWidth, int outHeight) {
  // One whole-number step, taken from the widths, serves both axes: 1920 to 300 gives 6, so the
  // last column read is 299 × 6 = 1794.
  const int c = width / std::max(outWidth, 1);
  const unsigned char* uv = src + static_cast<long long>(width) * height;
  for (int i = 0; i < outHeight; ++i) {
    // A frame narrower than its sample has no integer step: nearest pixel.
    const int sy = std::min(c ? i * c : i * height / outHeight, height - 1);
    for (int j = 0; j < outWidth; ++j) {
      const int sx = std::min(c ? j * c : j * width / outWidth, width - 1);
      const int Y = src[static_cast<long long>(sy) * width + sx];
      // Each chroma pair covers a 2 × 2 block and stores V first. At width 640, pixel (5, 3) uses
      // byte 2 × (320 × 1 + 2) = 644 of the plane.
      const unsigned char* pair = uv + 2 * ((width / 2) * (sy / 2) + sx / 2);
      const int V = pair[0], U = pair[1];
      const long long y = tab_76309[Y];
      unsigned char* o = dst + (static_cast<long long>(i) * outWidth + j) * 4;
      o[0] = clp[384 + ((y + crv_tab[V]) >> 16)];
      o[1] = clp[384 + ((y - cgu_tab[U] - cgv_tab[V]) >> 16)];
      o[2] = clp[384 + ((y + cbu_tab[U]) >> 16)];
      o[3] = 255;
    }
  }
}

// Converts only and leaves the record alone; the caller passes the result on to ExecAutoLevelCalc
// with format 0 and a stride of outWidth × 4. The buffer stays owned by the step and is
// overwritten by the next call.
unsigned char* CAutoLevelStep::ExecAutoLevelCalcYUV(const unsigned char* data, int width, int height,
                                                    int& outWidth, int& outHeight) {
  if (width != yuvW_ || height != yuvH_) {
    yuvW_ = width;
    yuvH_ = height;
    // The longer side becomes sampleLimit_ even for small frames: 1280 × 720 gives 300 × 168, and
    // 720 × 1280 gives 168 × 300. The shorter side is kept at 1 or more.
    const int longer = std::max(width, height), shorter = std::min(width, height);
    const int s = static_cast<int>(static_cast<float>(sampleLimit_) /
                                   (static_cast<float>(longer) / static_cast<float>(shorter)));
    if (height < width) {
      sampleW_ = sampleLimit_;
      sampleH_ = std::max(s, 1);
    } else {
      sampleW_ = std::max(s, 1);
      sampleH_ = sampleLimit_;
    }
    delete[] sample_;
    sample_ = new unsigned char[static_cast<size_t>(sampleW_) * sampleH_ * 4];
  }
  YUV420ToRGBA(data, width, height, sample_, sampleW_, sampleH_);
  outWidth = sampleW_;
  outHeight = sampleH_;
  return sample_;
}

// Only stores the limit that DrawScale needs; until a positive one is set, DrawScale returns
// without measuring.
bool CAutoLevelStep::ExecAutoLevelCalcMax(const unsigned char*, int, int, int maxSide) {
  if (maxSide != scaleLimit_) scaleLimit_ = maxSide;
  return true;
}

// Draws the texture into a small target, reads that back and measures it, so levelRange is ready
// for Draw afterwards. The framebuffer bound before the call has to be bound again by the caller.
void CAutoLevelStep::DrawScale(MKXTexture2D* texture) {
  const int M = scaleLimit_;
  if (M < 1 || !texture) return;
  const int w = texture->TextureWidth(), h = texture->TextureHeight();
  if (w <= 0 || h <= 0) return;
  if (w != lastW_ || h != lastH_) {
    lastW_ = w;
    lastH_ = h;
    const int longer = std::max(w, h), shorter = std::min(w, h);
    const int s = std::max(static_cast<int>(static_cast<float>(M) /
                                            (static_cast<float>(longer) / static_cast<float>(shorter))),
                           1);
    const int sw = h < w ? M : s, sh = h < w ? s : M;
    // The read-back buffer is dropped when the scaled size changes, so that the allocation below
    // matches what glReadPixels writes.
    if ((sw != scaledW_ || sh != scaledH_) && readBack_) {
      delete[] readBack_;
      readBack_ = nullptr;
    }
    scaledW_ = sw;
    scaledH_ = sh;
    scaleTexture_->CreateTexture(nullptr, sw, sh);
  }
  scaleFramebuffer_->SetBackingBufferWidth(scaledW_, scaledH_, static_cast<int>(scaleTexture_->TextureId()));
  scaleFramebuffer_->BindFBO();
  gpuBuffer_->Bind();
  copyProgram_->UseProgram();
  copyProgram_->SetTextureUniform1i(texture, uCopyInput_, 0);
  DrawQuadStrip();
  MKXGPUBuffer::Unbind();
  if (!readBack_) readBack_ = new unsigned char[static_cast<size_t>(scaledW_) * scaledH_ * 4];
  // The read waits for the GPU to finish the small draw. Its bytes come red first, hence format 0
  // in the measurement.
  glReadPixels(0, 0, scaledW_, scaledH_, GL_RGBA, GL_UNSIGNED_BYTE, readBack_);
  ExecAutoLevelCalc(readBack_, scaledW_, scaledH_, scaledW_ * 4, 0);
  // Detaching acts on the bound framebuffer, so it must come before the unbind.
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  scaleFramebuffer_->UnBindFBO();
}

namespace {
// Clears the bound target and sets up a levels program with the record.
void BeginLevels(MKXShaderProgram* program, MKXTexture2D* texture, const _levelRange& levels, int input, int min,
                 int max, int level) {
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(0, 0, 0, 0);
  // glUniform calls reach the program in use, so this has to come before the values are set.
  program->UseProgram();
  program->SetTextureUniform1i(texture, input, 0);
  float mn[4], mx[4];
  LevelUniforms(levels, mn, mx);
  glUniform4f(min, mn[0], mn[1], mn[2], mn[3]);
  glUniform4f(max, mx[0], mx[1], mx[2], mx[3]);
  program->SetUniform1f(level, 1.0f);
}
}  // namespace

void CAutoLevelStep::Draw(MKXTexture2D* texture) {
  BeginLevels(program_, texture, levelRange, uInput0_, uMin_, uMax_, uLevel_);
  DrawQuadStrip();
}

bool CAutoLevelStep::CpuLevelRange(int& fMin, int& fMax) const {
  const _levelRange::Pair* p = levelRange.pairs;
  // The channel ends are weighted as in the shader: lows of 20, 30 and 40 give 28.596, cut to 28.
  double mn = 0.2125 * p[0].low + 0.7154 * p[1].low + 0.0721 * p[2].low;
  double mxl = 0.2125 * p[0].high + 0.7154 * p[1].high + 0.0721 * p[2].high;
  if (mn > 255) mn = 255;
  if (mxl > 255) mxl = 255;
  fMin = static_cast<int>(mn);
  const int fMaxL = static_cast<int>(mxl);
  float m = 255.0f - static_cast<float>(255 - fMaxL) / 381.0f;
  if (m > 255) m = 255;
  fMax = std::max(126, static_cast<int>(m));
  return fMax != fMin;
}

void CAutoLevelStep::CpuOutput(int width, int height) {
  if (cpuOut_ && cpuW_ == width && cpuH_ == height) return;
  delete[] cpuOut_;
  cpuOut_ = new unsigned char[static_cast<size_t>(width) * height * 4];
  cpuW_ = width;
  cpuH_ = height;
}

// Asks the accessor for each pixel once, row by row. The returned buffer belongs to the step and
// is null if no sized call came before.
unsigned char* CAutoLevelStep::DrawAutoLeveCPU(int width, int height, const PixelAccessor& pixel) {
  // No size: nothing to level, and a negative one would size the buffer huge.
  if (width <= 0 || height <= 0) return cpuOut_;
  CpuOutput(width, height);
  int fMin, fMax;
  CpuLevelRange(fMin, fMax);
  const float range = static_cast<float>(fMax - fMin);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const _pix_type p = pixel(x, y);
      unsigned char* o = cpuOut_ + (static_cast<size_t>(y) * width + x) * 4;
      // This variant rounds, whereas the one for packed data cuts: with ends 28 and 254, a value
      // of 141 gives 127.5, so 128 here and 127 there.
      for (int c = 0; c < 3; ++c)
        o[c] = Clamp(static_cast<int>(static_cast<float>(p.c[c] - fMin) / range * 255.0f + 0.5f), 0, 255);
      o[3] = p.c[3];
    }
  return cpuOut_;
}

// Expects packed rows of four bytes per pixel. The three colour bytes share one range, so
// red-first and blue-first data are levelled alike, and alpha is copied.
unsigned char* CAutoLevelStep::DrawAutoLeveCPU(const unsigned char* data, int width, int height) {
  if (!data || width <= 0 || height <= 0) return cpuOut_;
  CpuOutput(width, height);
  int fMin, fMax;
  CpuLevelRange(fMin, fMax);
  const float range = static_cast<float>(fMax - fMin);
  const size_t n = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c)
      cpuOut_[i * 4 + c] = Clamp(static_cast<int>(static_cast<float>(data[i * 4 + c] - fMin) / range * 255.0f), 0, 255);
    cpuOut_[i * 4 + 3] = data[i * 4 + 3];
  }
  return cpuOut_;
}

// ---- CAutoLevelAutoLumStep -------------------------------------------------

CAutoLevelAutoLumStep::CAutoLevelAutoLumStep() : program_(new MKXShaderProgram) {
  program_->BuildProgram(kSkinPassThroughVert, kAutoLevelAutoLumFrag);
  uInput0_ = program_->UniformLocation("uInputTextureArray[0]");
  uMin_ = program_->UniformLocation("LevelRangeMin");
  uMax_ = program_->UniformLocation("LevelRangeMax");
  uLevel_ = program_->UniformLocation("Level");
}

CAutoLevelAutoLumStep::~CAutoLevelAutoLumStep() { delete program_; }

// BeginLevels must run first, since it selects the program that receives the remaining uniforms.
// The table is bound under the same condition that sets uHaveLut, so the shader does not sample a
// table that was not bound.
void CAutoLevelAutoLumStep::Draw(MKXTexture2D* texture, const _levelRange& levels, CAutoLuminanceStep* lum) {
  BeginLevels(program_, texture, levels, uInput0_, uMin_, uMax_, uLevel_);
  program_->SetTextureUniform1i(lum->CurveTxt(), 1);
  if (lum->DrawsSaLut()) program_->SetTextureUniform1i(lum->SaLutTxt(), 2);
  program_->SetUniform1f("uGamma", lum->ShaderGamma());
  program_->SetUniform1i("uHaveCurve", lum->IsUpdateCurve() ? 1 : 0);
  program_->SetUniform1i("uHaveLut", lum->DrawsSaLut() ? 1 : 0);
  DrawQuadStrip();
}

}  // namespace zq_realtime_skin
