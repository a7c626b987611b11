// A driver that runs out of memory keeps the texture name without pixels and
// reports GL_OUT_OF_MEMORY; a camera frame uploaded then must be refused, not
// handed on as a texture that samples black.
#include "platform/gl/CVOpenGLESTextureCache.h"
#include "platform/gl/CVPixelBuffer.h"
#include "platform/gl/testing/GLTestHarness.h"

#include <cstring>

using namespace kalmora::gltest;

namespace {

class UploadOutOfMemory : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    ASSERT_EQ(CVOpenGLESTextureCacheCreate(kCFAllocatorDefault, nullptr, context, nullptr, &cache), kCVReturnSuccess);
  }
  void TearDown() override {
    kalmora::gl::failTextureUploadsForTests(0);
    if (cache) CFRelease(cache);
    GLTest::TearDown();
  }
  CVOpenGLESTextureCacheRef cache = nullptr;
};

TEST_F(UploadOutOfMemory, AFrameGLCouldNotStoreIsRefusedAndTheNextIsMade) {
  const RGBAImage bgra = RGBAImage::noise(5, 3, 11);
  const CVPixelBufferAttributes attrs = glCompatible();
  CVPixelBufferRef pixels = nullptr;
  ASSERT_EQ(CVPixelBufferCreate(kCFAllocatorDefault, 5, 3, kCVPixelFormatType_32BGRA, &attrs, &pixels),
            kCVReturnSuccess);
  ASSERT_EQ(CVPixelBufferLockBaseAddress(pixels, 0), kCVReturnSuccess);
  auto* base = static_cast<std::uint8_t*>(CVPixelBufferGetBaseAddress(pixels));
  for (int y = 0; y < 3; ++y) std::memcpy(base + y * CVPixelBufferGetBytesPerRow(pixels), bgra.at(0, y), 5 * 4);
  ASSERT_EQ(CVPixelBufferUnlockBaseAddress(pixels, 0), kCVReturnSuccess);
  auto upload = [&](CVOpenGLESTextureRef* out) {
    return CVOpenGLESTextureCacheCreateTextureFromImage(kCFAllocatorDefault, cache, pixels, nullptr, GL_TEXTURE_2D,
                                                        GL_RGBA, 5, 3, GL_BGRA, GL_UNSIGNED_BYTE, 0, out);
  };
  const struct {
    const char* name;
    int failing;
    bool errorBefore;  // one the caller's context already holds
    CVReturn result;
  } cases[] = {
      {"out of memory", 1, false, kCVReturnAllocationFailed},
      {"memory again", 0, false, kCVReturnSuccess},
      // An earlier call's error is not the upload's.
      {"an error left before the upload", 0, true, kCVReturnSuccess},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.errorBefore) glEnable(GL_RGBA);  // no capability: GL_INVALID_ENUM
    kalmora::gl::failTextureUploadsForTests(c.failing);
    CVOpenGLESTextureRef texture = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(upload(&texture), c.result);
    testing::internal::GetCapturedStderr();
    // The failure is the cache's to report, not an error left in the caller's context.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(texture != nullptr, c.result == kCVReturnSuccess);
    if (texture) {
      EXPECT_TRUE(imagesMatch(readTexture(CVOpenGLESTextureGetName(texture), 5, 3, GL_BGRA), bgra));
      CFRelease(texture);
    }
  }
  CVPixelBufferRelease(pixels);
}

}  // namespace
