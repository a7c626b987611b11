// Photos around the preparation's side bound, brought to the camera screen
// by each of its roads: one over the bound is told in words and leaves the
// screen ready, one at the bound goes on to the placement.
#include "app/foundation/VantorProduct.h"
#include "app/matting/CQVMatting.h"
#include "app/screens/KVRCameraViewController.h"
#include "app/screens/KVRPreEditViewController.h"
#include "app/screens/tests/CaptureFixture.h"

#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace {

class CameraBigPhoto : public CaptureTest {
 protected:
  void TearDown() override {
    ::unsetenv("KALMORA_CAMERA_SOURCE");
    CaptureTest::TearDown();
  }
  // A JPEG of w x h in the pictures folder: the astronaut's portrait in the
  // middle of a white ground.
  std::string writePhoto(int w, int h) {
    QImage photo(w, h, QImage::Format_RGB32);
    photo.fill(Qt::white);
    const QImage person(QString::fromStdString(cachedPhoto("astronaut.png")));
    const int side = std::min(std::min(w, h), 3000);
    QPainter(&photo).drawImage(QRect((w - side) / 2, (h - side) / 2, side, side), person);
    const std::string path = pictures_ + "/big.jpg";
    QImageWriter(QString::fromStdString(path), "jpeg").write(photo);
    return path;
  }
  struct Road {
    const char* name;
    const char* unreadable;  // what the road says of a photo the library cannot read
    std::function<std::shared_ptr<KVRCameraViewController>(CameraBigPhoto&, const std::string& photo)> bring;
  };
  static std::vector<Road> roads() {
    return {
        {"album button", "抱歉出错了，请重试",
         [](CameraBigPhoto& t, const std::string&) {
           auto camera = t.push(std::make_shared<KVRCameraViewController>());
           t.driver.tap(camera->toolBar->albumBtn);
           EXPECT_TRUE(t.pickNewestPicture());
           return camera;
         }},
        {"album button of a spec", "抱歉出错了，请重试",
         [](CameraBigPhoto& t, const std::string&) {
           auto camera = std::make_shared<KVRCameraViewController>();
           camera->setProduct(VantorProduct::productWithWidth(295, 413));
           t.push(camera);
           t.driver.tap(camera->toolBar->albumBtn);
           EXPECT_TRUE(t.pickNewestPicture());
           return camera;
         }},
        {"shutter", "相机的画面无法读取",
         [](CameraBigPhoto& t, const std::string& photo) {
           ::setenv("KALMORA_CAMERA_SOURCE", photo.c_str(), 1);
           auto camera = t.push(std::make_shared<KVRCameraViewController>());
           t.driver.tap(camera->toolBar->shotBtn);
           return camera;
         }},
    };
  }
};

TEST_F(CameraBigPhoto, APhotoOverTheSideBoundIsToldOnEveryRoad) {
  const struct {
    const char* name;
    int w, h;
    bool over, readable;
  } photos[] = {
      {"one pixel wider than the bound", 6001, 3000, true, true},
      {"one pixel taller than the bound", 3000, 6001, true, true},
      {"a 48-megapixel phone photo", 8000, 6000, true, false},
      {"at the bound", 6000, 3000, false, true},
  };
  const bool matting = !CQVMatting::modelPath().empty();
  for (const auto& p : photos) {
    if (!p.over && !matting) continue;  // no person to find without the model
    const std::string path = writePhoto(p.w, p.h);
    for (const auto& road : roads()) {
      const std::string why = std::string(p.name) + " by the " + road.name;
      auto camera = road.bring(*this, path);
      if (p.over) {
        // A photo read whole ends in the failed state, in words; one the
        // library cannot read, in the road's own message.
        auto told = [&] {
          auto hud = ProgressHUD::current();
          if (p.readable) return hud && hud->state() == ProgressHUDStateFailure ? hud->status() : std::string();
          return toastText(camera->view()) + toastText(window);
        };
        ASSERT_TRUE(waitFor([&] { return !told().empty(); }, 10)) << why;
        EXPECT_EQ(told(), p.readable ? "抱歉出错了，请重试" : road.unreadable) << why;
        driver.advance(3);
        EXPECT_FALSE(ProgressHUD::isVisible()) << why;
        EXPECT_TRUE(camera->view()->isUserInteractionEnabled()) << why;
        EXPECT_EQ(nav->topViewController(), camera) << why;
      } else {
        ASSERT_TRUE(waitFor([&] { return nav->topViewController() != camera; }, 60)) << why;
        EXPECT_TRUE(std::dynamic_pointer_cast<KVRPreEditViewController>(nav->topViewController())) << why;
        EXPECT_EQ(toastText(camera->view()), "") << why;
      }
      hideAllToasts(window);
      ::unsetenv("KALMORA_CAMERA_SOURCE");
      driver.advance(2);
    }
    std::filesystem::remove(path);
  }
}

}  // namespace
