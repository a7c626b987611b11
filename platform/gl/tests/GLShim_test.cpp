/*
 * Checks that BGRA pixels end up in the right channels when uploaded, patched and read back,
 * whether the driver takes them or the CPU converts them. The BGRAShim tests run once in each
 * mode: SetUp chooses it once the fixture is up, and TearDown puts Probe back, since the mode is
 * set outside the fixture and could carry over to later tests. Several round trips upload in one
 * byte order, read in the other and expect red and blue swapped. The remaining tests cover vertex
 * arrays, attribute sizes and the per-thread call counter, and print what the driver probe found.
 */
#include "platform/gl/gl.h"
#include "platform/gl/testing/GLTestHarness.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

using namespace kalmora::gltest;
using kalmora::gl::BGRAShimMode;

namespace {

// Each test runs once with the driver doing what the probe trusted it with,
// and once with every BGRA transfer converted on the CPU.
class BGRAShim : public GLTest, public ::testing::WithParamInterface<BGRAShimMode> {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    kalmora::gl::setBGRAShimMode(GetParam());
  }
  void TearDown() override {
    kalmora::gl::setBGRAShimMode(BGRAShimMode::Probe);
    GLTest::TearDown();
  }
};

// Four pixels, each with its own channel pattern, written as B, G, R, A bytes.
RGBAImage markedBGRA() {
  RGBAImage bgra(2, 2);
  // The alphas 255, 200, 100 and 40 all differ, and so do the four bytes of the last pixel, so a
  // wrong channel order shows: 10, 20, 30, 40 must read back as RGBA 30, 20, 10, 40.
  const std::uint8_t px[16] = {255, 0, 0, 255,  // blue
                               0, 255, 0, 200,  // green
                               0, 0, 255, 100,  // red
                               10, 20, 30, 40};
  std::copy(std::begin(px), std::end(px), bgra.pixels.begin());
  return bgra;
}

TEST_P(BGRAShim, BGRAUploadOntoRGBAStorageKeepsChannelsInPlace) {
  const RGBAImage bgra = markedBGRA();
  GLuint texture = createTexture(bgra, GL_BGRA);
  const RGBAImage rgba = readTexture(texture, 2, 2);
  EXPECT_TRUE(imagesMatch(rgba, bgra.swappedRedBlue()));
  // Byte 2 of an RGBA pixel is blue. These two checks name fixed bytes, so they would still fail
  // if both the upload and swappedRedBlue() left the order alone.
  EXPECT_EQ(rgba.at(0, 0)[2], 255) << "a blue BGRA pixel must read back blue";
  EXPECT_EQ(rgba.at(0, 1)[0], 255) << "a red BGRA pixel must read back red";
  glDeleteTextures(1, &texture);
}

TEST_P(BGRAShim, BGRASubImageOntoRGBATexture) {
  GLuint texture = createTexture(RGBAImage::filled(4, 3, 9, 9, 9, 9));
  const RGBAImage bgra = markedBGRA();
  // The 2 x 2 patch starts at 1, 1 in a 4 x 3 texture, so row 0 and columns 0 and 3 form a border
  // that must keep its 9s.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 1, 1, 2, 2, GL_BGRA, GL_UNSIGNED_BYTE, bgra.pixels.data());
  const RGBAImage back = readTexture(texture, 4, 3);
  const RGBAImage rgba = bgra.swappedRedBlue();
  const RGBAImage filler = RGBAImage::filled(1, 1, 9, 9, 9, 9);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      // y needs no upper bound because the patch reaches the last row. Pixel 2,1 comes from
      // rgba.at(1, 0), the green one: 0, 255, 0, 200.
      bool inside = x >= 1 && x <= 2 && y >= 1;
      const std::uint8_t* expected = inside ? rgba.at(x - 1, y - 1) : filler.at(0, 0);
      EXPECT_TRUE(std::equal(expected, expected + 4, back.at(x, y))) << "pixel " << x << "," << y;
    }
  glDeleteTextures(1, &texture);
}

TEST_P(BGRAShim, BGRAReadBack) {
  const RGBAImage rgba = RGBAImage::noise(3, 2, 11);
  GLuint texture = createTexture(rgba);
  // The upload was plain RGBA, so a swap seen here can come only from the read.
  EXPECT_TRUE(imagesMatch(readTexture(texture, 3, 2, GL_BGRA), rgba.swappedRedBlue()));
  glDeleteTextures(1, &texture);
}

TEST_P(BGRAShim, ReadBackHonoursPackAlignment) {
  // 3 pixels of 4 bytes = 12; with alignment 8 each row takes 16 bytes.
  const RGBAImage rgba = RGBAImage::noise(3, 2, 5);
  GLuint texture = createTexture(rgba);
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  // Two rows of 16 bytes, filled beforehand so that a write into the padding can be told from
  // bytes left alone.
  std::vector<std::uint8_t> out(32, 0xEE);
  glPixelStorei(GL_PACK_ALIGNMENT, 8);
  glReadPixels(0, 0, 3, 2, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      // Row 1 starts at byte 16, not 12, so pixel 2,1 sits at 16 + 8 = 24.
      const std::uint8_t* got = out.data() + y * 16 + x * 4;
      const std::uint8_t* want = rgba.at(x, y);
      EXPECT_EQ(got[0], want[2]);
      EXPECT_EQ(got[1], want[1]);
      EXPECT_EQ(got[2], want[0]);
      EXPECT_EQ(got[3], want[3]);
    }
  EXPECT_EQ(out[12], 0xEE) << "padding after the first row must stay untouched";
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &texture);
}

// Rows padded to an unpack alignment of 8: the last row ends where its
// pixels end, as GL reads it, so a buffer that stops there (here right before
// a page no one may read) uploads whole, by image and by sub-image.
TEST_P(BGRAShim, UploadHonoursUnpackAlignmentAndReadsNoFurtherThanTheLastPixel) {
  const RGBAImage bgra = RGBAImage::noise(3, 2, 8);
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  // The second page now faults on any access. The 28 bytes of pixels end right at its edge; with
  // pages of 4096 bytes they start at 4068. A copy that took the last row as 16 bytes would read 4
  // bytes into the forbidden page and crash.
  ASSERT_EQ(mprotect(static_cast<std::uint8_t*>(pages) + page, page, PROT_NONE), 0);
  const std::size_t bytes = 16 + 12;  // a padded first row, then 3 pixels
  std::uint8_t* rows = static_cast<std::uint8_t*>(pages) + page - bytes;
  for (int y = 0; y < 2; ++y) std::memcpy(rows + y * 16, bgra.at(0, y), 12);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 3, 2, 0, GL_BGRA, GL_UNSIGNED_BYTE, rows);
  EXPECT_TRUE(imagesMatch(readTexture(texture, 3, 2), bgra.swappedRedBlue())) << "image";
  // Bound again because the uploads below act on the bound texture, whatever the read-back left
  // there.
  glBindTexture(GL_TEXTURE_2D, texture);
  // New storage without data drops the first upload's pixels, so the next comparison can pass only
  // if the sub-image brought them.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 3, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 3, 2, GL_BGRA, GL_UNSIGNED_BYTE, rows);
  EXPECT_TRUE(imagesMatch(readTexture(texture, 3, 2), bgra.swappedRedBlue())) << "sub-image";
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  glDeleteTextures(1, &texture);
  munmap(pages, 2 * page);
}

// Odd sizes that are no power of two, in both upload formats.
TEST_P(BGRAShim, OddNonPowerOfTwoTextureRoundTrips) {
  for (GLenum format : {GLenum(GL_RGBA), GLenum(GL_BGRA)}) {
    SCOPED_TRACE(format == GL_RGBA ? "RGBA" : "BGRA");
    const RGBAImage image = RGBAImage::noise(601, 799, 601);
    GLuint texture = createTexture(image, format);
    // Reading in the upload's own format would also match if neither direction put the channels in
    // place. The draw below is what tells the two apart.
    EXPECT_TRUE(imagesMatch(readTexture(texture, 601, 799, format), image));
    // Sampled through a draw, at its own size, every texel comes back too.
    const RGBAImage drawn = renderTexture(texture, 601, 799);
    // The drawn picture comes back as RGBA, so for a BGRA upload it is swapped to the byte order
    // of image. The tolerance of 1 allows for rounding in the draw.
    EXPECT_TRUE(imagesMatch(format == GL_BGRA ? drawn.swappedRedBlue() : drawn, image, 1));
    glDeleteTextures(1, &texture);
  }
}

TEST_P(BGRAShim, EmptyBGRATextureGetsRGBAStorage) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // With a null pointer there are no bytes to convert, only storage to make. The RGBA sub-image
  // after it shows that this storage takes RGBA data with the channels in order.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 3, 3, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const RGBAImage rgba = RGBAImage::noise(3, 3, 2);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 3, 3, GL_RGBA, GL_UNSIGNED_BYTE, rgba.pixels.data());
  EXPECT_TRUE(imagesMatch(readTexture(texture, 3, 3), rgba));
  glDeleteTextures(1, &texture);
}

TEST_P(BGRAShim, InvalidSizesAreTheDriversErrorNotACrash) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  std::uint8_t pixel[4] = {};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, -1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
  // Wider than any texture may be: refused before a byte of the buffer is read.
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  // The buffer holds a single pixel, so converting the claimed width before checking it would read
  // far past its end.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, maxSize + 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
  // Both uploads so far were refused, so the texture has no image to patch. Any error will do
  // here, as the test does not fix which one.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, maxSize + 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_NE(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  glReadPixels(0, 0, -1, 1, GL_BGRA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_NE(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // Each side alone: an empty texture is no error, one taller than any may be is.
  const struct {
    GLsizei width, height;
    // An empty side must pass through without an error even though a data pointer is given.
    GLenum error;
  } sides[] = {{2, 0, GL_NO_ERROR}, {0, 2, GL_NO_ERROR}, {1, maxSize + 1, GL_INVALID_VALUE}};
  for (const auto& side : sides) {
    SCOPED_TRACE(testing::Message() << side.width << " x " << side.height);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, side.width, side.height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(glGetError(), side.error);
  }
  glDeleteTextures(1, &texture);
}

// Sized RGBA storage takes BGRA bytes in place like the unsized kind.
TEST_P(BGRAShim, BGRAUploadOntoSizedStorageKeepsChannelsInPlace) {
  const RGBAImage bgra = markedBGRA();
  // The storage is named in three ways, but the read-back is always RGBA, so the expected bytes
  // are the same for each.
  for (GLint storage : {GL_RGBA8_OES, GL_BGRA8_EXT, GL_BGRA_EXT}) {
    SCOPED_TRACE(storage);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, storage, 2, 2, 0, GL_BGRA, GL_UNSIGNED_BYTE, bgra.pixels.data());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(imagesMatch(readTexture(texture, 2, 2), bgra.swappedRedBlue()));
    glDeleteTextures(1, &texture);
  }
}

// The lambda puts Probe or Swizzle in the test's name instead of an index, so a failure tells
// which path broke.
INSTANTIATE_TEST_SUITE_P(Modes, BGRAShim, ::testing::Values(BGRAShimMode::Probe, BGRAShimMode::Swizzle),
                         [](const auto& info) { return info.param == BGRAShimMode::Probe ? "Probe" : "Swizzle"; });

class GLLoader : public GLTest {};

TEST_F(GLLoader, VertexArrayObjectsKeepAttributeState) {
  GLuint vao = 0;
  glGenVertexArraysOES(1, &vao);
  ASSERT_NE(vao, 0u);
  glBindVertexArrayOES(vao);
  EXPECT_TRUE(glIsVertexArrayOES(vao));
  // Set while vao is bound, so the flag belongs to vao and must vanish and return with the
  // binding.
  glEnableVertexAttribArray(3);
  glBindVertexArrayOES(0);
  // Starts at 1 so that a query which wrote nothing would fail the check for 0.
  GLint enabled = 1;
  glGetVertexAttribiv(3, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
  EXPECT_EQ(enabled, 0) << "the default vertex array must not see the VAO's state";
  glBindVertexArrayOES(vao);
  glGetVertexAttribiv(3, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
  EXPECT_EQ(enabled, 1);
  glBindVertexArrayOES(0);
  glDeleteVertexArraysOES(1, &vao);
  EXPECT_FALSE(glIsVertexArrayOES(vao));
}

// GL ES takes 1 to 4 components an attribute; any other count is refused
// with GL_INVALID_VALUE and leaves the attribute as it was.
TEST_F(GLLoader, VertexAttributeComponentCountsOutsideOneToFourAreRefused) {
  const GLfloat data[16] = {};
  // Nothing is drawn, so data and data + 4 serve only as two addresses that can be told apart.
  glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, 0, data);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  for (GLint size : {0, 1, 4, 5, 6, 9, 10, -1}) {
    SCOPED_TRACE(size);
    // Puts back 3 components at data for each round. A refused size such as 5 must leave exactly
    // that, while 4 must give 4 components at data + 4.
    glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, 0, data);
    glVertexAttribPointer(2, size, GL_FLOAT, GL_FALSE, 0, data + 4);
    const bool valid = size >= 1 && size <= 4;
    // Reading the error also clears it, so the next round starts with none pending.
    EXPECT_EQ(glGetError(), valid ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_VALUE));
    GLint got = 0;
    glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_SIZE, &got);
    EXPECT_EQ(got, valid ? size : 3);
    void* pointer = nullptr;
    glGetVertexAttribPointerv(2, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
    EXPECT_EQ(pointer, valid ? static_cast<const void*>(data + 4) : static_cast<const void*>(data));
  }
}

class GLCalls : public GLTest {};

TEST_F(GLCalls, CounterSeesEveryCallAndNothingElse) {
  GLCallCounter counter;
  EXPECT_EQ(counter.calls(), 0u);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  std::uint8_t pixel[4] = {1, 2, 3, 4};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixel);
  GLuint vao = 0;
  glGenVertexArraysOES(1, &vao);
  // The four are glGenTextures, glBindTexture, glTexImage2D and glGenVertexArraysOES. The BGRA
  // upload counts once, whatever the shim has to do behind it.
  EXPECT_EQ(counter.calls(), 4u) << "the shims and the loaded entry points count once each";
  glDeleteVertexArraysOES(1, &vao);
  glDeleteTextures(1, &texture);

  // EAGL work is no GL call of the caller's.
  GLCallCounter eagl;
  auto other = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2, context->sharegroup());
  EAGLContext::setCurrentContext(other);
  EAGLContext::setCurrentContext(context);
  EXPECT_EQ(eagl.calls(), 0u);
}

TEST_F(GLCalls, CounterIsPerThread) {
  GLCallCounter counter;
  // The glFlush in here is a real call on a current context, but it belongs to the other thread's
  // count. The join() makes sure it has happened before the check.
  std::thread([] {
    auto c = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
    EAGLContext::setCurrentContext(c);
    glFlush();
    EAGLContext::setCurrentContext(nullptr);
  }).join();
  EXPECT_EQ(counter.calls(), 0u);
}

// Fails only when no context can be made. The two answers depend on the driver, so they are
// printed as 0 or 1 and not checked, which helps in reading a failure in Probe mode.
TEST(GLProbe, ReportsWhatTheDriverDoes) {
  auto context = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
  ASSERT_TRUE(context);
  std::printf("driver uploads BGRA onto RGBA: %d, reads BGRA: %d\n", kalmora::gl::driverUploadsBGRAOntoRGBA(),
              kalmora::gl::driverReadsBGRA());
}

}  // namespace
