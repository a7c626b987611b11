// The kit's screen tests: a fresh UI state (virtual clock, default phone
// screen), a key window that is also the app delegate's window, and the
// driver.
#pragma once

#include "uikit/veloxa/TapBuzz.h"
#include "uikit/veloxa/Veloxa.h"

#include "platform/foundation/NSPathUtilities.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/testing/UITestDriver.h"
#include "platform/ui/UIViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class VeloxaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UIKit_resetForTests();
    home = NSHomeDirectory();
    Veloxa::resetForTests();
    TapticEngine::resetForTests();
    delegate = std::make_shared<UIApplicationDelegate>();
    UIApplication::sharedApplication()->setDelegate(delegate);
    window = std::make_shared<UIWindow>();
    root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    delegate->window = window;
    driver.runUntilIdle();
  }
  void TearDown() override {
    if (window) window->setHidden(true);
    window = nullptr;
    delegate = nullptr;
    UIKit_resetForTests();
    Veloxa::resetForTests();
  }
  // Another phone: the screen, and the kit's kept metrics read again.
  void useScreen(CGSize size, UIEdgeInsets safeArea) {
    UIScreen::configure(size, 2, safeArea);
    Veloxa::resetForTests();
    window->setFrame(UIScreen::mainScreen()->bounds());
    driver.runUntilIdle();
  }
  static std::string out(const std::string& name) { return std::string(KALMORA_BUILD_DIR) + "/" + name; }

  std::string home;
  std::shared_ptr<UIApplicationDelegate> delegate;
  std::shared_ptr<UIWindow> window;
  std::shared_ptr<UIViewController> root;
  UITestDriver driver;
};
