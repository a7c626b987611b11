#pragma once
// The edit screen's tests: a fresh app on a 375 × 812 phone with a home
// indicator (safe area 44 top, 34 bottom), its window the app delegate's.
#include "app/screens/tests/ScreenFixture.h"
#include "platform/ui/UIView+Masonry.h"
#include "platform/ui/UIWindow.h"
#include "uikit/veloxa/Veloxa.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

class EditTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    Veloxa::resetForTests();
    appDelegate = std::make_shared<UIApplicationDelegate>();
    appDelegate->window = window;
    UIApplication::sharedApplication()->setDelegate(appDelegate);
    driver.runUntilIdle();
  }
  void TearDown() override {
    appDelegate = nullptr;
    ScreenTest::TearDown();
    Veloxa::resetForTests();
  }
  // A view's frame on the screen.
  static CGRect onScreen(const UIView::Ref& v) { return v->convertRectToView(v->bounds(), nullptr); }
  static CGPoint centre(const CGRect& r) { return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2}; }
  static bool near(CGPoint a, CGPoint b, double tolerance = 0.5) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance;
  }

  std::shared_ptr<UIApplicationDelegate> appDelegate;
};
