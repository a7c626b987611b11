/*
 * Tests the GLTexture wrapper and the glt helpers with real GL calls. The first cases follow a
 * texture name through creation, borrowing, upload, swapping and read-back, and ask glIsTexture or
 * the pixels what became of the GL object itself. The rule they check is that a wrapper deletes a
 * name it owns and merely forgets a borrowed one, so names from rawTexture are freed by the test.
 * The later cases feed extension names, shader files and shader sources to the helpers and look at
 * return values, attribute locations and stderr.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "editsdk/makeuplab/GLTexture.h"
#include "editsdk/makeuplab/GLTools.h"
#include "editsdk/makeuplab/MakeUpCommon.h"
#include "editsdk/testing/MakeUpGL.h"
#include "platform/gl/testing/GLTestHarness.h"

using namespace QVMakeUpLab;
using kalmora::gltest::RGBAImage;

namespace {

class GLTextureTest : public kalmora::gltest::GLTest {};

// Makes a texture outside GLTexture, so that a wrapper can borrow it. The storage has no defined
// content, the name stays bound to GL_TEXTURE_2D, and the caller has to delete it.
GLuint rawTexture(int w, int h) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  return name;
}

TEST_F(GLTextureTest, StartsEmptyAndOwnsWhatItCreates) {
  GLTexture t;
  EXPECT_EQ(t.getValue(), MU_GL_INVALID_VALUE);
  EXPECT_EQ(t.getWidth(), 0);
  EXPECT_FALSE(t.getNeedFreeTexture());
  ASSERT_TRUE(t.setSize(8, 4));
  EXPECT_TRUE(t.getNeedFreeTexture());
  EXPECT_TRUE(glIsTexture(t.getValue()));
  // Kept aside because deleteTexture resets the wrapper's value, and the check below needs the old
  // name.
  const GLuint name = t.getValue();
  t.deleteTexture();
  EXPECT_FALSE(glIsTexture(name));
  EXPECT_EQ(t.getValue(), MU_GL_INVALID_VALUE);
  EXPECT_EQ(t.getHeight(), 0);
}

TEST_F(GLTextureTest, BorrowedNameIsKeptAtItsSizeAndOnlyForgotten) {
  const GLuint own = rawTexture(16, 16);
  {
    // The inner scope ends the wrapper's life before the last glIsTexture check, so the borrowed
    // name must outlive both the change of size and the wrapper.
    GLTexture t;
    t.setTextureValue(16, 16, own, false);
    EXPECT_TRUE(t.setSize(16, 16));
    EXPECT_EQ(t.getValue(), own);
    EXPECT_FALSE(t.getNeedFreeTexture());
    t.deleteTexture();
    EXPECT_EQ(t.getValue(), MU_GL_INVALID_VALUE);
    EXPECT_TRUE(glIsTexture(own));

    t.setTextureValue(16, 16, own, false);
    t.setSize(8, 8);  // another size: forgets the borrowed one, makes its own
    EXPECT_NE(t.getValue(), own);
    EXPECT_TRUE(t.getNeedFreeTexture());
  }
  EXPECT_TRUE(glIsTexture(own));
  glDeleteTextures(1, &own);
}

TEST_F(GLTextureTest, UploadKeepsTheNameAtTheSameSize) {
  GLTexture t;
  // The sizes 6 x 5, 7 x 5 and later 7 x 4 change one dimension at a time, so a size check that
  // compared just the width or just the height would fail here.
  RGBAImage a = RGBAImage::noise(6, 5, 1), b = RGBAImage::noise(6, 5, 2), c = RGBAImage::noise(7, 5, 3);
  ASSERT_TRUE(t.setTextureFromImageData(a.pixels.data(), 6, 5));
  const GLuint first = t.getValue();
  ASSERT_TRUE(t.setTextureFromImageData(b.pixels.data(), 6, 5));
  EXPECT_EQ(t.getValue(), first);
  EXPECT_EQ(kalmora::mutest::readBack(t).pixels, b.pixels);
  ASSERT_TRUE(t.setTextureFromImageData(c.pixels.data(), 7, 5));
  EXPECT_EQ(t.getWidth(), 7);
  EXPECT_EQ(kalmora::mutest::readBack(t).pixels, c.pixels);
  RGBAImage d = RGBAImage::noise(7, 4, 5);  // only the height changes
  ASSERT_TRUE(t.setTextureFromImageData(d.pixels.data(), 7, 4));
  EXPECT_EQ(t.getHeight(), 4);
  EXPECT_EQ(kalmora::mutest::readBack(t).pixels, d.pixels);
  // A null image is a failure that also drops the texture held so far; the wrapper does not keep
  // its last good content.
  EXPECT_FALSE(t.setTextureFromImageData(nullptr, 7, 5));
  EXPECT_EQ(t.getValue(), MU_GL_INVALID_VALUE);
}

TEST_F(GLTextureTest, SwapMovesOwnershipWithTheName) {
  const GLuint borrowed = rawTexture(4, 4);
  GLTexture owner, borrower;
  // The sizes 2 x 3 and 4 x 4 differ in both dimensions, so the width and height checks show that
  // the size travels with the name and the ownership flag.
  owner.setSize(2, 3);
  const GLuint owned = owner.getValue();
  borrower.setTextureValue(4, 4, borrowed, false);
  owner.swap(&borrower);
  EXPECT_EQ(owner.getValue(), borrowed);
  EXPECT_FALSE(owner.getNeedFreeTexture());
  EXPECT_EQ(owner.getWidth(), 4);
  EXPECT_EQ(borrower.getValue(), owned);
  EXPECT_TRUE(borrower.getNeedFreeTexture());
  EXPECT_EQ(borrower.getHeight(), 3);
  owner.deleteTexture();
  EXPECT_TRUE(glIsTexture(borrowed));
  glDeleteTextures(1, &borrowed);
}

TEST_F(GLTextureTest, ClearTextureBufferAndReadBack) {
  GLTexture t;
  RGBAImage a = RGBAImage::noise(5, 3, 4);
  t.setTextureFromImageData(a.pixels.data(), 5, 3);
  // The read leaves the caller's frame buffer bound.
  GLuint callers = 0;
  glGenFramebuffers(1, &callers);
  glBindFramebuffer(GL_FRAMEBUFFER, callers);
  // The returned buffer belongs to the caller and is released with delete[] below. The binding
  // must be queried before the test binds frame buffer 0 again, or the query would see the test's
  // own change.
  unsigned char* data = t.getTextureData();
  GLint bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), callers);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &callers);
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(std::equal(a.pixels.begin(), a.pixels.end(), data));
  delete[] data;
  t.clearTextureBuffer();
  // Clearing keeps the 5 x 3 size: the read-back must be exactly 60 bytes, each of them zero.
  EXPECT_EQ(kalmora::mutest::readBack(t).pixels, std::vector<uint8_t>(5 * 3 * 4, 0));
  GLTexture empty;
  EXPECT_EQ(empty.getTextureData(), nullptr);
}

TEST_F(GLTextureTest, ExtensionsMatchOnlyWholeWords) {
  const std::string all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  const std::string first = all.substr(0, all.find(' '));
  // Trailing spaces are skipped first. In "GL_A GL_B " the last letter is at 8 and the space
  // before the word at 4, so the word starts at 5 and has 8 - 5 + 1 = 4 characters. With a single
  // word the search gives npos, and adding 1 wraps it to 0, the start of the string.
  const size_t lastStart = all.find_last_of(' ', all.find_last_not_of(' ')) + 1;
  const std::string last = all.substr(lastStart, all.find_last_not_of(' ') - lastStart + 1);
  ASSERT_GT(first.size(), 4u);
  EXPECT_TRUE(gltIsExtSupported(first.c_str()));
  EXPECT_TRUE(gltIsExtSupported(last.c_str()));
  EXPECT_FALSE(gltIsExtSupported(first.substr(0, first.size() - 2).c_str()));
  EXPECT_FALSE(gltIsExtSupported(first.substr(3).c_str()));  // the tail of a name is no name
  EXPECT_FALSE(gltIsExtSupported((first + " " + last).c_str()));
  EXPECT_FALSE(gltIsExtSupported(""));
  int major = -1, minor = -1;
  gltGetOpenGLVersion(major, minor);
  EXPECT_EQ(major, 0);  // "OpenGL ES 3.x Mesa ..." starts with words
}

TEST_F(GLTextureTest, ShaderFilesUpTo8191Characters) {
  const std::string dir = kalmora::gltest::outputPath("makeup_engine");
  std::filesystem::create_directories(dir);
  const std::string vert = "attribute vec4 vVertex;\nvoid main() { gl_Position = vVertex; }\n";
  // Pads the shader with spaces, which GLSL ignores, to an exact file length. The length must not
  // be below that of the source, since the unsigned subtraction would wrap. The temporary stream
  // is closed at the end of its statement, so the file is complete before it is loaded.
  auto write = [&](const std::string& name, size_t length) {
    std::string text = vert;
    text.append(length - text.size(), ' ');
    std::ofstream(dir + "/" + name) << text;
    return dir + "/" + name;
  };
  const std::string ok = write("fits.vert", 8191), tooLong = write("long.vert", 8192);
  GLuint shader = glCreateShader(GL_VERTEX_SHADER);
  EXPECT_TRUE(gltLoadShaderFile(ok.c_str(), shader));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(gltLoadShaderFile(tooLong.c_str(), shader));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("shaderLength < MAX_SHADER_LENGTH"), std::string::npos);
  EXPECT_FALSE(gltLoadShaderFile((dir + "/missing.vert").c_str(), shader));
  glDeleteShader(shader);
}

TEST_F(GLTextureTest, PairLoaderBindsFixedAttributesAndReportsFailures) {
  // The shader reads all four attributes because a linker may drop an unused one, and its location
  // would then be -1.
  const char* vs = "attribute vec4 vVertex; attribute vec2 vTexCoord0; attribute vec2 vTexCoord1;"
                   "attribute vec3 vNormal; varying vec2 t;"
                   "void main() { t = vTexCoord0 + vTexCoord1 + vNormal.xy; gl_Position = vVertex; }";
  const char* fs = "precision mediump float; varying vec2 t; void main() { gl_FragColor = vec4(t, 0.0, 1.0); }";
  const unsigned int program = gltLoadShaderPairSrc(vs, fs);
  ASSERT_NE(program, MU_GL_INVALID_VALUE);
  EXPECT_EQ(glGetAttribLocation(program, "vVertex"), 0);
  EXPECT_EQ(glGetAttribLocation(program, "vTexCoord0"), 1);
  EXPECT_EQ(glGetAttribLocation(program, "vTexCoord1"), 2);
  EXPECT_EQ(glGetAttribLocation(program, "vNormal"), 3);
  glDeleteProgram(program);

  testing::internal::CaptureStderr();
  EXPECT_EQ(gltLoadShaderPairSrc(vs, "void main() { this is not glsl }"), MU_GL_INVALID_VALUE);
  EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());

  // The arguments after the sources are a count and then pairs of location and name. Giving
  // vVertex 3 and vNormal 0 reverses the fixed layout checked above, so the fixed binding cannot
  // pass this by accident.
  const unsigned int custom = gltLoadShaderPairSrcWithAttributes(vs, fs, 2, 3, "vVertex", 0, "vNormal");
  ASSERT_NE(custom, MU_GL_INVALID_VALUE);
  EXPECT_EQ(glGetAttribLocation(custom, "vVertex"), 3);
  EXPECT_EQ(glGetAttribLocation(custom, "vNormal"), 0);
  glDeleteProgram(custom);
  EXPECT_TRUE(glCheckErrors("any label"));
}

}  // namespace
