// A picture that cannot be used, picked on every road that picks one: the
// user is told, the screen stays and takes touches, the file is kept.
#include "app/screens/KVRCameraViewController.h"
#include "app/screens/KVRHomeViewController.h"
#include "app/screens/tests/CaptureFixture.h"
#include "app/foundation/VantorProduct.h"

#include <QImage>
#include <QImageWriter>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

namespace fs = std::filesystem;

class PickFail : public CaptureTest {
 protected:
  // The first `bytes` of a file, as a write stopped half-way leaves it.
  std::string putCut(const std::string& from, const std::string& name, size_t bytes) const {
    std::ifstream in(from, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    data.resize(std::min(data.size(), bytes));
    const std::string to = pictures_ + "/" + name;
    std::ofstream(to, std::ios::binary | std::ios::trunc) << data;
    return to;
  }

  // The roads that open the picker, each from the screen a user is on.
  struct Road {
    const char* name;
    std::function<std::shared_ptr<UIViewController>(PickFail&)> open;
  };
  static std::vector<Road> roads() {
    return {
        {"camera's album button",
         [](PickFail& t) -> std::shared_ptr<UIViewController> {
           auto camera = t.push(std::make_shared<KVRCameraViewController>());
           t.driver.tap(camera->toolBar->albumBtn);
           return camera;
         }},
        {"camera of a spec",
         [](PickFail& t) -> std::shared_ptr<UIViewController> {
           auto camera = std::make_shared<KVRCameraViewController>();
           camera->setProduct(VantorProduct::productWithWidth(295, 413));
           t.push(camera);
           t.driver.tap(camera->toolBar->albumBtn);
           return camera;
         }},
        {"crop",
         [](PickFail& t) -> std::shared_ptr<UIViewController> {
           auto crop = t.push(std::make_shared<CropViewController>());
           t.driver.advance(0.2);
           t.driver.tap(crop->addBtn);
           return crop;
         }},
        {"home change size",
         [](PickFail& t) -> std::shared_ptr<UIViewController> {
           auto home = t.show(std::make_shared<KVRHomeViewController>());
           home->openFunction(KVRHomeFunc::changeSize);
           return home;
         }},
        {"home change background",
         [](PickFail& t) -> std::shared_ptr<UIViewController> {
           auto home = t.show(std::make_shared<KVRHomeViewController>());
           home->openFunction(KVRHomeFunc::changeColor);
           return home;
         }},
    };
  }

  // After the pick: the message, no spinner, the screen on top and ready.
  void expectTold(const std::shared_ptr<UIViewController>& screen, const std::string& why) {
    ASSERT_TRUE(waitFor([&] { return !toastText(screen->view()).empty() || !toastText(window).empty(); }, 5)) << why;
    const std::string text = toastText(screen->view()).empty() ? toastText(window) : toastText(screen->view());
    EXPECT_EQ(text, "抱歉出错了，请重试") << why;
    driver.advance(0.5);
    EXPECT_FALSE(ProgressHUD::isVisible()) << why;
    EXPECT_TRUE(screen->view()->isUserInteractionEnabled()) << why;
    EXPECT_EQ(nav->topViewController(), screen) << why;
  }
};

// A PNG or JPEG whose header reads and whose body stops early.
TEST_F(PickFail, APictureCutShortIsToldOnEveryRoad) {
  const struct {
    const char* from;
    const char* name;
    size_t bytes;
  } cuts[] = {
      {"astronaut.png", "cut.png", 5000},
      {"messi5.jpg", "cut.jpg", 5000},
  };
  for (const auto& c : cuts)
    for (const auto& road : roads()) {
      const std::string why = std::string(c.name) + " on the " + road.name;
      const std::string path = putCut(cachedPhoto(c.from), c.name, c.bytes);
      auto screen = road.open(*this);
      ASSERT_TRUE(pickNewestPicture()) << why;
      expectTold(screen, why);
      EXPECT_EQ(fs::file_size(path), c.bytes) << why;
      hideAllToasts(window);
      driver.advance(2);
      fs::remove(path);
    }
}

// A picture removed after the picker listed it and before the tap.
TEST_F(PickFail, APictureGoneBeforeTheTapIsToldOnEveryRoad) {
  for (const auto& road : roads()) {
    const std::string path = putInPictures(cachedPhoto("astronaut.png"), "gone.png");
    auto screen = road.open(*this);
    driver.advance(0.5);
    fs::remove(path);
    ASSERT_TRUE(pickNewestPicture()) << road.name;
    expectTold(screen, road.name);
    hideAllToasts(window);
    driver.advance(2);
  }
}

// Whole JPEGs of the shapes cameras and editors write still come through:
// progressive scans, bytes after the end marker.
TEST_F(PickFail, AWholeJpegStillPicks) {
  const QImage source(QString::fromStdString(cachedPhoto("messi5.jpg")));
  ASSERT_FALSE(source.isNull());
  const struct {
    const char* name;
    bool progressive;
    std::string after;
  } jpegs[] = {
      {"plain.jpg", false, ""},
      {"progressive.jpg", true, ""},
      {"trailer.jpg", false, std::string("\xff\xd8 trailing data of a phone\0\xff", 31)},
  };
  for (const auto& j : jpegs) {
    const std::string path = pictures_ + "/" + j.name;
    {
      QImageWriter writer(QString::fromStdString(path), "jpeg");
      writer.setProgressiveScanWrite(j.progressive);
      writer.setOptimizedWrite(j.progressive);
      ASSERT_TRUE(writer.write(source)) << j.name;
    }
    std::ofstream(path, std::ios::binary | std::ios::app) << j.after;
    auto crop = push(std::make_shared<CropViewController>());
    driver.advance(0.2);
    driver.tap(crop->addBtn);
    ASSERT_TRUE(pickNewestPicture()) << j.name;
    driver.advance(0.5);
    ASSERT_NE(crop->imgView->image(), nullptr) << j.name;
    EXPECT_EQ(toastText(crop->view()), "") << j.name;
    fs::remove(path);
  }
  // The sample as it came, with its own markers.
  putInPictures(cachedPhoto("messi5.jpg"), "messi5.jpg");
  auto crop = push(std::make_shared<CropViewController>());
  driver.advance(0.2);
  driver.tap(crop->addBtn);
  ASSERT_TRUE(pickNewestPicture());
  driver.advance(0.5);
  EXPECT_NE(crop->imgView->image(), nullptr);
}

}  // namespace
