// A plain record of the older render road; nothing creates one.
#pragma once

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <string>

// Holds a dictionary, a texture number and a path; the setters only store, with no check or side
// effect. mutableRenders hands out the stored dictionary itself, so an edit through it changes
// this object directly.
class QvRenderSdkPlugin : public NSObject {
 public:
  const NSDictionary& renders() const { return renders_; }
  NSDictionary& mutableRenders() { return renders_; }
  void setRenders(NSDictionary v) { renders_ = std::move(v); }
  int64_t textureID() const { return textureID_; }
  void setTextureID(int64_t v) { textureID_ = v; }
  const std::string& mPath() const { return mPath_; }
  void setMPath(std::string v) { mPath_ = std::move(v); }

 private:
  NSDictionary renders_;
  int64_t textureID_ = 0;
  std::string mPath_;
};
