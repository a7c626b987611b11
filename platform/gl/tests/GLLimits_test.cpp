// Where the GL layer draws its lines: the largest pixel buffers and
// drawables, the bytes a pixel of each format takes and what one lock more or
// less does.
#include "platform/gl/CVOpenGLESTextureCache.h"
#include "platform/gl/CVPixelBuffer.h"
#include "platform/gl/EAGLContext.h"
#include "platform/gl/testing/GLTestHarness.h"

#include <cstring>
#include <vector>

using namespace kalmora::gltest;

namespace {

// Sides of 1 to 65536 pixels are buffers; 0 or one more are not.
TEST(PixelBufferLimits, SidesFromOneTo65536) {
  const struct {
    std::size_t width, height;
    CVReturn result;
  } cases[] = {
      {65536, 1, kCVReturnSuccess},     {65537, 1, kCVReturnInvalidSize}, {1, 65536, kCVReturnSuccess},
      {1, 65537, kCVReturnInvalidSize}, {1, 0, kCVReturnInvalidSize},     {0, 1, kCVReturnInvalidSize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    CVPixelBufferRef b = nullptr;
    EXPECT_EQ(CVPixelBufferCreate(kCFAllocatorDefault, c.width, c.height, kCVPixelFormatType_32BGRA, nullptr, &b),
              c.result);
    EXPECT_EQ(b != nullptr, c.result == kCVReturnSuccess);
    if (b) {
      EXPECT_EQ(CVPixelBufferGetWidth(b), c.width);
      EXPECT_EQ(CVPixelBufferGetHeight(b), c.height);
    }
    CVPixelBufferRelease(b);
  }
}

// 20 pixels are 60 bytes at three a pixel (one row of 64) and 80 at four
// (two rows of 64); the data size counts every row of every plane.
TEST(PixelBufferLimits, BytesAPixelAndDataSizeOfEachFormat) {
  const struct {
    const char* name;
    OSType format;
    std::size_t width, height, bytesPerRow, dataSize;
  } cases[] = {
      {"24RGB", kCVPixelFormatType_24RGB, 20, 3, 64, 192},
      {"24BGR", kCVPixelFormatType_24BGR, 20, 3, 64, 192},
      {"32ARGB", kCVPixelFormatType_32ARGB, 20, 3, 128, 384},
      {"32ABGR", kCVPixelFormatType_32ABGR, 20, 3, 128, 384},
      {"32RGBA", kCVPixelFormatType_32RGBA, 20, 3, 128, 384},
      // luma 64 × 4, chroma pairs 64 × 2
      {"420v", kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 6, 4, 64, 384},
      // luma 64 × 3, then two chroma planes of 64 × 2
      {"f420", kCVPixelFormatType_420YpCbCr8PlanarFullRange, 5, 3, 64, 448},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CVPixelBufferRef b = nullptr;
    ASSERT_EQ(CVPixelBufferCreate(kCFAllocatorDefault, c.width, c.height, c.format, nullptr, &b), kCVReturnSuccess);
    EXPECT_EQ(CVPixelBufferGetBytesPerRow(b), c.bytesPerRow);
    EXPECT_EQ(CVPixelBufferGetDataSize(b), c.dataSize);
    CVPixelBufferRelease(b);
  }
}

// The caller's bytes: a row exactly as long as its pixels will do, one byte
// less or no bytes at all will not, and the data size is all the rows.
TEST(PixelBufferLimits, CallersRowsMustHoldTheirPixels) {
  std::uint8_t bytes[3 * 44] = {};
  const struct {
    const char* name;
    void* base;
    std::size_t bytesPerRow;
    CVReturn result;
  } cases[] = {
      {"exact rows", bytes, 40, kCVReturnSuccess},
      {"padded rows", bytes, 44, kCVReturnSuccess},
      {"a byte short", bytes, 39, kCVReturnInvalidArgument},
      {"no bytes", nullptr, 40, kCVReturnInvalidArgument},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CVPixelBufferRef b = nullptr;
    EXPECT_EQ(CVPixelBufferCreateWithBytes(kCFAllocatorDefault, 10, 3, kCVPixelFormatType_32BGRA, c.base,
                                           c.bytesPerRow, nullptr, nullptr, nullptr, &b),
              c.result);
    if (c.result == kCVReturnSuccess) {
      ASSERT_TRUE(b);
      EXPECT_EQ(CVPixelBufferGetBytesPerRow(b), c.bytesPerRow);
      EXPECT_EQ(CVPixelBufferGetDataSize(b), 3 * c.bytesPerRow);
    } else {
      EXPECT_EQ(b, nullptr);
    }
    CVPixelBufferRelease(b);
  }
}

// Locks nest: each lock takes one unlock, and one unlock more is an error.
TEST(PixelBufferLimits, EveryLockTakesOneUnlock) {
  CVPixelBufferRef b = nullptr;
  ASSERT_EQ(CVPixelBufferCreate(kCFAllocatorDefault, 2, 2, kCVPixelFormatType_32BGRA, nullptr, &b), kCVReturnSuccess);
  EXPECT_EQ(CVPixelBufferLockBaseAddress(b, 0), kCVReturnSuccess);
  EXPECT_EQ(CVPixelBufferLockBaseAddress(b, kCVPixelBufferLock_ReadOnly), kCVReturnSuccess);
  EXPECT_EQ(CVPixelBufferUnlockBaseAddress(b, kCVPixelBufferLock_ReadOnly), kCVReturnSuccess);
  EXPECT_EQ(CVPixelBufferUnlockBaseAddress(b, 0), kCVReturnSuccess);
  EXPECT_EQ(CVPixelBufferUnlockBaseAddress(b, 0), kCVReturnError);
  CVPixelBufferRelease(b);
}

class DrawableLimits : public GLTest {
 protected:
  std::shared_ptr<EAGLDrawable> drawable(double width, double height, const char* colorFormat = kEAGLColorFormatRGBA8) {
    auto d = std::make_shared<EAGLDrawable>();
    d->setDrawableBounds(width, height);
    d->setDrawableContentsScale(1);
    EAGLDrawableProperties properties;
    properties.kEAGLDrawablePropertyColorFormat = colorFormat;
    d->setDrawableProperties(properties);
    return d;
  }
};

// Each side of the storage takes 1 to GL_MAX_RENDERBUFFER_SIZE pixels.
TEST_F(DrawableLimits, EachSideFromOnePixelToTheLargestRenderbuffer) {
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
  ASSERT_GT(maxSize, 1);
  const double largest = maxSize;
  const struct {
    double width, height;
    bool stored;
  } cases[] = {
      {4, 0, false},       {4, 0.4, false},           {largest, 1, true},
      {1, largest, true},  {largest + 1, 1, false},   {1, largest + 1, false},
  };
  GLuint renderbuffer = 0;
  glGenRenderbuffers(1, &renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(context->renderbufferStorage(GL_RENDERBUFFER, drawable(c.width, c.height)), c.stored);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    if (c.stored) {
      GLint w = 0, h = 0;
      glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
      glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
      EXPECT_EQ(w, GLint(c.width));
      EXPECT_EQ(h, GLint(c.height));
    }
  }
  glDeleteRenderbuffers(1, &renderbuffer);
}

// The colour format decides the bits of the storage: 5-6-5 without alpha,
// or 8 bits a channel with alpha.
TEST_F(DrawableLimits, ColourFormatGivesTheBitsOfTheStorage) {
  const struct {
    const char* format;
    GLint red, green, blue, alpha;
  } cases[] = {{kEAGLColorFormatRGB565, 5, 6, 5, 0}, {kEAGLColorFormatRGBA8, 8, 8, 8, 8}};
  GLuint renderbuffer = 0;
  glGenRenderbuffers(1, &renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    ASSERT_TRUE(context->renderbufferStorage(GL_RENDERBUFFER, drawable(3, 2, c.format)));
    GLint bits[4] = {};
    const GLenum names[4] = {GL_RENDERBUFFER_RED_SIZE, GL_RENDERBUFFER_GREEN_SIZE, GL_RENDERBUFFER_BLUE_SIZE,
                             GL_RENDERBUFFER_ALPHA_SIZE};
    for (int i = 0; i < 4; ++i) glGetRenderbufferParameteriv(GL_RENDERBUFFER, names[i], &bits[i]);
    EXPECT_EQ(bits[0], c.red);
    EXPECT_EQ(bits[1], c.green);
    EXPECT_EQ(bits[2], c.blue);
    EXPECT_EQ(bits[3], c.alpha);
  }
  glDeleteRenderbuffers(1, &renderbuffer);
}

}  // namespace
