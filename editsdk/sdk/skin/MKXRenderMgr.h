// The GPU skin chain of a session: dark adjust, auto level with auto
// luminance and saturation, then a reduced-size blur and the skin-smoothing
// algorithm. One object per session, made and destroyed with the session's
// GL context current; called once per frame with a texture (real-time path)
// or with pixel buffers (still path). It also measures, on the CPU, the
// level record and the face-luminance statistics the tone passes draw with.
#pragma once

#include "editsdk/sdk/skin/AutoLevel.h"
#include "editsdk/sdk/skin/AutoLuminance.h"
#include "editsdk/sdk/skin/DarkAdjust.h"
#include "editsdk/sdk/skin/MKXGLObjects.h"
#include "editsdk/sdk/skin/SkinAlgorithm.h"
#include "editsdk/sdk/skin/SkinTypes.h"

namespace zq_realtime_skin {

class MKXRenderMgr {
 public:
  MKXRenderMgr();
  ~MKXRenderMgr();
  MKXRenderMgr(const MKXRenderMgr&) = delete;
  MKXRenderMgr& operator=(const MKXRenderMgr&) = delete;

  bool InitAllAlgorithm();

  // Skin settings.
  bool SetUseAlgorithm(int algorithm);  // 0 CFUSkinAlgorithm, 1 CSkinGaussAlgorithm, else no skin pass
  bool SetSkinStrength(float strength);  // 0..100
  bool SetSkinParam(float step, int maxSide);
  bool SetHPSkinTypeSmoothLevel(float level);    // 0..100
  bool SetSkinSoftTypeWhiteLevel(float level);  // 0..100; 0 answers false

  // Tone switches and tables (format 0: red in byte 0).
  bool EnableAutoLeve(bool on);
  bool EnableAutoLum(bool on);
  bool EnableAutoSaturation(bool on);
  bool EnableDarkAdjust(bool on);
  bool SetDarkAdjustParam(float screen, float soft, float alpha);
  bool SetDarkAdjustLut(unsigned char* data, int width, int height, _intput_data_format_type format);
  bool SetSaturationLutData(unsigned char* data, int width, int height, _intput_data_format_type format);

  // CPU measurements.
  bool ExecAutoLevelCalc(unsigned char* data, int width, int height, int stride, _intput_data_format_type format);
  bool ExecAutoLevelCalc(unsigned char* data, int width, int height);
  bool ExecAutoLevelCalcMax(unsigned char* data, int width, int height, int maxSide);
  bool ExecAutoLevelCalcYUVForAndroid(unsigned char* data, int width, int height);
  bool ExecAutoCalc(unsigned char* data, int width, int height, int stride, _rect_type& face, int spare, int& mean,
                    int& max, int& min, float& gamma, _intput_data_format_type format);
  bool ExecAutoCalc(unsigned char* data, int width, int height, int stride, _rect_type& face,
                    _intput_data_format_type format);
  bool ExecAutoCalcYUVForAndroid(unsigned char* data, int width, int height, _rect_type& face);
  bool ExecAutoLumCalc(unsigned char* data, int width, int height, int stride, const _rect_type& face, int spare,
                       int& mean, int& max, int& min, float& gamma, _intput_data_format_type format);
  bool ExecAutoLumCalcOld(unsigned char* data, int width, int height, const _rect_type& face, int spare,
                          _intput_data_format_type format);

  // Texture path: true when the output texture was drawn, false when it
  // was not touched (the caller keeps its input then).
  bool ProcessSkinTxt(int inputTexture, int width, int height, int outputTexture);
  // Pixel path: input blue-green-red-alpha, width × height × 4 bytes; true
  // when output was written (blue-green-red-alpha when outputBGRA != 0).
  bool ProcessSkinTxt(unsigned char* input, int width, int height, unsigned char* output, int outputBGRA);

  bool ChangeCanv(MKXTexture2D*& a, MKXTexture2D*& b);
  unsigned char* ReadBuffer();
  bool Clear();

  // State, for the session and the tests.
  int UseAlgorithm() const { return useAlgorithm; }
  int MaxSide() const { return maxSide; }
  bool LevelReady() const { return levelReady; }
  bool LumReady() const { return lumReady; }
  bool AutoSaturationOn() const { return autoSaturationOn; }
  bool DarkAdjustOn() const { return darkAdjustOn; }
  // Whether the skin pass of a frame would draw now.
  bool SkinPassDraws();
  MKXTexture2D* BlurTexture() { return blurTexture; }
  CFUSkinAlgorithm* FUAlgorithm() { return fuAlgorithm; }
  CSkinGaussAlgorithm* GaussAlgorithm() { return gaussAlgorithm; }
  CBlurStep* BlurStep() { return blurStep; }
  CGaussBlurStep* GaussBlurStep() { return gaussBlurStep; }
  CAutoLevelStep* AutoLevelStep() { return autoLevelStep; }
  CAutoLuminanceStep* AutoLuminanceStep() { return autoLuminanceStep; }
  CDarkAdjust* DarkAdjust() { return darkAdjust; }

 private:
  bool Run(MKXTexture2D* source, int w, int h, int out, unsigned char* output, int outputBGRA);
  void UpdateBlurTexture(int w, int h);

  MKXTexture2D* inputTexture;
  MKXTexture2D* skinOutput;
  MKXTexture2D* blurTexture;
  MKXTexture2D* toneOutput;
  MKXTexture2D* writeCanvas;
  MKXTexture2D* otherCanvas;
  CBlurStep* blurStep;
  CGaussBlurStep* gaussBlurStep;
  CAutoLevelStep* autoLevelStep;
  MKXGPUBuffer* quadBuffer;
  MKXFramebuffer* frameBuffer;
  CFUSkinAlgorithm* fuAlgorithm;
  CSkinGaussAlgorithm* gaussAlgorithm;
  CAutoLuminanceStep* autoLuminanceStep;
  CAutoLevelAutoLumStep* autoLevelAutoLumStep;
  CDarkAdjust* darkAdjust;
  _quad_type quad;
  int maxSide;
  int lastWidth;
  int lastHeight;
  int useAlgorithm;
  bool levelReady;
  bool lumReady;
  bool autoLevelOn;
  bool autoLumOn;
  bool autoSaturationOn;
  bool darkAdjustOn;
};

}  // namespace zq_realtime_skin
