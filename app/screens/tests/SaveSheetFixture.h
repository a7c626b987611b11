// A save sheet over the home tab of a two-tab app, as the edit screen and
// the album present it.
#pragma once

#include "app/foundation/VantorOrderManager.h"
#include "app/screens/KVRBaseViewController.h"
#include "app/screens/KVRSaveViewController.h"
#include "app/screens/tests/ScreenFixture.h"
#include "platform/ui/UITabBarController.h"
#include "uikit/veloxa/VXNavigationController.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The profile tab's root, told apart from the home tab's in the page events.
class KVRProfileTabRoot : public KVRBaseViewController {};

class SaveSheetScreenTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    VantorOrderManager::shareManager()->rebaseReaml();
    tabs = std::make_shared<UITabBarController>();
    homeRoot = std::make_shared<KVRBaseViewController>();
    profileRoot = std::make_shared<KVRProfileTabRoot>();
    tabs->setViewControllers({std::make_shared<VXNavigationController>(homeRoot),
                              std::make_shared<VXNavigationController>(profileRoot)});
    window->setRootViewController(tabs);
    driver.runUntilIdle();
  }
  // Taps a segment of the sheet's format switch (0 PNG, 1 JPG).
  void chooseFormatOn(KVRSaveViewController& sheet, int index) {
    auto sw = sheet.formateSwitch();
    const CGPoint c = driver.screenCenterOf(sw);
    ASSERT_TRUE(driver.tap(CGPoint{c.x + (index == 0 ? -1 : 1) * sw->bounds().size.width / 4, c.y}));
    driver.runUntilIdle();
    ASSERT_EQ(sw->selectedSegmentIndex(), index);
  }
  static size_t orderCount() { return VantorOrderManager::shareManager()->fetchOrders().size(); }

  std::shared_ptr<UITabBarController> tabs;
  std::shared_ptr<KVRBaseViewController> homeRoot, profileRoot;
};

}  // namespace
