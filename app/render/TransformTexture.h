// The copy pass: a texture into a new texture or into an image. It draws in
// whatever context is current and trusts its arguments.
#pragma once

#include "app/render/BaseOpenGL.h"

class TransformTexture : public BaseOpenGL {
 public:
  TransformTexture();

  std::shared_ptr<UIImage> transformToUIImage(GLuint texture, int32_t width, int32_t height,
                                              const std::shared_ptr<EAGLContext>& context);
  GLuint transformToTexture(GLuint texture, GLuint outputTexture, int32_t width, int32_t height,
                            const std::shared_ptr<EAGLContext>& context);
};
