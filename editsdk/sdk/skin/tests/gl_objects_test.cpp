// The GL wrappers of the skin chain: texture states (owned storage, wrapper
// of a caller's texture), frame-buffer read-back orders and clears, and the
// texture-uniform helper.
#include "editsdk/sdk/skin/MKXGLObjects.h"
#include "editsdk/sdk/skin/tests/SkinTestSupport.h"

namespace skintest {
namespace {

using namespace zq_realtime_skin;

using GLObjectsTest = SkinGLTest;

TEST_F(GLObjectsTest, TextureStorageAndWrappers) {
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  MKXTexture2D t;
  EXPECT_EQ(t.TextureId(), kNoTexture);
  GLint alignment = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  EXPECT_EQ(alignment, 1) << "every later upload of the chain takes rows tightly packed";
  const unsigned name = t.CreateTexture(nullptr, 64, 64);
  EXPECT_TRUE(glIsTexture(name));
  {
    kalmora::gltest::GLCallCounter calls;
    EXPECT_EQ(t.CreateTexture(nullptr, 64, 64), name);  // same size, no data: nothing at all
    EXPECT_EQ(calls.calls(), 0u);
  }
  // With data of the same size the image is replaced in place.
  RGBAImage img = RGBAImage::noise(64, 64, 3);
  EXPECT_EQ(t.CreateTexture(img.pixels.data(), 64, 64), name);
  EXPECT_TRUE(nearImage(readTexture(name, 64, 64), img.swappedRedBlue(), 0));  // BGRA upload onto RGBA
  // Another size: new owned storage, the old name freed.
  const unsigned other = t.CreateTexture(nullptr, 32, 16);
  EXPECT_EQ(t.TextureWidth(), 32);
  EXPECT_TRUE(glIsTexture(other));
  t.DeleteTexutre();
  EXPECT_EQ(t.TextureId(), kNoTexture);
  EXPECT_EQ(t.TextureWidth(), 0);

  // A wrapper writes into the caller's texture at its size, and leaves it
  // alone at another size; deleting a wrapper keeps its name and size.
  const RGBAImage caller = RGBAImage::filled(8, 8, 10, 20, 30, 40);
  const GLuint id = texture(caller);
  MKXTexture2D w;
  {
    kalmora::gltest::GLCallCounter calls;
    w.CreateTexture(id, 8, 8, false);
    EXPECT_EQ(calls.calls(), 0u);
  }
  RGBAImage mine = RGBAImage::filled(8, 8, 1, 2, 3, 4);
  w.CreateTexture(mine.pixels.data(), 8, 8);
  EXPECT_EQ(w.TextureId(), id);
  EXPECT_EQ(readTexture(id, 8, 8).at(0, 0)[2], 1);
  w.DeleteTexutre();
  EXPECT_EQ(w.TextureId(), id);
  EXPECT_EQ(w.TextureWidth(), 8);
  EXPECT_TRUE(glIsTexture(id));
  w.CreateTexture(mine.pixels.data(), 4, 4);
  EXPECT_NE(w.TextureId(), id);
  EXPECT_TRUE(w.OwnsTexture());
  EXPECT_EQ(readTexture(id, 8, 8).at(0, 0)[2], 1);
}

TEST_F(GLObjectsTest, FramebufferReadBackAndClears) {
  const RGBAImage img = RGBAImage::noise(12, 10, 5);
  const GLuint id = texture(img);
  MKXFramebuffer fb;
  EXPECT_EQ(fb.FramebufferId(), kNoFramebuffer);
  EXPECT_TRUE(fb.SetBackingBufferWidth(12, 10, static_cast<int>(id)));
  std::vector<unsigned char> rgba(12 * 10 * 4), bgra(12 * 10 * 4);
  fb.ReadBackingPixels(rgba.data(), 0);
  fb.ReadBackingPixels(bgra.data(), 1);
  EXPECT_TRUE(std::equal(rgba.begin(), rgba.end(), img.pixels.begin()));
  const RGBAImage swapped = img.swappedRedBlue();
  EXPECT_TRUE(std::equal(bgra.begin(), bgra.end(), swapped.pixels.begin()));
  unsigned char* copy = fb.ReadBackingPixels();
  EXPECT_TRUE(std::equal(copy, copy + rgba.size(), img.pixels.begin()));
  delete[] copy;

  // AttachTxt clears with the colour set before it; later clears use 0.
  glClearColor(1, 0, 0, 1);
  EXPECT_TRUE(fb.AttachTxt(id));
  EXPECT_TRUE(nearImage(readTexture(id, 12, 10), RGBAImage::filled(12, 10, 255, 0, 0, 255), 0));
  fb.BindFBO();
  glClear(GL_COLOR_BUFFER_BIT);
  fb.UnBindFBO();
  EXPECT_TRUE(nearImage(readTexture(id, 12, 10), RGBAImage::filled(12, 10, 0, 0, 0, 0), 0));
  EXPECT_TRUE(fb.DestroyBackingBuffer());
  EXPECT_EQ(fb.FramebufferId(), kNoFramebuffer);
}

TEST_F(GLObjectsTest, TextureUniformHelpers) {
  MKXShaderProgram p;
  EXPECT_EQ(p.ProgramId(), kNoProgram);
  p.BuildProgram(kSkinPassThroughVert,
                 ZQ_GLSL_PRECISION
                 "varying vec2 vDestinationTextureCoord;\n"
                 "uniform sampler2D uInputTextureArray[3];\n"
                 "void main() { gl_FragColor = texture2D(uInputTextureArray[2], vDestinationTextureCoord); }\n");
  MKXTexture2D* none = nullptr;
  {
    kalmora::gltest::GLCallCounter calls;
    p.SetTextureUniform1i(none, 0, 1);
    EXPECT_EQ(calls.calls(), 0u);
  }
  const RGBAImage img = RGBAImage::noise(6, 6, 8);
  MKXTexture2D* t = wrap(img);
  const RGBAImage out = pass(6, 6, [&] { p.SetTextureUniform1i(t, 2); });
  EXPECT_TRUE(nearImage(out, img, 0));
  GLint unit = -1;
  glGetUniformiv(p.ProgramId(), p.UniformLocation("uInputTextureArray[2]"), &unit);
  EXPECT_EQ(unit, 2);
  p.Clear();
  EXPECT_EQ(p.ProgramId(), kNoProgram);
}

}  // namespace
}  // namespace skintest
