/*
 * Follows a picture from GL drawing to the bitmap that a drawable hands over. A layer built by
 * drawable() gets storage through DisplayBuffers, which also attaches the renderbuffer to a
 * framebuffer for drawing. Presenting then delivers a bitmap to the layer's handler and to
 * presentedContents(), and asImage copies it for comparison. Both storage and present need the
 * renderbuffer bound and the called context current, and one test goes through the ways in which
 * that and the other conditions can fail.
 */
#include "platform/gl/EAGLContext.h"
#include "platform/gl/testing/GLTestHarness.h"

#include <cstring>

using namespace kalmora::gltest;

namespace {

// Top row first, whatever order the frame keeps.
RGBAImage asImage(const EAGLBitmap& frame) {
  RGBAImage image(frame.width, frame.height);
  for (int y = 0; y < frame.height; ++y)
    std::memcpy(image.pixels.data() + size_t(y) * frame.bytesPerRow(), frame.row(y), frame.bytesPerRow());
  return image;
}

// Bounds times scale gives the pixels, so 40.5 x 25 at scale 2 becomes 81 x 50. All three settings
// are made before the layer goes to renderbufferStorage, which takes size and format from them.
std::shared_ptr<EAGLDrawable> drawable(double width, double height, double scale,
                                       const char* colorFormat = kEAGLColorFormatRGBA8) {
  auto d = std::make_shared<EAGLDrawable>();
  d->setDrawableBounds(width, height);
  d->setDrawableContentsScale(scale);
  EAGLDrawableProperties properties;
  properties.kEAGLDrawablePropertyColorFormat = colorFormat;
  d->setDrawableProperties(properties);
  return d;
}

// A renderbuffer with drawable storage on a framebuffer of its own, as a GL
// display view sets them up before each draw.
class DisplayBuffers {
 public:
  // The given context must already be current. Both new objects stay bound afterwards, so drawing
  // and presenting can follow at once.
  explicit DisplayBuffers(EAGLContext& context, std::shared_ptr<EAGLDrawable> layer) {
    glGenRenderbuffers(1, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    // Storage goes to whichever renderbuffer is bound, hence the bind before it. ASSERT cannot be
    // used in a constructor, so the result is kept for the test to check.
    stored = context.renderbufferStorage(GL_RENDERBUFFER, std::move(layer));
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
    // Asking GL for the size gives what was really allocated, and the viewport then covers exactly
    // that.
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
    glViewport(0, 0, width, height);
  }
  // Has to run while the context that created the names is still current, since glDelete* acts on
  // the current one.
  ~DisplayBuffers() {
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &renderbuffer);
  }
  GLuint renderbuffer = 0, framebuffer = 0;
  GLint width = 0, height = 0;
  bool stored = false;
};

class EAGLDrawableTest : public GLTest {};

TEST_F(EAGLDrawableTest, StorageIsBoundsTimesScaleTruncated) {
  struct Case {
    double w, h, scale;
    GLint pixelsW, pixelsH;
  };
  // The product is cut, not rounded: 10.7 x 3 = 32.1 gives 32 and 3.3 x 3 = 9.9 gives 9, where
  // rounding would give 10. 50.5 x 2 is exactly 101, so the half point is not lost before scaling.
  const Case cases[] = {{50.5, 30, 2, 101, 60}, {10.7, 3.3, 3, 32, 9}, {1, 1, 1, 1, 1}, {375, 812, 2, 750, 1624}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " @" << c.scale);
    DisplayBuffers buffers(*context, drawable(c.w, c.h, c.scale));
    EXPECT_TRUE(buffers.stored);
    EXPECT_EQ(buffers.width, c.pixelsW);
    EXPECT_EQ(buffers.height, c.pixelsH);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  }
}

TEST_F(EAGLDrawableTest, PresentHandsTheDrawnPictureToTheDrawable) {
  for (const char* format : {kEAGLColorFormatRGBA8, kEAGLColorFormatRGB565}) {
    SCOPED_TRACE(format);
    auto layer = drawable(40.5, 25, 2, format);
    int presented = 0;
    std::shared_ptr<const EAGLBitmap> handed;
    // Captures locals by reference, which holds because nothing presents to this layer after the
    // loop body ends.
    layer->setPresentHandler([&](const std::shared_ptr<const EAGLBitmap>& frame) {
      ++presented;
      handed = frame;
    });
    DisplayBuffers buffers(*context, layer);
    ASSERT_TRUE(buffers.stored);
    // Blue goes down first so that any pixel the red quad missed would show up in the comparison.
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    drawColorQuad(1, 0, 0, 1);
    ASSERT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER));
    // The handler has already run, once, when presentRenderbuffer returns, and it got the same
    // bitmap object that presentedContents() gives.
    EXPECT_EQ(presented, 1);
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed, layer->presentedContents());
    EXPECT_EQ(handed->width, 81);
    EXPECT_EQ(handed->height, 50);
    // The bitmap has four bytes a pixel for both colour formats, 81 x 4 = 324 a row, even when the
    // storage is 5-6-5.
    EXPECT_EQ(handed->bytesPerRow(), 81u * 4);
    EXPECT_TRUE(imagesMatch(asImage(*handed), RGBAImage::filled(81, 50, 255, 0, 0, 255)));
    // Compares addresses, not text; format was copied from this same constant in the loop's list.
    if (format == kEAGLColorFormatRGBA8) {
      EXPECT_TRUE(writePNG(asImage(*handed), outputPath("platform_gl/present_red.png")));
    }
  }
}

TEST_F(EAGLDrawableTest, TopOfTheLayerIsTheFirstRow) {
  auto layer = drawable(6, 4, 1);
  DisplayBuffers buffers(*context, layer);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // GL's window rows 2 and 3 are the upper half of the layer.
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 2, 6, 2);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  ASSERT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER));
  auto frame = layer->presentedContents();
  ASSERT_TRUE(frame);
  // The frame's rows count from the top, so GL's window row 3 is y = 0 here. Rows 0 and 1 must be
  // green and rows 2 and 3 red.
  for (int y = 0; y < 4; ++y) {
    const std::uint8_t* p = frame->pixel(3, y);
    EXPECT_EQ(p[1], y < 2 ? 255 : 0) << "row " << y;
    EXPECT_EQ(p[0], y < 2 ? 0 : 255) << "row " << y;
  }
}

TEST_F(EAGLDrawableTest, PremultipliedPixelsArriveAsDrawn) {
  auto layer = drawable(2, 2, 1);
  DisplayBuffers buffers(*context, layer);
  glClearColor(0.2f, 0.1f, 0.0f, 0.4f);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER));
  // 0.2 x 255 = 51 and 0.4 x 255 = 102, but 0.1 x 255 = 25.5 may become 25 or 26, hence the
  // tolerance of 1. Dividing the colour by alpha on the way would make red about 128 instead of
  // 51.
  EXPECT_TRUE(imagesMatch(asImage(*layer->presentedContents()), RGBAImage::filled(2, 2, 51, 26, 0, 102), 1));
}

// The display view's road: its own context in the render context's share
// group draws a texture of the render context, presents, and puts the render
// context back.
TEST_F(EAGLDrawableTest, ViewContextDrawsARenderTextureAndRestores) {
  // 8 x 6 is the pixel size of the 4 x 3 layer at scale 2, so each texel lands on one pixel and
  // the comparison can be exact.
  const RGBAImage photo = RGBAImage::noise(8, 6, 8);
  GLuint texture = createTexture(photo);
  glFlush();
  auto viewContext = EAGLContext::initWithAPI(context->API(), context->sharegroup());
  ASSERT_TRUE(viewContext);
  auto layer = drawable(4, 3, 2);
  // The second round gives the same layer new storage after the first renderbuffer was deleted,
  // and must give the same picture.
  for (int draw = 0; draw < 2; ++draw) {
    ASSERT_TRUE(EAGLContext::setCurrentContext(viewContext));
    {
      // The inner block deletes the buffers while viewContext is still current, before the render
      // context is put back.
      DisplayBuffers buffers(*viewContext, layer);
      drawTextureQuad(texture);
      ASSERT_TRUE(viewContext->presentRenderbuffer(GL_RENDERBUFFER));
    }
    ASSERT_TRUE(EAGLContext::setCurrentContext(context));
    EXPECT_EQ(EAGLContext::currentContext(), context);
    // Texture row 0 sits at GL's bottom, so it is the picture's last row.
    EXPECT_TRUE(imagesMatch(asImage(*layer->presentedContents()), photo.flippedRows())) << "draw " << draw;
  }
  glDeleteTextures(1, &texture);
}

TEST_F(EAGLDrawableTest, BadStorageAndPresentCallsFail) {
  auto layer = drawable(4, 4, 1);
  GLuint renderbuffer = 0;
  glGenRenderbuffers(1, &renderbuffer);

  // The state is built up step by step, so that each call fails for the reason it names: nothing
  // bound, then bound without storage, then bad arguments.
  EXPECT_FALSE(context->presentRenderbuffer(GL_RENDERBUFFER)) << "nothing bound";
  EXPECT_FALSE(context->renderbufferStorage(GL_RENDERBUFFER, layer)) << "nothing bound";
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  EXPECT_FALSE(context->presentRenderbuffer(GL_RENDERBUFFER)) << "no drawable storage";
  EXPECT_FALSE(context->renderbufferStorage(GL_FRAMEBUFFER, layer)) << "wrong target";
  EXPECT_FALSE(context->renderbufferStorage(GL_RENDERBUFFER, nullptr));
  EXPECT_FALSE(context->renderbufferStorage(GL_RENDERBUFFER, drawable(0, 10, 2))) << "no pixels";
  // 0.4 x 2 = 0.8, which is cut to 0 pixels.
  EXPECT_FALSE(context->renderbufferStorage(GL_RENDERBUFFER, drawable(0.4, 10, 2))) << "less than one pixel";
  EXPECT_FALSE(context->renderbufferStorage(GL_RENDERBUFFER, drawable(100000, 10, 2))) << "too large";
  EXPECT_FALSE(context->renderbufferStorage(GL_RENDERBUFFER, drawable(4, 4, 1, "EAGLColorFormatBogus")));

  // With good storage in place, the next failures can come only from the wrong target or from the
  // context.
  ASSERT_TRUE(context->renderbufferStorage(GL_RENDERBUFFER, layer));
  EXPECT_FALSE(context->presentRenderbuffer(GL_FRAMEBUFFER)) << "wrong target";
  // Belongs to the same sharegroup but is never made current, so sharing alone does not entitle it
  // to store or present.
  auto other = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2, context->sharegroup());
  EXPECT_FALSE(other->presentRenderbuffer(GL_RENDERBUFFER)) << "not current";
  EXPECT_FALSE(other->renderbufferStorage(GL_RENDERBUFFER, layer)) << "not current";

  // Plain storage takes the drawable away.
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 4, 4);
  EXPECT_FALSE(context->presentRenderbuffer(GL_RENDERBUFFER));

  // A deleted renderbuffer's name does not carry its drawable over to a new one.
  ASSERT_TRUE(context->renderbufferStorage(GL_RENDERBUFFER, layer));
  // GL may give the freed name out again, so again can hold the same number as before. A record
  // kept by name alone would then present the old layer's drawable.
  glDeleteRenderbuffers(1, &renderbuffer);
  GLuint again = 0;
  glGenRenderbuffers(1, &again);
  glBindRenderbuffer(GL_RENDERBUFFER, again);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 4, 4);
  EXPECT_FALSE(context->presentRenderbuffer(GL_RENDERBUFFER));

  // A drawable that went away is not presented to.
  {
    // The test's only shared_ptr to this drawable ends with the block, and the failure after it
    // shows that attaching storage does not keep a drawable alive.
    auto gone = drawable(4, 4, 1);
    ASSERT_TRUE(context->renderbufferStorage(GL_RENDERBUFFER, gone));
  }
  EXPECT_FALSE(context->presentRenderbuffer(GL_RENDERBUFFER));
  // None of the refused presents may have delivered a picture to layer.
  EXPECT_FALSE(layer->presentedContents());
  glDeleteRenderbuffers(1, &again);
}

TEST_F(EAGLDrawableTest, PresentLeavesTheCallersStateAlone) {
  auto layer = drawable(3, 3, 1);
  DisplayBuffers buffers(*context, layer);
  // A row of 3 pixels is 12 bytes, which an alignment of 8 pads to 16. The value also differs from
  // GL's default of 4, so a present that reset it to the default would be noticed.
  glPixelStorei(GL_PACK_ALIGNMENT, 8);
  // Made after the setup, so that only the present falls between its creation and the check; the
  // queries come later.
  GLCallCounter counter;
  ASSERT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER));
  EXPECT_EQ(counter.calls(), 0u) << "presenting is no GL call of the caller's";
  GLint framebuffer = 0, alignment = 0, renderbuffer = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
  EXPECT_EQ(static_cast<GLuint>(framebuffer), buffers.framebuffer);
  EXPECT_EQ(static_cast<GLuint>(renderbuffer), buffers.renderbuffer);
  EXPECT_EQ(alignment, 8);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

}  // namespace
