// The SDK's GL wrappers and RGBA image conversions.
#include <gtest/gtest.h>

#include "editsdk/sdk/MKXMakeupSDKImage.h"
#include "editsdk/sdk/MKXTexture.h"
#include "platform/gl/testing/GLTestHarness.h"

namespace {

using kalmora::gltest::GLCallCounter;
using kalmora::gltest::RGBAImage;
using MKX::MKXTexture;

using SDKTexture = kalmora::gltest::GLTest;

// fUpdateSize with the size the wrapper already has keeps its GL name. Any new size swaps in
// another texture, and the old name is deleted only if the wrapper owned it.
TEST_F(SDKTexture, ResizeKeepsTheSameSizeAndTakesOverANonOwnedOne) {
  MKXTexture* t = MKXTexture::sCreateTexture(nullptr, 4, 4, GL_BGRA);
  const GLuint name = t->fGetTextureID();
  ASSERT_NE(name, 0u);
  EXPECT_TRUE(t->fOwns());
  // glGetTexParameteriv asks about whichever texture is bound to GL_TEXTURE_2D, so these checks
  // need sCreateTexture to leave its new texture bound. GL's own defaults differ: the minifying
  // filter expects mipmaps and wrapping repeats.
  for (GLenum parameter : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T}) {
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, parameter, &value);
    EXPECT_EQ(value, parameter == GL_TEXTURE_MIN_FILTER || parameter == GL_TEXTURE_MAG_FILTER ? GL_LINEAR
                                                                                              : GL_CLAMP_TO_EDGE)
        << parameter;
  }
  t->fUpdateSize(4, 4);
  EXPECT_EQ(t->fGetTextureID(), name);
  t->fUpdateSize(5, 3);
  EXPECT_EQ(t->fGetWidth(), 5);
  // The old name must be gone and must not have been handed out again for the 5 x 3 texture, or
  // glIsTexture would still say yes.
  EXPECT_FALSE(glIsTexture(name));
  delete t;

  GLuint callers = kalmora::gltest::createTexture(RGBAImage::noise(4, 4, 1));
  // The last argument is the ownership flag. With false the wrapper borrows the name, so the
  // resize below has to create a texture of its own and become its owner.
  MKXTexture wrap(callers, 4, 4, false);
  wrap.fUpdateSize(8, 8);
  EXPECT_TRUE(glIsTexture(callers)) << "the caller's texture is left alone";
  EXPECT_NE(wrap.fGetTextureID(), callers);
  EXPECT_TRUE(wrap.fOwns());
}

TEST_F(SDKTexture, ExchangeMovesOwnershipWithTheName) {
  GLuint callers = kalmora::gltest::createTexture(RGBAImage::noise(2, 2, 1));
  auto* owned = MKXTexture::sCreateTexture(nullptr, 2, 2, GL_BGRA);
  auto* borrowed = new MKXTexture(callers, 2, 2, false);
  const GLuint ownedName = owned->fGetTextureID();
  // The counter starts after both wrappers exist and ownedName has been read, so the zero below
  // covers fExchange alone: it swaps fields and makes no GL call.
  GLCallCounter calls;
  owned->fExchange(borrowed);
  EXPECT_EQ(calls.calls(), 0u);
  delete owned;  // now holds the caller's texture
  EXPECT_TRUE(glIsTexture(callers));
  // After the exchange this wrapper holds the texture that sCreateTexture made, along with its
  // ownership, so its destructor is the one that deletes ownedName.
  delete borrowed;
  EXPECT_FALSE(glIsTexture(ownedName));
  MKXTexture empty;
  // Deleting an empty wrapper is allowed and repeatable; the name stays 0, and the destructor then
  // runs on the same empty state.
  empty.fDelete();
  empty.fDelete();
  EXPECT_EQ(empty.fGetTextureID(), 0u);
}

TEST_F(SDKTexture, ReadBackIsBGRAAndEmptyTexturesGiveNothing) {
  RGBAImage two(2, 1);
  // Red, green and blue differ within each pixel, so a wrong channel order shows. Reading back
  // turns 10, 20, 30, 255 into 30, 20, 10, 255: red and blue trade places, alpha stays last.
  const uint8_t px[8] = {10, 20, 30, 255, 40, 50, 60, 128};
  std::copy(px, px + 8, two.pixels.begin());
  MKXTexture t(kalmora::gltest::createTexture(two), 2, 1, true);
  unsigned char* bytes = t.fReadPixelsBGRA();
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::vector<int>(bytes, bytes + 8), (std::vector<int>{30, 20, 10, 255, 60, 50, 40, 128}));
  // The buffer comes from new[] and belongs to the caller.
  delete[] bytes;

  // Without arguments sCreateTexture makes a real, owned GL name but gives it no size.
  // fReadPixelsBGRA therefore has nothing to read and returns null before it makes a GL call.
  MKXTexture* zero = MKXTexture::sCreateTexture();
  EXPECT_NE(zero->fGetTextureID(), 0u);
  EXPECT_TRUE(zero->fOwns());
  GLCallCounter calls;
  EXPECT_EQ(zero->fReadPixelsBGRA(), nullptr);
  EXPECT_EQ(calls.calls(), 0u);
  delete zero;

  // An upload in BGRA order lands as the same colours.
  MKXTexture up;
  const unsigned char bgra[4] = {1, 2, 3, 4};
  up.fSetTextureFromImageData(const_cast<unsigned char*>(bgra), 1, 1, GL_BGRA);
  const RGBAImage back = kalmora::gltest::readTexture(up.fGetTextureID(), 1, 1);
  EXPECT_EQ(std::vector<int>(back.pixels.begin(), back.pixels.end()), (std::vector<int>{3, 2, 1, 4}));
}

// When creation fails, the wrapper passed in ends with name 0, width 0 and no ownership; it does
// not fall back to the texture it held before.
TEST_F(SDKTexture, ATextureGLCannotMakeSaysSoAndStaysEmpty) {
  GLint most = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &most);
  ASSERT_GT(most, 0);
  struct Case {
    const char* what;
    int width, height;
    bool context;
  } cases[] = {{"no current context", 4, 4, false},
               {"wider than GL allows", most + 1, 4, true},
               {"taller than GL allows", 4, most + 1, true},
               {"negative height", 4, -1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh owned 2 x 2 texture for each case, so there is always something to lose when the
    // creation fails.
    MKXTexture held(kalmora::gltest::createTexture(RGBAImage::noise(2, 2, 1)), 2, 2, true);
    const GLuint old = held.fGetTextureID();
    if (!c.context) EAGLContext::setCurrentContext(nullptr);
    testing::internal::CaptureStdout();
    MKXTexture::sCreateTexture(&held, nullptr, c.width, c.height, GL_BGRA);
    // The whole of stdout is compared, so the message carries no line break and is printed once.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "创建失败");
    // The context has to be current again before glGetError below and before the next turn creates
    // its texture.
    EAGLContext::setCurrentContext(context);
    EXPECT_EQ(held.fGetTextureID(), 0u);
    EXPECT_EQ(held.fGetWidth(), 0);
    EXPECT_FALSE(held.fOwns());
    // With no current context GL cannot delete the old name, so its disappearance is checked just
    // for the other cases.
    if (c.context) {
      EXPECT_FALSE(glIsTexture(old)) << "the texture it held is gone";
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

TEST_F(SDKTexture, UploadIntoATextureThatCouldNotBeMadeDoesNothing) {
  GLint most = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &most);
  // One full row of most + 1 pixels at four bytes each, so the source is long enough for the size
  // passed below.
  std::vector<unsigned char> row(static_cast<std::size_t>(most + 1) * 4, 7);
  MKXTexture t;
  testing::internal::CaptureStdout();
  t.fSetTextureFromImageData(row.data(), most + 1, 1, GL_BGRA);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "创建失败");
  EXPECT_EQ(t.fGetTextureID(), 0u);
  // Uploading at this width would leave GL_INVALID_VALUE behind, so a clear error flag shows that
  // the upload step was skipped.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "nothing was uploaded";
  EXPECT_EQ(t.fReadPixelsBGRA(), nullptr);
}

TEST_F(SDKTexture, AnIncompleteFrameBufferIsReportedAndStaysBound) {
  MKX::MKXFrameBuffers fbo;
  MKXTexture nothing;  // name 0: no colour attachment
  testing::internal::CaptureStderr();
  // Attaching name 0 leaves the framebuffer without an image, which GL counts as incomplete. The
  // bind reports that on stderr but does not restore the earlier binding.
  fbo.fBindFBO(&nothing);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("bind fbo faild"), std::string::npos);
  GLint bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), fbo.fGetFBO());
}

TEST_F(SDKTexture, FrameBufferAndShaderReportWhatIsWrong) {
  MKX::MKXFrameBuffers fbo;
  testing::internal::CaptureStderr();
  // fCheckErrors returns true when a GL error is pending and prints it with the label; with none
  // pending it returns false and prints nothing.
  EXPECT_FALSE(fbo.fCheckErrors("x", 0));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  glEnable(0xFFFF);  // GL_INVALID_ENUM
  testing::internal::CaptureStderr();
  EXPECT_TRUE(fbo.fCheckErrors("label", 0));
  // 1280 is GL_INVALID_ENUM, 0x0500, printed in decimal.
  EXPECT_NE(testing::internal::GetCapturedStderr().find("A GL Error has occured: 1280 <label>"), std::string::npos);

  testing::internal::CaptureStderr();
  MKX::MKXShader broken("void main() { gl_Position = vec4(0); }", "this is not GLSL");
  testing::internal::GetCapturedStderr();
  // The vertex source is valid, so one stage that fails to compile is enough to leave the program
  // ID at 0.
  EXPECT_EQ(broken.fGetProgramID(), 0u);
  MKX::MKXShader good("attribute vec4 vVertex; void main() { gl_Position = vVertex; }",
                      "precision mediump float; void main() { gl_FragColor = vec4(1.0); }");
  EXPECT_NE(good.fGetProgramID(), 0u);
}

// Draws after a bind cover the whole target, whatever its shape, and the
// programs take their inputs at the slots the drawing code feeds.
TEST_F(SDKTexture, BoundTargetSetsTheViewportAndShadersTheirAttributeSlots) {
  MKX::MKXFrameBuffers fbo;
  for (const auto& size : {std::pair{5, 3}, std::pair{2, 7}}) {
    MKXTexture* target = MKXTexture::sCreateTexture(nullptr, size.first, size.second, GL_BGRA);
    // A 1 x 1 viewport matches neither target, so the values read below must come from fBindFBO.
    // Both targets are non-square, which exposes swapped sides.
    glViewport(0, 0, 1, 1);
    fbo.fBindFBO(target);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<int>(viewport, viewport + 4), (std::vector<int>{0, 0, size.first, size.second}));
    delete target;
  }

  // All four attributes feed the output because a linker may drop unused ones, and
  // glGetAttribLocation would then return -1 instead of the slot.
  MKX::MKXShader shader(
      "attribute vec4 vVertex; attribute vec2 vTexCoord0; attribute vec2 vTexCoord1; attribute vec3 vNormal;"
      "varying vec4 v; void main() { v = vec4(vTexCoord0 + vTexCoord1, vNormal.xy); gl_Position = vVertex; }",
      "precision mediump float; varying vec4 v; void main() { gl_FragColor = v; }");
  ASSERT_NE(shader.fGetProgramID(), 0u);
  const char* names[] = {"vVertex", "vTexCoord0", "vTexCoord1", "vNormal"};
  for (int slot = 0; slot < 4; ++slot)
    EXPECT_EQ(glGetAttribLocation(shader.fGetProgramID(), names[slot]), slot) << names[slot];

  // A wrapped texture of no width reads back nothing.
  MKXTexture flat(kalmora::gltest::createTexture(RGBAImage::noise(2, 2, 1)), 0, 2, false);
  // The size given to the wrapper decides, not the 2 x 2 the texture really has.
  EXPECT_EQ(flat.fReadPixelsBGRA(), nullptr);
}

// The last argument of sGetUIImage says whether the buffer is already premultiplied; that of
// sCreateRGBA says whether the result should be.
TEST(SDKImage, RGBAConversionsTruncateAsSpecified) {
  // Stored premultiplied (64, 0, 0, 128): not premultiplied it reads 127.
  unsigned char half[8] = {64, 0, 0, 128, 0, 0, 0, 0};
  auto image = MKXMakeupSDKImage::sGetUIImage(half, 2, 1, true);
  ASSERT_NE(image, nullptr);
  int w = 0, h = 0;
  unsigned char* straight = MKXMakeupSDKImage::sCreateRGBA(image, &w, &h, false);
  ASSERT_NE(straight, nullptr);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 1);
  // 64 * 255 / 128 is 127.5, cut to 127. The second pixel has alpha 0 and must come out as zeros,
  // with no division by that alpha.
  EXPECT_EQ(std::vector<int>(straight, straight + 8), (std::vector<int>{127, 0, 0, 128, 0, 0, 0, 0}));
  unsigned char* kept = MKXMakeupSDKImage::sCreateRGBA(image, &w, &h, true);
  EXPECT_EQ(kept[0], 64);
  delete[] straight;
  delete[] kept;

  // Opaque pixels come out the same with either flag.
  unsigned char opaque[8] = {255, 0, 0, 255, 0, 0, 255, 255};
  auto red_blue = MKXMakeupSDKImage::sGetUIImage(opaque, 2, 1, false);
  for (bool pre : {false, true}) {
    unsigned char* px = MKXMakeupSDKImage::sCreateRGBA(red_blue, &w, &h, pre);
    EXPECT_EQ(std::vector<int>(px, px + 8), (std::vector<int>{255, 0, 0, 255, 0, 0, 255, 255}));
    delete[] px;
  }

  // sGetUIImage premultiplies the caller's buffer in place; 64 at alpha 128
  // comes back as 63 after the round trip.
  unsigned char white[4] = {255, 255, 255, 128};
  MKXMakeupSDKImage::sGetUIImage(white, 1, 1, false);
  EXPECT_EQ(std::vector<int>(white, white + 4), (std::vector<int>{128, 128, 128, 128}));
  // Divided by 255 / 128 = 1.9921875 and truncated: 32.63, 100.39 and 0.50 keep only their whole part.
  unsigned char fractions[4] = {65, 200, 1, 128};
  MKXMakeupSDKImage::sGetUIImage(fractions, 1, 1, false);
  EXPECT_EQ(std::vector<int>(fractions, fractions + 4), (std::vector<int>{32, 100, 0, 128}));
  unsigned char sixty[4] = {64, 64, 64, 128};
  auto trip = MKXMakeupSDKImage::sGetUIImage(sixty, 1, 1, false);
  unsigned char* back = MKXMakeupSDKImage::sCreateRGBA(trip, &w, &h, false);
  // Going in, 64 / 1.9921875 is 32.125 and is stored as 32; coming out, 32 * 1.9921875 is 63.75
  // and is cut to 63.
  EXPECT_EQ(back[0], 63);
  delete[] back;

  // A stored colour above its alpha (a filter's output) reads as the
  // brightest value, not one wrapped past 255.
  unsigned char above[4] = {250, 100, 0, 128};
  auto bright = MKXMakeupSDKImage::sGetUIImage(above, 1, 1, true);
  unsigned char* read = MKXMakeupSDKImage::sCreateRGBA(bright, &w, &h, false);
  // 250 * 1.9921875 is about 498 and is held at 255, while 100 gives 199.2 and becomes 199. Alpha
  // is passed through.
  EXPECT_EQ(std::vector<int>(read, read + 4), (std::vector<int>{255, 199, 0, 128}));
  delete[] read;

  testing::internal::CaptureStderr();
  EXPECT_EQ(MKXMakeupSDKImage::sCreateRGBA(nullptr, &w, &h, false), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("MKXMakeupSDKImage"), std::string::npos);

  // A picture wider than the library converts: no buffer, the sizes untouched.
  std::vector<unsigned char> wide(20001 * 4, 255);
  auto tooWide = MKXMakeupSDKImage::sGetUIImage(wide.data(), 20001, 1, true);
  ASSERT_NE(tooWide, nullptr);
  // Neither side of the picture is 3, so a size written before the refusal would show.
  w = h = 3;
  testing::internal::CaptureStderr();
  EXPECT_EQ(MKXMakeupSDKImage::sCreateRGBA(tooWide, &w, &h, false), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("image too large"), std::string::npos);
  EXPECT_EQ(w, 3);

  // The limit holds for each side alone and 20000 itself converts.
  const struct {
    int w, h;
    bool converts;
  } sides[] = {{20000, 1, true}, {1, 20000, true}, {2001, 3, true}, {1, 20001, false}};
  for (const auto& side : sides) {
    SCOPED_TRACE(testing::Message() << side.w << " x " << side.h);
    std::vector<unsigned char> block(static_cast<std::size_t>(side.w) * side.h * 4, 200);
    auto picture = MKXMakeupSDKImage::sGetUIImage(block.data(), side.w, side.h, true);
    ASSERT_NE(picture, nullptr);
    // Reset on each turn, so sizes left by the previous picture cannot pass for this one's.
    w = h = 0;
    testing::internal::CaptureStderr();
    unsigned char* px = MKXMakeupSDKImage::sCreateRGBA(picture, &w, &h, true);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(px != nullptr, side.converts);
    EXPECT_EQ(w, side.converts ? side.w : 0);
    EXPECT_EQ(h, side.converts ? side.h : 0);
    if (px) {
      // First byte of the last pixel, at index 4 * (2001 * 3 - 1) = 24008 for the third case,
      // which shows the conversion reached the end of the buffer.
      EXPECT_EQ(px[4 * (side.w * side.h - 1)], 200);
    }
    // For the refused size px is null, and delete[] on null does nothing.
    delete[] px;
  }
}

}  // namespace
