// A picture that cannot be used, picked on every road that picks one: the
// user is told, the screen stays and takes touches, the file is kept.
#include "app/screens/KVRCameraViewController.h"
#include "app/screens/KVRHomeViewController.h"
#include "app/screens/tests/CaptureFixture.h"
#include "platform/services/tests/GifWriter.h"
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
using namespace std::string_literals;

// Puts damaged, vanished and whole pictures through the picker and checks what the user is left
// with. The two failure tests walk every entry of roads(): each opens a screen, picks the newest
// picture and hands the screen to expectTold, which checks the message and the state after it. The
// last test goes through the crop screen alone and expects an image there. Passes share one
// pictures folder, so each removes its file before the next begins; otherwise a leftover could be
// the one picked.
class PickFail : public CaptureTest {
 protected:
  // The roads that open the picker, each from the screen a user is on.
  struct Road {
    const char* name;
    // Takes the fixture as an argument because roads() is static and its lambdas capture nothing.
    // Returns the screen that must show the message and still be on top afterwards.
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
           // The spec is set before the push, so the camera already has it when it comes on
           // screen.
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
    // The message may sit on the screen's view or on the window, so both are polled, up to the
    // limit of 5. A failed ASSERT here leaves only this helper: the calling loop still clears up
    // and goes on to the next road.
    ASSERT_TRUE(waitFor([&] { return !toastText(screen->view()).empty() || !toastText(window).empty(); }, 5)) << why;
    const std::string text = toastText(screen->view()).empty() ? toastText(window) : toastText(screen->view());
    EXPECT_EQ(text, "抱歉出错了，请重试") << why;
    driver.advance(0.5);
    EXPECT_FALSE(ProgressHUD::isVisible()) << why;
    EXPECT_TRUE(screen->view()->isUserInteractionEnabled()) << why;
    EXPECT_EQ(nav->topViewController(), screen) << why;
  }
};

// A PNG, JPEG or GIF whose header reads and whose body stops early.
TEST_F(PickFail, APictureCutShortIsToldOnEveryRoad) {
  auto fileBytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const auto gif = giftest::makeGif(200, 200, {{0, 0}});
  const struct {
    const char* name;
    std::string whole;
    // How many leading bytes are kept. It must be below the size of whole, since substr stops at
    // the end and a shorter file would be written uncut. A GIF of 901 bytes keeps 450.
    size_t bytes;
  } cuts[] = {
      {"cut.png", fileBytes(cachedPhoto("astronaut.png")), 5000},
      {"cut.jpg", fileBytes(cachedPhoto("messi5.jpg")), 5000},
      {"cut.gif", std::string(gif.begin(), gif.end()), gif.size() / 2},
  };
  for (const auto& c : cuts)
    for (const auto& road : roads()) {
      const std::string why = std::string(c.name) + " on the " + road.name;
      const std::string path = pictures_ + "/" + c.name;
      // The stream is a temporary, closed at the end of this statement, so the cut file is fully
      // on disk before the road opens.
      std::ofstream(path, std::ios::binary | std::ios::trunc) << c.whole.substr(0, c.bytes);
      auto screen = road.open(*this);
      ASSERT_TRUE(pickNewestPicture()) << why;
      expectTold(screen, why);
      EXPECT_EQ(fs::file_size(path), c.bytes) << why;
      // expectTold accepts any message on the window, so one left showing would satisfy the next
      // pass before its own pick had failed.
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
    // The picker needs this time to list the file; removed sooner, it might never be offered for
    // the tap.
    driver.advance(0.5);
    fs::remove(path);
    ASSERT_TRUE(pickNewestPicture()) << road.name;
    expectTold(screen, road.name);
    hideAllToasts(window);
    driver.advance(2);
  }
}

// Whole pictures of the shapes cameras and editors write still come
// through: progressive scans, bytes after the end marker, a GIF without its
// closing byte.
TEST_F(PickFail, AWholePictureStillPicks) {
  const QImage source(QString::fromStdString(cachedPhoto("messi5.jpg")));
  ASSERT_FALSE(source.isNull());
  const struct {
    const char* name;
    bool progressive;
    // The s suffix keeps the length of the literal: read as a plain C string, the trailer would
    // end at its zero byte and lose the 0xff after it.
    std::string after;
  } jpegs[] = {
      {"plain.jpg", false, ""},
      {"progressive.jpg", true, ""},
      {"trailer.jpg", false, "\xff\xd8 trailing data of a phone\0\xff"s},
  };
  for (const auto& j : jpegs) {
    const std::string path = pictures_ + "/" + j.name;
    {
      // The writer has its own scope so that the file is closed before the trailer is appended
      // below.
      QImageWriter writer(QString::fromStdString(path), "jpeg");
      writer.setProgressiveScanWrite(j.progressive);
      writer.setOptimizedWrite(j.progressive);
      ASSERT_TRUE(writer.write(source)) << j.name;
    }
    std::ofstream(path, std::ios::binary | std::ios::app) << j.after;
    // A new crop screen for each file, so an image from an earlier pass cannot satisfy the check.
    auto crop = push(std::make_shared<CropViewController>());
    driver.advance(0.2);
    driver.tap(crop->addBtn);
    ASSERT_TRUE(pickNewestPicture()) << j.name;
    driver.advance(0.5);
    ASSERT_NE(crop->imgView->image(), nullptr) << j.name;
    EXPECT_EQ(toastText(crop->view()), "") << j.name;
    fs::remove(path);
  }
  // The sample as it came, with its own markers, and whole GIFs.
  const auto gif = giftest::makeGif(40, 30, {{1, 0}});
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"messi5.jpg", [] {
         // Copied byte for byte, as decoding and writing it again would replace the markers it
         // came with.
         std::ifstream in(cachedPhoto("messi5.jpg"), std::ios::binary);
         return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
       }()},
      {"whole.gif", std::string(gif.begin(), gif.end())},
      {"untrailed.gif", std::string(gif.begin(), gif.end() - 1)},
  };
  for (const auto& f : files) {
    const std::string path = pictures_ + "/" + f.name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << f.bytes;
    auto crop = push(std::make_shared<CropViewController>());
    driver.advance(0.2);
    driver.tap(crop->addBtn);
    ASSERT_TRUE(pickNewestPicture()) << f.name;
    driver.advance(0.5);
    EXPECT_NE(crop->imgView->image(), nullptr) << f.name;
    fs::remove(path);
  }
}

}  // namespace
