// The camera screen's shutter road as a user meets it: the front camera's
// photo on the placement screen, camera pictures of odd kinds or none, and
// a swipe back while the photo is being prepared.
#include "app/screens/KVRCameraViewController.h"
#include "app/screens/KVRPreEditViewController.h"
#include "app/screens/tests/CaptureFixture.h"
#include "platform/graphics/UIGraphics.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

class CameraShutter : public CaptureTest {
 protected:
  void TearDown() override {
    ::unsetenv("KALMORA_CAMERA_SOURCE");
    CaptureTest::TearDown();
  }
  std::shared_ptr<KVRCameraViewController> openCamera(const std::string& source) {
    ::setenv("KALMORA_CAMERA_SOURCE", source.c_str(), 1);
    auto c = push(std::make_shared<KVRCameraViewController>());
    driver.advance(1);
    return c;
  }
  // The shutter, then the preparation's answer: the placement screen, or null.
  std::shared_ptr<KVRPreEditViewController> shoot(const std::shared_ptr<KVRCameraViewController>& camera) {
    driver.tap(camera->toolBar->shotBtn);
    waitFor([&] { return nav->topViewController() != camera || !ProgressHUD::isVisible() ||
                         ProgressHUD::current()->state() == ProgressHUDStateFailure; },
            30);
    driver.advance(0.5);
    return std::dynamic_pointer_cast<KVRPreEditViewController>(nav->topViewController());
  }
  void back() {
    nav->popViewControllerAnimated(false);
    driver.advance(1);
  }
};

// The front camera's preview may be a mirror, its photo is not: the person
// comes out on the placement screen as others see them, as from the back one.
TEST_F(CameraShutter, TheFrontCamerasPhotoIsNotMirrored) {
  auto camera = openCamera(cachedPhoto("astronaut.png"));
  auto fromBack = shoot(camera);
  ASSERT_TRUE(fromBack);
  const auto backPhoto = fromBack->originalImage;
  back();
  driver.tap(camera->toolBar->toggleBtn);
  ASSERT_EQ(camera->camera()->cameraDevice(), 1);
  auto fromFront = shoot(camera);
  ASSERT_TRUE(fromFront);
  const auto frontPhoto = fromFront->originalImage;
  ASSERT_EQ(CGImageGetWidth(frontPhoto->CGImage()), CGImageGetWidth(backPhoto->CGImage()));
  ASSERT_EQ(CGImageGetHeight(frontPhoto->CGImage()), CGImageGetHeight(backPhoto->CGImage()));
  EXPECT_EQ(frontPhoto->imageOrientation(), UIImageOrientationUp);
  // Mean difference of each colour byte from the back camera's photo, as it is
  // and mirrored (the face library may place the crop a pixel apart).
  const auto front = rgba(frontPhoto), shot = rgba(backPhoto);
  const size_t w = CGImageGetWidth(backPhoto->CGImage()), h = CGImageGetHeight(backPhoto->CGImage());
  double same = 0, mirrored = 0;
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x)
      for (size_t k = 0; k < 3; ++k) {
        const int v = front[(y * w + x) * 4 + k];
        same += std::abs(v - shot[(y * w + x) * 4 + k]);
        mirrored += std::abs(v - shot[(y * w + (w - 1 - x)) * 4 + k]);
      }
  same /= double(w * h * 3);
  mirrored /= double(w * h * 3);
  EXPECT_LT(same, 2.0);
  EXPECT_GT(mirrored, 5 * same + 10) << "the front camera's photo came out mirrored";
}

// Pictures of odd kinds end in the placement, the failure HUD or a toast,
// and the screen takes the next photo.
TEST_F(CameraShutter, OddPicturesEndInAClearAnswer) {
  const std::string portrait = cachedPhoto("astronaut.png");
  const struct {
    const char* name;
    std::function<void(const std::string& path)> write;
    const char* answer;  // "placement", "failure" or the toast's text
  } cases[] = {
      {"one pixel", [](const std::string& p) { QImage(1, 1, QImage::Format_RGB32).save(QString::fromStdString(p)); },
       "failure"},
      {"16 bits a channel",
       [&](const std::string& p) {
         QImage(QString::fromStdString(portrait)).convertToFormat(QImage::Format_RGBA64).save(QString::fromStdString(p));
       },
       "placement"},
      // A header of 20000 × 20000 pixels: more than a picture may take.
      {"too large",
       [](const std::string& p) {
         std::ofstream f(p, std::ios::binary);
         const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                      0, 0, 0x4e, 0x20, 0, 0, 0x4e, 0x20, 8, 2, 0, 0, 0, 0x6c, 0x12, 0xd1, 0x6e};
         f.write(reinterpret_cast<const char*>(png), sizeof png);
       },
       "相机的画面无法读取"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = scratch_ + "/" + c.name + ".png";
    c.write(path);
    auto camera = openCamera(path);
    auto placed = shoot(camera);
    const std::string answer = c.answer;
    if (answer == "placement") {
      ASSERT_TRUE(placed);
      EXPECT_EQ(CGImageGetWidth(placed->originalImage->CGImage()), 600u);
      EXPECT_EQ(CGImageGetHeight(placed->originalImage->CGImage()), 800u);
    } else {
      EXPECT_FALSE(placed);
      EXPECT_EQ(nav->topViewController(), camera);
      EXPECT_TRUE(camera->view()->isUserInteractionEnabled());
      if (answer == "failure") {
        ASSERT_TRUE(ProgressHUD::current());
        EXPECT_EQ(ProgressHUD::current()->state(), ProgressHUDStateFailure);
      } else {
        EXPECT_EQ(toastText(window), answer);
        EXPECT_FALSE(ProgressHUD::isVisible());
      }
    }
    driver.advance(3);
  }
}

// A source folder emptied while the screen shows: the shutter says the
// picture cannot be read; put back, the next shot goes on to the placement.
TEST_F(CameraShutter, AnEmptiedSourceFolderFailsUntilItIsFilledAgain) {
  const std::string folder = scratch_ + "/camera", kept = scratch_ + "/kept.png";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(cachedPhoto("astronaut.png"), folder + "/a.png");
  auto camera = openCamera(folder);
  ASSERT_TRUE(camera->camera()->previewView()->image());
  std::filesystem::rename(folder + "/a.png", kept);
  EXPECT_FALSE(shoot(camera));
  EXPECT_EQ(toastText(window), "相机的画面无法读取");
  EXPECT_FALSE(ProgressHUD::isVisible());
  EXPECT_TRUE(camera->view()->isUserInteractionEnabled());
  driver.advance(3);
  std::filesystem::rename(kept, folder + "/a.png");
  EXPECT_TRUE(shoot(camera));
}

// A swipe back from the camera while the shot's photo is prepared, by where
// the swipe is when the preparation answers: under the finger (the swipe
// goes back and the placement comes over the camera), let go past half and
// still sliding out, or done (either way the user went back: the answer
// only takes the busy HUD away). The clock waits for the preparation at its
// first step, so the touches go in before it moves.
TEST_F(CameraShutter, ASwipeBackWhileThePhotoIsPrepared) {
  enum When { FingerDown, SlidingOut, Settled };
  const struct {
    const char* name;
    When when;
    bool placed;  // the placement comes over the camera
  } cases[] = {
      {"finger down", FingerDown, true},
      {"sliding out", SlidingOut, false},
      {"settled", Settled, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto camera = openCamera(cachedPhoto("astronaut.png"));
    auto below = nav->viewControllers().front();
    std::shared_ptr<UIImage> photo, matte;
    UIEventInjector finger;
    const CGRect shot = camera->toolBar->shotBtn->convertRectToView(camera->toolBar->shotBtn->bounds(), nullptr);
    finger.begin({{CGRectGetMidX(shot), CGRectGetMidY(shot)}});
    finger.end();
    ASSERT_TRUE(ProgressHUD::isVisible()) << "the shutter was not pressed";
    if (c.when == Settled) {
      // The answer held back until the swipe is done.
      driver.runUntilIdle();
      auto pre = std::dynamic_pointer_cast<KVRPreEditViewController>(nav->topViewController());
      ASSERT_TRUE(pre);
      photo = pre->originalImage;
      matte = pre->mattingImage;
      nav->popViewControllerAnimated(false);
      driver.advance(1);
      ProgressHUD::show(true);
      camera->view()->setUserInteractionEnabled(false);
    }
    finger.begin({{4, 400}});
    for (int i = 1; i <= 10; ++i) finger.move({{4 + 30.0 * i, 400}});
    if (c.when == SlidingOut) finger.end();
    if (c.when == Settled) {
      finger.end();
      driver.advance(1);
      ASSERT_EQ(nav->topViewController(), below) << "the swipe did not pop the camera";
      camera->didProcessImage(photo, matte, VantorProduct::productWithWidth(600, 800));
    }
    driver.advance(1);
    if (c.when == FingerDown) {
      finger.end();
      driver.advance(1);
    }
    EXPECT_FALSE(ProgressHUD::isVisible());
    if (c.placed) {
      ASSERT_EQ(nav->viewControllers().size(), 3u);
      EXPECT_EQ(nav->viewControllers()[1], camera);
      EXPECT_TRUE(std::dynamic_pointer_cast<KVRPreEditViewController>(nav->topViewController()));
    } else {
      EXPECT_EQ(nav->viewControllers(), (std::vector<std::shared_ptr<UIViewController>>{below}));
      EXPECT_FALSE(camera->navigationController());
    }
    EXPECT_TRUE(camera->view()->isUserInteractionEnabled());
    driver.advance(3);
  }
}


// The camera screen popped and gone while its shot is still on its way to
// the main queue, while the shot's face is looked for on a worker, or while
// a picture picked from the album is read: the answer finds no screen and
// takes the busy HUD away, which would otherwise spin over the screen below
// for good.
TEST_F(CameraShutter, TheScreenGoneWhileItsShotIsOnAWorkerEndsTheBusyHud) {
  enum Road { Shot, Face, Pick };
  const struct {
    const char* name;
    Road road;
  } cases[] = {{"the shot on its way", Shot}, {"its face looked for", Face}, {"a picture picked", Pick}};
  putInPictures(cachedPhoto("astronaut.png"), "astronaut.png");
  UIGraphicsBeginImageContextWithOptions({600, 800}, true, 1);
  UIColor::whiteColor()->setFill();
  UIRectFill({0, 0, 600, 800});
  auto matte = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  const auto photo = loadPhoto("astronaut.png");
  ASSERT_TRUE(photo && matte);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto camera = openCamera(cachedPhoto("astronaut.png"));
    if (c.road == Shot) {
      UIEventInjector finger;
      const CGRect shot = camera->toolBar->shotBtn->convertRectToView(camera->toolBar->shotBtn->bounds(), nullptr);
      finger.begin({{CGRectGetMidX(shot), CGRectGetMidY(shot)}});
      finger.end();
    } else if (c.road == Face) {
      ProgressHUD::show(true);
      camera->didProcessImage(photo, matte, VantorProduct::productWithWidth(600, 800));
    } else {
      driver.tap(camera->toolBar->albumBtn);
      driver.advance(0.5);
      auto cell = driver.findByClass<PhotoPickerCell>(0);
      ASSERT_TRUE(cell);
      driver.tap(cell);  // read once the picker has slid away
    }
    if (c.road != Pick) {
      ASSERT_TRUE(ProgressHUD::isVisible());
    }
    const std::weak_ptr<KVRCameraViewController> gone = camera;
    nav->popViewControllerAnimated(false);
    camera.reset();
    ASSERT_TRUE(gone.expired()) << "the screen is still held";
    waitFor([] { return !ProgressHUD::isVisible(); }, 10);
    EXPECT_FALSE(ProgressHUD::isVisible());
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    driver.advance(1);
  }
}

}  // namespace
