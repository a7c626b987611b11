/*
 * Pairs a GL texture name with its image size; releasing zeroes the name, so a second release does
 * nothing.
 */
#include "app/render/IDPhotoTexture.h"

std::shared_ptr<IDPhotoTexture> IDPhotoTexture::initWithTid(GLuint tid, int32_t width, int32_t height) {
  auto t = std::make_shared<IDPhotoTexture>();
  t->tid_ = tid;
  t->width_ = width;
  t->height_ = height;
  return t;
}

void IDPhotoTexture::releaseTexture() {
  if (tid_ == 0) return;
  glDeleteTextures(1, &tid_);
  tid_ = 0;
}
