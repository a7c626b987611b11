// The capture and tool screens' tests: a fresh app (ScreenTest) on a phone
// screen whose app delegate holds the key window, a navigation stack, and
// the photos of the test cache.
#pragma once

#include "app/foundation/ZBinding.h"
#include "app/foundation/ZSkin.h"
#include "app/screens/CropViewController.h"
#include "app/screens/tests/ScreenFixture.h"
#include "platform/graphics/ImageIO.h"
#include "platform/services/PhotoPicker.h"
#include "platform/services/ProgressHUD.h"
#include "platform/services/Toast.h"
#include "platform/ui/UIEventInjection.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"
#include "uikit/veloxa/Veloxa.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class CaptureTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    ZBinderManager::resetForTests();
    ZSkinManager::resetForTests();
    delegate = std::make_shared<UIApplicationDelegate>();
    UIApplication::sharedApplication()->setDelegate(delegate);
    delegate->window = window;
    usePlainScreen();
  }
  void TearDown() override {
    nav = nullptr;
    delegate = nullptr;
    ZBinderManager::resetForTests();
    ZSkinManager::resetForTests();
    ScreenTest::TearDown();
    Veloxa::resetForTests();
  }
  void useScreen(CGSize size, UIEdgeInsets safe) {
    UIScreen::configure(size, 2, safe);
    Veloxa::resetForTests();
    window->setFrame(UIScreen::mainScreen()->bounds());
    driver.runUntilIdle();
  }
  void usePlainScreen() { useScreen({375, 667}, {20, 0, 0, 0}); }
  void useNotchedScreen() { useScreen({375, 812}, {44, 0, 34, 0}); }

  // Puts the screen at the root of a navigation stack in the window.
  template <class T>
  std::shared_ptr<T> show(std::shared_ptr<T> screen) {
    nav = std::make_shared<UINavigationController>(screen);
    window->setRootViewController(nav);
    driver.runUntilIdle();
    return screen;
  }
  // Pushes the screen over a plain root, as the app's screens arrive.
  template <class T>
  std::shared_ptr<T> push(std::shared_ptr<T> screen) {
    nav = std::make_shared<UINavigationController>(std::make_shared<UIViewController>());
    window->setRootViewController(nav);
    driver.runUntilIdle();
    nav->pushViewController(screen, false);
    driver.runUntilIdle();
    return screen;
  }

  // The crop screen pushed with a custom size chosen.
  std::shared_ptr<CropViewController> cropWithCustomSize(int64_t w, int64_t h) {
    auto crop = push(std::make_shared<CropViewController>());
    driver.advance(0.5);
    crop->applyCustomSize(w, h);
    driver.advance(0.5);
    return crop;
  }

  static std::string cachedPhoto(const std::string& name) { return std::string(KALMORA_CACHE_DIR) + "/photos/" + name; }
  static std::shared_ptr<UIImage> loadPhoto(const std::string& name) {
    return UIImage::imageWithContentsOfFile(cachedPhoto(name));
  }
  // A copy of a file in the pictures folder (what the picker lists).
  std::string putInPictures(const std::string& from, const std::string& name) const {
    const std::string to = pictures_ + "/" + name;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    return to;
  }
  // Unpremultiplied red, green, blue and alpha of a pixel (0–255).
  static std::array<int, 4> pixel(const std::shared_ptr<UIImage>& image, size_t x, size_t y) {
    const auto px = rgba(image);
    const size_t w = CGImageGetWidth(image->CGImage());
    const uint8_t* p = px.data() + (y * w + x) * 4;
    auto un = [&](uint8_t v) { return p[3] ? int(std::lround(v * 255.0 / p[3])) : 0; };
    return {un(p[0]), un(p[1]), un(p[2]), p[3]};
  }
  // Taps the newest picture of the open photo-picker sheet.
  bool pickNewestPicture() {
    driver.advance(0.5);
    auto cell = driver.findByClass<PhotoPickerCell>(0);
    if (!cell) return false;
    driver.tap(cell);
    driver.advance(0.5);
    return true;
  }
  // The text of the toast showing in a view (its own or the key window's).
  static std::string toastText(const UIView::Ref& view) {
    auto t = activeToast(view);
    return t ? t->messageLabel()->text() : "";
  }
  // Waits on the clock (the preparation runs on a worker) until `done`.
  template <class F>
  bool waitFor(F done, double seconds = 60) {
    for (double t = 0; t < seconds; t += 0.05) {
      if (done()) return true;
      driver.advance(0.05);
    }
    return done();
  }

  // Gestures the system cancels half-way (a call coming in, say): two
  // pinches and two drags, as finger offsets from a centre where they begin
  // and where they are when the touch is taken away.
  struct CancelledGesture {
    const char* name;
    std::vector<CGPoint> from, to;
  };
  static std::vector<CancelledGesture> cancelledGestures() {
    return {
        {"pinch in", {{-80, 0}, {80, 0}}, {{-30, 0}, {30, 0}}},
        {"pinch out", {{-30, 0}, {30, 0}}, {{-90, 0}, {90, 0}}},
        {"drag right", {{0, 0}}, {{200, 0}}},
        {"drag up", {{0, 0}}, {{0, -250}}},
    };
  }
  // Moves the fingers of `g` about `mid` (window points) in ten steps, then
  // cancels the touch and lets the screen settle.
  void cancelMidway(const CancelledGesture& g, CGPoint mid) {
    auto at = [&](double t) {
      std::vector<CGPoint> points;
      for (size_t i = 0; i < g.from.size(); ++i)
        points.push_back({mid.x + g.from[i].x + (g.to[i].x - g.from[i].x) * t,
                          mid.y + g.from[i].y + (g.to[i].y - g.from[i].y) * t});
      return points;
    };
    UIEventInjector fingers;
    fingers.begin(at(0));
    for (int i = 1; i <= 10; ++i) {
      driver.advance(0.02);
      fingers.move(at(i / 10.0));
    }
    fingers.cancel();
    driver.advance(0.5);
  }

  std::shared_ptr<UIApplicationDelegate> delegate;
  std::shared_ptr<UINavigationController> nav;
};
