// The still-image path: one full render of a photo, as RGBA pixels or as a
// texture. Skin smoothing, CPU skin retouch (pixels only), then makeup with
// the engine's CPU part first.
#pragma once

#include "editsdk/sdk/MKXRAW.h"
#include "editsdk/sdk/MKXTexture.h"

namespace MKX {

class MKXMakeupSession;

class MKXMakeupStaticCtr {
 public:
  explicit MKXMakeupStaticCtr(MKXMakeupSession* session) : mSession(session) {}
  ~MKXMakeupStaticCtr() {
    mSession = nullptr;
    fClearAllTextures();
  }
  MKXMakeupStaticCtr(const MKXMakeupStaticCtr&) = delete;
  MKXMakeupStaticCtr& operator=(const MKXMakeupStaticCtr&) = delete;

  bool fInitialize(const char* modelPath, void* templatePoints);
  bool fStaticSetupTexture(int textureID, int width, int height, bool free);
  void fStaticSetupInput(MKXTexture* t) { MKXReplaceOwned(mInput, t); }
  void fStaticSetupMiddle(MKXTexture* t) { MKXReplaceOwned(mMiddle, t); }
  void fStaticSetupOutput(MKXTexture* t) { MKXReplaceOwned(mOutput, t); }
  MKXTexture* fStaticGetInput() const { return mInput; }
  MKXTexture* fStaticGetMiddle() const { return mMiddle; }
  MKXTexture* fStaticGetOutput() const { return mOutput; }
  // False (nothing kept) outside 0 .. 100.
  bool fSetupStaticSkinValue(float strength);
  bool fSetupStaticSkinProValue(float value, int x, int y, int width, int height);
  // The rendered RGBA pixels, owned by the store (or the input's own pixels
  // when nothing drew); null without input or when the engine's CPU part fails.
  unsigned char* fStaticMakeForRAW(int& width, int& height);
  MKXTexture* fStaticMakeForTexture();
  void fStaticOutputCopyToInput(MKXTexture* texture);
  bool fClearMakedTextures();
  bool fClearAllTextures() { return fClearMakedTextures(); }

 private:
  MKXMakeupSession* mSession;
  MKXTexture* mInput = nullptr;
  MKXTexture* mMiddle = nullptr;
  MKXTexture* mOutput = nullptr;
};

}  // namespace MKX
