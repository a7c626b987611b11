/*
 * Draws one textured pass that copies the source photo to the output size, either into a new image
 * or into a texture the caller supplies. Both entry points check the size, then give BaseOpenGL's
 * run a callback that binds the inputs and draws. setOutputSize must come first, as the size
 * starts at 0 by 0 and nothing is drawn below 1.
 */
#include "app/render/MultiyImageMerge.h"

namespace {
// Uniforms that main does not read may have location -1, which glUniform1i silently ignores.
const char* const kMergeFragment =
    "precision mediump float;\n"
    "varying vec2 vTexcoord;\n"
    "uniform sampler2D srcImage;\n"
    "uniform sampler2D matMaskTxt;\n"
    "uniform sampler2D bgColor;\n"
    "uniform sampler2D paintMaskTxt;\n"
    "uniform int hasPaint;\n"
    "void main() {\n"
    "  gl_FragColor = texture2D(srcImage, vTexcoord);\n"
    "}\n";
}  // namespace

MultiyImageMerge::MultiyImageMerge() {
  str_vertext_ = kSharedVertexShader;
  str_fragment_ = kMergeFragment;
}

// Needs program_ in use, since glUniform1i writes to the current program.
void MultiyImageMerge::renderToTexture(GLuint src, GLuint mask, GLuint paintMask, GLuint color) {
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, src);
  glUniform1i(glGetUniformLocation(program_, "srcImage"), 0);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, mask);
  glUniform1i(glGetUniformLocation(program_, "matMaskTxt"), 1);
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, color);
  glUniform1i(glGetUniformLocation(program_, "bgColor"), 2);
  // Name 0 means no paint mask; unit 3 is then left as it was.
  if (paintMask != 0) {
    glUniform1i(glGetUniformLocation(program_, "hasPaint"), 1);
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, paintMask);
    glUniform1i(glGetUniformLocation(program_, "paintMaskTxt"), 3);
  } else {
    glUniform1i(glGetUniformLocation(program_, "hasPaint"), 0);
  }
  glDrawArrays(GL_TRIANGLES, 0, vertCount_);
  // Leaves unit 0 active, so later binds do not land on unit 2 or 3.
  glActiveTexture(GL_TEXTURE0);
}

std::shared_ptr<UIImage> MultiyImageMerge::mergeReturnUIImage(GLuint src, GLuint mask, GLuint paintMask, GLuint color,
                                                              const std::shared_ptr<EAGLContext>& context) {
  if (outputWidth_ < 1 || outputHeight_ < 1) return nullptr;
  return run(&context, "aPosition", "aTextureCoord", outputWidth_, outputHeight_, 0, true,
             [&] { renderToTexture(src, mask, paintMask, color); });
}

// The result is the caller's own outTexture, not a new name; 0 means nothing was drawn.
GLuint MultiyImageMerge::mergeReturnTexture(GLuint src, GLuint mask, GLuint paint, GLuint outTexture, GLuint color,
                                            const std::shared_ptr<EAGLContext>& context) {
  if (outputHeight_ < 1 || outputWidth_ < 1 || outTexture == 0) return 0;
  run(&context, "aPosition", "aTextureCoord", outputWidth_, outputHeight_, outTexture, false,
      [&] { renderToTexture(src, mask, paint, color); });
  return outTexture;
}

std::shared_ptr<UIImage> MultiyImageMerge::renderTexture(GLuint texture, const std::shared_ptr<EAGLContext>& context) {
  return mergeReturnUIImage(texture, texture, texture, texture, context);
}
