#include "platform/graphics/UIGraphics.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/testing/UITestFixture.h"

#include <map>
#include <string>
#include <vector>

namespace {

// A bar of one's own: the two tabs in the outer thirds, a button in the middle.
class ThirdsBar : public UITabBar {
 public:
  void layoutSubviews() override {
    UITabBar::layoutSubviews();
    const CGFloat w = bounds().size.width / 3;
    int k = 0;
    for (auto& v : subviews())
      if (std::dynamic_pointer_cast<UITabBarButton>(v)) v->setFrame({{w * (k++ == 0 ? 0 : 2), 0}, {w, 49}});
  }
};

class Screen : public UIViewController {
 public:
  Screen(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) { setTitle(name_); }
  void viewDidLoad() override { view()->setAccessibilityIdentifier(name_ + " screen"); }
  void viewWillAppear(bool) override { log_->push_back(name_ + ".viewWillAppear"); }
  void viewDidDisappear(bool) override { log_->push_back(name_ + ".viewDidDisappear"); }

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

struct TabLog : UITabBarControllerDelegate {
  std::vector<std::string> selected;
  bool allowSettings = true;
  bool tabBarControllerShouldSelectViewController(UITabBarController*, UIViewController* vc) override {
    return allowSettings || vc->title() != "Settings";
  }
  void tabBarControllerDidSelectViewController(UITabBarController*, UIViewController* vc) override {
    selected.push_back(vc->title());
  }
};

TEST_F(UITest, TabBarControllerWithAReplacedBarSwitchesTabs) {
  std::vector<std::string> log;
  auto home = std::make_shared<Screen>("Home", &log), settings = std::make_shared<Screen>("Settings", &log);
  auto tabs = std::make_shared<UITabBarController>();
  auto delegate = std::make_shared<TabLog>();
  tabs->setDelegate(delegate);
  tabs->setViewControllers({home, settings});
  auto bar = std::make_shared<ThirdsBar>();
  EXPECT_FALSE(tabs->setValue(bar, "tabbar"));  // keys are exact
  EXPECT_FALSE(tabs->setValue(std::make_shared<UIView>(), "tabBar"));
  ASSERT_TRUE(tabs->setValue(bar, "tabBar"));
  EXPECT_EQ(tabs->tabBar(), bar);
  window->setRootViewController(tabs);
  driver.runUntilIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"Home.viewWillAppear"}));
  EXPECT_EQ(home->tabBarController(), tabs);

  // The bar sits on the bottom above the safe area; its buttons where the subclass put them.
  EXPECT_EQ(bar->frame(), (CGRect{{0, 812 - 49 - 34}, {375, 49 + 34}}));
  auto buttons = bar->tabButtons();
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0]->frame().origin.x, 0);
  EXPECT_EQ(buttons[1]->frame().origin.x, 250);
  EXPECT_TRUE(buttons[0]->isSelected());
  EXPECT_NE(driver.findById("Home screen"), nullptr);

  log.clear();
  ASSERT_TRUE(driver.tap(driver.findByLabel("Settings")));
  EXPECT_EQ(tabs->selectedIndex(), 1u);
  EXPECT_EQ(tabs->selectedViewController(), settings);
  EXPECT_EQ(delegate->selected, (std::vector<std::string>{"Settings"}));
  EXPECT_EQ(log, (std::vector<std::string>{"Settings.viewWillAppear", "Home.viewDidDisappear"}));
  EXPECT_EQ(driver.findById("Home screen"), nullptr);
  EXPECT_NE(driver.findById("Settings screen"), nullptr);
  EXPECT_TRUE(buttons[1]->isSelected());
  EXPECT_FALSE(buttons[0]->isSelected());
  // The middle third belongs to no tab.
  driver.tap(CGPoint{187, 812 - 34 - 25});
  EXPECT_EQ(tabs->selectedIndex(), 1u);

  // A delegate may refuse a tab.
  ASSERT_TRUE(driver.tap(driver.findByLabel("Home")));
  delegate->allowSettings = false;
  driver.tap(driver.findByLabel("Settings"));
  EXPECT_EQ(tabs->selectedIndex(), 0u);
  tabs->setSelectedIndex(7);  // out of range: ignored
  EXPECT_EQ(tabs->selectedIndex(), 0u);
  driver.screenshot(out("tab_bar.png"));
}

TEST_F(UITest, TabBarDrawsAHairlineUnlessAShadowImageTakesItsPlace) {
  auto bar = std::make_shared<UITabBar>(CGRectMake(0, 200, 375, 49));
  rootView->addSubview(bar);
  // Green-channel value of the bar's picture at a pixel column 100, row y.
  auto green = [&](int y) {
    driver.runUntilIdle();
    auto shot = driver.snapshotImage(bar);
    NSData px = CGDataProviderCopyData(CGImageGetDataProvider(shot->CGImage()));
    return int(px[size_t(y) * CGImageGetBytesPerRow(shot->CGImage()) + 100 * 4 + 1]);
  };
  const int body = green(4);
  EXPECT_LT(green(0), body - 40);  // the top pixel row is the hairline
  EXPECT_EQ(green(1), body);
  // An empty shadow image hides it; a picture takes its place.
  bar->setShadowImage(std::make_shared<UIImage>(CGImageRef(), 1.0, UIImageOrientationUp));
  EXPECT_EQ(green(0), body);
  UIGraphicsBeginImageContextWithOptions({1, 1}, true, 1);
  CGContextSetRGBFillColor(UIGraphicsGetCurrentContext(), 1, 0, 0, 1);
  CGContextFillRect(UIGraphicsGetCurrentContext(), CGRectMake(0, 0, 1, 1));
  auto red = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  bar->setShadowImage(red);
  EXPECT_EQ(green(0), 0);
  EXPECT_EQ(green(1), 0);  // one point high at scale 2
  EXPECT_EQ(green(2), body);
}

}  // namespace

namespace {
// New tabs keep the selected controller where it is still among them, else
// the selected place where there is one, else the first tab; a controller
// that stays selected stays on screen without appearance calls.
TEST_F(UITest, ReplacedTabsKeepTheSelectionWhereTheyCan) {
  struct Case {
    const char* name;
    bool onScreen;
    std::vector<std::string> tabs;  // replacing A, B with B selected
    std::string selected;
    std::vector<std::string> log;
  } cases[] = {
      {"a tab added", true, {"A", "B", "C"}, "B", {}},
      {"the selected tab moved", true, {"B", "C"}, "B", {}},
      {"the selected tab dropped", true, {"C", "A"}, "A", {"B.viewDidDisappear", "A.viewWillAppear"}},
      {"fewer tabs than the selected place", true, {"C"}, "C", {"B.viewDidDisappear", "C.viewWillAppear"}},
      {"a tab added before showing", false, {"A", "B", "C"}, "B", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> log;
    std::map<std::string, std::shared_ptr<UIViewController>> screens;
    for (const char* n : {"A", "B", "C"}) screens[n] = std::make_shared<Screen>(n, &log);
    auto tabs = std::make_shared<UITabBarController>();
    tabs->setViewControllers({screens["A"], screens["B"]});
    tabs->setSelectedIndex(1);
    if (c.onScreen) {
      window->setRootViewController(tabs);
      driver.runUntilIdle();
    }
    log.clear();
    std::vector<std::shared_ptr<UIViewController>> next;
    for (auto& n : c.tabs) next.push_back(screens[n]);
    tabs->setViewControllers(next);
    EXPECT_EQ(tabs->selectedViewController(), screens[c.selected]);
    EXPECT_EQ(log, c.log);
    auto buttons = tabs->tabBar()->tabButtons();
    ASSERT_EQ(buttons.size(), c.tabs.size());
    for (size_t i = 0; i < buttons.size(); ++i) EXPECT_EQ(buttons[i]->isSelected(), i == tabs->selectedIndex()) << i;
    if (!c.onScreen) {
      window->setRootViewController(tabs);
      driver.runUntilIdle();
    }
    for (auto& [n, vc] : screens)
      EXPECT_EQ(driver.findById(n + " screen") != nullptr, n == c.selected) << n;
    window->setRootViewController(root);
    driver.runUntilIdle();
  }
}
}  // namespace
