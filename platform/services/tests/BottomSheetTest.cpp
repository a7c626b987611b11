#include "platform/services/BottomSheet.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/testing/UITestFixture.h"

#include <string>
#include <vector>

namespace {

class Sheet : public UIViewController, public BottomSheetContent {
 public:
  std::vector<std::string> log;
  CGFloat bottomSheetHeight() const override { return 300; }
  void viewDidLoad() override {
    view()->setBackgroundColor(UIColor::whiteColor());
    auto b = UIButton::buttonWithType(UIButtonTypeSystem);
    b->setTitle("保存", UIControlStateNormal);
    b->setFrame({{100, 100}, {175, 44}});
    b->addAction([this](UIControl*) { log.push_back("tapped"); }, UIControlEventTouchUpInside);
    view()->addSubview(b);
  }
  void viewDidAppear(bool) override { log.push_back("viewDidAppear"); }
  void viewDidDisappear(bool) override { log.push_back("viewDidDisappear"); }
};

TEST_F(UITest, BottomSheetDismissesOnAnOutsideTap) {
  auto sheet = std::make_shared<Sheet>();
  int shown = 0;
  auto holder = BottomSheet_present(root, sheet, nullptr, CGRectZero, {}, [&] { ++shown; });
  ASSERT_TRUE(holder);
  driver.advance(0.5);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(sheet->log, (std::vector<std::string>{"viewDidAppear"}));
  // At the bottom, 300 high, full width.
  EXPECT_EQ(sheet->view()->convertRectToView(sheet->view()->bounds(), nullptr), (CGRect{{0, 812 - 300}, {375, 300}}));
  driver.screenshot(out("bottom_sheet.png"));

  // A tap inside goes to the sheet and keeps it.
  ASSERT_TRUE(driver.tap(driver.findByLabel("保存")));
  driver.advance(0.5);
  EXPECT_EQ(root->presentedViewController(), holder);
  // A tap above it dismisses.
  ASSERT_TRUE(driver.tap(CGPoint{187, 200}));
  driver.advance(0.5);
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(sheet->log, (std::vector<std::string>{"viewDidAppear", "tapped", "viewDidDisappear"}));
  EXPECT_EQ(driver.findByLabel("保存"), nullptr);

  // Options: a height without a content answer, no backdrop dismissal; refusals.
  auto plain = std::make_shared<UIViewController>();
  BottomSheetOptions o;
  o.height = 450;
  o.dismissOnBackdropTap = false;
  auto h2 = BottomSheet_present(root, plain, nullptr, CGRectZero, o);
  ASSERT_TRUE(h2);
  EXPECT_EQ(h2->sheetHeight(), 450);
  EXPECT_EQ(BottomSheet_present(root, std::make_shared<UIViewController>()), nullptr);  // already presenting
  EXPECT_EQ(BottomSheet_present(root, nullptr), nullptr);
  driver.advance(0.5);
  driver.tap(CGPoint{187, 200});
  driver.advance(0.5);
  EXPECT_EQ(root->presentedViewController(), h2);
  EXPECT_TRUE(plain->dismissViewControllerAnimated(false));  // the sheet dismisses itself
  EXPECT_EQ(root->presentedViewController(), nullptr);
}

}  // namespace
