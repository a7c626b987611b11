// The save sheet's "图库" and "返回首页" tapped while the sheet still slides
// in: the sheet cannot go yet, and neither does the screen under it change.
#include "app/screens/KVRAlbumViewController.h"
#include "app/screens/KVRSaveViewController.h"
#include "app/screens/tests/SaveSheetFixture.h"
#include "platform/services/BottomSheet.h"
#include "platform/ui/UINavigationController.h"

#include <gtest/gtest.h>

namespace {

class QuickTapsSheet : public SaveSheetScreenTest {};

TEST_F(QuickTapsSheet, LeavingWhileTheSheetSlidesIn) {
  for (const bool album : {true, false}) {
    SCOPED_TRACE(album ? "图库" : "返回首页");
    auto nav = std::dynamic_pointer_cast<UINavigationController>(tabs->selectedViewController());
    ASSERT_TRUE(nav);
    auto deeper = std::make_shared<KVRBaseViewController>();
    nav->pushViewController(deeper, false);
    tabs->setSelectedIndex(0);
    driver.runUntilIdle();
    auto sheet = std::make_shared<KVRSaveViewController>();
    sheet->setImage(solid({60, 80}, UIColor::redColor()));
    ASSERT_TRUE(BottomSheet_present(deeper, sheet));
    driver.runUntilIdle();
    if (album)
      sheet->openAlbum();
    else
      sheet->backHome();
    driver.advance(1);
    driver.runUntilIdle();
    // Still over the screen it came from, which stays where it was.
    EXPECT_NE(tabs->presentedViewController(), nullptr);
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_EQ(nav->topViewController(), deeper);

    // Once it rests, the same tap leaves.
    if (album)
      sheet->openAlbum();
    else
      sheet->backHome();
    driver.advance(1);
    driver.runUntilIdle();
    EXPECT_EQ(tabs->presentedViewController(), nullptr);
    if (album)
      EXPECT_TRUE(std::dynamic_pointer_cast<KVRAlbumViewController>(nav->topViewController()));
    else
      EXPECT_EQ(nav->topViewController(), homeRoot);
    nav->popToRootViewControllerAnimated(false);
    driver.runUntilIdle();
  }
}

}  // namespace
