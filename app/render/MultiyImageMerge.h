// The merge pass: handed the rendered photo, the matte, the paint mask and
// the background texture, it yields the photo at the output size (the
// program declares the other inputs but does not read them).
#pragma once

#include "app/render/BaseOpenGL.h"

class MultiyImageMerge : public BaseOpenGL {
 public:
  MultiyImageMerge();

  void setOutputSize(int32_t width, int32_t height) {
    outputWidth_ = width;
    outputHeight_ = height;
  }
  int32_t outputWidth() const { return outputWidth_; }
  int32_t outputHeight() const { return outputHeight_; }
  std::shared_ptr<UIImage> getLastMergeUIImage() const { return outputImage_; }

  void renderToTexture(GLuint src, GLuint mask, GLuint paintMask, GLuint color);
  using BaseOpenGL::renderToTexture;
  std::shared_ptr<UIImage> mergeReturnUIImage(GLuint src, GLuint mask, GLuint paintMask, GLuint color,
                                              const std::shared_ptr<EAGLContext>& context);
  GLuint mergeReturnTexture(GLuint src, GLuint mask, GLuint paint, GLuint outTexture, GLuint color,
                            const std::shared_ptr<EAGLContext>& context);
  std::shared_ptr<UIImage> renderTexture(GLuint texture, const std::shared_ptr<EAGLContext>& context);

 private:
  int32_t outputWidth_ = 0;
  int32_t outputHeight_ = 0;
};
