// The edit screen's beauty and makeup choices, and when a suit change asks
// the bridge to load the suit's materials again.
#pragma once

#include "platform/foundation/NSObject.h"

#include <cstdint>
#include <memory>

class RenderParams : public NSObject {
 public:
  bool bOnlyThinFace() const { return bOnlyThinFace_; }
  void setBOnlyThinFace(bool v) { bOnlyThinFace_ = v; }
  float whiteFaceValue() const { return whiteFaceValue_; }
  void setWhiteFaceValue(float v) { whiteFaceValue_ = v; }
  float smoothFaceValue() const { return smoothFaceValue_; }
  void setSmoothFaceValue(float v) { smoothFaceValue_ = v; }
  float thinFaceValue() const { return thinFaceValue_; }
  void setThinFaceValue(float v) { thinFaceValue_ = v; }
  int32_t suitsIndex() const { return suitsIndex_; }
  // Not a plain setter: the old index is kept, so that the suit counts as
  // changed until the next call.
  void setSuitsIndex(int32_t index);
  int32_t suitsValue() const { return suitsValue_; }
  void setSuitsValue(int32_t v) { suitsValue_ = v; }
  int32_t lastSuitsIndex() const { return lastSuitsIndex_; }
  void setLastSuitsIndex(int32_t v) { lastSuitsIndex_ = v; }
  uint64_t renderMode() const { return renderMode_; }
  void setRenderMode(uint64_t v) { renderMode_ = v; }

  bool shouldReloadAndLoadMaterial() const { return lastSuitsIndex_ != suitsIndex_; }
  void resetParams();
  void resetThinFace();
  // Copies the other's values into this object and returns this object; the
  // suit goes through setSuitsIndex, so the change flag is this object's own.
  RenderParams& copy(const RenderParams& other);

 private:
  bool bOnlyThinFace_ = false;
  float whiteFaceValue_ = 0;
  float smoothFaceValue_ = 0;
  float thinFaceValue_ = 0;
  int32_t suitsIndex_ = 0;
  int32_t suitsValue_ = 0;
  int32_t lastSuitsIndex_ = 0;
  uint64_t renderMode_ = 0;
};
