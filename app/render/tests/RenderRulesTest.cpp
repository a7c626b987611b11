// What every pass does the same way: the quad reaches a program's attributes
// as three floats of position at byte 0 and two of texture coordinate at byte
// 12 of each 20, at whichever locations the program put them, location 0
// included; a run ends on framebuffer 0; and the display view's viewport is
// its truncated pixel size along both sides, with one renderbuffer a frame.
// Photo bytes go in and come back as they are, whatever the caller's pack
// alignment and whatever the photo's alpha.
#include "app/render/BaseOpenGL.h"
#include "app/render/GLHelper.h"
#include "app/render/RenderBitmap.h"
#include "app/render/SingleTextureRenderView.h"
#include "app/render/TransformTexture.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/render/tests/RenderTestSupport.h"
#include "platform/gl/testing/GLTestHarness.h"
#include "platform/ui/UIWindow.h"

namespace {

namespace gt = kalmora::gltest;
using PassRules = gt::GLTest;

const char* const kVertex =
    "attribute vec3 position;\n"
    "attribute vec2 texcoord;\n"
    "varying vec2 v;\n"
    "void main() { gl_Position = vec4(position, 1.0); v = texcoord; }\n";
const char* const kFragment = "precision mediump float;\nvarying vec2 v;\nvoid main() { gl_FragColor = vec4(v, 0.0, 1.0); }\n";

struct Attribute {
  GLint enabled = 0, size = 0, stride = 0;
  void* pointer = nullptr;
};

Attribute attributeAt(GLuint location) {
  Attribute a;
  glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &a.enabled);
  glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_SIZE, &a.size);
  glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &a.stride);
  glGetVertexAttribPointerv(location, GL_VERTEX_ATTRIB_ARRAY_POINTER, &a.pointer);
  return a;
}

TEST_F(PassRules, TheQuadReachesItsAttributesWhereverTheProgramPutThem) {
  const struct {
    const char* name;
    GLuint position, texcoord;
  } cases[] = {{"position first", 0, 1}, {"coordinate first", 1, 0}, {"neither at 0", 3, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GLuint vs = compileShader(kVertex, GL_VERTEX_SHADER), fs = compileShader(kFragment, GL_FRAGMENT_SHADER);
    ASSERT_TRUE(vs && fs);
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glBindAttribLocation(program, c.position, "position");
    glBindAttribLocation(program, c.texcoord, "texcoord");
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    ASSERT_TRUE(linked);
    const GLuint vbo = createVertexBuffer(GL_ARRAY_BUFFER, GL_STATIC_DRAW, sizeof kRenderQuad, kRenderQuad);
    for (GLuint i = 0; i < 8; ++i) glDisableVertexAttribArray(i);
    pointQuadAttributes(program, "position", "texcoord");
    const Attribute position = attributeAt(c.position), coord = attributeAt(c.texcoord);
    EXPECT_EQ(position.enabled, 1);
    EXPECT_EQ(position.size, 3);
    EXPECT_EQ(position.stride, 20);
    EXPECT_EQ(position.pointer, nullptr);
    EXPECT_EQ(coord.enabled, 1);
    EXPECT_EQ(coord.size, 2);
    EXPECT_EQ(coord.stride, 20);
    EXPECT_EQ(coord.pointer, reinterpret_cast<void*>(12));
    // A name the program lacks touches no location.
    for (GLuint i = 0; i < 8; ++i) glDisableVertexAttribArray(i);
    pointQuadAttributes(program, "nothing", "none");
    for (GLuint i = 0; i < 8; ++i) EXPECT_EQ(attributeAt(i).enabled, 0) << i;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glDeleteBuffers(1, &vbo);
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
  }
}

// After a run, with or without a read-back, GL draws into framebuffer 0
// again, not into the pass's output.
TEST_F(PassRules, ARunEndsOnFramebufferZero) {
  const GLuint src = gt::createTexture(gt::RGBAImage::filled(2, 2, 10, 20, 30, 255));
  const GLuint out = createEmptyTexture(2, 2);
  TransformTexture copy;
  const struct {
    const char* name;
    bool readBack;
  } cases[] = {{"to an image", true}, {"into a texture", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GLuint mine = 0;
    glGenFramebuffers(1, &mine);
    glBindFramebuffer(GL_FRAMEBUFFER, mine);
    if (c.readBack)
      EXPECT_TRUE(copy.transformToUIImage(src, 2, 2, context));
    else
      EXPECT_EQ(copy.transformToTexture(src, out, 2, 2, context), out);
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    glDeleteFramebuffers(1, &mine);
  }
  copy.destoryRenderAndFrameBuffer();
  GLuint both[2] = {src, out};
  glDeleteTextures(2, both);
}

// The view's pixels are its bounds times the screen's scale, each side
// truncated: 5.5 x 3.5 pixels make a viewport of 5 x 3. A two-texel ramp
// (red 0 then 255, linear, clamped) along a side then shows at pixel i of n
// clamp(2 (i + 0.5) / n - 0.5, 0, 1) x 255; a side rounded up would push
// the ramp past the edge. Texel row 0 shows at the top.
TEST_F(PassRules, TheDisplayViewportIsTheTruncatedPixelSizeAlongEachSide) {
  rendertest::useBuildBundle();
  const double scale = UIScreen::mainScreen()->scale();
  auto view = SingleTextureRenderView::initWithFrame(CGRectMake(0, 0, 5.5 / scale, 3.5 / scale), context);
  ASSERT_TRUE(view);
  const struct {
    const char* name;
    bool alongX;
    std::vector<int> expected;
  } cases[] = {{"across", true, {0, 25, 127, 229, 255}}, {"down", false, {0, 127, 255}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gt::RGBAImage ramp = gt::RGBAImage::filled(c.alongX ? 2 : 1, c.alongX ? 1 : 2, 0, 0, 0, 255);
    (c.alongX ? ramp.at(1, 0) : ramp.at(0, 1))[0] = 255;
    const GLuint texture = gt::createTexture(ramp);
    view->renderWithTextureId(texture, CGSizeMake(ramp.width, ramp.height));
    const auto frame = view->eaglLayer()->presentedContents();
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->width, 5);
    ASSERT_EQ(frame->height, 3);
    for (int i = 0; i < int(c.expected.size()); ++i) {
      const uint8_t* p = c.alongX ? frame->pixel(i, 1) : frame->pixel(2, i);
      EXPECT_NEAR(p[0], c.expected[size_t(i)], 1) << "pixel " << i;
    }
    glDeleteTextures(1, &texture);
  }
}

// Every frame makes the view's renderbuffer anew and deletes the last one:
// drawing frame after frame keeps one alive in the share group.
TEST_F(PassRules, FrameAfterFrameTheDisplayViewKeepsOneRenderbuffer) {
  rendertest::useBuildBundle();
  auto liveRenderbuffers = [] {
    int n = 0;
    for (GLuint name = 1; name < 256; ++name) n += glIsRenderbuffer(name);
    return n;
  };
  const int before = liveRenderbuffers();
  auto view = SingleTextureRenderView::initWithFrame(CGRectMake(0, 0, 3, 3), context);
  ASSERT_TRUE(view);
  const GLuint texture = gt::createTexture(gt::RGBAImage::filled(2, 2, 0, 255, 0, 255));
  for (int frame = 0; frame < 4; ++frame) {
    SCOPED_TRACE(frame);
    view->renderWithTextureId(texture, CGSizeMake(2, 2));
    EXPECT_EQ(liveRenderbuffers(), before + 1);
  }
  view.reset();
  EXPECT_EQ(liveRenderbuffers(), before);
  glDeleteTextures(1, &texture);
}

// Rows of 3 pixels are 12 bytes: read back under a caller's pack alignment
// of 8 they would land 16 bytes apart. The read-back packs its rows tight,
// first row first.
TEST_F(PassRules, ReadBackRowsAreTightWhateverTheCallersPackAlignment) {
  const gt::RGBAImage px = gt::RGBAImage::noise(3, 2, 23);
  const GLuint texture = gt::createTexture(px);
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 8);
  const std::vector<uint8_t> bytes = renderbitmap::readRGBA(3, 2);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  EXPECT_EQ(bytes, px.pixels);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &texture);
}

// A photo's clear and half-clear pixels reach the upload bytes as they are
// (premultiplied), not laid over anything.
TEST(PhotoBytes, ClearAndHalfClearPixelsKeepTheirBytes) {
  const uint8_t px[3 * 4] = {0, 0, 0, 0, 100, 50, 0, 128, 10, 20, 30, 255};
  const auto image = renderbitmap::imageFromRGBA(px, 3, 1);
  ASSERT_TRUE(image);
  int32_t w = 0, h = 0;
  const std::vector<uint8_t> bytes = renderbitmap::rgbaPixels(image, &w, &h);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(bytes, std::vector<uint8_t>(std::begin(px), std::end(px)));
}

}  // namespace
