/*
 * Releases GL textures as their slots are refilled or emptied.
 */
#include "app/render/RenderImageManager.h"

void RenderImageManager::replace(Slot& slot, Slot next) {
  // Names are compared as well as pointers: two objects may carry the same tid, and releasing the
  // old one would delete the new one's texture.
  if (slot && slot != next && (!next || slot->tid() != next->tid())) slot->releaseTexture();
  slot = std::move(next);
}

void RenderImageManager::releaseTextures() {
  for (Slot* s : {&bgColorTexture_, &srcTexture_, &maskTexture_, &paintTexture_, &srcMergeWithMaskTexture_,
                  &thinMaskTexture_}) {
    if (*s) (*s)->releaseTexture();
    s->reset();
  }
}
