#include "app/render/SingleTextureRenderView.h"
#include "app/render/tests/RenderTestSupport.h"

#include <gtest/gtest.h>

#include "platform/gl/testing/GLTestHarness.h"
#include "platform/ui/UIWindow.h"

namespace {

namespace gt = kalmora::gltest;

// A texture of the render context's share group: red top row, blue rest.
GLuint redTopTexture(int w, int h) {
  gt::RGBAImage img = gt::RGBAImage::filled(w, h, 0, 0, 255, 255);
  for (int x = 0; x < w; ++x) img.at(x, 0)[0] = 255, img.at(x, 0)[2] = 0;
  return gt::createTexture(img);
}

class DisplayView : public ::testing::Test {
 protected:
  void SetUp() override {
    rendertest::useBuildBundle();
    renderContext = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
    ASSERT_TRUE(EAGLContext::setCurrentContext(renderContext));
  }
  void TearDown() override { EAGLContext::setCurrentContext(nullptr); }

  std::shared_ptr<EAGLContext> renderContext;
};

TEST_F(DisplayView, NoContextNoView) {
  EXPECT_FALSE(SingleTextureRenderView::initWithFrame(CGRectMake(0, 0, 10, 10), nullptr));
}

TEST_F(DisplayView, DrawsUprightAndGivesTheRenderContextBack) {
  auto view = SingleTextureRenderView::initWithFrame(CGRectMake(0, 0, 8, 6), renderContext);
  ASSERT_TRUE(view);
  EXPECT_EQ(EAGLContext::currentContext(), renderContext);
  EXPECT_NE(view->context(), renderContext);
  EXPECT_EQ(view->context()->sharegroup(), renderContext->sharegroup());
  EXPECT_NE(view->program(), 0u) << "vert.glsl / frag.glsl did not build";
  const GLuint tex = redTopTexture(4, 3);

  // Whatever was current before, the render context is current after.
  auto other = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
  EAGLContext::setCurrentContext(other);
  view->renderWithTextureId(tex, CGSizeMake(4, 3));
  EXPECT_EQ(EAGLContext::currentContext(), renderContext);
  auto frame = view->eaglLayer()->presentedContents();
  ASSERT_TRUE(frame);
  const double scale = UIScreen::mainScreen()->scale();
  EXPECT_EQ(frame->width, int(8 * scale));
  EXPECT_EQ(frame->height, int(6 * scale));
  // The photo's top row shows at the top of the view.
  EXPECT_GT(frame->pixel(frame->width / 2, 0)[0], 200);
  EXPECT_LT(frame->pixel(frame->width / 2, 0)[2], 60);
  EXPECT_GT(frame->pixel(frame->width / 2, frame->height - 1)[2], 200);

  // Name 0 draws the last texture again.
  view->renderWithTextureId(0, CGSizeZero);
  EXPECT_EQ(view->texture(), tex);
  EXPECT_EQ(view->textureSize().width, 4);
  auto again = view->eaglLayer()->presentedContents();
  EXPECT_NE(again, frame);
  EXPECT_EQ(again->pixels, frame->pixels);

  // A new size shows on the next draw.
  view->setFrame(CGRectMake(0, 0, 5, 4));
  view->layoutSubviews();
  view->renderWithTextureId(tex, CGSizeMake(4, 3));
  EXPECT_EQ(view->eaglLayer()->presentedContents()->width, int(5 * scale));
  EXPECT_EQ(EAGLContext::currentContext(), renderContext);
  glDeleteTextures(1, &tex);
  view.reset();
  EXPECT_EQ(EAGLContext::currentContext(), renderContext);
}

TEST_F(DisplayView, TheViewportIsTheTruncatedPixelSizeAndTheTextureFillsIt) {
  // 5.5 × 3.5 pixels of bounds: 5 × 3, truncated. A two-texel ramp (red 0
  // and 255, linear, clamped) then shows at column i the sample
  // s = (i + 0.5) / 5; a viewport of 6 would stretch it past the edge.
  const double scale = UIScreen::mainScreen()->scale();
  auto view = SingleTextureRenderView::initWithFrame(CGRectMake(0, 0, 5.5 / scale, 3.5 / scale), renderContext);
  ASSERT_TRUE(view);
  gt::RGBAImage ramp = gt::RGBAImage::filled(2, 1, 0, 0, 0, 255);
  ramp.at(1, 0)[0] = 255;
  const GLuint tex = gt::createTexture(ramp);
  view->renderWithTextureId(tex, CGSizeMake(2, 1));
  auto frame = view->eaglLayer()->presentedContents();
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->width, 5);
  ASSERT_EQ(frame->height, 3);
  const int expected[5] = {0, 25, 127, 229, 255};  // clamp(2s − 0.5, 0, 1) × 255, halves either way
  for (int x = 0; x < 5; ++x)
    for (int y = 0; y < 3; ++y) EXPECT_NEAR(frame->pixel(x, y)[0], expected[x], 1) << x << "," << y;
  glDeleteTextures(1, &tex);
}

}  // namespace
