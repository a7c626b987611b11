// Auto levels from the histogram of a downscaled copy, then the red-clear
// tone pass, on the GPU.
#pragma once

#include "app/render/BaseOpenGL.h"

#include <cstdint>
#include <memory>

// Low and high levels of red, green, blue and luma (the A pair), and the
// colour pairs rescaled to their joint range.
struct _LevelRange {
  int32_t MinR = 0, MaxR = 0, MinG = 0, MaxG = 0, MinB = 0, MaxB = 0, MinA = 0, MaxA = 0;
  int32_t FixMinR = 0, FixMaxR = 0, FixMinG = 0, FixMaxG = 0, FixMinB = 0, FixMaxB = 0, FixMinA = 0, FixMaxA = 0;
};

class LevelRange : public NSObject {
 public:
  // bytes: width × height pixels of R, G, B, A (the fourth byte is ignored).
  void FastGetRGBALevelRange(const uint8_t* bytes, int32_t width, int32_t height);
  _LevelRange getLevelRange() const { return stuLevel; }

  _LevelRange stuLevel;
};

// The analysis: the photo drawn into a small texture, read back and measured.
class CalculateAutoColor : public NSObject {
 public:
  ~CalculateAutoColor() override = default;

  void initOutputEnv(int32_t width, int32_t height);
  void setupGLProgram();
  void initVertexts();
  std::shared_ptr<LevelRange> calculateColor(GLuint texture, const std::shared_ptr<EAGLContext>& context);
  GLuint calculateColorReturnTexture(GLuint texture, const std::shared_ptr<EAGLContext>& context);
  void destoryRenderAndFrameBuffer();
  void dispose() { destoryRenderAndFrameBuffer(); }
  std::shared_ptr<UIImage> convertBitsDataIntoUIImage(const uint8_t* bytes, int32_t width, int32_t height);

  GLuint program() const { return program_; }
  GLuint outputID() const { return outputID_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  const std::shared_ptr<LevelRange>& levelRange() const { return levelRange_; }

 private:
  void drawAnalysis(GLuint texture, const std::shared_ptr<EAGLContext>& context);

  GLuint program_ = 0;
  GLuint vbo_ = 0;
  int32_t vertCount_ = 0;
  GLuint outputFbo_ = 0;
  GLuint outputID_ = 0;
  std::shared_ptr<LevelRange> levelRange_;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

class AutoLevelProcess : public BaseOpenGL {
 public:
  AutoLevelProcess();
  // Returns the pass's output texture, or 0 for a size below 1 × 1.
  GLuint drawAndReturnTexture(GLuint texture, double width, double height, const std::shared_ptr<EAGLContext>& context);
  void renderToTexture(GLuint texture, const _LevelRange& levelParams);
  using BaseOpenGL::renderToTexture;

  // The analysis size of a photo: the longer side at most 500.
  static void analysisSize(double width, double height, int32_t* w, int32_t* h);
};

class RedClearProcess : public BaseOpenGL {
 public:
  RedClearProcess();
  void renderToTexture(GLuint texture) override;
  std::shared_ptr<UIImage> drawAndReturnUIImage(GLuint texture, double width, double height,
                                                const std::shared_ptr<EAGLContext>& context);
  GLuint drawAndReturnTexture(GLuint texture, GLuint outTexture, double width, double height,
                              const std::shared_ptr<EAGLContext>& context);
};

// Both passes on a photo in the given context (the render controllers'
// autoLevelAndRedClear); nullptr when the photo cannot be uploaded or its
// size is empty.
std::shared_ptr<UIImage> autoLevelAndRedClearImage(const std::shared_ptr<UIImage>& image, CGSize size,
                                                   const std::shared_ptr<EAGLContext>& context);
