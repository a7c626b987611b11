// The edit screen of a photo GL cannot render (here: one pixel past the
// driver's texture limit, as on a laptop whose GL ES allows less than the
// photo) or cannot show (the display view's shader does not build): the
// user is told, and nothing is saved as if it were the edit.
#include "app/edit/tests/EditScreenFixture.h"
#include "app/render/tests/ShaderBundle.h"
#include "platform/gl/gl.h"
#include "platform/services/Toast.h"

namespace {

class EditWithoutRender : public EditScreenTest {
 protected:
  std::string toastText() {
    auto t = activeToast(screen->view());
    return t ? t->messageLabel()->text() : "";
  }
  // A new edit screen pushed and taken past its first render, its logs kept out of the output.
  void pushPastTheFirstRender() {
    screen = newScreen();
    testing::internal::CaptureStdout();
    nav->pushViewController(screen, false);
    driver.runUntilIdle();
    driver.advance(1.6);
    testing::internal::GetCapturedStdout();
  }
  static std::shared_ptr<UIImage> plain(int w, int h) {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(w, h), true, 1);
    UIColor::whiteColor()->setFill();
    UIRectFill(CGRectMake(0, 0, w, h));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
  }
};

TEST_F(EditWithoutRender, APhotoPastTheTextureLimitFailsWithAMessageAndSavesNothing) {
  GLint most = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &most);
  ASSERT_GT(most, 0);
  const struct {
    const char* name;
    int w, h;
  } cases[] = {
      {"too wide", most + 1, 4},
      {"too tall", 4, most + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cut = plain(c.w, c.h);
    matte = plain(c.w, c.h);
    pushPastTheFirstRender();
    EXPECT_EQ(toastText(), "抱歉出错了，请重试");
    driver.advance(2);
    EXPECT_EQ(toastText(), "");

    const size_t clicks = saveClicks();
    driver.tap(screen->doneBtn());
    driver.advance(0.3);
    EXPECT_FALSE(saveSheet()) << "a save sheet of the bare background";
    EXPECT_EQ(toastText(), "抱歉出错了，请重试");
    EXPECT_FALSE(ProgressHUD::isVisible());
    driver.advance(2);
    // A second tap is heard again.
    driver.tap(screen->doneBtn());
    driver.advance(0.3);
    EXPECT_EQ(toastText(), "抱歉出错了，请重试");
    EXPECT_FALSE(saveSheet());
    EXPECT_EQ(saveClicks(), clicks + 2);
    nav->popViewControllerAnimated(false);
    driver.advance(2);
  }
}

// The render works but the view that shows it has no shader: the user is
// told at the first render, and the save is still of the edit.
TEST_F(EditWithoutRender, ADisplayWhoseShaderDoesNotBuildSaysSo) {
  const struct {
    const char* name;
    std::string vert, frag;
    const char* shot;
  } cases[] = {
      {"frag.glsl that does not compile", ShaderBundle::kBuilt, "void main() { gl_FragColor = nope; }",
       "edit_without_shader_frag.png"},
      {"no vert.glsl", ShaderBundle::kMissing, ShaderBundle::kBuilt, "edit_without_shader_vert.png"},
  };
  nav->popViewControllerAnimated(false);
  settle();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShaderBundle bundle(c.vert, c.frag);
    pushPastTheFirstRender();
    EXPECT_NE(render()->latestTid(), 0u);
    EXPECT_EQ(toastText(), "抱歉出错了，请重试");
    driver.screenshot(out(c.shot));  // to look at
    driver.advance(2);
    auto saved = save();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size(), CGSizeMake(kCutW, kCutH));
    closeSheet();
    nav->popViewControllerAnimated(false);
    settle();
  }
}

}  // namespace
