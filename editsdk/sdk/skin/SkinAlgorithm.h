// The two skin-smoothing algorithms and the blurs they read: algorithm 0
// (CFUSkinAlgorithm) with the edge-aware blur CBlurStep, algorithm 1
// (CSkinGaussAlgorithm) with the separable Gaussian CGaussBlurStep. The blurs
// draw their own passes; an algorithm's Draw only selects its program and
// binds textures and uniforms, the caller draws the quad.
#pragma once

#include "editsdk/sdk/skin/CurveBuilder.h"
#include "editsdk/sdk/skin/MKXGLObjects.h"

namespace zq_realtime_skin {

// GLSL texts of the chain's smoothing programs.
extern const char* const kFUSkinFrag;
extern const char* const kSkinGaussFrag;
extern const char* const kBlurStepFrag;
extern const char* const kGaussBlurVert10;
extern const char* const kGaussBlurFrag10;
extern const char* const kGaussBlurVert7;
extern const char* const kGaussBlurFrag7;

class CSkinAlgorithmInterface {
 public:
  virtual ~CSkinAlgorithmInterface() = default;
  virtual const char* Vert() = 0;
  virtual const char* Frag() = 0;
  virtual bool Build() = 0;
  virtual void Draw(MKXTexture2D* source, MKXTexture2D* blur, bool flag) = 0;
  virtual bool SetSkinColor(float r, float g, float b) = 0;
  virtual bool SetWhiteLevel(float level) = 0;
  virtual bool SetSmoothLevel(float level) = 0;
  virtual bool SetSkinStrength(float strength) {
    strength_ = strength;
    return true;
  }
  virtual float GetSkinStrength() { return strength_; }
  virtual bool GetSmoothLevel() = 0;

 protected:
  float strength_ = 0;
};

class CFUSkinAlgorithm : public CSkinAlgorithmInterface {
 public:
  CFUSkinAlgorithm();
  ~CFUSkinAlgorithm() override;
  const char* Vert() override { return kSkinPassThroughVert; }
  const char* Frag() override { return kFUSkinFrag; }
  bool Build() override;
  void Draw(MKXTexture2D* source, MKXTexture2D* blur, bool flag) override;
  bool SetSkinColor(float r, float g, float b) override;
  bool SetWhiteLevel(float level) override;
  bool SetSmoothLevel(float level) override;
  bool GetSmoothLevel() override { return smoothLevel_ > 0; }
  float SmoothLevel() const { return smoothLevel_; }

 private:
  MKXShaderProgram* program_;
  float smoothLevel_ = 0;
  int uInput0_ = -1, uInput1_ = -1, uInput2_ = -1, uSoftenStrength_ = -1, uAdjustSkinColor_ = -1, uHasSkin_ = -1,
      uSmoothStrength_ = -1;
  bool skinColor_ = false;
};

class CSkinGaussAlgorithm : public CSkinAlgorithmInterface {
 public:
  CSkinGaussAlgorithm();
  ~CSkinGaussAlgorithm() override;
  const char* Vert() override { return kSkinPassThroughVert; }
  const char* Frag() override { return kSkinGaussFrag; }
  bool Build() override;
  void Draw(MKXTexture2D* source, MKXTexture2D* blur, bool flag) override;
  bool SetSkinColor(float r, float g, float b) override;
  bool SetWhiteLevel(float level) override;
  bool SetSmoothLevel(float level) override;
  // The integer strength trunc(0.38 s + 127): 127 (no lift) to 165.
  bool SetSkinStrength(float strength) override;
  float GetSkinStrength() override { return static_cast<float>(intStrength_); }
  bool GetSmoothLevel() override { return false; }
  float WhiteLevel() const { return whiteLevel_; }
  // The 256 curve entries as uploaded (the curve in byte 3).
  const unsigned char* CurveData() { return curve_->GetCurveTextureData(); }
  MKXTexture2D* CurveTexture() { return curveTexture_; }

 private:
  void RebuildCurve();

  MKXTexture2D* curveTexture_;
  TextureCurve* curve_;
  MKXShaderProgram* program_;
  float whiteLevel_ = 0;
  int uInput0_ = -1, uInput1_ = -1, uInput2_ = -1, uWhiteLevel_ = -1;
  int intStrength_ = 127;
  bool curveDirty_ = false;
};

class CBlurStep {
 public:
  CBlurStep();
  ~CBlurStep();
  const char* Vert() { return kSkinPassThroughVert; }
  const char* Frag() { return kBlurStepFrag; }
  bool Build();
  void SetStep(float step);
  float Step() const { return step_; }
  void Draw(MKXTexture2D* source, MKXTexture2D*& target);

 private:
  MKXFramebuffer* frameBuffer_;
  MKXGPUBuffer* gpuBuffer_;
  MKXShaderProgram* program_;
  int uInput0_ = -1, uImageSize_ = -1, uStep_ = -1;
  float step_ = 1.0f;
  _quad_type quad_;
};

class CGaussBlurStep {
 public:
  CGaussBlurStep();
  ~CGaussBlurStep();
  // The seven-tap green-only pair; Build does not use it.
  const char* Vert() { return kGaussBlurVert7; }
  const char* Frag() { return kGaussBlurFrag7; }
  const char* Vert10() { return kGaussBlurVert10; }
  const char* Frag10() { return kGaussBlurFrag10; }
  bool Build();
  void Draw(MKXTexture2D* source, MKXTexture2D*& target);
  void Clear();
  MKXTexture2D* Scratch() { return scratch_; }

 private:
  MKXTexture2D* scratch_;
  MKXFramebuffer* frameBuffer_;
  MKXGPUBuffer* gpuBuffer_;
  MKXShaderProgram* program_;
  _quad_type quad_;
  int uInput0_ = -1, uImageSize_ = -1, uOffset_ = -1;
};

// One algorithm behind a small interface; nothing in the chain makes one.
class CSkinStep {
 public:
  CSkinStep() = default;
  ~CSkinStep();
  CSkinStep(const CSkinStep&) = delete;
  CSkinStep& operator=(const CSkinStep&) = delete;
  bool InitSkinAlgorithm(int type);
  // Without an algorithm there is nothing to set: false.
  bool SetSkinStrength(float x);
  bool SetSkinColor(float r, float g, float b);
  void Draw(MKXTexture2D* source, MKXTexture2D* blur, bool flag);
  bool HasStrength() const { return hasStrength_; }
  bool HasColor() const { return hasColor_; }

 private:
  CSkinAlgorithmInterface* algorithm_ = nullptr;
  bool hasStrength_ = false;
  bool hasColor_ = false;
};

}  // namespace zq_realtime_skin
