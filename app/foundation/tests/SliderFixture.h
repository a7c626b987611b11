#pragma once
// A key window with a root controller for the slider tests, with fresh
// binder, skin, UIKit and haptics state around each test.

#include "app/foundation/RQCenterCustomSlider.h"
#include "app/foundation/ZBinding.h"
#include "app/foundation/ZSkin.h"
#include "platform/services/UIFeedbackGenerator.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/testing/UITestDriver.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Sliders go across the screen at this height.
inline constexpr CGFloat kSliderTop = 300;

class SliderScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetKits();
    UIKit_resetForTests();
    UIFeedbackGenerator_resetForTests();
    window = std::make_shared<UIWindow>();
    root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    window->setHidden(true);
    window = nullptr;
    resetKits();
    UIKit_resetForTests();
  }
  static void resetKits() {
    ZBinderManager::resetForTests();
    ZSkinManager::resetForTests();
  }
  // A 0 to 100 slider across the screen, counting its value-changed events;
  // `prepare` sets it up further before it is shown.
  std::shared_ptr<RQCenterCustomSlider> showSlider(
      RQSliderLayout layout, double defaultValue,
      const std::function<void(RQCenterCustomSlider&)>& prepare = nullptr) {
    auto s = RQCenterCustomSlider::initWithFrame(CGRectMake(0, kSliderTop, 375, 44), layout,
                                                 defaultValue);
    s->setMinimumValue(0);
    s->setMaximumValue(100);
    if (prepare) prepare(*s);
    s->addAction([this](UIControl*) { ++changes; }, UIControlEventValueChanged);
    root->view()->addSubview(s);
    driver.runUntilIdle();
    return s;
  }

  std::shared_ptr<UIWindow> window;
  std::shared_ptr<UIViewController> root;
  UITestDriver driver;
  int changes = 0;
};
