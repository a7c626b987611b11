/*
 * Drives the album screen through taps on its real views, against a virtual clock and the shared
 * order store. A test first puts orders into the store, then opens the screen, which reads them,
 * then taps cards and bar buttons and lets time pass before it looks at the result. The store, the
 * clock and the screen are shared state, so the order of those steps matters: an order or a
 * damaged image file has to be in place before the screen is opened. Results are read from the
 * screen's own list, from its views and, after a delete, from the store as well.
 */
#include "app/foundation/VantorOrderManager.h"
#include "app/screens/KVRAlbumViewController.h"
#include "app/screens/KVRSaveViewController.h"
#include "app/screens/tests/ScreenFixture.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/services/BottomSheet.h"
#include "uikit/veloxa/VXNavigationController.h"
#include "uikit/veloxa/Veloxa.h"

#include <ctime>
#include <filesystem>
#include <fstream>

#include <regex>

namespace {

// The helpers work on the members album and nav, which open() sets, so shownIds, firstCardSize,
// tapCard and deleteTitle need an earlier open().
class AlbumTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    Clock::useVirtual(1706691900);  // 2024-01-31 09:05:00 UTC
    VantorOrderManager::shareManager()->rebaseReaml();
    specs = VantorProduct::getProductsWithSearchWord("寸");
    // storeFive() indexes specs 0 to 4 without a check. With fewer products this fatal failure in
    // SetUp keeps the test body from running.
    ASSERT_GE(specs.size(), 5u);
  }
  // Five orders a minute apart; ids oldest first.
  std::vector<std::string> storeFive() {
    const UIColor::Ref colours[] = {UIColor::redColor(), UIColor::greenColor(), UIColor::blueColor(),
                                    UIColor::yellowColor(), UIColor::grayColor()};
    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i) {
      auto order = KVRCameraOrder::createOrderWithProduct(specs[size_t(i)], solid({60, 80}, colours[i]));
      VantorOrderManager::shareManager()->addOrder(order);
      ids.push_back(order->orderId());
      // Gives each order a minute of its own, so ids and times differ and newest first is well
      // defined. A second storeFive() starts 300 s after the first and goes on from there.
      Clock::advance(60);
    }
    driver.runUntilIdle();
    return ids;
  }
  // Builds a fresh screen in a fresh navigation stack and replaces the ones from an earlier call.
  // The half second lets opening animations end, so that a tap straight afterwards meets a screen
  // at rest.
  std::shared_ptr<KVRAlbumViewController> open() {
    album = std::make_shared<KVRAlbumViewController>();
    nav = std::make_shared<VXNavigationController>(album);
    window->setRootViewController(nav);
    driver.runUntilIdle();
    driver.advance(0.5);
    return album;
  }
  // Reads the screen's list and not its cells, so cards scrolled out of sight are included.
  std::vector<std::string> shownIds() {
    std::vector<std::string> out;
    for (auto& o : album->orders()) out.push_back(o->orderId());
    return out;
  }
  // Asks the screen directly, as the collection view's layout would, so the answer is there even
  // if no cell has been made. It is optional: check it before reading width or height.
  std::optional<CGSize> firstCardSize() {
    return album->collectionViewSizeForItemAtIndexPath(album->collectionView().get(), {0, 0});
  }
  // Scrolls first because a collection view has cells only for items in or near the visible part;
  // for others cellForItemAtIndexPath gives null. An ASSERT in here leaves this helper only: the
  // failure is recorded and the calling test goes on with its next line.
  void tapCard(NSInteger item) {
    album->collectionView()->scrollToItemAtIndexPath({0, item}, UICollectionViewScrollPositionTop, false);
    driver.runUntilIdle();
    auto cell = album->collectionView()->cellForItemAtIndexPath({0, item});
    ASSERT_TRUE(cell);
    ASSERT_TRUE(driver.tap(cell));
    driver.runUntilIdle();
  }
  std::string deleteTitle() { return album->toolBar()->deleteButton()->currentTitle(); }

  VantorProduct::Products specs;
  std::shared_ptr<KVRAlbumViewController> album;
  std::shared_ptr<VXNavigationController> nav;
};

TEST_F(AlbumTest, EmptyStoreEmptyGridAndTheDisabledBar) {
  open();
  EXPECT_EQ(album->fakeNav()->titleLabel()->text(), "图库");
  EXPECT_EQ(album->collectionView()->numberOfItemsInSection(0), 0);
  ASSERT_TRUE(driver.tap(driver.findByLabel("编辑")));
  driver.advance(0.5);
  EXPECT_TRUE(album->selectMode());
  // Compares the bar's place with the screen's own frame for the shown bar, so this test does not
  // repeat the numbers that TheBarSlidesInFourTenthsOfASecond checks.
  EXPECT_EQ(album->toolBar()->frame().origin.y, album->showToolBar().origin.y);
  EXPECT_FALSE(album->toolBar()->deleteButton()->isEnabled());
  EXPECT_EQ(deleteTitle(), "删除(0)");
  // The one button changes its label with the mode, which is how the tests find it: 编辑 to enter
  // edit mode, 完成 to leave it.
  EXPECT_TRUE(driver.findByLabel("完成"));
}

TEST_F(AlbumTest, SelectDeselectAndDeleteThreeKeepingOrder) {
  auto ids = storeFive();
  open();
  // storeFive() returns oldest first, so the reversed copy is what the grid shows: newestFirst[0]
  // is ids[4], newestFirst[4] is ids[0].
  const std::vector<std::string> newestFirst(ids.rbegin(), ids.rend());
  ASSERT_EQ(shownIds(), newestFirst);

  ASSERT_TRUE(driver.tap(driver.findByLabel("编辑")));
  driver.advance(0.5);
  tapCard(0);
  tapCard(2);
  EXPECT_EQ(deleteTitle(), "删除(2)");
  tapCard(2);  // again: out of the selection
  EXPECT_EQ(deleteTitle(), "删除(1)");
  // Back into the selection, which ends as items 0, 2 and 4. The gaps matter: removing by index
  // from the shrinking list A B C D E would take A, then D, then run past the end, while the right
  // result is B and D.
  tapCard(2);
  tapCard(4);
  EXPECT_EQ(deleteTitle(), "删除(3)");
  EXPECT_TRUE(album->toolBar()->deleteButton()->isEnabled());
  // Asks the data source for a newly filled cell instead of taking the one on screen, so it shows
  // that the mark comes from the selection kept by the screen and not just from the tapped view.
  auto marked = [&](NSInteger item) {
    auto cell = std::dynamic_pointer_cast<KVRAlbumCollectionViewCell>(
        album->collectionView()->dataSource()->collectionViewCellForItemAtIndexPath(album->collectionView().get(),
                                                                                  {0, item}));
    return cell->hasSelected() && !cell->selectImg()->isHidden();
  };
  EXPECT_TRUE(marked(0));
  EXPECT_FALSE(marked(1));
  EXPECT_TRUE(marked(2));

  // Taken while three cards are marked and before the delete. The virtual clock from SetUp keeps
  // the orders' times independent of the day the test runs.
  expectScreenGolden("album");

  ASSERT_TRUE(driver.tap(album->toolBar()->deleteButton()));
  driver.advance(0.5);
  EXPECT_EQ(shownIds(), (std::vector<std::string>{newestFirst[1], newestFirst[3]}));
  EXPECT_FALSE(album->selectMode());
  EXPECT_EQ(album->toolBar()->frame().origin.y, album->hideToolBar().origin.y);
  EXPECT_TRUE(driver.findByLabel("编辑"));
  driver.runUntilIdle();
  // The screen could drop cards without the store following, so the store is read again by itself,
  // after pending work has run.
  std::vector<std::string> stored;
  for (auto& o : VantorOrderManager::shareManager()->fetchOrders()) stored.push_back(o->orderId());
  EXPECT_EQ(stored, (std::vector<std::string>{newestFirst[1], newestFirst[3]}));
}

TEST_F(AlbumTest, LeavingEditModeClearsTheSelection) {
  storeFive();
  open();
  ASSERT_TRUE(driver.tap(driver.findByLabel("编辑")));
  driver.advance(0.5);
  tapCard(1);
  ASSERT_TRUE(driver.tap(driver.findByLabel("完成")));
  driver.advance(0.5);
  // Edit mode is entered a second time because a leftover selection would show up here, as a count
  // above 0 in the delete button's title.
  ASSERT_TRUE(driver.tap(driver.findByLabel("编辑")));
  driver.advance(0.5);
  EXPECT_TRUE(album->selectedOrders().empty());
  EXPECT_EQ(deleteTitle(), "删除(0)");
}

// An order whose image file is gone: a square image area, and its card still opens the sheet.
TEST_F(AlbumTest, AnOrderWithoutItsImageGetsASquareCard) {
  auto order = KVRCameraOrder::createOrderWithProduct(specs[0], solid({600, 800}, UIColor::blueColor()));
  VantorOrderManager::shareManager()->addOrder(order);
  // Any queued write of the image has to happen before the removal: remove() accepts a missing
  // file silently, and a later write would bring the picture back.
  driver.runUntilIdle();
  std::filesystem::remove(order->imageFilePath());
  open();
  auto size = firstCardSize();
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 169.5);
  // The square image area is as high as the card is wide, 169.5, and the texts take 95 below it:
  // 264.5 in all. With its 600 × 800 picture the same order would get 321.
  EXPECT_EQ(size->height, 169.5 + 95);
  tapCard(0);
  driver.advance(0.5);
  EXPECT_TRUE(std::dynamic_pointer_cast<BottomSheetController>(nav->presentedViewController()));
}

// An order whose image file holds no picture (cut short, or garbage) is
// shown like one whose file is gone, and the store keeps the file as it is.
TEST_F(AlbumTest, AnOrderWhoseImageFileIsDamagedGetsASquareCard) {
  // The second string contains zero bytes, so its length of 16 is given; without it the string
  // would end at the first zero, after 8 bytes. The sizes 9 and 16 also tell the two passes apart
  // in the trace.
  for (const std::string& damage : {std::string("not a png"), std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)}) {
    SCOPED_TRACE(damage.size());
    Clock::advance(60);  // an order id of its own
    // Clears what the previous pass stored, so that item 0 is this pass's order and the count of 1
    // below holds.
    for (auto& o : VantorOrderManager::shareManager()->fetchOrders()) VantorOrderManager::shareManager()->deleteOrder(o);
    auto order = KVRCameraOrder::createOrderWithProduct(specs[0], solid({600, 800}, UIColor::blueColor()));
    VantorOrderManager::shareManager()->addOrder(order);
    driver.runUntilIdle();
    // The stream is a temporary, so it is closed at the end of this statement and the damaged
    // bytes are on disk before the screen opens.
    std::ofstream(order->imageFilePath(), std::ios::binary | std::ios::trunc) << damage;
    open();
    ASSERT_EQ(album->orders().size(), 1u);
    auto size = firstCardSize();
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 169.5);
    EXPECT_EQ(size->height, 169.5 + 95);
    tapCard(0);
    driver.advance(0.5);
    auto container = std::dynamic_pointer_cast<BottomSheetController>(nav->presentedViewController());
    ASSERT_TRUE(container) << "the card still opens the sheet";
    auto sheet = std::dynamic_pointer_cast<KVRSaveViewController>(container->content());
    ASSERT_TRUE(sheet);
    // The sheet opens without a picture, which its code has to be able to take.
    EXPECT_FALSE(sheet->image());
    // An unchanged size shows that opening the card neither repaired nor emptied the file; a
    // deleted file would make file_size throw.
    EXPECT_EQ(std::filesystem::file_size(order->imageFilePath()), damage.size());
    nav->dismissViewControllerAnimated(false);
    driver.advance(0.5);
  }
}

TEST_F(AlbumTest, CardTextsSizeAndTheSheetForTheTappedOrder) {
  auto order = KVRCameraOrder::createOrderWithProduct(specs[0], solid({600, 800}, UIColor::blueColor()));
  VantorOrderManager::shareManager()->addOrder(order);
  driver.runUntilIdle();
  open();
  auto size = firstCardSize();
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 169.5);
  // The image area keeps the picture's proportions: 169.5 × 800 ÷ 600 = 226, plus 95 for the
  // texts.
  EXPECT_EQ(size->height, 321);
  auto cell = std::dynamic_pointer_cast<KVRAlbumCollectionViewCell>(album->collectionView()->cellForItemAtIndexPath({0, 0}));
  ASSERT_TRUE(cell);
  char detail[64];
  std::snprintf(detail, sizeof detail, "%dx%dpx\t%dx%dmm", int(specs[0]->width_px()), int(specs[0]->height_px()),
                int(specs[0]->width_mm()), int(specs[0]->height_mm()));
  EXPECT_EQ(cell->detailL()->text(), detail);
  // Only the form is checked here, as the hour depends on the device's time zone;
  // CardTextsOfASpecAndADate checks the value.
  EXPECT_TRUE(std::regex_match(cell->timeL()->text(), std::regex(R"(\d{4}-\d\d-\d\d\t\d\d:\d\d:\d\d)")))
      << cell->timeL()->text();
  tapCard(0);
  driver.advance(0.5);
  auto container = std::dynamic_pointer_cast<BottomSheetController>(nav->presentedViewController());
  ASSERT_TRUE(container);
  auto sheet = std::dynamic_pointer_cast<KVRSaveViewController>(container->content());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->order(), album->orders()[0]);
  EXPECT_EQ(sheet->product()->name(), specs[0]->name());
}

// The card of a 295 × 413 px, 25 × 35 mm spec saved on 31 January 2024 at 09:05:00.
TEST_F(AlbumTest, CardTextsOfASpecAndADate) {
  // A spec built by hand lets the expected text be written out, independent of the product list
  // that SetUp searches.
  auto product = std::make_shared<VantorProduct>();
  product->setName("一寸");
  product->setWidth_px(295);
  product->setHeight_px(413);
  product->setWidth_mm(25);
  product->setHeight_mm(35);
  product->setDensity_ppi(300);
  auto order = KVRCameraOrder::createOrderWithProduct(product, solid({600, 800}, UIColor::blueColor()));
  VantorOrderManager::shareManager()->addOrder(order);
  driver.runUntilIdle();
  open();
  auto cell = std::dynamic_pointer_cast<KVRAlbumCollectionViewCell>(album->collectionView()->cellForItemAtIndexPath({0, 0}));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->detailL()->text(), "295x413px\t25x35mm");
  // The device's zone, read here through the C library.
  const time_t when = 1706691900;
  struct tm local {};
  // The order is made before the clock advances, so its time is the one set in SetUp; the two
  // numbers have to change together. In a zone eight hours ahead of UTC the card reads 2024-01-31,
  // 17:05:00.
  localtime_r(&when, &local);
  char want[64];
  std::strftime(want, sizeof want, "%Y-%m-%d\t%H:%M:%S", &local);
  EXPECT_EQ(cell->timeL()->text(), want);
  EXPECT_EQ(cell->imgV()->frame().size.height, 226);  // 169.5 × 800 ÷ 600
}

// The bar slides up to 60 above the bottom (and the safe area) in 0.4 s, and back below the screen.
TEST_F(AlbumTest, TheBarSlidesInFourTenthsOfASecond) {
  open();
  const CGFloat w = Veloxa::w(), h = Veloxa::h(), s = Veloxa::safeBottomHeight();
  auto bar = album->toolBar();
  auto frameIs = [](CGRect f, CGRect want) {
    return f.origin.x == want.origin.x && f.origin.y == want.origin.y && f.size.width == want.size.width &&
           f.size.height == want.size.height;
  };
  EXPECT_TRUE(frameIs(bar->frame(), {0, h, w, s + 60}));
  ASSERT_TRUE(driver.tap(driver.findByLabel("编辑")));
  // The view's own frame takes its final value as soon as the animation starts. The movement can
  // be seen only in the presentation layer, which the following checks read.
  EXPECT_TRUE(frameIs(bar->frame(), {0, h - s - 60, w, s + 60}));
  driver.advance(0.35);
  EXPECT_GT(bar->layer()->presentationLayer()->frame().origin.y, h - s - 60) << "still on its way";
  // Now 0.45 s since the tap, past the 0.4 s of the slide.
  driver.advance(0.1);
  EXPECT_EQ(bar->layer()->presentationLayer()->frame().origin.y, h - s - 60);
  ASSERT_TRUE(driver.tap(driver.findByLabel("完成")));
  driver.advance(0.35);
  EXPECT_LT(bar->layer()->presentationLayer()->frame().origin.y, h);
  driver.advance(0.1);
  EXPECT_EQ(bar->layer()->presentationLayer()->frame().origin.y, h);
}

// Scrolled to the end in edit mode, the last card is seen whole above the
// bar; out of edit mode the list ends 12 above the bottom again.
TEST_F(AlbumTest, TheLastCardClearsTheBarWhileItShows) {
  storeFive();
  storeFive();
  open();
  auto cv = album->collectionView();
  // Scrolls as far as the list allows at this moment and gives the last card's lower edge in the
  // screen's coordinates. Limit and item count are read anew on each call, because the mode
  // changes the first and a delete the second. Without layout attributes it gives 0, which fails
  // the comparisons.
  auto lastCardBottom = [&] {
    cv->setContentOffset(cv->maxContentOffset());
    driver.runUntilIdle();
    const NSInteger last = cv->numberOfItemsInSection(0) - 1;
    const auto a = cv->layoutAttributesForItemAtIndexPath({0, last});
    return a ? CGRectGetMaxY(cv->convertRectToView(a->frame, album->view())) : 0.0;
  };
  // Measured before edit mode is first entered, as the value the list has to come back to.
  const CGFloat browsing = lastCardBottom();

  ASSERT_TRUE(driver.tap(driver.findByLabel("编辑")));
  driver.advance(0.5);
  EXPECT_EQ(lastCardBottom(), album->showToolBar().origin.y - 12);
  // Saved for looking at; nothing compares it.
  driver.screenshot(out("album-edit-end.png"));

  ASSERT_TRUE(driver.tap(driver.findByLabel("完成")));
  driver.advance(0.5);
  EXPECT_EQ(lastCardBottom(), browsing);

  // A delete leaves edit mode too.
  ASSERT_TRUE(driver.tap(driver.findByLabel("编辑")));
  driver.advance(0.5);
  tapCard(0);
  ASSERT_TRUE(driver.tap(album->toolBar()->deleteButton()));
  driver.advance(0.5);
  // One card fewer now, but the measure is the gap below the end of the list, so the same value is
  // expected.
  EXPECT_EQ(lastCardBottom(), browsing);
}

}  // namespace
