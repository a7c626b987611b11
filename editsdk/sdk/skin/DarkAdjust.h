// Dark adjust: screens the picture with itself in proportion to its
// darkness, soft-lights that with the input, mixes by an overall strength
// and optionally passes the result through a colour look-up table.
#pragma once

#include "editsdk/sdk/skin/MKXGLObjects.h"

namespace zq_realtime_skin {

extern const char* const kDarkAdjustFrag;

class CDarkAdjust {
 public:
  CDarkAdjust();
  virtual ~CDarkAdjust();
  CDarkAdjust(const CDarkAdjust&) = delete;
  CDarkAdjust& operator=(const CDarkAdjust&) = delete;

  virtual const char* Vert() { return kSkinPassThroughVert; }
  virtual const char* Frag() { return kDarkAdjustFrag; }
  virtual bool Build();
  // Draws into the bound frame buffer; the caller clears it.
  virtual void Draw(MKXTexture2D* texture);

  bool SetParam(float screen, float soft, float alpha);
  bool SetLut(unsigned char* data, int width, int height);
  // Frees the table and switches it off.
  bool ClearLutData();

  float ScreenAlpha() const { return uScreenAlpha_; }
  float SoftAlpha() const { return uSoftAlpha_; }
  float Alpha() const { return uAlpha_; }
  bool HasLut() const { return haveLut_; }

 private:
  MKXTexture2D* lut_;
  MKXShaderProgram* program_;
  float uScreenAlpha_ = 0.7f;
  float uSoftAlpha_ = 0.4f;
  float uAlpha_ = 1.0f;
  int locInput0_ = -1, locScreen_ = -1, locSoft_ = -1, locAlpha_ = -1, locHaveLut_ = -1, locInput1_ = -1;
  bool haveLut_ = false;
};

}  // namespace zq_realtime_skin
