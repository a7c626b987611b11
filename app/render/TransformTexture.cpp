/*
 * Copies a texture unchanged by drawing it with a pass-through shader pair. The constructor puts
 * the shader sources into the base class's fields, and both methods hand BaseOpenGL's run a
 * callback that draws the source texture.
 */
#include "app/render/TransformTexture.h"

namespace {
// Positions are taken as clip coordinates already, so no matrix is applied.
const char* const kTransformVertex =
    "attribute vec3 position;\n"
    "attribute vec2 texcoord;\n"
    "varying vec2 vTexcoord;\n"
    "void main() {\n"
    "  gl_Position = vec4(position, 1.0);\n"
    "  vTexcoord = texcoord;\n"
    "}\n";
const char* const kCopyFragment =
    "precision mediump float;\n"
    "varying vec2 vTexcoord;\n"
    "uniform sampler2D srcimage;\n"
    "void main() {\n"
    "  gl_FragColor = texture2D(srcimage, vTexcoord);\n"
    "}\n";
}  // namespace

TransformTexture::TransformTexture() {
  str_vertext_ = kTransformVertex;
  str_fragment_ = kCopyFragment;
}

std::shared_ptr<UIImage> TransformTexture::transformToUIImage(GLuint texture, int32_t width, int32_t height,
                                                              const std::shared_ptr<EAGLContext>&) {
  // Output name 0 and the flag true set this call apart from transformToTexture; the image that
  // run returns is passed on.
  return run(nullptr, "position", "texcoord", width, height, 0, true, [&] { BaseOpenGL::renderToTexture(texture); });
}

GLuint TransformTexture::transformToTexture(GLuint texture, GLuint outputTexture, int32_t width, int32_t height,
                                            const std::shared_ptr<EAGLContext>&) {
  // The image result is dropped here; the caller gets its own outputTexture name back.
  run(nullptr, "position", "texcoord", width, height, outputTexture, false,
      [&] { BaseOpenGL::renderToTexture(texture); });
  return outputTexture;
}
