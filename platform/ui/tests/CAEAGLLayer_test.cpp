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
  glScissor(0, 0, w, h / 2);
  kalmora::gltest::drawColorQuad(1, 0, 0, 1);
  glDisable(GL_SCISSOR_TEST);
  ASSERT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER));
  glDeleteRenderbuffers(1, &rb);
  glDeleteFramebuffers(1, &fb);
  EAGLContext::setCurrentContext(nullptr);

  auto shot = driver.screenshotImage();
  ASSERT_TRUE(shot);
  ASSERT_TRUE(UITestDriver::writePNG(shot, out("ui_gl_view.png")));
  NSData px = CGDataProviderCopyData(CGImageGetDataProvider(shot->CGImage()));
  const size_t bpr = CGImageGetBytesPerRow(shot->CGImage());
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

}  // namespace
