// Helpers for GL tests: a fixture with a current OpenGL ES 2 context, upload,
// render and read-back helpers, image comparison with tolerances, PNG output
// and a GL call counter.
#pragma once

#include "platform/gl/CVPixelBuffer.h"
#include "platform/gl/EAGLContext.h"
#include "platform/gl/gl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kalmora::gltest {

// Four bytes a pixel in the order the test names (RGBA unless it says so),
// rows of width × 4 bytes, row 0 first.
struct RGBAImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  RGBAImage() = default;
  RGBAImage(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 4) {}

  std::uint8_t* at(int x, int y) { return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
  const std::uint8_t* at(int x, int y) const {
    return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  }

  static RGBAImage filled(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
  // Every byte differs from its neighbours; reproducible from the seed.
  static RGBAImage noise(int w, int h, std::uint32_t seed);
  // The same pixels with bytes 0 and 2 exchanged (RGBA <-> BGRA).
  RGBAImage swappedRedBlue() const;
  // Rows in reverse order.
  RGBAImage flippedRows() const;
};

// Where a test writes what it wants to look at: <build>/test-output/<name>.
std::string outputPath(const std::string& name);
// Writes the image as a PNG of straight RGBA; false on failure.
bool writePNG(const RGBAImage& image, const std::string& path);

// A 2D texture with linear filtering and clamp-to-edge wrapping, from the
// image's bytes in the given format (GL_RGBA or GL_BGRA).
GLuint createTexture(const RGBAImage& image, GLenum format = GL_RGBA);
// Reads a texture through a temporary framebuffer; row 0 is texture row 0.
RGBAImage readTexture(GLuint texture, int width, int height, GLenum format = GL_RGBA);
// Reads the framebuffer that is bound now.
RGBAImage readFramebuffer(int width, int height, GLenum format = GL_RGBA);
// Draws the texture over a new width × height target with a pass-through
// program and reads the target back.
RGBAImage renderTexture(GLuint texture, int width, int height);

// Draw over the whole viewport of the bound framebuffer: one colour, or a
// texture with its row 0 at the bottom (GL's window row 0).
void drawColorQuad(float r, float g, float b, float a);
void drawTextureQuad(GLuint texture);

// Attributes of a pixel buffer the texture cache can take (GL-compatible,
// surface-backed), as the camera's frames are.
CVPixelBufferAttributes glCompatible();

struct ImageDiff {
  bool sameSize = true;
  int maxChannelDiff = 0;
  std::size_t differingPixels = 0;  // pixels with a channel beyond the tolerance
  int firstX = -1, firstY = -1;
};
ImageDiff compareImages(const RGBAImage& actual, const RGBAImage& expected, int tolerance);
// Passes when at most maxDifferingFraction of the pixels have a channel
// further than tolerance from the expected one.
::testing::AssertionResult imagesMatch(const RGBAImage& actual, const RGBAImage& expected, int tolerance = 0,
                                       double maxDifferingFraction = 0);

// Counts the GL calls made on this thread while it lives.
class GLCallCounter {
 public:
  GLCallCounter() : start_(gl::glCallCount()) {}
  std::uint64_t calls() const { return gl::glCallCount() - start_; }

 private:
  std::uint64_t start_;
};

// A fixture whose tests run with a fresh OpenGL ES 2 context current; a GL
// error left behind fails the test.
class GLTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::shared_ptr<EAGLContext> context;
};

}  // namespace kalmora::gltest
