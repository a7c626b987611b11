/*
 * Keeps the beauty and makeup values along with the previous suit index, whose difference from the
 * current one signals a reload.
 */
#include "app/render/RenderParams.h"

void RenderParams::setSuitsIndex(int32_t index) {
  // Saved before the overwrite: going from 2 to 5 leaves 2 here, and setting 5 again makes both 5.
  lastSuitsIndex_ = suitsIndex_;
  suitsIndex_ = index;
}

void RenderParams::resetParams() {
  renderMode_ = 3;
  whiteFaceValue_ = 0;
  smoothFaceValue_ = 0;
  thinFaceValue_ = 0;
  setSuitsIndex(0);
  suitsValue_ = 0;
  // Overrides the old index that setSuitsIndex just saved, so a reset does not count as a suit
  // change.
  lastSuitsIndex_ = 0;
}

void RenderParams::resetThinFace() {
  thinFaceValue_ = 0;
  bOnlyThinFace_ = false;
}

RenderParams& RenderParams::copy(const RenderParams& other) {
  whiteFaceValue_ = other.whiteFaceValue_;
  smoothFaceValue_ = other.smoothFaceValue_;
  thinFaceValue_ = other.thinFaceValue_;
  renderMode_ = other.renderMode_;
  setSuitsIndex(other.suitsIndex_);
  suitsValue_ = other.suitsValue_;
  return *this;
}
