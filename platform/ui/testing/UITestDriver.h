// The test driver (library platform_ui_testing, with the golden comparison
// of platform/graphics/testing): finds views, touches the screen, types,
// moves the virtual clock and takes screenshots. Screen tests use only this.
//
//   UIKit_resetForTests();                          // in SetUp: virtual clock, fresh app and screen
//   auto window = std::make_shared<UIWindow>(); window->setRootViewController(vc); window->makeKeyAndVisible();
//   UITestDriver d;
//   d.tap(d.findByLabel("保存"));
//   d.drag({{100, 300}, {200, 300}}, 0.5);
//   d.pinch({187, 400}, 60, 120);
//   d.typeText("600");
//   d.advance(0.3);
//   d.screenshot("/tmp/screen.png");                 // then open it and look
//   EXPECT_TRUE(d.matchesGolden(d.screenshotImage(), KALMORA_TESTDATA "/golden/x.png", &why)) << why;
//
// Points are screen points. Gestures take virtual time as they go (the
// clock advances between their steps, timers fire) and end with the main
// queue run until idle. Finders search the visible windows front to back,
// depth first from the frontmost subview; hidden views are skipped.
#pragma once

#include "platform/graphics/UIImage.h"
#include "platform/graphics/testing/GoldenImage.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEventInjection.h"

#include <memory>
#include <string>
#include <vector>

class UITestDriver {
 public:
  // Every visible view, front window first.
  std::vector<UIView::Ref> allViews() const;
  UIView::Ref findById(const std::string& accessibilityIdentifier) const;
  // A label's text, a button's current title, a text field's text or
  // placeholder, or an accessibility label.
  UIView::Ref findByLabel(const std::string& text) const;
  template <class T>
  std::shared_ptr<T> findByClass(size_t index = 0) const {
    for (auto& v : allViews())
      if (auto t = std::dynamic_pointer_cast<T>(v))
        if (index-- == 0) return t;
    return nullptr;
  }
  // The centre of a view on the screen.
  CGPoint screenCenterOf(const UIView::Ref& view) const;

  // False when nothing (or no view) is there to touch.
  bool tap(CGPoint p);
  bool tap(const UIView::Ref& view);
  void longPress(CGPoint p, double seconds = 1.0);
  // Along the points, over the time given, in small steps.
  void drag(const std::vector<CGPoint>& path, double seconds = 0.3, int stepsPerSegment = 10);
  // Two fingers about a centre, from one distance apart to another.
  void pinch(CGPoint center, double fromDistance, double toDistance, double seconds = 0.3, int steps = 10);
  // Mouse-wheel notches over a point: positive `down` shows content further
  // down (the offset grows by UIWheelNotchPoints a notch), `right` sideways.
  // False when nothing there could scroll.
  bool scrollWheel(CGPoint p, double down, double right = 0);
  void typeText(const std::string& text);
  void pressDelete(int times = 1);
  void pressReturn();

  void advance(double seconds);
  void runUntilIdle();

  // What the screen shows now, at screen scale.
  std::shared_ptr<UIImage> screenshotImage();
  bool screenshot(const std::string& pngPath);
  // One view with its subviews, as on screen, at screen scale.
  std::shared_ptr<UIImage> snapshotImage(const UIView::Ref& view);
  bool screenshotView(const UIView::Ref& view, const std::string& pngPath);

  // Compares with a golden PNG tile by tile (GoldenImage.h). With
  // KALMORA_UPDATE_GOLDEN=1 in the environment the golden is written first.
  static bool matchesGolden(const std::shared_ptr<UIImage>& image, const std::string& goldenPath, std::string* why,
                            const GoldenTolerance& tolerance = {}) {
    return GoldenImage::matches(image, goldenPath, why, tolerance);
  }
  static bool writePNG(const std::shared_ptr<UIImage>& image, const std::string& path) {
    return GoldenImage::writePNG(image, path);
  }

 private:
  UIEventInjector fingers_;
};
