/*
 * Follows GL frames from a CAEAGLLayer to the pixels of a screenshot. One test takes the full
 * path: a context draws into a renderbuffer whose storage comes from the layer, then presents it.
 * The others hand bitmaps straight to the layer, to check how colours blend and which frames are
 * refused. Frames are given as RGBA, while the screenshot is read back as BGRA.
 */
#include "platform/ui/CAEAGLLayer.h"

#include "platform/gl/testing/GLTestHarness.h"
#include "platform/ui/testing/UITestFixture.h"

namespace {

class CAEAGLLayerTest : public UITest {};

TEST_F(CAEAGLLayerTest, RedQuadOfADisplayViewShowsInTheScreenshot) {
  auto layer = CAEAGLLayer::layer();
  auto glView = std::make_shared<UIView>(CGRectMake(50, 200, 100, 80), layer);
  rootView->setBackgroundColor(UIColor::whiteColor());
  rootView->addSubview(glView);
  // Set before the storage is made, because the renderbuffer takes its size from the layer: 100 by
  // 80 points at scale 2 gives 200 by 160 pixels.
  layer->setContentsScale(UIScreen::mainScreen()->scale());

  auto context = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
  ASSERT_TRUE(context);
  ASSERT_TRUE(EAGLContext::setCurrentContext(context));
  GLuint fb = 0, rb = 0;
  glGenFramebuffers(1, &fb);
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  glGenRenderbuffers(1, &rb);
  glBindRenderbuffer(GL_RENDERBUFFER, rb);
  ASSERT_TRUE(context->renderbufferStorage(GL_RENDERBUFFER, layer));
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  GLint w = 0, h = 0;
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 160);
  glViewport(0, 0, w, h);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // Red on the lower half of GL's picture: the bottom of the view.
  glEnable(GL_SCISSOR_TEST);
  // GL counts rows from the bottom, so this is the lower half of the view, y 240 to 280 on the
  // screen; the blue clear remains above it.
  glScissor(0, 0, w, h / 2);
  kalmora::gltest::drawColorQuad(1, 0, 0, 1);
  glDisable(GL_SCISSOR_TEST);
  ASSERT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER));
  // The buffers go before the screenshot is taken, so the layer has to show the presented frame
  // without them.
  glDeleteRenderbuffers(1, &rb);
  glDeleteFramebuffers(1, &fb);
  EAGLContext::setCurrentContext(nullptr);

  auto shot = driver.screenshotImage();
  ASSERT_TRUE(shot);
  ASSERT_TRUE(UITestDriver::writePNG(shot, out("ui_gl_view.png")));
  NSData px = CGDataProviderCopyData(CGImageGetDataProvider(shot->CGImage()));
  const size_t bpr = CGImageGetBytesPerRow(shot->CGImage());
  // The pointer leads into px, which must stay alive while the samples are read.
  auto at = [&](double x, double y) {  // screen points → BGRA bytes
    return px.data() + size_t(y * 2) * bpr + size_t(x * 2) * 4;
  };
  const uint8_t* red = at(100, 260);
  EXPECT_GT(red[2], 240);
  EXPECT_LT(red[1], 15);
  EXPECT_LT(red[0], 15);
  const uint8_t* blue = at(100, 220);
  EXPECT_GT(blue[0], 240);
  EXPECT_LT(blue[2], 15);
  const uint8_t* white = at(20, 260);
  EXPECT_GT(white[0], 240);
  EXPECT_GT(white[1], 240);
  EXPECT_GT(white[2], 240);
}

// A shader may write colours above their alpha into a premultiplied frame;
// over white they show as white, not as a channel that overflowed into the
// next (a brightened skin edge turned cyan on screen).
TEST_F(CAEAGLLayerTest, AFrameWithColoursAboveItsAlphaShowsWhiteOverWhite) {
  auto layer = CAEAGLLayer::layer();
  auto glView = std::make_shared<UIView>(CGRectMake(50, 200, 10, 10), layer);
  rootView->setBackgroundColor(UIColor::whiteColor());
  rootView->addSubview(glView);
  auto frame = std::make_shared<EAGLBitmap>();
  frame->width = frame->height = 20;
  for (int i = 0; i < 400; ++i) frame->pixels.insert(frame->pixels.end(), {250, 200, 100, 128});
  layer->presentDrawable(frame);

  auto shot = driver.screenshotImage();
  ASSERT_TRUE(shot);
  NSData px = CGDataProviderCopyData(CGImageGetDataProvider(shot->CGImage()));
  const uint8_t* p = px.data() + size_t(205 * 2) * CGImageGetBytesPerRow(shot->CGImage()) + size_t(55 * 2) * 4;  // BGRA
  // The alpha of 128 lets 255 - 128 = 127 of the white through. Blue gives 100 + 127 = 227; green,
  // 200 + 127, and red, 250 + 127, pass 255 and must stop there.
  EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{100 + 127, 255, 255, 255}));
}

// A frame whose pixels are fewer than its size says (or no frame) cannot be
// shown; the layer keeps the last frame it could show.
TEST_F(CAEAGLLayerTest, AFrameShorterThanItsSizeKeepsTheLastFrameShowing) {
  auto layer = CAEAGLLayer::layer();
  auto glView = std::make_shared<UIView>(CGRectMake(50, 200, 10, 10), layer);
  rootView->addSubview(glView);
  // The pixel count is separate from the width and height, so that a frame can claim a size its
  // data does not fill.
  const auto solid = [](int w, int h, std::vector<uint8_t> rgba, size_t pixels) {
    auto f = std::make_shared<EAGLBitmap>();
    f->width = w;
    f->height = h;
    for (size_t i = 0; i < pixels; ++i) f->pixels.insert(f->pixels.end(), rgba.begin(), rgba.end());
    return f;
  };
  const auto shownAt55x205 = [&] {  // BGRA
    auto shot = driver.screenshotImage();
    NSData px = CGDataProviderCopyData(CGImageGetDataProvider(shot->CGImage()));
    const uint8_t* p = px.data() + size_t(205 * 2) * CGImageGetBytesPerRow(shot->CGImage()) + size_t(55 * 2) * 4;
    return std::vector<uint8_t>(p, p + 4);
  };
  // Red in the screenshot's byte order; the frames below are given as RGBA.
  const std::vector<uint8_t> red{0, 0, 255, 255};
  layer->presentDrawable(solid(20, 20, {255, 0, 0, 255}, 400));
  ASSERT_EQ(shownAt55x205(), red);
  struct Case {
    const char* name;
    std::shared_ptr<EAGLBitmap> frame;
  };
  // The refused frames that carry pixels are blue, so one shown by mistake would be seen. 380
  // pixels are 19 rows of 20. The frame of width 0 has pixels to spare, so counting them is not
  // enough to refuse it.
  const Case cases[] = {
      {"a few pixels of a large frame", solid(4000, 4000, {0, 0, 255, 255}, 4)},
      {"one row short", solid(20, 20, {0, 0, 255, 255}, 380)},
      {"no pixels", solid(20, 20, {}, 0)},
      {"no size", solid(0, 20, {0, 0, 255, 255}, 400)},
      {"no frame", nullptr},
  };
  // The red frame is presented once, before the loop, so it has to outlast every refused frame in
  // turn.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    layer->presentDrawable(c.frame);
    EXPECT_EQ(shownAt55x205(), red);
  }
}

}  // namespace
