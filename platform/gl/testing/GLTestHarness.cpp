/*
 * Builds test images, moves them into and out of GL textures and framebuffers, and judges the
 * result against an expected image. A typical path fills an RGBAImage, uploads it with
 * createTexture, reads it back with readTexture or renderTexture and ends in imagesMatch, which
 * words its failure from what compareImages found. The GL helpers work on the context that is
 * current, which the fixture makes in SetUp and drops in TearDown. They share GL state with the
 * test, so bindings, pixel-store alignment and the viewport may differ after a call.
 */
#include "platform/gl/testing/GLTestHarness.h"

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace kalmora::gltest {

RGBAImage RGBAImage::filled(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  RGBAImage image(w, h);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = r;
    image.pixels[i + 1] = g;
    image.pixels[i + 2] = b;
    image.pixels[i + 3] = a;
  }
  return image;
}

// A 32-bit xorshift generator whose top byte becomes the next image byte, so the same size and
// seed give the same picture on any machine.
RGBAImage RGBAImage::noise(int w, int h, std::uint32_t seed) {
  RGBAImage image(w, h);
  // Xorshift stays at zero once its state is zero; the + 1 lets seed 0 start from state 1 instead.
  std::uint32_t s = seed * 2654435761u + 1;
  for (auto& byte : image.pixels) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    byte = static_cast<std::uint8_t>(s >> 24);
  }
  return image;
}

RGBAImage RGBAImage::swappedRedBlue() const {
  RGBAImage out = *this;
  for (std::size_t i = 0; i < out.pixels.size(); i += 4) std::swap(out.pixels[i], out.pixels[i + 2]);
  return out;
}

// Copies whole rows from the far end: with height 3, row 0 of the result is row 2 of the source.
RGBAImage RGBAImage::flippedRows() const {
  RGBAImage out(width, height);
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  for (int y = 0; y < height; ++y)
    std::copy_n(pixels.data() + row * (height - 1 - y), row, out.pixels.data() + row * y);
  return out;
}

// The parent of the full path is created, so a name may itself contain subdirectories.
std::string outputPath(const std::string& name) {
  std::filesystem::path dir = std::filesystem::path(KALMORA_BUILD_DIR) / "test-output";
  std::filesystem::path path = dir / name;
  // With an error_code a directory that cannot be made does not throw; the failure shows up later,
  // when writing to the path fails.
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  return path.string();
}

bool writePNG(const RGBAImage& image, const std::string& path) {
  // QImage wraps the caller's bytes without copying them, so the image has to outlive q, as it
  // does here.
  QImage q(image.pixels.data(), image.width, image.height, image.width * 4, QImage::Format_RGBA8888);
  return q.save(QString::fromStdString(path), "PNG");
}

// The caller owns the returned name. The texture stays bound to GL_TEXTURE_2D on the active unit,
// and the unpack alignment stays at 1.
GLuint createTexture(const RGBAImage& image, GLenum format) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // GL's default minifying filter wants mipmaps. With only level 0 uploaded, the texture would be
  // incomplete and would not sample its pixels.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // OpenGL ES 2 requires clamping, along with a filter without mipmaps, for sizes that are not
  // powers of two, such as 37 x 9.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Storage is GL_RGBA even for GL_BGRA bytes; the format tells GL how to read the source, so red
  // comes from byte 2 in that case.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, format, GL_UNSIGNED_BYTE,
               image.pixels.data());
  return texture;
}

// GL's origin is the lower left corner, so row 0 of the result is the bottom row of the
// framebuffer. The pack alignment stays at 1 afterwards.
RGBAImage readFramebuffer(int width, int height, GLenum format) {
  RGBAImage image(width, height);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, format, GL_UNSIGNED_BYTE, image.pixels.data());
  return image;
}

RGBAImage readTexture(GLuint texture, int width, int height, GLenum format) {
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  // Stays 0 x 0 if the texture cannot be attached, so a later imagesMatch against a real image
  // fails on size as well.
  RGBAImage image;
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
    image = readFramebuffer(width, height, format);
  else
    ADD_FAILURE() << "texture " << texture << " cannot be attached to a framebuffer";
  // Puts the caller's framebuffer back, so a test can read a texture in the middle of its own
  // drawing.
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  glDeleteFramebuffers(1, &framebuffer);
  return image;
}

namespace {

// A compile error is reported but does not stop the test; the shader name is returned either way,
// and linking then fails and is reported too.
GLuint compile(GLenum kind, const char* source) {
  GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[512] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    ADD_FAILURE() << "shader does not compile: " << log;
  }
  return shader;
}

GLuint program(const char* vertex, const char* fragment) {
  GLuint p = glCreateProgram();
  GLuint v = compile(GL_VERTEX_SHADER, vertex), f = compile(GL_FRAGMENT_SHADER, fragment);
  glAttachShader(p, v);
  glAttachShader(p, f);
  // Attribute locations take effect at link time, so this has to come before glLinkProgram.
  // Location 0 is the one drawQuad feeds.
  glBindAttribLocation(p, 0, "aPosition");
  glLinkProgram(p);
  // Attached shaders are only marked for deletion here; they go when the program is deleted.
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) ADD_FAILURE() << "program does not link";
  return p;
}

// A full-viewport triangle strip at attribute 0, drawn from client memory.
void drawQuad() {
  static const GLfloat quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
  // With a buffer bound, GL would take the quad pointer below as an offset into that buffer rather
  // than as a client address.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
  glEnableVertexAttribArray(0);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisableVertexAttribArray(0);
}

}  // namespace

// Positions -1 to 1 become coordinates 0 to 1, so texture row 0 lands on window row 0. Afterwards
// unit 0 is active with the texture bound to it, and no program is in use.
void drawTextureQuad(GLuint texture) {
  GLuint p = program(
      "attribute vec2 aPosition; varying vec2 vCoord;\n"
      "void main() { vCoord = aPosition * 0.5 + 0.5; gl_Position = vec4(aPosition, 0.0, 1.0); }\n",
      "precision mediump float; varying vec2 vCoord; uniform sampler2D uImage;\n"
      "void main() { gl_FragColor = texture2D(uImage, vCoord); }\n");
  glUseProgram(p);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glUniform1i(glGetUniformLocation(p, "uImage"), 0);
  drawQuad();
  glUseProgram(0);
  glDeleteProgram(p);
}

CVPixelBufferAttributes glCompatible() {
  CVPixelBufferAttributes a;
  a.kCVPixelBufferOpenGLESCompatibilityKey = true;
  a.kCVPixelBufferIOSurfacePropertiesKey = true;
  return a;
}

// Drawing instead of attaching also works for textures that cannot be a framebuffer's colour
// attachment, such as luminance ones. Afterwards framebuffer 0 is bound and the viewport is width
// x height, whatever the caller had before.
RGBAImage renderTexture(GLuint texture, int width, int height) {
  GLuint target = 0;
  glGenTextures(1, &target);
  glBindTexture(GL_TEXTURE_2D, target);
  // Null data reserves storage without filling it; the quad then covers each pixel.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  glViewport(0, 0, width, height);
  drawTextureQuad(texture);
  RGBAImage image = readFramebuffer(width, height);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &target);
  return image;
}

void drawColorQuad(float r, float g, float b, float a) {
  GLuint p = program("attribute vec2 aPosition; void main() { gl_Position = vec4(aPosition, 0.0, 1.0); }\n",
                     "precision mediump float; uniform vec4 uColor; void main() { gl_FragColor = uColor; }\n");
  glUseProgram(p);
  glUniform4f(glGetUniformLocation(p, "uColor"), r, g, b, a);
  drawQuad();
  glUseProgram(0);
  glDeleteProgram(p);
}

// Judges a pixel by its worst channel. With tolerance 3, (10,20,30,255) against (12,20,25,255) has
// differences 2, 0, 5 and 0, so it counts once with 5. Images of different size are not compared
// at all, and the other fields keep their defaults.
ImageDiff compareImages(const RGBAImage& actual, const RGBAImage& expected, int tolerance) {
  ImageDiff diff;
  if (actual.width != expected.width || actual.height != expected.height) {
    diff.sameSize = false;
    return diff;
  }
  for (int y = 0; y < actual.height; ++y)
    for (int x = 0; x < actual.width; ++x) {
      const std::uint8_t* a = actual.at(x, y);
      const std::uint8_t* e = expected.at(x, y);
      int worst = 0;
      for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(a[c]) - int(e[c])));
      // Taken before the tolerance test, so it also reflects pixels that pass.
      diff.maxChannelDiff = std::max(diff.maxChannelDiff, worst);
      if (worst > tolerance) {
        // The old count is 0 only at the first differing pixel, so the position kept is the first
        // in row order.
        if (diff.differingPixels++ == 0) diff.firstX = x, diff.firstY = y;
      }
    }
  return diff;
}

::testing::AssertionResult imagesMatch(const RGBAImage& actual, const RGBAImage& expected, int tolerance,
                                       double maxDifferingFraction) {
  ImageDiff d = compareImages(actual, expected, tolerance);
  if (!d.sameSize)
    return ::testing::AssertionFailure() << "size " << actual.width << "x" << actual.height << ", expected "
                                         << expected.width << "x" << expected.height;
  const double total = static_cast<double>(actual.width) * actual.height;
  // A 10 x 10 image with fraction 0.05 may have 5 differing pixels; with fraction 0 a single one
  // fails. Two empty images match.
  if (d.differingPixels <= maxDifferingFraction * total) return ::testing::AssertionSuccess();
  // Reached with at least one differing pixel as long as the fraction is not negative, so firstX
  // and firstY are set.
  const std::uint8_t* a = actual.at(d.firstX, d.firstY);
  const std::uint8_t* e = expected.at(d.firstX, d.firstY);
  std::ostringstream first;
  // The unary plus turns each byte into an int; otherwise the stream would print it as a
  // character.
  first << "(" << +a[0] << "," << +a[1] << "," << +a[2] << "," << +a[3] << ") expected (" << +e[0] << "," << +e[1]
        << "," << +e[2] << "," << +e[3] << ")";
  return ::testing::AssertionFailure() << d.differingPixels << " of " << total << " pixels beyond " << tolerance
                                       << " (max channel difference " << d.maxChannelDiff << "); first at "
                                       << d.firstX << "," << d.firstY << ": " << first.str();
}

void GLTest::SetUp() {
  context = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
  ASSERT_TRUE(context) << "no OpenGL ES 2 context";
  ASSERT_TRUE(EAGLContext::setCurrentContext(context));
}

void GLTest::TearDown() {
  // glGetError needs a current context. The check covers whichever context the test left current,
  // which need not be the fixture's own.
  if (EAGLContext::currentContext()) {
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "GL error left";
  }
  // Cleared before the reference is dropped, so the next test does not begin with this context
  // current.
  EAGLContext::setCurrentContext(nullptr);
  context.reset();
}

}  // namespace kalmora::gltest
