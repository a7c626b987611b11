#include "platform/services/BottomSheet.h"
#include "platform/graphics/tests/GfxTestUtil.h"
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

// Half-way through either slide the backdrop stays over the whole screen,
// half faded, while only the sheet moves: the screen above the sheet is
// dimmed evenly, with no band moving down with the sheet.
TEST_F(UITest, BottomSheetBackdropFadesInPlaceWhileTheSheetSlides) {
  auto sheet = std::make_shared<Sheet>();
  auto holder = BottomSheet_present(root, sheet);
  ASSERT_TRUE(holder);
  struct Step {
    const char* what;
    bool presenting;
  };
  for (const Step& step : {Step{"presenting", true}, Step{"dismissing", false}}) {
    SCOPED_TRACE(step.what);
    if (!step.presenting) {
      driver.advance(0.5);
      ASSERT_TRUE(holder->dismissViewControllerAnimated(true));
    }
    driver.advance(0.15);
    const auto backdrop = holder->backdrop();
    EXPECT_EQ(backdrop->convertRectToView(backdrop->bounds(), nullptr), (CGRect{{0, 0}, {375, 812}}));
    const float alpha = backdrop->layer()->presentationLayer()->opacity();
    EXPECT_GT(alpha, 0.05f);
    EXPECT_LT(alpha, 0.95f);
    // The sheet is on its way: below its place at the bottom, not yet gone.
    const auto container = sheet->view()->superview();
    ASSERT_TRUE(container);
    EXPECT_EQ(container->center(), (CGPoint{187.5, 812 - 150}));
    const CGFloat drop = container->layer()->presentationLayer()->affineTransform().ty;
    EXPECT_GT(drop, 5);
    EXPECT_LT(drop, 295);

    auto shot = driver.screenshotImage();
    driver.screenshot(out(std::string("bottom_sheet_") + step.what + ".png"));
    const size_t w = CGImageGetWidth(shot->CGImage());
    const double scale = double(w) / 375;
    const auto px = gfxtest::rgbaPixels(shot->CGImage());
    auto at = [&](double y) { return gfxtest::pixel(px, w, size_t(187 * scale), size_t(y * scale)); };
    // White under black at the backdrop's 0.4 alpha, partly faded in.
    for (double y : {20.0, 200.0, 400.0, 500.0}) {
      SCOPED_TRACE(y);
      EXPECT_EQ(at(y), at(20));
      EXPECT_LT(at(y)[0], 250);
      EXPECT_GT(at(y)[0], 158);
    }
  }
  driver.advance(0.5);
  EXPECT_EQ(root->presentedViewController(), nullptr);
}

}  // namespace

namespace {

// A sheet whose presenter goes away while it shows: the presentation (and
// with it the container) is released while the sheet's view is still on
// screen. A tap on the backdrop then reaches no freed controller.
TEST_F(UITest, BottomSheetWhosePresenterGoesAwayTakesTapsSafely) {
  auto presenter = std::make_shared<UIViewController>();
  presenter->view()->setFrame(rootView->bounds());
  rootView->addSubview(presenter->view());
  auto sheet = std::make_shared<Sheet>();
  std::weak_ptr<BottomSheetController> holder = BottomSheet_present(presenter, sheet);
  ASSERT_TRUE(holder.lock());
  driver.advance(0.5);
  auto backdrop = holder.lock()->backdrop();
  ASSERT_TRUE(backdrop->window());
  presenter->view()->removeFromSuperview();
  presenter.reset();
  ASSERT_FALSE(holder.lock());
  driver.tap(CGPoint{187, 200});
  driver.tap(CGPoint{187, 200});
  driver.advance(0.5);
  EXPECT_EQ(root->presentedViewController(), nullptr);
  backdrop->superview()->removeFromSuperview();
}

// Taps on the backdrop while the sheet slides in, and twice on the way out:
// one dismissal, one disappearance, and the screen is free again.
TEST_F(UITest, BottomSheetTappedWhileSlidingOrTwiceDismissesOnce) {
  auto sheet = std::make_shared<Sheet>();
  int dismissed = 0;
  auto holder = BottomSheet_present(root, sheet);
  ASSERT_TRUE(holder);
  driver.advance(0.1);
  driver.tap(CGPoint{187, 100});
  driver.advance(0.5);
  ASSERT_EQ(root->presentedViewController(), holder) << "a tap during the slide-in is refused";
  EXPECT_TRUE(holder->dismissViewControllerAnimated(true, [&] { ++dismissed; }));
  driver.tap(CGPoint{187, 100});
  driver.tap(CGPoint{187, 100});
  driver.advance(0.5);
  EXPECT_EQ(dismissed, 1);
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(sheet->log, (std::vector<std::string>{"viewDidAppear", "viewDidDisappear"}));
  EXPECT_FALSE(holder->view()->superview());
  // And it can be shown again.
  auto again = BottomSheet_present(root, std::make_shared<Sheet>());
  EXPECT_TRUE(again);
  driver.advance(0.5);
  EXPECT_TRUE(again->dismissViewControllerAnimated(false));
}

}  // namespace
