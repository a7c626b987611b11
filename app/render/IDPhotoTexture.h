// A GL texture name with the size of the image in it. Dropping the handle
// keeps the texture; releaseTexture deletes it.
#pragma once

#include "platform/foundation/NSObject.h"
#include "platform/gl/gl.h"

#include <cstdint>
#include <memory>

class IDPhotoTexture : public NSObject {
 public:
  IDPhotoTexture() = default;
  static std::shared_ptr<IDPhotoTexture> initWithTid(GLuint tid, int32_t width, int32_t height);

  // Deletes the texture in the current context; nothing for name 0.
  void releaseTexture();

  GLuint tid() const { return tid_; }
  void setTid(GLuint v) { tid_ = v; }
  int32_t width() const { return width_; }
  void setWidth(int32_t v) { width_ = v; }
  int32_t height() const { return height_; }
  void setHeight(int32_t v) { height_ = v; }

 private:
  GLuint tid_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
};
