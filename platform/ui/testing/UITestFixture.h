// Shared fixture of the UI layer's tests: a fresh UI state, a key window
// with a plain white root view, and the driver.
#pragma once

#include "platform/graphics/UIFont.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/testing/UITestDriver.h"
#include "platform/ui/UIViewController.h"

#include <gtest/gtest.h>

#include <string>

// Each edge of `got` where `want` has it, to rounding.
inline void expectRect(CGRect got, CGRect want, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_NEAR(got.origin.x, want.origin.x, 1e-9);
  EXPECT_NEAR(got.origin.y, want.origin.y, 1e-9);
  EXPECT_NEAR(got.size.width, want.size.width, 1e-9);
  EXPECT_NEAR(got.size.height, want.size.height, 1e-9);
}

class UITest : public ::testing::Test {
 protected:
  void SetUp() override {
    // As in the app, the GUI is made on the main thread before anything
    // runs (measuring a font makes it): a worker drawing first would meet
    // it half made.
    (void)UIFont::systemFontOfSize(12)->lineHeight();
    UIKit_resetForTests();
    window = std::make_shared<UIWindow>();
    root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    rootView = root->view();
    // The screens' own background, so that what is drawn over it (a bezel,
    // a dimmed backdrop) shows as it does in the app.
    rootView->setBackgroundColor(UIColor::whiteColor());
  }
  void TearDown() override {
    window->setHidden(true);
    window = nullptr;
    UIKit_resetForTests();
  }
  static std::string out(const std::string& name) { return std::string(KALMORA_BUILD_DIR) + "/" + name; }

  std::shared_ptr<UIWindow> window;
  std::shared_ptr<UIViewController> root;
  UIView::Ref rootView;
  UITestDriver driver;
};
