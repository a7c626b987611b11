// The edit screen of a photo GL cannot render (here: one pixel past the
// driver's texture limit, as on a laptop whose GL ES allows less than the
// photo): the user is told, and nothing is saved as if it were the edit.
#include "app/edit/tests/EditScreenFixture.h"
#include "platform/gl/gl.h"
#include "platform/services/Toast.h"

namespace {

class EditWithoutRender : public EditScreenTest {
 protected:
  std::string toastText() {
    auto t = activeToast(screen->view());
    return t ? t->messageLabel()->text() : "";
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
    screen = newScreen();
    testing::internal::CaptureStdout();
    nav->pushViewController(screen, false);
    driver.runUntilIdle();
    driver.advance(1.6);  // past the first render
    testing::internal::GetCapturedStdout();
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

}  // namespace
