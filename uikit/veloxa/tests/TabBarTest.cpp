// The tab bar controller (tabs in one call, colour, double taps) and the
// bubble tab bar with its controller, the flow layout and the view holder.
#include "uikit/veloxa/UIKit+Veloxa.h"
#include "uikit/veloxa/UIViewController+Veloxa.h"
#include "uikit/veloxa/VXBubbleTabBar.h"
#include "uikit/veloxa/VXNavigationController.h"
#include "uikit/veloxa/VXTabBarController.h"
#include "uikit/veloxa/tests/VeloxaTest.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/NSDate.h"
#include "platform/graphics/CGPath.h"
#include "platform/foundation/NSBundle.h"
#include "platform/ui/UIImageView.h"

#include <filesystem>
#include <fstream>

namespace {

// Stands in for an app's subclass: selectedTab is the hook the controller calls on a selection,
// and the override only appends what it was given. Tests can then check the number and order of
// reports as well as the last one.
class Tabs : public VXTabBarController {
 public:
  std::vector<std::pair<NSInteger, bool>> selections;
  void selectedTab(NSInteger index, bool isDouble) override { selections.emplace_back(index, isDouble); }
};

// The fixture adds nothing of its own; home, window, driver and useScreen come from VeloxaTest.
class TabBar : public VeloxaTest {};

TEST_F(TabBar, AddingATabTitlesClosesTheBackSwipeAndWraps) {
  auto tabs = std::make_shared<Tabs>();
  auto plain = std::make_shared<UIViewController>(), pictured = std::make_shared<UIViewController>();
  // The tag 7 and the colours are passed although the image names are empty, so the later checks
  // for tag 0 and no foreground colour show that they are ignored, not merely absent.
  tabs->addChildViewController(plain, "首页", "", "", 7, UIColor::grayColor(), UIColor::blackColor());
  tabs->addChildViewController(pictured, "我的", "no-such-image", "no-such-image-on", 3, UIColor::grayColor(),
                               UIColor::redColor());
  ASSERT_EQ(tabs->viewControllers().size(), 2u);
  // Each tab must hold a navigation controller with the given controller at its root, in the order
  // of the calls.
  for (size_t i = 0; i < 2; ++i) {
    auto nav = std::dynamic_pointer_cast<VXNavigationController>(tabs->viewControllers()[i]);
    ASSERT_TRUE(nav);
    EXPECT_EQ(nav->viewControllers().front(), i == 0 ? plain : pictured);
  }
  EXPECT_EQ(plain->title(), "首页");
  EXPECT_TRUE(UIViewController_closePopGestureRecognizer(plain.get()));
  EXPECT_TRUE(UIViewController_closePopGestureRecognizer(pictured.get()));
  // No image name: the tab item keeps its defaults.
  EXPECT_EQ(plain->tabBarItem()->tag(), 0);
  EXPECT_FALSE(plain->tabBarItem()->titleTextAttributesForState(UIControlStateNormal).foregroundColor);
  // With one: tag, title and colours (an image that is not found is no image).
  EXPECT_EQ(pictured->tabBarItem()->tag(), 3);
  EXPECT_EQ(pictured->tabBarItem()->title(), "我的");
  EXPECT_FALSE(pictured->tabBarItem()->image());
  EXPECT_TRUE(pictured->tabBarItem()->titleTextAttributesForState(UIControlStateSelected).foregroundColor->isEqual(
      UIColor::redColor()));
}

TEST_F(TabBar, TabImagesAreDrawnInTheirOwnColours) {
  const std::string bundle = home + "/tab-bundle";
  std::filesystem::create_directories(bundle);
  for (const char* name : {"tab", "tab_on"}) {
    const NSData png = UIImagePNGRepresentation(UIImage_initWithColor(UIColor::redColor(), {2, 2}));
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before any image is looked up.
    std::ofstream(bundle + "/" + name + ".png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                                        std::streamsize(png.size()));
  }
  // The image names are looked up in the main bundle, so it has to be in place before the tab is
  // added.
  NSBundle::setMainBundlePathForTests(bundle);
  auto tabs = std::make_shared<VXTabBarController>();
  auto vc = std::make_shared<UIViewController>();
  tabs->addChildViewController(vc, "a", "tab", "tab_on", 1, UIColor::grayColor(), UIColor::blackColor());
  auto item = vc->tabBarItem();
  ASSERT_TRUE(item->image());
  ASSERT_TRUE(item->selectedImage());
  // Any other mode could let the bar paint the picture in its tint colour, losing the red of the
  // file.
  EXPECT_EQ(item->image()->renderingMode(), UIImageRenderingModeAlwaysOriginal);
  EXPECT_EQ(item->selectedImage()->renderingMode(), UIImageRenderingModeAlwaysOriginal);
  // The main bundle is shared by the whole process; left set, it would show through in later
  // tests.
  NSBundle::resetForTests();
}

TEST_F(TabBar, SelectionsReportQuickSecondTaps) {
  auto tabs = std::make_shared<Tabs>();
  // The image name "x" is there only because it is not empty: with an empty name the tag would
  // stay 0 and the two tabs could not be told apart below.
  tabs->addChildViewController(std::make_shared<UIViewController>(), "a", "x", "x", 1, nullptr, nullptr);
  tabs->addChildViewController(std::make_shared<UIViewController>(), "b", "x", "x", 2, nullptr, nullptr);
  window->setRootViewController(tabs);
  driver.runUntilIdle();
  EXPECT_EQ(tabs->delegate(), tabs);
  auto second = tabs->viewControllers()[1].get();
  const double now = NSDate::date().timeIntervalSince1970();
  // lastAgo is how many seconds ago the tab was last selected; none means that no time is on
  // record for it. A second tap counts as double below half a second: 0.49 does, 0.5 no longer
  // does.
  struct Case {
    std::optional<double> lastAgo;
    bool isDouble;
  };
  for (const Case& c : {Case{std::nullopt, false}, Case{0.3, true}, Case{0.49, true}, Case{0.5, false},
                        Case{2.0, false}}) {
    // The times are keyed by the tab item's tag, not by its position. The second tab sits at
    // position 1 but has tag 2, and 2 is also the index that selectedTab receives.
    std::map<NSInteger, double> times;
    if (c.lastAgo) times[2] = now - *c.lastAgo;
    times[1] = now;  // another tab's time plays no part
    // The whole map is replaced for each case, so no time from the case before can turn a single
    // tap into a double one.
    tabs->setLastTabBarTime(times);
    tabs->selections.clear();
    tabs->tabBarControllerDidSelectViewController(tabs.get(), second);
    ASSERT_EQ(tabs->selections.size(), 1u);
    EXPECT_EQ(tabs->selections[0], std::make_pair(NSInteger(2), c.isDouble)) << c.lastAgo.value_or(-1);
  }
  // A tap on the bar goes the same way.
  tabs->setLastTabBarTime({});
  tabs->selections.clear();
  ASSERT_TRUE(driver.tap(tabs->tabBar()->tabButtons()[1]));
  EXPECT_EQ(tabs->selections, (std::vector<std::pair<NSInteger, bool>>{{2, false}}));
}

TEST_F(TabBar, ColourAndHairline) {
  struct Case {
    UIEdgeInsets safe;
    CGFloat height;
  };
  for (const Case& c : {Case{{20, 0, 0, 0}, 49}, Case{{44, 0, 34, 0}, 83}}) {
    // The screen is set before the controller is made, since the background's size depends on it.
    // The expected height is 49 plus the bottom inset: 49 + 0 = 49 and 49 + 34 = 83. The top inset
    // adds nothing.
    useScreen({390, 844}, c.safe);
    auto tabs = std::make_shared<VXTabBarController>();
    tabs->initialize("#FF0000");
    auto bar = tabs->tabBar();
    std::shared_ptr<UIImageView> background;
    for (auto& v : bar->subviews())
      if (auto iv = std::dynamic_pointer_cast<UIImageView>(v)) background = iv;
    ASSERT_TRUE(background);
    EXPECT_EQ(background->frame(), CGRectMake(0, 0, 390, c.height));
    ASSERT_TRUE(background->image());
    // One point of colour is enough, as the image view stretches it over its frame.
    EXPECT_EQ(background->image()->size(), CGSizeMake(1, 1));
    EXPECT_EQ(UIColor_hex(bar->tintColor()), "#FF0000");
    auto png = UIImagePNGRepresentation(background->image());
    EXPECT_FALSE(png.empty());
    ASSERT_TRUE(bar->backgroundImage());
    EXPECT_FALSE(bar->backgroundImage()->CGImage()) << "an empty image";
    tabs->deleteBlackLine();
    EXPECT_EQ(bar->barStyle(), UIBarStyleBlack);
    // A null shadow image would mean the system's own hairline, so removing the line takes an
    // image object that has no pixels.
    ASSERT_TRUE(bar->shadowImage());
    EXPECT_FALSE(bar->shadowImage()->CGImage());
  }
}

// Does for the bubble controller what Tabs does for the plain one, so that a press on the centre
// button can be followed through the bar's callback to selectedTab.
class BubbleTabs : public VXBubbleTabBarController {
 public:
  std::vector<std::pair<NSInteger, bool>> selections;
  void selectedTab(NSInteger index, bool isDouble) override { selections.emplace_back(index, isDouble); }
};

TEST_F(TabBar, BubbleBarBackingRoundsOnlyItsTopCornersByScreenWidth) {
  // 414 wide: radius 414 / 375 × 12 = 13.248. On the 45° line a corner cuts
  // off the points nearer the edge than r × (1 − 1/√2) = 3.880 (3.515 for an
  // unscaled 12, 4.204 for 13).
  useScreen({414, 896}, {20, 0, 0, 0});
  auto bar = VXBubbleTabBar::make(CGRectMake(0, 0, 414, 49), std::nullopt, std::nullopt, 59, 28);
  std::shared_ptr<UIImageView> backing;
  // The backing is told from other image views by its layer mask, which carries the rounded
  // corners.
  for (auto& v : bar->subviews())
    if (auto iv = std::dynamic_pointer_cast<UIImageView>(v); iv && iv->layer()->mask()) backing = iv;
  ASSERT_TRUE(backing);
  // The backing does not take the 49 of the frame passed to make; without a bottom inset it is 60
  // high.
  EXPECT_EQ(backing->frame(), CGRectMake(0, 0, 414, 60));
  auto mask = std::dynamic_pointer_cast<CAShapeLayer>(backing->layer()->mask());
  ASSERT_TRUE(mask);
  struct Probe {
    CGPoint at;
    bool inside;
  };
  // 3.70 lies between 3.515 and 3.880, so it is cut off only if the radius grows with the screen.
  // 4.05 lies between 3.880 and 4.204, the cut for 13 × 414 / 375 = 14.352, so it stays inside
  // only if the base is 12. The 414 − x probes mirror both on the right. The last two sit half a
  // point from the bottom corners, where the same rounding would cut them off.
  for (const Probe& p : {Probe{{3.70, 3.70}, false}, Probe{{4.05, 4.05}, true}, Probe{{414 - 3.70, 3.70}, false},
                         Probe{{414 - 4.05, 4.05}, true}, Probe{{0.5, 59.5}, true}, Probe{{413.5, 59.5}, true}})
    EXPECT_EQ(CGPathContainsPoint(mask->path(), nullptr, p.at, false), p.inside) << p.at.x << "," << p.at.y;
}

TEST_F(TabBar, BubbleBarSizeButtonAndHitTest) {
  struct Case {
    UIEdgeInsets safe;
    CGFloat height;
  };
  for (const Case& c : {Case{{20, 0, 0, 0}, 60}, Case{{44, 0, 34, 0}, 83}}) {
    useScreen({375, 812}, c.safe);
    auto bar = VXBubbleTabBar::make(CGRectMake(0, 0, 375, 49), "bg", "no-such-centre", 59, 28);
    // The proposed size plays no part: a smaller and a larger one both give the screen's width and
    // the bar's own height.
    EXPECT_EQ(bar->sizeThatFits({10, 10}), CGSizeMake(375, c.height));
    EXPECT_EQ(bar->sizeThatFits({1000, 1000}), CGSizeMake(375, c.height));
    auto centre = bar->centerBtnForTests();
    ASSERT_TRUE(centre);
    // The button takes the middle third, 375 / 3 = 125 wide from x = 125. It starts 28 above the
    // bar's top and is 59 high, so it reaches down to y = 31 inside the bar.
    EXPECT_EQ(centre->frame(), CGRectMake(125, -28, 125, 59));
    EXPECT_EQ(centre->tag(), 1);
    EXPECT_FALSE(centre->imageForState(UIControlStateNormal)) << "a name that finds no image";
    EXPECT_EQ(bar->bgImageName(), "bg");
    // No bar background and no hairline: only the backing view shows.
    EXPECT_EQ(bar->barStyle(), UIBarStyleBlack);
    ASSERT_TRUE(bar->backgroundImage() && bar->shadowImage());
    EXPECT_FALSE(bar->backgroundImage()->CGImage());
    EXPECT_FALSE(bar->shadowImage()->CGImage());
    std::shared_ptr<UIImageView> backing;
    for (auto& v : bar->subviews())
      if (auto iv = std::dynamic_pointer_cast<UIImageView>(v); iv && iv->layer()->mask()) backing = iv;
    ASSERT_TRUE(backing);
    EXPECT_EQ(backing->frame(), CGRectMake(0, 0, 375, c.height)) << "the backing is as tall as the bar says";
    ASSERT_TRUE(backing->image());
    EXPECT_EQ(UIImagePNGRepresentation(backing->image()),
              UIImagePNGRepresentation(UIImage_initWithColor(UIColor::yellowColor(), {1, 1})))
        << "one yellow point";
    // The button's own tap hands its tag 1 to the bar's callback.
    std::vector<NSInteger> selected;
    bar->setOnSelect([&](NSInteger tag) { selected.push_back(tag); });
    centre->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(selected, std::vector<NSInteger>{1});
  }

  // Made from a frame alone: the start height 59 and offset 28, no image.
  auto plain = VXBubbleTabBar::make(CGRectMake(0, 0, 375, 49));
  ASSERT_TRUE(plain->centerBtnForTests());
  EXPECT_EQ(plain->centerBtnForTests()->frame(), CGRectMake(125, -28, 125, 59));
  EXPECT_FALSE(plain->centerBtnForTests()->imageForState(UIControlStateNormal));

  auto tabs = std::make_shared<BubbleTabs>();
  tabs->addChildViewController(std::make_shared<UIViewController>(), "a", "", "", 0, nullptr, nullptr);
  auto bar = VXBubbleTabBar::make(CGRectZero, std::nullopt, std::nullopt, 59, 28);
  tabs->setTabbar(bar);
  EXPECT_EQ(tabs->tabBar(), bar);
  EXPECT_EQ(tabs->my_tabBar(), bar);
  window->setRootViewController(tabs);
  // The bar was made with an empty frame; it has to be laid out in the window before its place on
  // screen can be read.
  driver.runUntilIdle();
  const CGRect barOnScreen = bar->convertRectToView(bar->bounds(), nullptr);
  // 20 points above the bar's top, inside the raised button.
  const CGPoint above{187, barOnScreen.origin.y - 20};
  struct Hit {
    const char* what;
    CGPoint at;
    bool hidden;
    bool centre;
  };
  // A view's standard hit test refuses points outside its bounds, so the bar must offer the raised
  // part of the button itself, and must then also check that it is not hidden. On this 375 wide
  // screen the button spans x from 125 to 250: 187 meets it, 20 does not.
  for (const Hit& h : {Hit{"above the bar, on the button", above, false, true},
                       Hit{"above the bar while hidden", above, true, false},
                       Hit{"above the bar, beside the button", {20, barOnScreen.origin.y - 20}, false, false},
                       Hit{"inside the bar, on the button", {187, barOnScreen.origin.y + 10}, false, true}}) {
    bar->setHidden(h.hidden);
    // hitTest expects the bar's own coordinates, in which the points above the bar have y = −20.
    const CGPoint local = bar->convertPointFromView(h.at, nullptr);
    auto hit = bar->hitTest(local, nullptr);
    EXPECT_EQ(hit == bar->centerBtnForTests(), h.centre) << h.what;
  }
  bar->setHidden(false);

  // The centre button selects the bar's tag, whatever tag it reports.
  bar->setCenterBtnTag(2);
  driver.runUntilIdle();
  // The tap travels from the window's hit test to the button, the bar's callback and the
  // controller's selectedTab. The only tab here has no tag 2, so the 2 reported can come only from
  // the bar.
  ASSERT_TRUE(driver.tap(above));
  EXPECT_EQ(tabs->selections, (std::vector<std::pair<NSInteger, bool>>{{2, false}}));
  std::weak_ptr<BubbleTabs> gone = tabs;
  // The window and the local pointer are the owners the test knows of. The bar outlives both
  // through its own pointer, so a strong capture in its callback would keep the controller alive.
  window->setRootViewController(nullptr);
  tabs = nullptr;
  EXPECT_TRUE(gone.expired()) << "the bar's callback holds the controller weakly";
  bar->onSelect()(1);  // and does nothing once it is gone
}

TEST_F(TabBar, FlowLayoutGapsAndTheViewHolder) {
  struct Case {
    UICollectionViewScrollDirection direction;
    CGFloat line, interItem;
  };
  // The first gap, 10, is the one across and the second, 20, the one down. Lines stack downwards
  // when scrolling vertically, so line spacing is 20; they stack sideways when scrolling
  // horizontally, so it is 10.
  for (const Case& c : {Case{UICollectionViewScrollDirectionVertical, 20, 10},
                        Case{UICollectionViewScrollDirectionHorizontal, 10, 20}}) {
    VXCollectionViewLayout layout(10, 20, CGSize{80, 40}, {1, 2, 3, 4}, c.direction);
    EXPECT_EQ(layout.scrollDirection(), c.direction);
    EXPECT_EQ(layout.minimumLineSpacing(), c.line);
    EXPECT_EQ(layout.minimumInteritemSpacing(), c.interItem);
    EXPECT_EQ(layout.itemSize(), CGSizeMake(80, 40));
    EXPECT_EQ(layout.sectionInset(), (UIEdgeInsets{1, 2, 3, 4}));
  }
  UICollectionViewFlowLayout plain;
  VXCollectionViewLayout noSize(1, 2, std::nullopt, {}, UICollectionViewScrollDirectionVertical);
  // Without a size the layout keeps the base class's default, read from a plain layout so that no
  // number is fixed here.
  EXPECT_EQ(noSize.itemSize(), plain.itemSize());

  auto v = std::make_shared<UIView>();
  VXController holder(v);
  EXPECT_EQ(holder.view(), v);
}

}  // namespace
