// The legacy controller's texture holder: six slots, each holding at most one
// live GL texture.
#pragma once

#include "app/render/IDPhotoTexture.h"
#include "platform/foundation/NSObject.h"

#include <memory>

class RenderImageManager : public NSObject {
 public:
  using Slot = std::shared_ptr<IDPhotoTexture>;

  // Each setter deletes the texture its slot held before (unless it is the
  // same texture).
  const Slot& bgColorTexture() const { return bgColorTexture_; }
  void setBgColorTexture(Slot t) { replace(bgColorTexture_, std::move(t)); }
  const Slot& srcTexture() const { return srcTexture_; }
  void setSrcTexture(Slot t) { replace(srcTexture_, std::move(t)); }
  const Slot& maskTexture() const { return maskTexture_; }
  void setMaskTexture(Slot t) { replace(maskTexture_, std::move(t)); }
  const Slot& paintTexture() const { return paintTexture_; }
  void setPaintTexture(Slot t) { replace(paintTexture_, std::move(t)); }
  const Slot& srcMergeWithMaskTexture() const { return srcMergeWithMaskTexture_; }
  void setSrcMergeWithMaskTexture(Slot t) { replace(srcMergeWithMaskTexture_, std::move(t)); }
  const Slot& thinMaskTexture() const { return thinMaskTexture_; }
  void setThinMaskTexture(Slot t) { replace(thinMaskTexture_, std::move(t)); }

  // Deletes the textures of all six slots and empties them.
  void releaseTextures();

 private:
  static void replace(Slot& slot, Slot next);

  Slot bgColorTexture_, srcTexture_, maskTexture_, paintTexture_, srcMergeWithMaskTexture_, thinMaskTexture_;
};
