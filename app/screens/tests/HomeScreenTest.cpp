#include "app/foundation/VantorOrderManager.h"
#include "app/screens/HomeStoryBannerView.h"
#include "app/screens/KVRAlbumViewController.h"
#include "app/screens/KVRCameraViewController.h"
#include "app/screens/KVRHomeFuncView.h"
#include "app/screens/KVRHomeListCell.h"
#include "app/screens/KVRHomeViewController.h"
#include "app/screens/KVRProductListViewController.h"
#include "app/screens/tests/ScreenFixture.h"
#include "app/matting/CQVMatting.h"
#include "app/matting/EditImageUtils.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/services/ProgressHUD.h"
#include "platform/ui/UIEventInjection.h"
#include "uikit/veloxa/VXNavigationController.h"
#include "uikit/veloxa/Veloxa.h"

#include <cmath>
#include <functional>

namespace {

class HomeScreenTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    home = std::make_shared<KVRHomeViewController>();
    nav = std::make_shared<VXNavigationController>(home);
    window->setRootViewController(nav);
    driver.runUntilIdle();
  }
  std::vector<std::string> cardNames() {
    std::vector<std::string> names;
    auto cv = home->collectionView();
    for (NSInteger i = 0; i < cv->numberOfItemsInSection(1); ++i) {
      auto cell = std::dynamic_pointer_cast<KVRHomeListCell>(cv->dataSource()->collectionViewCellForItemAtIndexPath(
          cv.get(), {1, i}));
      names.push_back(cell->nameLabel()->text());
    }
    return names;
  }
  static std::vector<std::string> namesOf(const VantorProduct::Products& specs, size_t max = 100) {
    std::vector<std::string> out;
    for (auto& s : specs)
      if (out.size() < max) out.push_back(s->name());
    return out;
  }
  std::shared_ptr<KVRHomeViewController> home;
  std::shared_ptr<VXNavigationController> nav;
};

TEST_F(HomeScreenTest, FirstGroupShowsAtMostEightCardsWithHotMarks) {
  expectScreenGolden("home");
  const auto groups = VantorProduct::getAllProductsName();
  ASSERT_FALSE(groups.empty());
  const auto first = VantorProduct::getProductsWithName(groups[0]);
  ASSERT_GT(first.size(), 8u);  // the shipped catalogue's first group is longer than a page
  EXPECT_EQ(cardNames(), namesOf(first, 8));
  auto cv = home->collectionView();
  for (NSInteger i = 0; i < cv->numberOfItemsInSection(1); ++i) {
    auto cell = std::dynamic_pointer_cast<KVRHomeListCell>(cv->dataSource()->collectionViewCellForItemAtIndexPath(
        cv.get(), {1, i}));
    const std::string name = cell->nameLabel()->text();
    const bool hot = name.find("一寸") != std::string::npos || name.find("二寸") != std::string::npos;
    EXPECT_EQ(cell->isHot(), hot) << name;
    EXPECT_EQ(cell->markLabel()->isHidden(), !hot) << name;
  }
}

TEST_F(HomeScreenTest, GroupSwitchRefillsOnlyTheCards) {
  auto header = home->headerCell();
  ASSERT_TRUE(header);
  auto banner = header->banner();
  driver.advance(3.5);  // one turn of the banner
  const CGFloat bannerOffset = banner->collectionView()->contentOffset().x;
  const auto groups = VantorProduct::getAllProductsName();
  UIFeedbackGenerator_resetForTests();
  ASSERT_TRUE(driver.tap(header->segment()->titleButtonAtIndex(1)));
  driver.runUntilIdle();
  EXPECT_EQ(home->currentIndex(), 1);
  EXPECT_EQ(cardNames(), namesOf(VantorProduct::getProductsWithName(groups[1]), 8));
  EXPECT_EQ(home->headerCell(), header);  // the header is kept, banner position and all
  EXPECT_EQ(banner->collectionView()->contentOffset().x, bannerOffset);
  EXPECT_EQ(UIFeedbackGenerator_recorded(), std::vector<std::string>{"impact light"});

  // The footer opens the whole spec list on that group.
  auto cv = home->collectionView();
  cv->setContentOffset({0, std::max<CGFloat>(0, cv->contentSize().height - cv->bounds().size.height)});
  driver.runUntilIdle();
  ASSERT_TRUE(driver.tap(driver.findByLabel("  查看更多尺寸")));
  driver.advance(1);
  auto list = std::dynamic_pointer_cast<KVRProductListViewController>(nav->topViewController());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->currentIndex(), 1);
  EXPECT_EQ(list->collectionView()->numberOfItemsInSection(0),
            NSInteger(VantorProduct::getProductsWithName(groups[1]).size()));
}

// On a 375 screen the banner is 375 × 1387 / 1920 = 270.8984375 high.
TEST_F(HomeScreenTest, HeaderCardAndFooterSizes) {
  auto cv = home->collectionView();
  const CGFloat b = 270.8984375, top = Veloxa::statusBarHeight(), h = top + b + 60;
  auto header = home->collectionViewSizeForItemAtIndexPath(cv.get(), {0, 0});
  ASSERT_TRUE(header);
  EXPECT_EQ(header->width, 375);
  EXPECT_EQ(header->height, h);
  auto card = home->collectionViewSizeForItemAtIndexPath(cv.get(), {1, 0});
  ASSERT_TRUE(card);
  EXPECT_EQ(card->width, 351);
  EXPECT_EQ(card->height, 60);
  auto in0 = home->collectionViewInsetForSectionAtIndex(cv.get(), 0);
  auto in1 = home->collectionViewInsetForSectionAtIndex(cv.get(), 1);
  ASSERT_TRUE(in0 && in1);
  EXPECT_EQ(std::vector<CGFloat>({in0->top, in0->left, in0->bottom, in0->right}), std::vector<CGFloat>(4, 0));
  EXPECT_EQ(std::vector<CGFloat>({in1->top, in1->left, in1->bottom, in1->right}),
            std::vector<CGFloat>({18, 12, 18, 12}));
  auto footer0 = home->collectionViewReferenceSizeForFooterInSection(cv.get(), 0);
  auto footer1 = home->collectionViewReferenceSizeForFooterInSection(cv.get(), 1);
  ASSERT_TRUE(footer0 && footer1);
  EXPECT_EQ(footer0->height, 0);
  EXPECT_EQ(footer1->width, 375);
  EXPECT_EQ(footer1->height, 60);

  // Inside the header: the banner under the status strip, the tools 48 above the bottom, the bar at it.
  auto cell = home->headerCell();
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->banner()->frame().origin.y, top);
  EXPECT_EQ(cell->banner()->frame().size.height, b);
  EXPECT_EQ(cell->funcView()->frame().origin.y, h - 48 - 80);
  EXPECT_EQ(cell->funcView()->frame().size.height, 80);
  EXPECT_EQ(cell->segment()->frame().origin.y, h - 40);

  // Cards stack 12 apart below the header's 18 inset.
  auto first = cv->layoutAttributesForItemAtIndexPath({1, 0}), second = cv->layoutAttributesForItemAtIndexPath({1, 1});
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->frame.origin.x, 12);
  EXPECT_EQ(first->frame.origin.y, h + 18);
  EXPECT_EQ(second->frame.origin.y, h + 18 + 60 + 12);
}

// A card opens the camera for its spec; the header's own item (banner and
// tools) and a place past the shown cards open nothing.
TEST_F(HomeScreenTest, ACardOpensTheCameraForItsSpec) {
  auto cv = home->collectionView();
  const auto specs = VantorProduct::getProductsWithName(VantorProduct::getAllProductsName()[0]);
  ASSERT_GT(specs.size(), 8u);
  UIFeedbackGenerator_resetForTests();
  const struct {
    const char* name;
    NSIndexPath at;
  } nothing[] = {{"the header", {0, 0}}, {"past the eighth card", {1, 8}}};
  for (const auto& c : nothing) {
    SCOPED_TRACE(c.name);
    home->collectionViewDidSelectItemAtIndexPath(cv.get(), c.at);
    driver.advance(1);
    EXPECT_EQ(nav->topViewController(), home);
  }
  EXPECT_EQ(UIFeedbackGenerator_recorded(), std::vector<std::string>{"impact light"}) << "only a card's place plays";
  home->collectionViewDidSelectItemAtIndexPath(cv.get(), {1, 2});
  driver.advance(1);
  auto camera = std::dynamic_pointer_cast<KVRCameraViewController>(nav->topViewController());
  ASSERT_TRUE(camera);
  ASSERT_TRUE(camera->product());
  EXPECT_EQ(camera->product()->name(), specs[2]->name());
  EXPECT_EQ(camera->product()->width_px(), specs[2]->width_px());
  EXPECT_EQ(camera->product()->height_px(), specs[2]->height_px());
}

TEST_F(HomeScreenTest, ToolsLogTheirOwnClickValues) {
  struct Case {
    std::string title, value;
  } cases[] = {{"全部尺寸", "全部尺寸"}, {"图库", "图库"}, {"裁剪", "裁剪"}, {"改大小", "修改大小"}, {"换底色", "换背景"}};
  for (const auto& c : cases) {
    nav->popToRootViewControllerAnimated(false);
    for (auto presented = home->presentedViewController(); presented; presented = home->presentedViewController()) {
      home->dismissViewControllerAnimated(false);
      driver.advance(1);
    }
    const auto& items = home->headerCell()->funcView()->dataSource();
    auto it = std::find_if(items.begin(), items.end(), [&](auto& m) { return m.funcName == c.title; });
    ASSERT_NE(it, items.end());
    home->headerCell()->funcView()->collectionView()->scrollToItemAtIndexPath(
        {0, NSInteger(it - items.begin())}, UICollectionViewScrollPositionCenteredHorizontally, false);
    driver.runUntilIdle();
    ASSERT_TRUE(driver.tap(driver.findByLabel(c.title))) << c.title;
    driver.advance(1);
    const auto all = events();
    ASSERT_FALSE(all.empty());
    const Event want{"click_event", {{"value", c.value}, {"event_class", "KVRHomeViewController"}}};
    EXPECT_NE(std::find(all.begin(), all.end(), want), all.end()) << c.title;
  }
}

// Two quick taps on a tool: the second lands on a card of the screen sliding
// in (a spec of the list, an order of the album), which opens nothing before
// that screen has appeared; then a tap there does.
TEST_F(HomeScreenTest, AToolTappedTwiceOpensOnlyItsScreen) {
  VantorOrderManager::shareManager()->rebaseReaml();
  auto specs = VantorProduct::getProductsWithSearchWord("寸");
  ASSERT_FALSE(specs.empty());
  ASSERT_TRUE(VantorOrderManager::shareManager()->addOrder(
      KVRCameraOrder::createOrderWithProduct(specs[0], solid({600, 800}, UIColor::blueColor()))));
  driver.runUntilIdle();
  struct Case {
    const char* tool;
    std::function<bool(const std::shared_ptr<UIViewController>&)> isItsScreen;
    std::function<bool()> cardOpened;
  } cases[] = {
      {"全部尺寸", [](auto& vc) { return std::dynamic_pointer_cast<KVRProductListViewController>(vc) != nullptr; },
       [&] { return nav->viewControllers().size() == 3; }},
      {"图库", [](auto& vc) { return std::dynamic_pointer_cast<KVRAlbumViewController>(vc) != nullptr; },
       [&] { return nav->topViewController()->presentedViewController() != nullptr; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    nav->popToRootViewControllerAnimated(false);
    driver.runUntilIdle();
    const CGPoint at = driver.screenCenterOf(driver.findByLabel(c.tool));
    driver.tap(at);
    driver.advance(0.1);
    driver.tap(at);
    driver.advance(1);
    ASSERT_TRUE(c.isItsScreen(nav->topViewController()));
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_FALSE(c.cardOpened());
    bool onCard = false;
    for (auto v = window->hitTest(at, nullptr); v && !onCard; v = v->superview())
      onCard = std::dynamic_pointer_cast<UICollectionViewCell>(v) != nullptr;
    EXPECT_TRUE(onCard) << "the second tap was on a card's place";
    driver.tap(at);
    driver.advance(1);
    EXPECT_TRUE(c.cardOpened()) << "shown, the card opens";
    if (auto presented = nav->topViewController()->presentedViewController()) {
      presented->dismissViewControllerAnimated(false);
      driver.advance(1);
    }
  }
}

TEST_F(HomeScreenTest, TrimLeavesTheSameShareOfBothSides) {
  struct Case {
    CGSize size;
    CGFloat insetX, insetY;
    bool empty;
  } cases[] = {
      {{1000, 1500}, 14, 21, false},
      {{24, 36}, 12.048, 18.072, true},  // nothing left to cut out
      {{26, 26}, 12.052, 12.052, false},
  };
  for (const auto& c : cases) {
    auto t = KVRHomeViewController::trimFor(c.size);
    EXPECT_NEAR(t.insetX, c.insetX, 1e-9);
    EXPECT_NEAR(t.insetY, c.insetY, 1e-9);
    EXPECT_EQ(CGRectIsEmpty(t.rect), c.empty) << c.size.width;
  }
  auto t = KVRHomeViewController::trimFor({1000, 1500});
  EXPECT_EQ(t.rect.origin.x, 14);
  EXPECT_EQ(t.rect.origin.y, 21);
  EXPECT_EQ(t.rect.size.width, 972);
  EXPECT_EQ(t.rect.size.height, 1458);
}

TEST_F(HomeScreenTest, APhotoWithoutAPersonEndsInTheToast) {
  for (CGSize size : {CGSize{24, 36}, CGSize{320, 200}}) {
    home->prepareBackground(solid(size, UIColor::grayColor()));
    driver.advance(0.2);
    EXPECT_TRUE(driver.findByLabel("照片没有人像，请重试")) << size.width;
    EXPECT_FALSE(ProgressHUD::isVisible());
    driver.advance(2);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
  }
}

// A print sheet of turned portraits: the detector finds a face in it, but
// the matting keeps no person, which would put nothing on the background.
TEST_F(HomeScreenTest, AFaceWithoutAPersonEndsInTheToast) {
  auto astronaut = UIImage::imageWithContentsOfFile(std::string(KALMORA_CACHE_DIR) + "/photos/astronaut.png");
  if (!astronaut) GTEST_SKIP() << "no astronaut.png in the cache";
  if (CQVMatting::modelPath().empty()) GTEST_SKIP() << "no matting model in this build";
  auto standard = EditImageUtils::scaleImage(EditImageUtils::cropImage(astronaut, CGRectMake(64, 0, 384, 512)), {295, 413});
  auto sheet = EditImageUtils::photo(standard, VantorProduct::productWithWidth(295, 413));
  ASSERT_TRUE(sheet);
  home->prepareBackground(sheet);
  driver.advance(0.2);
  EXPECT_TRUE(driver.findByLabel("照片没有人像，请重试"));
  EXPECT_FALSE(ProgressHUD::isVisible());
  driver.advance(2);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  // The photo itself goes on to the background screen.
  home->prepareBackground(astronaut);
  driver.advance(2);
  EXPECT_EQ(nav->viewControllers().size(), 2u);
}

// ---- the banner on the clock

class BannerTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    banner = std::make_shared<HomeStoryBannerView>(CGRect{0, 0, 375, 271});
    rootView->addSubview(banner);
    rootView->layoutIfNeeded();
  }
  NSInteger page() { return *banner->visiblePageIndex(); }
  std::shared_ptr<HomeStoryBannerView> banner;
};

TEST_F(BannerTest, TurnsEveryThreeSecondsAndWrapsOnTheClock) {
  banner->configure(std::vector<HomeStoryBannerModel>{{"banner1"}, {"banner2"}});
  driver.runUntilIdle();
  EXPECT_EQ(banner->totalItems(), 200);
  EXPECT_EQ(page(), 100);
  EXPECT_EQ(banner->pageControl()->currentPage(), 0);
  EXPECT_FALSE(banner->pageControl()->isHidden());
  EXPECT_TRUE(banner->isTimerRunning());
  driver.advance(2.9);
  EXPECT_EQ(page(), 100);  // not yet
  driver.advance(0.6);
  EXPECT_EQ(page(), 101);
  EXPECT_EQ(banner->pageControl()->currentPage(), 1);
  driver.advance(3);
  EXPECT_EQ(page(), 102);
  EXPECT_EQ(banner->pageControl()->currentPage(), 0);
  // Far enough to pass the strip's end: it comes back to the middle copy
  // and keeps showing the pages in turn.
  for (int i = 0; i < 110; ++i) {
    driver.advance(3);
    ASSERT_GT(page(), 0);
    ASSERT_LT(page(), 199);
    ASSERT_EQ(banner->pageControl()->currentPage(), page() % 2);
  }
}

TEST_F(BannerTest, DragStopsTheTurnsAndResignActiveToo) {
  banner->configure(std::vector<HomeStoryBannerModel>{{"banner1"}, {"banner2"}});
  driver.runUntilIdle();
  // Swiping back from item 100 shows the second image and the second dot.
  driver.drag({{40, 130}, {300, 130}}, 0.2);
  driver.runUntilIdle();
  EXPECT_FALSE(banner->isTimerRunning() && page() == 100);
  driver.advance(1);
  EXPECT_EQ(page(), 99);
  EXPECT_EQ(banner->pageControl()->currentPage(), 1);
  EXPECT_TRUE(banner->isTimerRunning());  // again once the swipe settled
  driver.advance(3.1);
  EXPECT_EQ(page(), 100);

  auto app = UIApplication::sharedApplication();
  NSNotificationCenter::defaultCenter()->postNotificationName(UIApplicationWillResignActiveNotification, app);
  EXPECT_FALSE(banner->isTimerRunning());
  driver.advance(10);
  EXPECT_EQ(page(), 100);
  NSNotificationCenter::defaultCenter()->postNotificationName(UIApplicationDidBecomeActiveNotification, app);
  EXPECT_TRUE(banner->isTimerRunning());

  // Out of a window, becoming active starts nothing.
  NSNotificationCenter::defaultCenter()->postNotificationName(UIApplicationWillResignActiveNotification, app);
  banner->removeFromSuperview();
  NSNotificationCenter::defaultCenter()->postNotificationName(UIApplicationDidBecomeActiveNotification, app);
  EXPECT_FALSE(banner->isTimerRunning());
}

// A drag let go where it began (back on the page, the finger still) has
// nothing to settle; the turns start again all the same, also after a drag
// the system cancelled.
TEST_F(BannerTest, TurnsStartAgainAfterADragLetGoOnItsPage) {
  banner->configure(std::vector<HomeStoryBannerModel>{{"banner1"}, {"banner2"}});
  driver.runUntilIdle();
  for (bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled);
    const NSInteger before = page();
    UIEventInjector finger;
    finger.begin({{200, 130}});
    finger.move({{240, 130}});
    finger.move({{200, 130}});
    driver.advance(0.2);
    finger.move({{200, 130}});  // held still: no speed left
    EXPECT_FALSE(banner->isTimerRunning());
    if (cancelled)
      finger.cancel();
    else
      finger.end();
    driver.runUntilIdle();
    EXPECT_EQ(page(), before);
    EXPECT_TRUE(banner->isTimerRunning());
    driver.advance(3.5);
    EXPECT_EQ(page(), before + 1);
    EXPECT_EQ(banner->pageControl()->currentPage(), (before + 1) % 2);
  }
}

TEST_F(BannerTest, OneModelNoDotsNoTimer) {
  banner->configure(std::vector<HomeStoryBannerModel>{{"banner1"}});
  driver.runUntilIdle();
  EXPECT_EQ(banner->totalItems(), 1);
  EXPECT_TRUE(banner->pageControl()->isHidden());
  EXPECT_FALSE(banner->isTimerRunning());
  banner->configure(std::nullopt);
  EXPECT_EQ(banner->itemCount(), 1);  // nothing given, nothing changed
}

TEST_F(BannerTest, DotsAtSevenTenthsOfTheHeightAndPagesTheBannersSize) {
  auto dots = banner->pageControl();
  EXPECT_EQ(dots->frame().origin.y, 271 - 14);  // before any models
  EXPECT_EQ(dots->indicatorMargin, 6);
  EXPECT_EQ(dots->indicatorWidth, 14);
  EXPECT_EQ(dots->currentIndicatorWidth, 22);
  EXPECT_EQ(dots->indicatorHeight, 2);
  banner->configure(std::vector<HomeStoryBannerModel>{{"banner1"}, {"banner2"}});
  driver.runUntilIdle();
  const CGRect f = dots->frame();
  EXPECT_NEAR(f.origin.y, 189.7, 1e-9);  // 0.7 × 271
  EXPECT_EQ(f.origin.x, 0);
  EXPECT_EQ(f.size.width, 375);
  EXPECT_EQ(f.size.height, 2);
  auto layout = std::dynamic_pointer_cast<UICollectionViewFlowLayout>(banner->collectionView()->collectionViewLayout());
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->itemSize().width, 375);
  EXPECT_EQ(layout->itemSize().height, 271);
}

// Coming to rest on the first or the last item jumps to the middle copy, same picture, same dot.
TEST_F(BannerTest, RestingOnAnEndJumpsToTheMiddleCopy) {
  banner->configure(std::vector<HomeStoryBannerModel>{{"banner1"}, {"banner2"}});
  driver.runUntilIdle();
  auto cv = banner->collectionView();
  struct Case {
    CGFloat restOn;  // in pages
    NSInteger shown, dot;
  } cases[] = {
      {0, 100, 0},     // to T / 2
      {199, 99, 1},    // to T / 2 - 1
      {1, 1, 1},       // next to the ends it stays
      {198, 198, 0},
      {57, 57, 1},     // anywhere else it stays
      {100.6, 100, 0}, // part of a page counts as the page it starts in
  };
  for (const auto& c : cases) {
    cv->setContentOffset({c.restOn * 375, 0});
    cv->collectionDelegate()->scrollViewDidEndDecelerating(cv.get());
    EXPECT_EQ(page(), c.shown) << c.restOn;
    EXPECT_EQ(banner->pageControl()->currentPage(), c.dot) << c.restOn;
  }
}

// A swipe ends on a whole banner, never between two.
TEST_F(BannerTest, ASwipeEndsOnAWholeBanner) {
  banner->configure(std::vector<HomeStoryBannerModel>{{"banner1"}, {"banner2"}});
  driver.runUntilIdle();
  driver.drag({{300, 130}, {180, 130}}, 0.4);
  driver.advance(1);
  const CGFloat x = banner->collectionView()->contentOffset().x;
  EXPECT_EQ(std::fmod(x, 375.0), 0) << x;
}

// The other pages' dots are white at three tenths, the current one plain white.
TEST_F(BannerTest, DotColours) {
  banner->configure(std::vector<HomeStoryBannerModel>{{"banner1"}, {"banner2"}});
  driver.runUntilIdle();
  auto dots = banner->pageControl();
  EXPECT_DOUBLE_EQ(dots->pageIndicatorColor()->alpha(), 0.3);
  EXPECT_DOUBLE_EQ(dots->currentPageIndicatorColor()->alpha(), 1.0);
}

// A turn that finds the strip on its last item goes back to T / 2 - 1 at once.
TEST_F(BannerTest, ATurnOnTheLastItemGoesBackToTheMiddle) {
  banner->configure(std::vector<HomeStoryBannerModel>{{"banner1"}, {"banner2"}});
  driver.runUntilIdle();
  banner->collectionView()->setContentOffset({199 * 375, 0});
  driver.advance(3.1);
  EXPECT_EQ(page(), 99);
}

// Models given again start on the page the dots show, in the middle copy; past the models, on the first.
TEST_F(BannerTest, NewModelsKeepTheDotsPage) {
  banner->configure(std::vector<HomeStoryBannerModel>{{"banner1"}, {"banner2"}});
  driver.advance(3.5);  // one turn, animation done
  ASSERT_EQ(banner->pageControl()->currentPage(), 1);
  banner->configure(std::vector<HomeStoryBannerModel>{{"banner1"}, {"banner2"}, {"banner1"}});
  driver.runUntilIdle();
  EXPECT_EQ(page(), 151);  // 1 + 300 / 2
  EXPECT_EQ(banner->pageControl()->currentPage(), 1);
  EXPECT_EQ(banner->pageControl()->numberOfPages(), 3);
  banner->configure(std::vector<HomeStoryBannerModel>{{"banner2"}});
  driver.runUntilIdle();
  EXPECT_EQ(page(), 0);
  EXPECT_EQ(banner->pageControl()->currentPage(), 0);
}

// A drag moves the dots once, when it passes half a page, and wraps at both ends.
TEST_F(BannerTest, DotsMoveOncePerDragPastHalfAPage) {
  banner->configure(std::vector<HomeStoryBannerModel>{{"banner1"}, {"banner2"}, {"banner1"}});
  driver.runUntilIdle();
  auto cv = banner->collectionView();
  const CGFloat start = 150 * 375;  // three models: 300 items, starting in the middle
  ASSERT_EQ(cv->contentOffset().x, start);
  auto drag = [&](std::initializer_list<CGFloat> moves) {
    cv->setContentOffset({start, 0});
    cv->collectionDelegate()->scrollViewWillBeginDragging(cv.get());
    for (CGFloat m : moves) cv->setContentOffset({start + m, 0});
    return banner->pageControl()->currentPage();
  };
  EXPECT_EQ(drag({187.5, -187.5}), 0);  // exactly half a page is not past it
  EXPECT_FALSE(banner->isTimerRunning());
  EXPECT_EQ(drag({188, 400, 600}), 1);  // once per drag
  EXPECT_EQ(drag({-188}), 0);
  EXPECT_EQ(drag({-188}), 2);  // before the first: the last
  EXPECT_EQ(drag({188}), 0);   // after the last: the first
}

// ---- the function grid

class FuncGridTest : public ScreenTest {};

// Five home tiles: 5 × 68 + 4 × 19 + 2 × 15 = 446 points, wider than a 375 screen.
TEST_F(FuncGridTest, HomeTilesAndTheirSpacing) {
  auto grid = std::make_shared<KVRHomeFuncView>(CGRect{0, 0, 375, 80});
  rootView->addSubview(grid);
  grid->setDataSource(KVRHomeFuncModel::homeItems());
  grid->collectionView()->reloadData();
  rootView->layoutIfNeeded();
  auto cv = grid->collectionView();
  for (NSInteger i = 0; i < 5; ++i) {
    auto a = cv->layoutAttributesForItemAtIndexPath({0, i});
    ASSERT_TRUE(a) << i;
    EXPECT_EQ(a->frame.origin.x, 87 * i) << i;
    EXPECT_EQ(a->frame.size.width, 68) << i;
    EXPECT_EQ(a->frame.size.height, 68) << i;
  }
  const UIEdgeInsets in = cv->contentInset();
  EXPECT_EQ(in.left, 15);
  EXPECT_EQ(in.right, 15);
  EXPECT_EQ(in.left + cv->contentSize().width + in.right, 446);
  // As it opens, the first tile stands at the inset, 15 pt in from the edge.
  EXPECT_EQ(cv->contentOffset().x, -15);
  auto firstTile = cv->cellForItemAtIndexPath({0, 0});
  ASSERT_TRUE(firstTile);
  EXPECT_EQ(firstTile->convertRectToView(firstTile->bounds(), rootView).origin.x, 15);
  std::vector<std::string> names, icons;
  for (auto& m : grid->dataSource()) {
    names.push_back(m.funcName.value_or(""));
    icons.push_back(m.funcIcon.value_or(""));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"全部尺寸", "图库", "裁剪", "改大小", "换底色"}));
  EXPECT_EQ(icons, (std::vector<std::string>{"全部尺寸", "图库", "剪切", "大小", "颜色"}));
}

// ---- spec cards

TEST(SpecCardTest, SizeLine) {
  struct Case {
    int64_t minBytes, maxBytes;
    std::string want;
  } cases[] = {
      {20480, 61440, "600x800px  |  51x68mm  |  300DPI  |  20k~60k"},
      {0, 61440, "600x800px  |  51x68mm  |  300DPI"},
      {61440, 61440, "600x800px  |  51x68mm  |  300DPI"},
      {70000, 61440, "600x800px  |  51x68mm  |  300DPI"},
      {1000, 50000, "600x800px  |  51x68mm  |  300DPI  |  0k~48k"},
  };
  for (const auto& c : cases) {
    VantorProduct spec;
    spec.setWidth_px(600);
    spec.setHeight_px(800);
    spec.setWidth_mm(51);
    spec.setHeight_mm(68);
    spec.setDensity_ppi(300);
    spec.setMin_bytes(c.minBytes);
    spec.setMax_bytes(c.maxBytes);
    EXPECT_EQ(KVRHomeListCell::sizeLine(spec), c.want);
  }
  for (auto [name, hot] : std::vector<std::pair<std::string, bool>>{
           {"一寸", true}, {"小二寸", true}, {"二寸(蓝底)", true}, {"三寸", false}, {"护照", false}})
    EXPECT_EQ(KVRHomeListCell::isHotName(name), hot) << name;
}

// ---- spec list and search

class SpecListTest : public ScreenTest {
 protected:
  std::vector<std::string> shown(const std::shared_ptr<UICollectionView>& cv) {
    std::vector<std::string> names;
    for (NSInteger i = 0; i < cv->numberOfItemsInSection(0); ++i) {
      auto cell = std::dynamic_pointer_cast<KVRHomeListCell>(
          cv->dataSource()->collectionViewCellForItemAtIndexPath(cv.get(), {0, i}));
      names.push_back(cell->nameLabel()->text());
      EXPECT_EQ(cell->markLabel()->isHidden(), !KVRHomeListCell::isHotName(names.back()));
    }
    return names;
  }
};

TEST_F(SpecListTest, OpensOnTheGivenGroupAndSwitches) {
  auto list = std::make_shared<KVRProductListViewController>();
  list->setCurrentIndex(2);
  auto nav = std::make_shared<VXNavigationController>(list);
  window->setRootViewController(nav);
  driver.runUntilIdle();
  const auto groups = VantorProduct::getAllProductsName();
  EXPECT_EQ(list->fakeNav()->titleLabel()->text(), "规格");
  EXPECT_EQ(list->segment()->selectedIndex(), 2);
  std::vector<std::string> want;
  for (auto& s : VantorProduct::getProductsWithName(groups[2])) want.push_back(s->name());
  EXPECT_EQ(shown(list->collectionView()), want);
  expectScreenGolden("spec_list");

  UIFeedbackGenerator_resetForTests();
  ASSERT_TRUE(driver.tap(list->segment()->titleButtonAtIndex(0)));
  driver.runUntilIdle();
  EXPECT_EQ(list->currentIndex(), 0);
  EXPECT_EQ(UIFeedbackGenerator_recorded(), std::vector<std::string>{"impact light"});
  want.clear();
  for (auto& s : VantorProduct::getProductsWithName(groups[0])) want.push_back(s->name());
  EXPECT_EQ(shown(list->collectionView()), want);

  // Out of range: an empty list.
  auto far = std::make_shared<KVRProductListViewController>();
  far->setCurrentIndex(99);
  nav->pushViewController(far, false);
  driver.runUntilIdle();
  EXPECT_EQ(far->collectionView()->numberOfItemsInSection(0), 0);
}

// Both lists: cards of (375 − 24) × 60, 12 apart, 6 below the list's top, under the bar or the field.
TEST_F(SpecListTest, CardsAndWhereTheListsStart) {
  auto list = std::make_shared<KVRProductListViewController>();
  auto nav = std::make_shared<VXNavigationController>(list);
  window->setRootViewController(nav);
  driver.runUntilIdle();
  auto cv = list->collectionView();
  EXPECT_EQ(cv->contentInset().top, 6);
  EXPECT_EQ(cv->contentInset().bottom, 6);
  auto first = cv->layoutAttributesForItemAtIndexPath({0, 0}), second = cv->layoutAttributesForItemAtIndexPath({0, 1});
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->frame.origin.x, 12);
  EXPECT_EQ(first->frame.size.width, 351);
  EXPECT_EQ(first->frame.size.height, 60);
  EXPECT_EQ(second->frame.origin.y - first->frame.origin.y, 72);
  const CGFloat top = Veloxa::statusWithNavBarHeight();
  EXPECT_EQ(list->segment()->frame().origin.y, top);
  EXPECT_EQ(list->segment()->frame().size.height, 40);
  EXPECT_EQ(cv->frame().origin.y, top + 40);

  ASSERT_TRUE(driver.tap(list->searchBtn()));
  driver.advance(1);
  auto search = std::dynamic_pointer_cast<KVRProductSearchViewController>(nav->topViewController());
  ASSERT_TRUE(search);
  EXPECT_EQ(search->collectionView()->frame().origin.y, top);
  EXPECT_EQ(search->collectionView()->frame().origin.y + search->collectionView()->frame().size.height,
            Veloxa::h() - Veloxa::safeBottomHeight());
  EXPECT_EQ(search->collectionView()->contentInset().top, 6);
  // An empty word and no word at all both list nothing.
  search->searchProducts(std::string());
  EXPECT_EQ(search->collectionView()->numberOfItemsInSection(0), 0);
  search->searchProducts(std::nullopt);
  EXPECT_EQ(search->collectionView()->numberOfItemsInSection(0), 0);
}

TEST_F(SpecListTest, SearchListsEveryNameOnceAndDeletingEmptiesIt) {
  auto list = std::make_shared<KVRProductListViewController>();
  auto nav = std::make_shared<VXNavigationController>(list);
  window->setRootViewController(nav);
  driver.runUntilIdle();
  ASSERT_TRUE(driver.tap(list->searchBtn()));
  driver.advance(1);
  auto search = std::dynamic_pointer_cast<KVRProductSearchViewController>(nav->topViewController());
  ASSERT_TRUE(search);
  EXPECT_TRUE(search->searchText()->isFirstResponder());
  EXPECT_EQ(search->collectionView()->numberOfItemsInSection(0), 0);

  driver.typeText("寸");
  driver.runUntilIdle();
  EXPECT_EQ(search->searchText()->text(), "寸");
  const auto names = shown(search->collectionView());
  ASSERT_FALSE(names.empty());
  for (auto& n : names) EXPECT_NE(n.find("寸"), std::string::npos) << n;
  auto sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a name twice";
  std::vector<std::string> want;
  for (auto& s : VantorProduct::getProductsWithSearchWord("寸")) want.push_back(s->name());
  EXPECT_EQ(names, want);
  expectScreenGolden("search");

  driver.pressDelete();
  driver.runUntilIdle();
  EXPECT_EQ(search->searchText()->text(), "");
  EXPECT_EQ(search->collectionView()->numberOfItemsInSection(0), 0);

  // A word made of several UTF-16 units per character still replaces the right range.
  driver.typeText("二寸");
  driver.runUntilIdle();
  want.clear();
  for (auto& s : VantorProduct::getProductsWithSearchWord("二寸")) want.push_back(s->name());
  EXPECT_EQ(shown(search->collectionView()), want);

  // Scrolling closes the keyboard.
  search->scrollViewDidScroll(search->collectionView().get());
  EXPECT_FALSE(search->searchText()->isFirstResponder());
}

// Text no spec name holds lists nothing and keeps the field as typed: emoji
// (two UTF-16 units, deleted as one), only spaces, a very long word, and a
// word whose characters mean something to a pattern but are looked for as
// they are.
TEST_F(SpecListTest, SearchWithOddTextListsNothingAndKeepsTheField) {
  auto search = std::make_shared<KVRProductSearchViewController>();
  auto nav = std::make_shared<VXNavigationController>(search);
  window->setRootViewController(nav);
  driver.runUntilIdle();
  ASSERT_TRUE(search->searchText()->isFirstResponder());
  std::string longWord;
  for (int i = 0; i < 300; ++i) longWord += "寸x";
  for (const std::string& word : {std::string("😀"), std::string("   "), longWord, std::string(".*"),
                                  std::string("[寸"), std::string("寸\\")}) {
    SCOPED_TRACE(word.substr(0, 12));
    driver.typeText(word);
    EXPECT_EQ(search->searchText()->text(), word);
    EXPECT_EQ(search->collectionView()->numberOfItemsInSection(0), 0);
    driver.pressDelete(int(NSString_length(word)));
    EXPECT_EQ(search->searchText()->text(), "");
    EXPECT_EQ(search->collectionView()->numberOfItemsInSection(0), 0);
  }
  search->searchProducts(std::string(100000, 'a'));
  EXPECT_EQ(search->collectionView()->numberOfItemsInSection(0), 0);
  // An emoji after a word that matches: one delete takes the whole emoji
  // and the word's results come back.
  driver.typeText("一寸😀");
  EXPECT_EQ(search->collectionView()->numberOfItemsInSection(0), 0);
  driver.pressDelete();
  EXPECT_EQ(search->searchText()->text(), "一寸");
  std::vector<std::string> want;
  for (auto& spec : VantorProduct::getProductsWithSearchWord("一寸")) want.push_back(spec->name());
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(shown(search->collectionView()), want);
}

}  // namespace
