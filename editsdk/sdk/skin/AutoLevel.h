// Auto level: a level record (the dark and bright ends of each channel and
// of the luminance) measured on a small sample of a pixel buffer, an NV21
// frame or a down-scaled read-back, drawn as a levels pass; the same levels
// on the CPU for the luminance statistics; and the combined pass of levels,
// luminance curve, saturation table and gamma.
#pragma once

#include <functional>

#include "editsdk/sdk/skin/MKXGLObjects.h"

namespace zq_realtime_skin {

class CAutoLuminanceStep;

extern const char* const kAutoLevelFrag;
extern const char* const kAutoLevelCopyVert;
extern const char* const kAutoLevelCopyFrag;
extern const char* const kAutoLevelAutoLumFrag;

class CAutoLevelStep {
 public:
  using PixelAccessor = std::function<_pix_type(int x, int y)>;

  CAutoLevelStep();
  ~CAutoLevelStep();
  CAutoLevelStep(const CAutoLevelStep&) = delete;
  CAutoLevelStep& operator=(const CAutoLevelStep&) = delete;

  // Format 0 reads red from byte 0, as everywhere in the chain; any other
  // value reads blue-green-red-alpha.
  bool ExecAutoLevelCalc(const unsigned char* data, int width, int height, int stride,
                         _intput_data_format_type format);
  unsigned char* ExecAutoLevelCalcYUV(const unsigned char* data, int width, int height, int& outWidth,
                                      int& outHeight);
  static void YUV420ToRGBA(const unsigned char* src, int width, int height, unsigned char* dst, int outWidth,
                           int outHeight);
  bool ExecAutoLevelCalcMax(const unsigned char* data, int width, int height, int maxSide);
  void DrawScale(MKXTexture2D* texture);
  void Draw(MKXTexture2D* texture);
  unsigned char* DrawAutoLeveCPU(int width, int height, const PixelAccessor& pixel);
  unsigned char* DrawAutoLeveCPU(const unsigned char* data, int width, int height);
  static unsigned char Clamp(int value, int low, int high);

  const _levelRange& LevelRecord() const { return levelRange; }
  _levelRange& LevelRecord() { return levelRange; }
  int ScaleLimit() const { return scaleLimit_; }
  MKXTexture2D* ScaleTexture() { return scaleTexture_; }
  int ScaledWidth() const { return scaledW_; }
  int ScaledHeight() const { return scaledH_; }

  // The NV21 conversion tables (shared, rewritten at each construction).
  static long long crv_tab[256], cbu_tab[256], cgu_tab[256], cgv_tab[256], tab_76309[256];
  static unsigned char clp[1024];
  static void InitTable();

 private:
  bool CpuLevelRange(int& fMin, int& fMax) const;
  // The CPU output buffer at width × height, kept while the size holds.
  void CpuOutput(int width, int height);

  _levelRange levelRange;
  MKXShaderProgram* program_;
  int uInput0_ = -1, uMin_ = -1, uMax_ = -1, uLevel_ = -1;
  int yuvW_ = 0, yuvH_ = 0, sampleW_ = 0, sampleH_ = 0;
  int sampleLimit_ = 300;
  int cpuW_ = 0, cpuH_ = 0;
  unsigned char* sample_ = nullptr;
  unsigned char* cpuOut_ = nullptr;
  MKXGPUBuffer* gpuBuffer_;
  MKXShaderProgram* copyProgram_;
  _quad_type quad_;
  MKXTexture2D* scaleTexture_;
  MKXFramebuffer* scaleFramebuffer_;
  int lastW_ = 0, lastH_ = 0, scaleLimit_ = 0, scaledW_ = 0, scaledH_ = 0, uCopyInput_ = -1;
  unsigned char* readBack_ = nullptr;
};

class CAutoLevelAutoLumStep {
 public:
  CAutoLevelAutoLumStep();
  ~CAutoLevelAutoLumStep();
  CAutoLevelAutoLumStep(const CAutoLevelAutoLumStep&) = delete;
  CAutoLevelAutoLumStep& operator=(const CAutoLevelAutoLumStep&) = delete;

  void Draw(MKXTexture2D* texture, const _levelRange& levels, CAutoLuminanceStep* luminance);

 private:
  MKXShaderProgram* program_;
  int uInput0_ = -1, uMin_ = -1, uMax_ = -1, uLevel_ = -1;
};

// The levels shader's uniforms from a record: (red, green, blue, luminance)
// lows and highs over 255.
void LevelUniforms(const _levelRange& levels, float min[4], float max[4]);

}  // namespace zq_realtime_skin
