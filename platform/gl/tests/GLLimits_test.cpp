// Where the GL layer draws its lines: the largest pixel buffers and
// drawables, the bytes a pixel of each format takes, which GL format pairs a
// camera frame's plane may become, and what one lock more or less does.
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

class TextureCacheFormats : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    ASSERT_EQ(CVOpenGLESTextureCacheCreate(kCFAllocatorDefault, nullptr, context, nullptr, &cache), kCVReturnSuccess);
  }
  void TearDown() override {
    if (cache) CFRelease(cache);
    GLTest::TearDown();
  }

  CVPixelBufferRef buffer(std::size_t width, std::size_t height, OSType format) {
    CVPixelBufferRef b = nullptr;
    const CVPixelBufferAttributes attrs = glCompatible();
    EXPECT_EQ(CVPixelBufferCreate(kCFAllocatorDefault, width, height, format, &attrs, &b), kCVReturnSuccess);
    return b;
  }

  CVOpenGLESTextureCacheRef cache = nullptr;
};

// Which storage and transfer formats a plane of each kind may become.
TEST_F(TextureCacheFormats, FormatPairsThatFitAPlane) {
  const struct {
    const char* name;
    OSType pixels;
    GLint internal;
    GLenum format, type;
    std::size_t plane;
    CVReturn result;
  } cases[] = {
      {"BGRA onto RGBA", kCVPixelFormatType_32BGRA, GL_RGBA, GL_BGRA_EXT, GL_UNSIGNED_BYTE, 0, kCVReturnSuccess},
      {"BGRA onto BGRA", kCVPixelFormatType_32BGRA, GL_BGRA_EXT, GL_BGRA_EXT, GL_UNSIGNED_BYTE, 0, kCVReturnSuccess},
      {"BGRA onto RGBA8", kCVPixelFormatType_32BGRA, GL_RGBA8_OES, GL_BGRA_EXT, GL_UNSIGNED_BYTE, 0, kCVReturnSuccess},
      {"RGBA onto RGBA8", kCVPixelFormatType_32RGBA, GL_RGBA8_OES, GL_RGBA, GL_UNSIGNED_BYTE, 0, kCVReturnSuccess},
      {"24RGB as RGB", kCVPixelFormatType_24RGB, GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 0, kCVReturnSuccess},
      {"luma as alpha", kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, 0,
       kCVReturnSuccess},
      {"luma storage of alpha bytes", kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, GL_LUMINANCE, GL_ALPHA,
       GL_UNSIGNED_BYTE, 0, kCVReturnInvalidArgument},
      {"floats", kCVPixelFormatType_32BGRA, GL_RGBA, GL_RGBA, GL_FLOAT, 0, kCVReturnInvalidArgument},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CVPixelBufferRef b = buffer(6, 4, c.pixels);
    ASSERT_TRUE(b);
    CVOpenGLESTextureRef t = nullptr;
    EXPECT_EQ(CVOpenGLESTextureCacheCreateTextureFromImage(kCFAllocatorDefault, cache, b, nullptr, GL_TEXTURE_2D,
                                                           c.internal, 6, 4, c.format, c.type, c.plane, &t),
              c.result);
    EXPECT_EQ(t != nullptr, c.result == kCVReturnSuccess);
    if (t) CFRelease(t);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    CVPixelBufferRelease(b);
  }
}

// Three-byte pixels: 5 of them make rows of 15 bytes, padded to 64 in the
// buffer; the texture holds only the pixels, row for row.
TEST_F(TextureCacheFormats, ThreeBytePixelsUploadRowForRow) {
  CVPixelBufferRef b = buffer(5, 3, kCVPixelFormatType_24RGB);
  ASSERT_TRUE(b);
  auto* base = static_cast<std::uint8_t*>(CVPixelBufferGetBaseAddress(b));
  const std::size_t stride = CVPixelBufferGetBytesPerRow(b);
  RGBAImage expected(5, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const std::uint8_t rgb[3] = {std::uint8_t(50 * x), std::uint8_t(80 * y), std::uint8_t(10 + x + 20 * y)};
      std::memcpy(base + y * stride + x * 3, rgb, 3);
      std::uint8_t* e = expected.at(x, y);
      e[0] = rgb[0], e[1] = rgb[1], e[2] = rgb[2], e[3] = 255;
    }
  CVOpenGLESTextureRef t = nullptr;
  ASSERT_EQ(CVOpenGLESTextureCacheCreateTextureFromImage(kCFAllocatorDefault, cache, b, nullptr, GL_TEXTURE_2D,
                                                         GL_RGB, 5, 3, GL_RGB, GL_UNSIGNED_BYTE, 0, &t),
            kCVReturnSuccess);
  EXPECT_TRUE(imagesMatch(renderTexture(CVOpenGLESTextureGetName(t), 5, 3), expected, 1));
  CFRelease(t);
  CVPixelBufferRelease(b);
}

// A frame's texture samples linearly and clamps at its edges. Drawn over n
// pixels, pixel i samples s = (i + 0.5) / n, texel position t = s x texels
// - 0.5, clamped to the first and last texel: two texels red 0 and 255 over
// four pixels give 0, 64, 191, 255; four texels 0, 200, 100, 255 over two
// give the means 100 and 177.5.
TEST_F(TextureCacheFormats, FramesSampleLinearlyAndClampAtTheirEdges) {
  const struct {
    const char* name;
    bool alongX;
    std::vector<std::uint8_t> texels;
    int drawn;
    std::vector<int> expected;
  } cases[] = {
      {"magnified along x", true, {0, 255}, 4, {0, 64, 191, 255}},
      {"magnified along y", false, {0, 255}, 4, {0, 64, 191, 255}},
      {"minified", true, {0, 200, 100, 255}, 2, {100, 178}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t n = c.texels.size(), w = c.alongX ? n : 1, h = c.alongX ? 1 : n;
    CVPixelBufferRef b = buffer(w, h, kCVPixelFormatType_32BGRA);
    ASSERT_TRUE(b);
    auto* base = static_cast<std::uint8_t*>(CVPixelBufferGetBaseAddress(b));
    const std::size_t stride = CVPixelBufferGetBytesPerRow(b);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t bgra[4] = {0, 0, c.texels[i], 255};
      std::memcpy(base + (c.alongX ? i * 4 : i * stride), bgra, 4);
    }
    CVOpenGLESTextureRef t = nullptr;
    ASSERT_EQ(CVOpenGLESTextureCacheCreateTextureFromImage(kCFAllocatorDefault, cache, b, nullptr, GL_TEXTURE_2D,
                                                           GL_RGBA, GLsizei(w), GLsizei(h), GL_BGRA_EXT,
                                                           GL_UNSIGNED_BYTE, 0, &t),
              kCVReturnSuccess);
    const RGBAImage shown =
        renderTexture(CVOpenGLESTextureGetName(t), c.alongX ? c.drawn : 1, c.alongX ? 1 : c.drawn);
    for (int i = 0; i < c.drawn; ++i)
      EXPECT_NEAR((c.alongX ? shown.at(i, 0) : shown.at(0, i))[0], c.expected[i], 1) << "pixel " << i;
    CFRelease(t);
    CVPixelBufferRelease(b);
  }
}

// A plane as wide or as tall as the GL's largest texture still is one.
TEST_F(TextureCacheFormats, APlaneOfTheLargestSideIsATexture) {
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  ASSERT_GT(maxSize, 0);
  const struct {
    const char* what;
    std::size_t width, height;
  } cases[] = {{"widest", std::size_t(maxSize), 1}, {"tallest", 1, std::size_t(maxSize)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CVPixelBufferRef b = buffer(c.width, c.height, kCVPixelFormatType_32BGRA);
    ASSERT_TRUE(b);
    CVOpenGLESTextureRef t = nullptr;
    EXPECT_EQ(CVOpenGLESTextureCacheCreateTextureFromImage(kCFAllocatorDefault, cache, b, nullptr, GL_TEXTURE_2D,
                                                           GL_RGBA, GLsizei(c.width), GLsizei(c.height), GL_BGRA_EXT,
                                                           GL_UNSIGNED_BYTE, 0, &t),
              kCVReturnSuccess);
    if (t) CFRelease(t);
    CVPixelBufferRelease(b);
  }
}

// Made while a context of another share group is current, the texture
// leaves that context current for GL too, not only for EAGL: the caller's
// framebuffer is still bound and its texture still holds its pixels.
TEST_F(TextureCacheFormats, GLTalksToTheCallersContextAfterwards) {
  auto stranger = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
  ASSERT_TRUE(EAGLContext::setCurrentContext(stranger));
  const RGBAImage pixel = RGBAImage::filled(1, 1, 1, 2, 3, 4);
  const GLuint mine = createTexture(pixel);
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  CVPixelBufferRef b = buffer(2, 2, kCVPixelFormatType_32BGRA);
  ASSERT_TRUE(b);
  CVOpenGLESTextureRef t = nullptr;
  ASSERT_EQ(CVOpenGLESTextureCacheCreateTextureFromImage(kCFAllocatorDefault, cache, b, nullptr, GL_TEXTURE_2D,
                                                         GL_RGBA, 2, 2, GL_BGRA_EXT, GL_UNSIGNED_BYTE, 0, &t),
            kCVReturnSuccess);
  GLint bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  EXPECT_TRUE(imagesMatch(readTexture(mine, 1, 1), pixel));
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &mine);
  ASSERT_TRUE(EAGLContext::setCurrentContext(context));
  CFRelease(t);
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
