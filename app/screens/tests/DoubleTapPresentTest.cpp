// The camera screen's album button double tapped: one photo grid comes up,
// and it takes a pick (on to the placement screen) or a cancel.
#include "app/screens/KVRCameraViewController.h"
#include "app/screens/KVRPreEditViewController.h"
#include "app/screens/tests/CaptureFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class DoubleTapPresent : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    ::setenv("KALMORA_CAMERA_SOURCE", cachedPhoto("astronaut.png").c_str(), 1);
    // Enough photos that the grid's tiles reach down over the album button.
    for (int i = 0; i < 30; ++i) putInPictures(cachedPhoto("astronaut.png"), "p" + std::to_string(i) + ".png");
  }
  void TearDown() override {
    ::unsetenv("KALMORA_CAMERA_SOURCE");
    CaptureTest::TearDown();
  }
};

TEST_F(DoubleTapPresent, AlbumDoubleTappedOpensOneGridThatAnswers) {
  for (const bool pick : {true, false}) {
    SCOPED_TRACE(pick ? "pick" : "cancel");
    auto camera = push(std::make_shared<KVRCameraViewController>());
    driver.advance(0.5);
    driver.tap(camera->toolBar->albumBtn);
    driver.tap(camera->toolBar->albumBtn);
    driver.advance(0.5);
    auto grid = std::dynamic_pointer_cast<PhotoLibraryController>(nav->presentedViewController());
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->presentedViewController(), nullptr);
    if (pick) {
      ASSERT_TRUE(pickNewestPicture());
      EXPECT_EQ(nav->presentedViewController(), nullptr);
      EXPECT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<KVRPreEditViewController>(nav->topViewController()) != nullptr; }));
    } else {
      ASSERT_TRUE(driver.tap(driver.findByLabel("取消")));
      driver.advance(0.5);
      EXPECT_EQ(nav->presentedViewController(), nullptr);
      EXPECT_EQ(nav->topViewController(), camera);
      EXPECT_TRUE(camera->view()->isUserInteractionEnabled());
    }
  }
}

}  // namespace
