// Layout on the screens a user walks with a photo size: on a narrow phone as
// on the usual one, no text runs into another view or onto the picture.
#include "app/screens/KVRProductNoticeViewController.h"
#include "app/screens/tests/ScreenFixture.h"
#include "platform/services/BottomSheet.h"
#include "uikit/veloxa/Veloxa.h"

namespace {

struct Screen {
  const char* name;
  CGSize size;
  UIEdgeInsets safe;
};
const Screen kScreens[] = {
    {"320 x 568", {320, 568}, {20, 0, 0, 0}},
    {"375 x 667", {375, 667}, {20, 0, 0, 0}},
    {"375 x 812", {375, 812}, {44, 0, 34, 0}},
    {"414 x 896", {414, 896}, {44, 0, 34, 0}},
};

class NarrowScreens : public ScreenTest {
 protected:
  void TearDown() override {
    if (delegate_) UIApplication::sharedApplication()->setDelegate(nullptr);
    ScreenTest::TearDown();
    Veloxa::resetForTests();
  }
  // A fresh key window on a screen of this size, known to the app as its window.
  void useScreen(const Screen& s) {
    UIScreen::configure(s.size, 2, s.safe);
    Veloxa::resetForTests();
    window->setHidden(true);
    window = std::make_shared<UIWindow>();
    root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    rootView = root->view();
    if (!delegate_) {
      delegate_ = std::make_shared<UIApplicationDelegate>();
      UIApplication::sharedApplication()->setDelegate(delegate_);
    }
    delegate_->window = window;
    driver.runUntilIdle();
  }
  static CGRect inView(const UIView::Ref& v, const UIView::Ref& to) { return v->convertRectToView(v->bounds(), to); }
  std::shared_ptr<UIApplicationDelegate> delegate_;
};

// The tips sheet: picture, title, then the tips card, none over another and
// all on the sheet, however the tips wrap on the screen's width.
TEST_F(NarrowScreens, TipsSheetKeepsTheTitleAndTheTipsOffThePicture) {
  for (const auto& s : kScreens) {
    SCOPED_TRACE(s.name);
    useScreen(s);
    KVRProductNoticeViewController::presentFrom(root);
    driver.advance(0.5);
    auto container = std::dynamic_pointer_cast<BottomSheetController>(root->presentedViewController());
    ASSERT_TRUE(container);
    auto tips = std::dynamic_pointer_cast<KVRProductNoticeViewController>(container->content());
    ASSERT_TRUE(tips);
    auto title = std::dynamic_pointer_cast<UILabel>(driver.findByLabel("拍摄提示"));
    ASSERT_TRUE(title);
    auto sheet = tips->view();
    const CGRect picture = inView(tips->animationImgView, sheet), head = inView(title, sheet),
                 card = inView(tips->noticeLabel, sheet);
    EXPECT_GE(head.origin.y, CGRectGetMaxY(picture)) << "the title is on the picture";
    EXPECT_GE(card.origin.y, CGRectGetMaxY(head)) << "the tips are over the title";
    EXPECT_GE(card.size.height, tips->noticeLabel->intrinsicHeightForWidth(card.size.width)) << "the tips are cut";
    EXPECT_LE(CGRectGetMaxY(card), sheet->bounds().size.height - Veloxa::safeBottomHeight());
    EXPECT_LE(container->sheetHeight(), s.size.height) << "the sheet is taller than the screen";
    root->dismissViewControllerAnimated(false);
    driver.advance(0.5);
  }
}

}  // namespace
