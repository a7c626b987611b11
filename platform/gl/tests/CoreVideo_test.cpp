/*
 * Tests pixel buffers, sample buffers and the texture cache that turns a buffer's planes into GL
 * textures. The first tests need no GL and check layout, argument errors and reference counts. The
 * TextureCache tests run in a current context: they make a buffer, write its rows at the buffer's
 * own stride, ask the cache for a texture, and compare what GL reads or draws with what was
 * written. Others check what the cache refuses, when GL names go away, and that the caller's
 * context and bindings survive. Buffers and textures are counted references, which a test releases
 * itself.
 */
#include "platform/gl/CMSampleBuffer.h"
#include "platform/gl/CVOpenGLESTextureCache.h"
#include "platform/gl/CVPixelBuffer.h"
#include "platform/gl/EAGLContext.h"
#include "platform/gl/testing/GLTestHarness.h"

#include <cstring>
#include <vector>

using namespace kalmora::gltest;

namespace {

// Writes the image's rows into the buffer's (padded) rows.
void fill(CVPixelBufferRef buffer, const RGBAImage& image) {
  // The ASSERT macros return from the enclosing function, which must therefore be void; a failure
  // here leaves fill but not the test that called it.
  ASSERT_EQ(CVPixelBufferLockBaseAddress(buffer, 0), kCVReturnSuccess);
  auto* base = static_cast<std::uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
  const std::size_t row = static_cast<std::size_t>(image.width) * 4;
  // Source rows are packed while the buffer's may be longer: an image 37 pixels wide copies 148
  // bytes and then steps 192. The buffer needs four-byte pixels and at least the image's size.
  for (int y = 0; y < image.height; ++y) std::memcpy(base + y * CVPixelBufferGetBytesPerRow(buffer), image.at(0, y), row);
  ASSERT_EQ(CVPixelBufferUnlockBaseAddress(buffer, 0), kCVReturnSuccess);
}

// The expected geometry of one buffer. Empty plane lists mean a packed format; for the planar rows
// in the table, bytesPerRow equals that of plane 0.
struct Layout {
  const char* name;
  OSType format;
  std::size_t width, height;
  bool planar;
  std::vector<std::size_t> planeWidths, planeHeights, planeBytesPerRow;
  std::size_t bytesPerRow;
};

TEST(CVPixelBuffer, LayoutsOfTheFormats) {
  // Row lengths are rounded up to a multiple of 64: 100 BGRA pixels make 400 bytes, hence 448, and
  // 30 RGB pixels make 90, hence 128. Chroma sizes round up as well, so a 5 x 3 picture has 3 x 2
  // chroma samples. In the biplanar formats a chroma sample is two bytes, so 320 of them fill 640
  // bytes and need no padding.
  const Layout layouts[] = {
      {"BGRA", kCVPixelFormatType_32BGRA, 100, 3, false, {}, {}, {}, 448},
      {"RGBA exact", kCVPixelFormatType_32RGBA, 16, 2, false, {}, {}, {}, 64},
      {"24RGB", kCVPixelFormatType_24RGB, 30, 2, false, {}, {}, {}, 128},
      {"420f odd", kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, 5, 3, true, {5, 3}, {3, 2}, {64, 64}, 64},
      {"420v", kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 640, 480, true, {640, 320}, {480, 240}, {640, 640}, 640},
      {"y420", kCVPixelFormatType_420YpCbCr8Planar, 130, 4, true, {130, 65, 65}, {4, 2, 2}, {192, 128, 128}, 192},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    CVPixelBufferRef b = nullptr;
    ASSERT_EQ(CVPixelBufferCreate(kCFAllocatorDefault, l.width, l.height, l.format, nullptr, &b), kCVReturnSuccess);
    EXPECT_EQ(CVPixelBufferGetWidth(b), l.width);
    EXPECT_EQ(CVPixelBufferGetHeight(b), l.height);
    EXPECT_EQ(CVPixelBufferGetPixelFormatType(b), l.format);
    EXPECT_EQ(CVPixelBufferIsPlanar(b), l.planar);
    EXPECT_EQ(CVPixelBufferGetBytesPerRow(b), l.bytesPerRow);
    EXPECT_EQ(CVPixelBufferGetPlaneCount(b), l.planeWidths.size());
    // Runs along as the address where the next plane must begin, starting at the base of the
    // buffer.
    std::uint8_t* end = static_cast<std::uint8_t*>(CVPixelBufferGetBaseAddress(b));
    for (std::size_t i = 0; i < l.planeWidths.size(); ++i) {
      EXPECT_EQ(CVPixelBufferGetWidthOfPlane(b, i), l.planeWidths[i]);
      EXPECT_EQ(CVPixelBufferGetHeightOfPlane(b, i), l.planeHeights[i]);
      EXPECT_EQ(CVPixelBufferGetBytesPerRowOfPlane(b, i), l.planeBytesPerRow[i]);
      // Planes follow each other without overlapping.
      EXPECT_EQ(CVPixelBufferGetBaseAddressOfPlane(b, i), end);
      end += l.planeBytesPerRow[i] * l.planeHeights[i];
    }
    // An index one past the last plane yields null. Packed buffers report no planes, so for them
    // this asks for plane 0.
    EXPECT_FALSE(CVPixelBufferGetBaseAddressOfPlane(b, l.planeWidths.size()));
    CVPixelBufferRelease(b);
  }
}

// Each refusal is checked by its own code, and the output must end up null. In the wrapping case
// the fifth row would start 4 x 2^62 = 2^64 bytes after the first, which in 64-bit arithmetic is
// offset 0 again, so a plain bounds sum would not notice.
TEST(CVPixelBuffer, BadArgumentsFailClearly) {
  // Starts as a non-null value that is not a buffer, so the null check after the first call proves
  // that a failing create writes its output. It must not be released or used before then.
  CVPixelBufferRef b = reinterpret_cast<CVPixelBufferRef>(1);
  EXPECT_EQ(CVPixelBufferCreate(kCFAllocatorDefault, 0, 10, kCVPixelFormatType_32BGRA, nullptr, &b),
            kCVReturnInvalidSize);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(CVPixelBufferCreate(kCFAllocatorDefault, 10, 10, 0x12345678, nullptr, &b), kCVReturnInvalidPixelFormat);
  EXPECT_EQ(CVPixelBufferCreate(kCFAllocatorDefault, 10, 10, kCVPixelFormatType_32BGRA, nullptr, nullptr),
            kCVReturnInvalidArgument);
  std::uint8_t bytes[64];
  // Ten BGRA pixels need 40 bytes, so a row length of 39 is one byte short.
  EXPECT_EQ(CVPixelBufferCreateWithBytes(kCFAllocatorDefault, 10, 1, kCVPixelFormatType_32BGRA, bytes, 39, nullptr,
                                         nullptr, nullptr, &b),
            kCVReturnInvalidArgument);
  // A two-plane format cannot be described by a single base address and row length, so it is
  // refused by format even though the 64 bytes per row would be ample.
  EXPECT_EQ(CVPixelBufferCreateWithBytes(kCFAllocatorDefault, 4, 1, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange,
                                         bytes, 64, nullptr, nullptr, nullptr, &b),
            kCVReturnInvalidPixelFormat);
  // Rows whose span wraps around the address space describe no memory.
  EXPECT_EQ(CVPixelBufferCreateWithBytes(kCFAllocatorDefault, 4, 5, kCVPixelFormatType_32BGRA, bytes,
                                         std::size_t(1) << 62, nullptr, nullptr, nullptr, &b),
            kCVReturnInvalidArgument);
  EXPECT_EQ(b, nullptr);
  ASSERT_EQ(CVPixelBufferCreate(kCFAllocatorDefault, 2, 2, kCVPixelFormatType_32BGRA, nullptr, &b), kCVReturnSuccess);
  // Locks have to be balanced: an unlock without a lock is an error, while the read-only pair
  // below, with the same flag on both calls, succeeds.
  EXPECT_EQ(CVPixelBufferUnlockBaseAddress(b, 0), kCVReturnError) << "unlocking an unlocked buffer";
  EXPECT_EQ(CVPixelBufferLockBaseAddress(b, kCVPixelBufferLock_ReadOnly), kCVReturnSuccess);
  EXPECT_EQ(CVPixelBufferUnlockBaseAddress(b, kCVPixelBufferLock_ReadOnly), kCVReturnSuccess);
  CVPixelBufferRelease(b);
  // Releasing null does nothing, through either function, and a null buffer has a null base
  // address.
  CVPixelBufferRelease(nullptr);
  CFRelease(nullptr);
  EXPECT_EQ(CVPixelBufferGetBaseAddress(nullptr), nullptr);
}

TEST(CVPixelBuffer, CallersBytesLiveAsLongAsTheBuffer) {
  struct Tracker {
    int releases = 0;
    const void* address = nullptr;
  } tracker;
  std::vector<std::uint8_t> bytes(3072 * 2);
  CVPixelBufferRef b = nullptr;
  // Captures nothing, so it converts to the plain function pointer the call takes; the tracker
  // reaches it through refCon instead.
  auto release = [](void* refCon, const void* base) {
    auto* t = static_cast<Tracker*>(refCon);
    ++t->releases;
    t->address = base;
  };
  // 720 pixels need 2880 bytes, so each 3072-byte row has 192 spare. The buffer uses the vector's
  // memory in place, which is why the vector must outlive it.
  ASSERT_EQ(CVPixelBufferCreateWithBytes(kCFAllocatorDefault, 720, 2, kCVPixelFormatType_32BGRA, bytes.data(), 3072,
                                         release, &tracker, nullptr, &b),
            kCVReturnSuccess);
  EXPECT_EQ(CVPixelBufferGetBaseAddress(b), bytes.data());
  EXPECT_EQ(CVPixelBufferGetBytesPerRow(b), 3072u);
  EXPECT_EQ(CVPixelBufferGetWidth(b), 720u);
  // Creation gave one reference and this adds a second, so the first release below must not run
  // the callback and the second must run it exactly once.
  CVPixelBufferRetain(b);
  EXPECT_EQ(CFGetRetainCount(b), 2);
  CVPixelBufferRelease(b);
  EXPECT_EQ(tracker.releases, 0);
  CVPixelBufferRelease(b);
  EXPECT_EQ(tracker.releases, 1);
  EXPECT_EQ(tracker.address, bytes.data());
}

TEST(CMSampleBuffer, HoldsOneReferenceToItsImageBuffer) {
  CVPixelBufferRef pixels = nullptr;
  ASSERT_EQ(CVPixelBufferCreate(kCFAllocatorDefault, 4, 4, kCVPixelFormatType_32BGRA, nullptr, &pixels),
            kCVReturnSuccess);
  CMSampleBufferRef sample = nullptr;
  ASSERT_EQ(CMSampleBufferCreateForImageBuffer(kCFAllocatorDefault, pixels, &sample), 0);
  // One reference is the test's and one the sample's.
  EXPECT_EQ(CFGetRetainCount(pixels), 2);
  EXPECT_EQ(CMSampleBufferGetImageBuffer(sample), pixels);
  EXPECT_EQ(CFGetRetainCount(pixels), 2) << "getting the image buffer does not retain it";
  // Gives up the test's reference; from here on the buffer lives through the sample alone.
  CVPixelBufferRelease(pixels);
  EXPECT_EQ(CVPixelBufferGetWidth(CMSampleBufferGetImageBuffer(sample)), 4u) << "the sample keeps it alive";
  CFRelease(sample);

  // sample still holds the released address at this point, so the null check after this call shows
  // that the failing create overwrites it.
  EXPECT_EQ(CMSampleBufferCreateForImageBuffer(kCFAllocatorDefault, nullptr, &sample),
            kCMSampleBufferError_RequiredParameterMissing);
  EXPECT_EQ(sample, nullptr);
  EXPECT_EQ(CMSampleBufferGetImageBuffer(nullptr), nullptr);
}

// Adds a texture cache on the fixture's context, and helpers that make buffers with the attributes
// the cache needs. Buffers and textures handed out belong to the test, which releases them.
class TextureCache : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    ASSERT_EQ(CVOpenGLESTextureCacheCreate(kCFAllocatorDefault, nullptr, context, nullptr, &cache), kCVReturnSuccess);
  }
  void TearDown() override {
    // The cache may already be gone, as a test can release it and set the member to null. It goes
    // before the base teardown, while a context is still current and the GL error check is still
    // to come.
    if (cache) CFRelease(cache);
    GLTest::TearDown();
  }

  // Takes bytes already in BGRA order and copies them unchanged. It uses EXPECT because an ASSERT
  // cannot return from a function with a result.
  CVPixelBufferRef bgraBuffer(const RGBAImage& bgra) {
    CVPixelBufferRef b = nullptr;
    const CVPixelBufferAttributes attrs = glCompatible();
    EXPECT_EQ(CVPixelBufferCreate(kCFAllocatorDefault, bgra.width, bgra.height, kCVPixelFormatType_32BGRA, &attrs, &b),
              kCVReturnSuccess);
    fill(b, bgra);
    return b;
  }

  // Leaves the contents unwritten, for tests that look only at whether a texture can be made or
  // that write the bytes themselves.
  CVPixelBufferRef buffer(std::size_t width, std::size_t height, OSType format) {
    CVPixelBufferRef b = nullptr;
    const CVPixelBufferAttributes attrs = glCompatible();
    EXPECT_EQ(CVPixelBufferCreate(kCFAllocatorDefault, width, height, format, &attrs, &b), kCVReturnSuccess);
    return b;
  }

  // GL_BGRA is paired with GL_RGBA storage; another format serves as its own storage format. The
  // size is that of the whole buffer, so it does not suit a subsampled chroma plane.
  CVReturn textureFrom(CVPixelBufferRef b, CVOpenGLESTextureRef* out, GLenum format = GL_BGRA,
                       std::size_t plane = 0) {
    return CVOpenGLESTextureCacheCreateTextureFromImage(
        kCFAllocatorDefault, cache, b, nullptr, GL_TEXTURE_2D, format == GL_BGRA ? GL_RGBA : format,
        static_cast<GLsizei>(CVPixelBufferGetWidth(b)), static_cast<GLsizei>(CVPixelBufferGetHeight(b)), format,
        GL_UNSIGNED_BYTE, plane, out);
  }

  CVOpenGLESTextureCacheRef cache = nullptr;
};

TEST_F(TextureCache, TextureFromPaddedPixelBufferReadsBackIdentical) {
  // 37 pixels make 148 bytes, padded to 192: the padding must not leak in.
  const RGBAImage bgra = RGBAImage::noise(37, 9, 37);
  CVPixelBufferRef pixels = bgraBuffer(bgra);
  // Makes sure there is padding at all; with tightly packed rows the test would pass without
  // proving anything.
  ASSERT_EQ(CVPixelBufferGetBytesPerRow(pixels), 192u);
  CVOpenGLESTextureRef texture = nullptr;
  ASSERT_EQ(textureFrom(pixels, &texture), kCVReturnSuccess);
  EXPECT_EQ(CVOpenGLESTextureGetTarget(texture), static_cast<GLenum>(GL_TEXTURE_2D));
  EXPECT_FALSE(CVOpenGLESTextureIsFlipped(texture));
  GLuint name = CVOpenGLESTextureGetName(texture);
  EXPECT_TRUE(imagesMatch(readTexture(name, 37, 9, GL_BGRA), bgra));
  // The same texture read as RGBA has bytes 0 and 2 exchanged, which shows that red and blue were
  // understood and not merely copied through.
  EXPECT_TRUE(imagesMatch(readTexture(name, 37, 9, GL_RGBA), bgra.swappedRedBlue()));
  CFRelease(texture);
  CVPixelBufferRelease(pixels);
}

TEST_F(TextureCache, LeavesTheCallersBindingsAlone) {
  GLuint mine = createTexture(RGBAImage::filled(1, 1, 0, 0, 0, 0));
  // 8 is neither GL's default of 4 nor the 1 that createTexture leaves, so an upload that reset
  // the alignment to either would be noticed. The texture mine is still bound from createTexture.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
  CVPixelBufferRef pixels = bgraBuffer(RGBAImage::noise(3, 3, 1));
  CVOpenGLESTextureRef texture = nullptr;
  ASSERT_EQ(textureFrom(pixels, &texture), kCVReturnSuccess);
  GLint bound = 0, alignment = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  EXPECT_EQ(static_cast<GLuint>(bound), mine);
  EXPECT_EQ(alignment, 8);
  // Back to GL's default.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  CFRelease(texture);
  CVPixelBufferRelease(pixels);
  glDeleteTextures(1, &mine);
}

TEST_F(TextureCache, PlanesOfA420BufferBecomeLuminanceTextures) {
  CVPixelBufferRef yuv = nullptr;
  const CVPixelBufferAttributes attrs = glCompatible();
  ASSERT_EQ(CVPixelBufferCreate(kCFAllocatorDefault, 6, 4, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, &attrs,
                                &yuv),
            kCVReturnSuccess);
  auto* luma = static_cast<std::uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(yuv, 0));
  auto* chroma = static_cast<std::uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(yuv, 1));
  // Values differ for each pixel, from 0 up to 40 x 3 + 5 = 125, so a shifted row or column shows.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) luma[y * CVPixelBufferGetBytesPerRowOfPlane(yuv, 0) + x] = std::uint8_t(40 * y + x);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      // Chroma bytes are interleaved in pairs, two per sample. The first changes with the column
      // and the second with the row, so swapped bytes or swapped axes cannot go unnoticed.
      chroma[y * CVPixelBufferGetBytesPerRowOfPlane(yuv, 1) + 2 * x] = std::uint8_t(100 + x);
      chroma[y * CVPixelBufferGetBytesPerRowOfPlane(yuv, 1) + 2 * x + 1] = std::uint8_t(200 + y);
    }
  CVOpenGLESTextureRef y = nullptr, uv = nullptr;
  ASSERT_EQ(CVOpenGLESTextureCacheCreateTextureFromImage(kCFAllocatorDefault, cache, yuv, nullptr, GL_TEXTURE_2D,
                                                         GL_LUMINANCE, 6, 4, GL_LUMINANCE, GL_UNSIGNED_BYTE, 0, &y),
            kCVReturnSuccess);
  // Plane 1 has half the size each way, 3 x 2. GL_LUMINANCE_ALPHA takes two bytes a texel: the
  // first appears in red, green and blue, the second in alpha.
  ASSERT_EQ(CVOpenGLESTextureCacheCreateTextureFromImage(kCFAllocatorDefault, cache, yuv, nullptr, GL_TEXTURE_2D,
                                                         GL_LUMINANCE_ALPHA, 3, 2, GL_LUMINANCE_ALPHA,
                                                         GL_UNSIGNED_BYTE, 1, &uv),
            kCVReturnSuccess);
  // Luminance textures cannot be attached to a framebuffer; draw them instead.
  const RGBAImage lumaBack = renderTexture(CVOpenGLESTextureGetName(y), 6, 4);
  const RGBAImage chromaBack = renderTexture(CVOpenGLESTextureGetName(uv), 3, 2);
  // The target has the size of the texture, so linear filtering samples at texel centres. One step
  // of tolerance covers rounding on the way through the shader.
  for (int row = 0; row < 4; ++row)
    for (int x = 0; x < 6; ++x) EXPECT_NEAR(lumaBack.at(x, row)[0], 40 * row + x, 1) << x << "," << row;
  // Column 2, row 1 was written as 100 + 2 and 200 + 1; the second byte comes back in channel 3.
  EXPECT_NEAR(chromaBack.at(2, 1)[0], 102, 1);
  EXPECT_NEAR(chromaBack.at(2, 1)[3], 201, 1);
  CFRelease(y);
  CFRelease(uv);
  CVPixelBufferRelease(yuv);
}

TEST_F(TextureCache, RefusesWhatDoesNotFit) {
  CVPixelBufferRef pixels = bgraBuffer(RGBAImage::noise(4, 4, 9));
  CVOpenGLESTextureRef t = nullptr;
  struct Case {
    const char* name;
    GLenum target;
    GLint internal;
    GLsizei w, h;
    GLenum format;
    std::size_t plane;
  };
  // The call that works for this buffer is 4 x 4, GL_RGBA storage, GL_BGRA bytes, plane 0. The
  // cases depart from it in size, format, target or plane, so the refusal can be traced to that
  // departure.
  const Case cases[] = {
      {"wrong width", GL_TEXTURE_2D, GL_RGBA, 5, 4, GL_BGRA, 0},
      {"wrong height", GL_TEXTURE_2D, GL_RGBA, 4, 3, GL_BGRA, 0},
      {"one byte a pixel", GL_TEXTURE_2D, GL_LUMINANCE, 4, 4, GL_LUMINANCE, 0},
      {"luminance storage of BGRA", GL_TEXTURE_2D, GL_LUMINANCE, 4, 4, GL_BGRA, 0},
      {"cube map", GL_TEXTURE_CUBE_MAP, GL_RGBA, 4, 4, GL_BGRA, 0},
      {"plane of a packed buffer", GL_TEXTURE_2D, GL_RGBA, 4, 4, GL_BGRA, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CVOpenGLESTextureCacheCreateTextureFromImage(kCFAllocatorDefault, cache, pixels, nullptr, c.target,
                                                           c.internal, c.w, c.h, c.format, GL_UNSIGNED_BYTE, c.plane,
                                                           &t),
              kCVReturnInvalidArgument);
    EXPECT_EQ(t, nullptr);
  }
  CVPixelBufferRelease(pixels);

  // Buffers without I/O-surface properties cannot back textures.
  CVPixelBufferRef plain = nullptr;
  // The null argument for attributes is what sets this buffer apart; its size and format match the
  // one above.
  ASSERT_EQ(CVPixelBufferCreate(kCFAllocatorDefault, 4, 4, kCVPixelFormatType_32BGRA, nullptr, &plain),
            kCVReturnSuccess);
  EXPECT_EQ(textureFrom(plain, &t), kCVReturnPixelBufferNotOpenGLCompatible);
  CVPixelBufferRelease(plain);
  EXPECT_EQ(textureFrom(nullptr, &t), kCVReturnInvalidArgument);
  // Refusals come back as return codes and must leave nothing behind in GL's error state.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A plane wider or taller than the GL's textures can be has no texture: the
// call fails, and the caller's context is left without a GL error.
TEST_F(TextureCache, RefusesAPlaneLargerThanTheGLTakes) {
  GLint maxSize = 0;
  // The limit belongs to the GL in use, so the sizes below are worked out from it when the test
  // runs.
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  ASSERT_GT(maxSize, 0);
  const CVPixelBufferAttributes attrs = glCompatible();
  const struct {
    const char* what;
    std::size_t width, height;
  } cases[] = {{"too wide", std::size_t(maxSize) + 1, 1}, {"too tall", 1, std::size_t(maxSize) + 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CVPixelBufferRef pixels = nullptr;
    // The buffer itself is plain memory and may exceed the limit; only making a texture of it has
    // to fail.
    ASSERT_EQ(CVPixelBufferCreate(kCFAllocatorDefault, c.width, c.height, kCVPixelFormatType_32BGRA, &attrs, &pixels),
              kCVReturnSuccess);
    CVOpenGLESTextureRef t = nullptr;
    // Any failure code will do here.
    EXPECT_NE(textureFrom(pixels, &t), kCVReturnSuccess);
    EXPECT_EQ(t, nullptr);
    // Frees the texture should the call wrongly succeed, so the rest of the test does not leak it.
    if (t) CFRelease(t);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    CVPixelBufferRelease(pixels);
  }
}

TEST_F(TextureCache, ReleasedTexturesGoAtTheNextFlush) {
  CVPixelBufferRef pixels = bgraBuffer(RGBAImage::noise(2, 2, 4));
  CVOpenGLESTextureRef texture = nullptr;
  ASSERT_EQ(textureFrom(pixels, &texture), kCVReturnSuccess);
  // Copied out now, because the texture object cannot be asked for its name once it is released.
  GLuint name = CVOpenGLESTextureGetName(texture);
  CVOpenGLESTextureCacheFlush(cache, 0);
  EXPECT_TRUE(glIsTexture(name)) << "a live texture survives a flush";
  CFRelease(texture);
  EXPECT_TRUE(glIsTexture(name)) << "the name stays until the flush";
  // Releasing the texture only made its name ready for removal; this second flush deletes it.
  CVOpenGLESTextureCacheFlush(cache, 0);
  EXPECT_FALSE(glIsTexture(name));
  CVPixelBufferRelease(pixels);
}

TEST_F(TextureCache, TexturesKeepTheirCacheAlive) {
  CVPixelBufferRef pixels = bgraBuffer(RGBAImage::noise(2, 2, 4));
  CVOpenGLESTextureRef texture = nullptr;
  ASSERT_EQ(textureFrom(pixels, &texture), kCVReturnSuccess);
  GLuint name = CVOpenGLESTextureGetName(texture);
  // Drops the fixture's own reference, leaving the texture's as the one that keeps the cache.
  CFRelease(cache);
  // Keeps TearDown from releasing the cache a second time.
  cache = nullptr;
  EXPECT_TRUE(glIsTexture(name));
  CFRelease(texture);  // the last reference to the cache goes with it
  // No flush is called here, unlike in the test before: when the cache goes, the name goes with
  // it.
  EXPECT_FALSE(glIsTexture(name));
  CVPixelBufferRelease(pixels);
}

TEST_F(TextureCache, WorksForAnotherContextOfTheShareGroup) {
  // The caller's current context is the display view's; the cache belongs to
  // the render context. The texture is usable in both, and the view's
  // context stays current.
  auto view = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2, context->sharegroup());
  // Made without a share group argument, so it does not share texture names with the fixture's
  // context.
  auto stranger = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
  const RGBAImage bgra = RGBAImage::noise(5, 5, 5);
  CVPixelBufferRef pixels = bgraBuffer(bgra);
  for (const auto& current : {view, stranger}) {
    SCOPED_TRACE(current == view ? "same share group" : "other share group");
    ASSERT_TRUE(EAGLContext::setCurrentContext(current));
    CVOpenGLESTextureRef texture = nullptr;
    ASSERT_EQ(textureFrom(pixels, &texture), kCVReturnSuccess);
    EXPECT_EQ(EAGLContext::currentContext(), current);
    // A texture name means something only within its share group, so the read-back, the release
    // and the flush run in the cache's own context. This also leaves the fixture's context current
    // for TearDown.
    ASSERT_TRUE(EAGLContext::setCurrentContext(context));
    EXPECT_TRUE(imagesMatch(readTexture(CVOpenGLESTextureGetName(texture), 5, 5, GL_BGRA), bgra));
    CFRelease(texture);
    CVOpenGLESTextureCacheFlush(cache, 0);
  }
  CVPixelBufferRelease(pixels);
}

// Which storage and transfer formats a plane of each kind may become.
TEST_F(TextureCache, FormatPairsThatFitAPlane) {
  // Storage and transfer format must describe the same kind of pixel, and the type must match the
  // buffer's bytes. GL_ALPHA and GL_LUMINANCE are both one byte, yet mixing them is refused, and
  // so are floats for a byte format.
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
    // 6 x 4 is also the size of plane 0 in the 420 format, so the same dimensions serve all the
    // cases.
    CVPixelBufferRef b = buffer(6, 4, c.pixels);
    ASSERT_TRUE(b);
    CVOpenGLESTextureRef t = nullptr;
    EXPECT_EQ(CVOpenGLESTextureCacheCreateTextureFromImage(kCFAllocatorDefault, cache, b, nullptr, GL_TEXTURE_2D,
                                                           c.internal, 6, 4, c.format, c.type, c.plane, &t),
              c.result);
    // A texture comes back exactly when the call reports success.
    EXPECT_EQ(t != nullptr, c.result == kCVReturnSuccess);
    if (t) CFRelease(t);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    CVPixelBufferRelease(b);
  }
}

// Three-byte pixels: 5 of them make rows of 15 bytes, padded to 64 in the
// buffer; the texture holds only the pixels, row for row.
TEST_F(TextureCache, ThreeBytePixelsUploadRowForRow) {
  CVPixelBufferRef b = buffer(5, 3, kCVPixelFormatType_24RGB);
  ASSERT_TRUE(b);
  auto* base = static_cast<std::uint8_t*>(CVPixelBufferGetBaseAddress(b));
  const std::size_t stride = CVPixelBufferGetBytesPerRow(b);
  RGBAImage expected(5, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      // Red follows the column, green the row and blue both: at x = 3, y = 1 the pixel is (150,
      // 80, 33). A wrong stride or pixel size would change the colours.
      const std::uint8_t rgb[3] = {std::uint8_t(50 * x), std::uint8_t(80 * y), std::uint8_t(10 + x + 20 * y)};
      std::memcpy(base + y * stride + x * 3, rgb, 3);
      std::uint8_t* e = expected.at(x, y);
      // A texture without alpha samples as fully opaque, hence 255.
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
TEST_F(TextureCache, FramesSampleLinearlyAndClampAtTheirEdges) {
  // Clamping shows in the outer pixels: with two texels over four pixels, pixel 0 lies at t =
  // -0.25, where repeating would mix in a quarter of the far texel and give about 64 instead of 0.
  // Pixel 1 lies at t = 0.25, a quarter of 255, or 63.75. The mean 177.5 is listed as 178, and the
  // tolerance of 1 admits either rounding.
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
    // The texels form a single row or a single column; the other side is 1.
    const std::size_t n = c.texels.size(), w = c.alongX ? n : 1, h = c.alongX ? 1 : n;
    CVPixelBufferRef b = buffer(w, h, kCVPixelFormatType_32BGRA);
    ASSERT_TRUE(b);
    auto* base = static_cast<std::uint8_t*>(CVPixelBufferGetBaseAddress(b));
    const std::size_t stride = CVPixelBufferGetBytesPerRow(b);
    for (std::size_t i = 0; i < n; ++i) {
      // Red is byte 2 in BGRA order, and comes back as channel 0 of the RGBA image.
      const std::uint8_t bgra[4] = {0, 0, c.texels[i], 255};
      // Along x the next texel is 4 bytes on; along y it is a whole padded row on.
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
TEST_F(TextureCache, APlaneOfTheLargestSideIsATexture) {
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
    // Together with the test that goes one past the limit, this pins the boundary: maxSize is
    // accepted and maxSize + 1 is not.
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
TEST_F(TextureCache, GLTalksToTheCallersContextAfterwards) {
  auto stranger = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
  ASSERT_TRUE(EAGLContext::setCurrentContext(stranger));
  const RGBAImage pixel = RGBAImage::filled(1, 1, 1, 2, 3, 4);
  // Both names made here belong to the stranger context. Its non-zero, unequal channel values tell
  // this pixel from empty storage and from a reordered one.
  const GLuint mine = createTexture(pixel);
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  // The buffer's contents are never compared; what matters is the context switch that making its
  // texture may need.
  CVPixelBufferRef b = buffer(2, 2, kCVPixelFormatType_32BGRA);
  ASSERT_TRUE(b);
  CVOpenGLESTextureRef t = nullptr;
  ASSERT_EQ(CVOpenGLESTextureCacheCreateTextureFromImage(kCFAllocatorDefault, cache, b, nullptr, GL_TEXTURE_2D,
                                                         GL_RGBA, 2, 2, GL_BGRA_EXT, GL_UNSIGNED_BYTE, 0, &t),
            kCVReturnSuccess);
  GLint bound = 0;
  // Asks GL itself, whose answer comes from the context it really talks to, whatever EAGL reports
  // as current.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  EXPECT_TRUE(imagesMatch(readTexture(mine, 1, 1), pixel));
  // Deleted while the stranger is still current, since that is the context these names belong to.
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &mine);
  // The cache's context is current again before its texture is released, and TearDown then checks
  // that context for errors.
  ASSERT_TRUE(EAGLContext::setCurrentContext(context));
  CFRelease(t);
  CVPixelBufferRelease(b);
}

}  // namespace
