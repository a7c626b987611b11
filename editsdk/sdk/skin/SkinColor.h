// A 64 × 64 colour table for skin tone: the identity table drawn through a
// whitening, reddening and pinking shader. Nothing in the chain draws it yet;
// the setters mark the table for the next Draw.
#pragma once

#include "editsdk/sdk/skin/MKXGLObjects.h"

namespace zq_realtime_skin {

extern const char* const kSkinColorFrag;

class CSkinColorLut {
 public:
  CSkinColorLut();
  ~CSkinColorLut();
  CSkinColorLut(const CSkinColorLut&) = delete;
  CSkinColorLut& operator=(const CSkinColorLut&) = delete;
  // 4 × 4 tiles of 16 × 16: bytes 16 (x mod 16), 16 (y mod 16), 16 × tile, 255.
  unsigned char* NorLut(int& width, int& height);

 private:
  unsigned char* table_;
};

class CSkinColor {
 public:
  CSkinColor();
  ~CSkinColor();
  CSkinColor(const CSkinColor&) = delete;
  CSkinColor& operator=(const CSkinColor&) = delete;

  // Draws the table when a strength changed since the last draw.
  MKXTexture2D* Draw();
  void SetPinking(float v);
  void SetWhitening(float v);
  void SetRedden(float v);
  MKXTexture2D* IdentityTexture() { return identity_; }

 private:
  CSkinColorLut* lut_;
  MKXFramebuffer* frameBuffer_;
  MKXGPUBuffer* gpuBuffer_;
  MKXTexture2D* identity_;
  MKXTexture2D* output_;
  MKXShaderProgram* program_;
  int uInput0_ = -1, uRedden_ = -1, uWhitening_ = -1, uPinking_ = -1;
  float pinking_ = 0, whitening_ = 0, redden_ = 0;
  bool dirty_ = false;
};

}  // namespace zq_realtime_skin
