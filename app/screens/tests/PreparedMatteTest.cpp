// What the camera screen does with a preparation whose matte holds no person
// (a sideways portrait, a print sheet of small photos): the network answers,
// but with nothing kept.
#include "app/screens/KVRCameraViewController.h"
#include "app/screens/KVRPreEditViewController.h"
#include "app/screens/tests/CaptureFixture.h"

#include "platform/graphics/UIGraphics.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class PreparedMatte : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    ::setenv("KALMORA_CAMERA_SOURCE", (scratch_ + "/none.png").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("KALMORA_CAMERA_SOURCE");
    CaptureTest::TearDown();
  }
};

// A 60 × 80 field of one grey level, with `kept` pixels of full white in its
// top-left corner.
std::shared_ptr<UIImage> matte(CGFloat grey, int kept) {
  UIGraphicsBeginImageContextWithOptions(CGSizeMake(60, 80), true, 1);
  auto c = UIGraphicsGetCurrentContext();
  CGContextSetFillColorWithColor(c, UIColor::colorWithWhite(grey, 1)->CGColor());
  CGContextFillRect(c, CGRectMake(0, 0, 60, 80));
  CGContextSetFillColorWithColor(c, UIColor::whiteColor()->CGColor());
  for (int i = 0; i < kept; ++i) CGContextFillRect(c, CGRectMake(i, 0, 1, 1));
  auto img = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return img;
}

// A matte without a single kept pixel would leave the placement screen with
// an invisible photo and nothing to cut: the screen stays, as for a failed
// matting. Any kept pixel, however few or faint, goes on.
TEST_F(PreparedMatte, AMatteWithNoPersonFailsLikeNoMatte) {
  const struct {
    const char* name;
    std::shared_ptr<UIImage> matte;
    bool goesOn;
  } cases[] = {
      {"all clear", matte(0, 0), false},
      {"one kept pixel", matte(0, 1), true},
      {"faint everywhere", matte(2 / 255.0, 0), true},
      {"all kept", matte(1, 0), true},
  };
  auto spec = VantorProduct::productWithWidth(600, 800);
  const auto photo = matte(0.6, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto camera = push(std::make_shared<KVRCameraViewController>());
    driver.advance(1);
    camera->view()->setUserInteractionEnabled(false);
    camera->didProcessImage(photo, c.matte, spec);
    driver.advance(1);
    EXPECT_TRUE(camera->view()->isUserInteractionEnabled());
    auto pre = std::dynamic_pointer_cast<KVRPreEditViewController>(nav->topViewController());
    if (c.goesOn) {
      ASSERT_TRUE(pre);
      EXPECT_EQ(pre->mattingImage, c.matte);
    } else {
      EXPECT_FALSE(pre);
      EXPECT_EQ(nav->topViewController(), camera);
      ASSERT_TRUE(ProgressHUD::current());
      EXPECT_EQ(ProgressHUD::current()->state(), ProgressHUDStateFailure);
    }
    driver.advance(3);
  }
}

}  // namespace
