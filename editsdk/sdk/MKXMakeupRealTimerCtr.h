// One frame of the live edit view: skin pass, then makeup pass, over the
// caller's input texture; and the CPU side of a camera buffer.
#pragma once

#include "editsdk/sdk/IMKXMakeupParamsInterface.h"

namespace MKX {

class MKXMakeupSession;
class MKXTexture;

struct MKXMakeupRealTimerParamsForDebug {
  int iAvg = 0;
  int iMax = 0;
  int iMin = 0;
  float fGamma = 0;
  void fClear() { *this = MKXMakeupRealTimerParamsForDebug(); }
};

// Pixel layout of a CPU buffer for fProcessBufferPixelMode.
enum MKXImagePixelMode : int32_t {
  MKX_PIXEL_MODE_BGRA = 0,  // the camera's pixels; the engine's BGRA mode
  MKX_PIXEL_MODE_RGBA = 1,
  MKX_PIXEL_MODE_GRAY = 2,  // no engine counterpart
};

class MKXMakeupRealTimerCtr {
 public:
  explicit MKXMakeupRealTimerCtr(MKXMakeupSession* session) : mSession(session) {}
  ~MKXMakeupRealTimerCtr() { mSession = nullptr; }
  MKXMakeupRealTimerCtr(const MKXMakeupRealTimerCtr&) = delete;
  MKXMakeupRealTimerCtr& operator=(const MKXMakeupRealTimerCtr&) = delete;

  // The texture to show: the caller's input when nothing drew, else the
  // store's output. Null (after the message) without a usable input.
  MKXTexture* fRealTimerMakeForTexture();
  void fRealTimerOutputCopyToInput();
  bool fClearMakedTextures() { return true; }
  bool fClearAllTextures() { return true; }
  bool fIsUseBuffer2RGBA() { return fIsUseBuffer2RGBA_IsExecuteCPUPart() || fIsUseBuffer2RGBA_IsExecAutoCalc(); }
  bool fIsUseBuffer2RGBA_IsExecuteCPUPart();
  bool fIsUseBuffer2RGBA_IsExecAutoCalc();
  bool fProcessBufferPixelMode(MKXImagePixelMode mode, unsigned char* data, int width, int height, int bytesPerRow);

  const MKXMakeupRealTimerParamsForDebug& fGetParamsForDebug() const { return mParamsForDebug; }

 private:
  MKXMakeupRealTimerParamsForDebug mParamsForDebug;
  MKXMakeupSession* mSession;
};

// The debug overlay of the render paths: reads `from` back, draws the first
// face's points (type 1 circles, 2 index numbers, other types nothing) and
// uploads the result into `output`. False when nothing could be read.
bool MKXDrawFacePointsOverlay(MKXTexture* from, MKXTexture* output, const MKXFace& face, int type);

// `held` sized to width × height (content kept when it already is), or a new
// empty texture of that size when there is none.
MKXTexture* MKXSizedTexture(MKXTexture* held, int width, int height);

// The passes of one texture render, shared by the real-time and still paths:
// a pass draws from fSource() into the middle texture, which then changes
// places with the output.
class MKXTexturePasses {
 public:
  MKXTexturePasses(MKXMakeupSession* hub, MKXTexture* input, MKXTexture* output, MKXTexture* middle);
  unsigned fSource() const { return mSource; }
  unsigned fMiddleID() const;
  // After a pass that drew into the middle texture.
  void fTook();
  // The skin render manager's texture pass; false when it drew nothing.
  bool fSkinPass();
  // The debug overlay when it is on, then the texture to show: the output
  // when something drew, else the input. It is left attached to the bound
  // frame buffer.
  MKXTexture* fFinish(const MKXFaceList& faces);

 private:
  MKXMakeupSession* mHub;
  MKXTexture* mInput;
  MKXTexture* mOutput;
  MKXTexture* mMiddle;
  unsigned mSource;
  bool mDrawn = false;
};

}  // namespace MKX
