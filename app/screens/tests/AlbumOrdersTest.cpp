// The album as a user works it: many orders, reopening and saving again,
// deleting, and orders whose records or files are damaged.
#include "app/foundation/VantorOrderManager.h"
#include "app/screens/KVRAlbumViewController.h"
#include "app/screens/KVRSaveViewController.h"
#include "app/screens/tests/ScreenFixture.h"
#include "platform/services/BottomSheet.h"
#include "platform/ui/UITabBarController.h"
#include "uikit/veloxa/VXNavigationController.h"

#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

// Fixture for tests that drive the album through taps. The helpers cardAt and tapCard work on the
// album member and on the window's root controller, so a test that builds its own controllers must
// set album before calling them.
class AlbumOrdersTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    Clock::useVirtual(1706691900);
    KVRCameraOrder::resetIssuedIdsForTests();
    VantorOrderManager::shareManager()->rebaseReaml();
    specs = VantorProduct::getProductsWithSearchWord("寸");
    // The deletion test indexes specs up to 3 directly. A failed assertion here keeps the test
    // body from running.
    ASSERT_GE(specs.size(), 5u);
  }
  // Stores an order whose photo is one flat colour, so that a single pixel is enough to tell whose
  // photo a card shows. It uses EXPECT because the fatal ASSERT macros cannot be used in a
  // function that returns a value.
  std::shared_ptr<KVRCameraOrder> add(const std::shared_ptr<VantorProduct>& spec, const UIColor::Ref& colour,
                                      CGSize size = {60, 80}) {
    auto order = KVRCameraOrder::createOrderWithProduct(spec, solid(size, colour));
    EXPECT_TRUE(VantorOrderManager::shareManager()->addOrder(order));
    // Time moves only after the order is stored, so the next order is made a minute later and the
    // newest-first order is unambiguous.
    Clock::advance(60);
    driver.runUntilIdle();
    return order;
  }
  // Puts a new album controller in the window. Calling it again within a test therefore checks
  // what a fresh album lists, not what the previous one still held.
  void open() {
    album = std::make_shared<KVRAlbumViewController>();
    nav = std::make_shared<VXNavigationController>(album);
    window->setRootViewController(nav);
    driver.runUntilIdle();
    driver.advance(0.5);
  }
  // Gives the card at a position, or null when there is none. A collection view returns cells only
  // for items on screen, so the item is scrolled into view first, without animation.
  std::shared_ptr<KVRAlbumCollectionViewCell> cardAt(NSInteger item) {
    album->collectionView()->scrollToItemAtIndexPath({0, item}, UICollectionViewScrollPositionTop, false);
    driver.runUntilIdle();
    return std::dynamic_pointer_cast<KVRAlbumCollectionViewCell>(album->collectionView()->cellForItemAtIndexPath({0, item}));
  }
  // Taps a card and gives the save screen inside the bottom sheet that appears, or null if the
  // cell is missing or something else was presented. The sheet is looked up on the window's root,
  // which may be a navigation or a tab bar controller. Callers must check the result before using
  // it.
  std::shared_ptr<KVRSaveViewController> tapCard(NSInteger item) {
    auto cell = cardAt(item);
    EXPECT_TRUE(cell);
    if (!cell) return nullptr;
    EXPECT_TRUE(driver.tap(cell));
    driver.runUntilIdle();
    driver.advance(0.5);
    auto container = std::dynamic_pointer_cast<BottomSheetController>(window->rootViewController()->presentedViewController());
    return container ? std::dynamic_pointer_cast<KVRSaveViewController>(container->content()) : nullptr;
  }
  // Has to run before the next tapCard, which takes whatever the root presents as the sheet of the
  // card just tapped.
  void closeSheet() {
    window->rootViewController()->dismissViewControllerAnimated(false);
    driver.runUntilIdle();
    driver.advance(0.5);
  }
  // Reads the ids from the store and not from the album, so that the two can be compared. The
  // order is the one fetchOrders gives, which the tests expect to be newest first.
  std::vector<std::string> storedIds() {
    std::vector<std::string> out;
    for (auto& o : VantorOrderManager::shareManager()->fetchOrders()) out.push_back(o->orderId());
    return out;
  }
  // The colour of the centre pixel of an image, as "r,g,b".
  static std::string centre(const std::shared_ptr<UIImage>& image) {
    // A word instead of a colour lets a missing photo be compared like any other result.
    if (!image) return "none";
    auto px = rgba(image);
    const size_t w = CGImageGetWidth(image->CGImage()), h = CGImageGetHeight(image->CGImage());
    // Four bytes per pixel, rows without padding. For 60 by 80 pixels the centre is pixel 40 * 60
    // + 30 = 2430, at byte 9720.
    const size_t at = ((h / 2) * w + w / 2) * 4;
    return std::to_string(px[at]) + "," + std::to_string(px[at + 1]) + "," + std::to_string(px[at + 2]);
  }

  VantorProduct::Products specs;
  // The album that cardAt and the deletion steps act on; open() replaces it.
  std::shared_ptr<KVRAlbumViewController> album;
  std::shared_ptr<VXNavigationController> nav;
};

// Scrolling through many cards reuses cells: each shows its own photo,
// spec and time, and one without a photo never keeps another's.
TEST_F(AlbumOrdersTest, ScrollingManyCardsShowsEachOrdersOwnPhoto) {
  // Neighbouring orders differ in colour, so a photo left over in a reused cell would show up as
  // the wrong one.
  const UIColor::Ref colours[] = {UIColor::redColor(), UIColor::greenColor(), UIColor::blueColor()};
  std::vector<std::shared_ptr<KVRCameraOrder>> made;
  for (int i = 0; i < 14; ++i) made.push_back(add(specs[size_t(i) % specs.size()], colours[i % 3]));
  // Every fourth order loses its image file.
  for (size_t i = 0; i < made.size(); i += 4) std::filesystem::remove(made[i]->imageFilePath());
  // The files are removed before the album exists, so it can never have read them.
  open();
  ASSERT_EQ(album->orders().size(), made.size());
  // The second pass jumps from the last card back to the first, so cells are also reused after
  // having shown the far end of the list.
  for (int pass = 0; pass < 2; ++pass) {
    for (NSInteger item = 0; item < NSInteger(made.size()); ++item) {
      SCOPED_TRACE(item);
      // The album lists the newest first: of 14 orders, item 0 is made[13] and item 13 is made[0].
      const auto& want = made[made.size() - 1 - size_t(item)];
      auto cell = cardAt(item);
      ASSERT_TRUE(cell);
      EXPECT_EQ(cell->order()->orderId(), want->orderId());
      const size_t made_at = made.size() - 1 - size_t(item);
      // Item 1, for example, is made[12]; 12 is a multiple of 4, so its file is gone and the card
      // must be empty.
      EXPECT_EQ(centre(cell->imgV()->image()), made_at % 4 == 0 ? "none" : centre(want->hightDisplayImage()));
      auto spec = specs[made_at % specs.size()];
      EXPECT_EQ(cell->titleL()->text(), spec->name());
    }
  }
}

// Open a card, close the sheet, open another: each sheet holds its order.
TEST_F(AlbumOrdersTest, EachReopenedSheetHoldsTheTappedOrder) {
  auto red = add(specs[0], UIColor::redColor());
  auto green = add(specs[1], UIColor::greenColor());
  open();
  // Green was added last and so is item 0. Returning to it after red shows that a card opens
  // properly a second time.
  for (auto [item, want] : {std::pair{NSInteger(0), green}, std::pair{NSInteger(1), red}, std::pair{NSInteger(0), green}}) {
    SCOPED_TRACE(item);
    auto sheet = tapCard(item);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->order()->orderId(), want->orderId());
    EXPECT_EQ(sheet->product()->name(), want->product()->name());
    EXPECT_EQ(centre(sheet->image()), centre(want->hightDisplayImage()));
    closeSheet();
  }
}

// Saving a reopened order again records no second order and changes
// neither its photo nor its spec nor its date.
TEST_F(AlbumOrdersTest, SavingAReopenedOrderAgainKeepsOneRecord) {
  auto red = add(specs[0], UIColor::redColor());
  auto green = add(specs[1], UIColor::greenColor());
  const auto redFile = red->imageFilePath();
  // The file's bytes are kept from before the save, so that even a re-encoding that looks the same
  // would be noticed.
  std::ifstream before(redFile, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());
  open();
  // Item 1 is red, the older of the two.
  auto sheet = tapCard(1);
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(driver.tap(driver.findByLabel("保存高清")));
  driver.runUntilIdle();
  driver.advance(3);
  driver.runUntilIdle();
  // One file in the library proves that the save really ran; otherwise the unchanged record below
  // would prove nothing.
  EXPECT_EQ(libraryFiles().size(), 1u) << "saved to the photo library";
  // Comparing the whole list catches a second record as well as a changed order.
  EXPECT_EQ(storedIds(), (std::vector<std::string>{green->orderId(), red->orderId()}));
  auto orders = VantorOrderManager::shareManager()->fetchOrders();
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(orders[1]->product()->name(), specs[0]->name());
  EXPECT_EQ(orders[1]->orderDate().timeIntervalSince1970(), red->orderDate().timeIntervalSince1970());
  std::ifstream after(redFile, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()), bytes);
}

// Deleting: the only order, the last card, and all of them; the store and a
// new album agree with the grid.
TEST_F(AlbumOrdersTest, DeletingLeavesTheGridAndTheStoreAlike) {
  // One deletion: how many orders to add, which cards to tap and which orders must remain. With
  // four orders, tapping items 3 and 0 leaves 1 and 2.
  struct Case {
    const char* name;
    int orders;
    // Positions in the grid as it was before deleting. Choosing cards removes none, so the
    // positions stay valid until the delete button is tapped.
    std::vector<NSInteger> tap;
    std::vector<int> left;  // indexes into the newest-first list
  };
  const Case cases[] = {
      {"the only order", 1, {0}, {}},
      {"the last card", 3, {2}, {0, 1}},
      {"every card", 3, {1, 0, 2}, {}},
      {"first and last", 4, {3, 0}, {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so each has to empty the store of what the previous one left.
    for (auto& o : VantorOrderManager::shareManager()->fetchOrders()) VantorOrderManager::shareManager()->deleteOrder(o);
    driver.runUntilIdle();
    std::vector<std::string> newestFirst;
    // Inserting at the front puts the last order added at index 0, matching the album's order.
    for (int i = 0; i < c.orders; ++i) newestFirst.insert(newestFirst.begin(), add(specs[size_t(i)], UIColor::redColor())->orderId());
    open();
    // Editing must be on before the cards are tapped, since a tap would otherwise open the sheet.
    ASSERT_TRUE(driver.tap(driver.findByLabel("编辑")));
    driver.advance(0.5);
    for (auto item : c.tap) ASSERT_TRUE(driver.tap(cardAt(item)));
    driver.runUntilIdle();
    ASSERT_TRUE(driver.tap(album->toolBar()->deleteButton()));
    driver.runUntilIdle();
    driver.advance(0.5);
    std::vector<std::string> want;
    for (int i : c.left) want.push_back(newestFirst[size_t(i)]);
    std::vector<std::string> shown;
    for (auto& o : album->orders()) shown.push_back(o->orderId());
    // The album's list, the grid's item count and the store are checked separately, as each could
    // fall out of step with the others.
    EXPECT_EQ(shown, want);
    EXPECT_EQ(album->collectionView()->numberOfItemsInSection(0), NSInteger(want.size()));
    EXPECT_EQ(storedIds(), want);
    // The remaining cards open their own orders.
    for (size_t i = 0; i < want.size(); ++i) {
      // A tap opening a sheet again also shows that deleting has ended the choosing of cards.
      auto sheet = tapCard(NSInteger(i));
      ASSERT_TRUE(sheet);
      EXPECT_EQ(sheet->order()->orderId(), want[i]);
      closeSheet();
    }
    // A new album has only the store to list from, so a deletion made just on screen would
    // reappear here.
    open();
    shown.clear();
    for (auto& o : album->orders()) shown.push_back(o->orderId());
    EXPECT_EQ(shown, want);
  }
}

// After a restart the album lists the same orders with the same texts.
TEST_F(AlbumOrdersTest, TheSameOrdersAfterARestart) {
  add(specs[0], UIColor::redColor());
  add(specs[0], UIColor::greenColor());  // two orders of one spec
  add(VantorProduct::productWithWidth(413, 579), UIColor::blueColor());
  open();
  // Each card's id, texts and photo colour are joined into one string, so a change in any of them
  // fails the comparison after the restart.
  std::vector<std::string> before;
  for (NSInteger i = 0; i < 3; ++i) {
    auto cell = cardAt(i);
    ASSERT_TRUE(cell);
    before.push_back(cell->order()->orderId() + "|" + cell->titleL()->text() + "|" + cell->detailL()->text() + "|" +
                     cell->timeL()->text() + "|" + centre(cell->imgV()->image()));
  }
  // The old screen is released before the database is reset, so the cards checked below can only
  // come from the new album. The manager is rebased after the reset, and the album opened last.
  window->setRootViewController(nullptr);
  album.reset();
  nav.reset();
  RLMRealm::resetForTesting();
  VantorOrderManager::shareManager()->rebaseReaml();
  open();
  ASSERT_EQ(album->orders().size(), 3u);
  for (NSInteger i = 0; i < 3; ++i) {
    auto cell = cardAt(i);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->order()->orderId() + "|" + cell->titleL()->text() + "|" + cell->detailL()->text() + "|" +
                  cell->timeL()->text() + "|" + centre(cell->imgV()->image()),
              before[size_t(i)]);
  }
}

// Rows with damaged columns are shown without a crash, and a card of one
// still opens the sheet.
TEST_F(AlbumOrdersTest, DamagedRowsGiveCardsThatStillOpen) {
  // Builds a spec by hand, outside the catalogue, so it can carry sizes no real one has.
  auto specNamed = [](const char* name, int64_t wpx, int64_t hpx, int64_t wmm, int64_t hmm) {
    auto p = std::make_shared<VantorProduct>();
    p->setName(name);
    p->setWidth_px(wpx);
    p->setHeight_px(hpx);
    p->setWidth_mm(wmm);
    p->setHeight_mm(hmm);
    return p;
  };
  // What a card says for the undamaged spec: the name, then pixel and millimetre sizes with a tab
  // between them. Cases that damage only the date or the path expect exactly this.
  const std::string own = std::string(specs[0]->name()) + "|" + std::to_string(specs[0]->width_px()) + "x" +
                          std::to_string(specs[0]->height_px()) + "px\t" + std::to_string(specs[0]->width_mm()) + "x" +
                          std::to_string(specs[0]->height_mm()) + "mm";
  // Each case spoils one property of a sound order. Without a spec both texts are empty, leaving
  // just the separator; odd sizes such as -5 are expected as they are, not clamped.
  struct Case {
    const char* name;
    std::function<void(KVRCameraOrder&)> damage;
    std::string texts;  // title|detail
  };
  const Case cases[] = {
      {"no spec", [](KVRCameraOrder& o) { o.setProduct(nullptr); }, "|"},
      {"a spec the catalogue no longer has",
       [&](KVRCameraOrder& o) { o.setProduct(specNamed("已下架规格", 300, 400, 25, 34)); }, "已下架规格|300x400px\t25x34mm"},
      {"absurd sizes", [&](KVRCameraOrder& o) { o.setProduct(specNamed("巨大", -5, 2000000000, 0, 0)); },
       "巨大|-5x2000000000px\t0x0mm"},
      {"a date far in the future", [](KVRCameraOrder& o) { o.setOrderDate(NSDate::dateWithTimeIntervalSince1970(1e300)); }, own},
      {"an endless date", [](KVRCameraOrder& o) { o.setOrderDate(NSDate::dateWithTimeIntervalSince1970(HUGE_VAL)); }, own},
      {"a date that is no number", [](KVRCameraOrder& o) { o.setOrderDate(NSDate::dateWithTimeIntervalSince1970(NAN)); }, own},
      {"a date before the epoch", [](KVRCameraOrder& o) { o.setOrderDate(NSDate::dateWithTimeIntervalSince1970(-1e12)); }, own},
      {"an image path outside the home", [](KVRCameraOrder& o) { o.setImgPath("/etc/passwd"); }, own},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto& o : VantorOrderManager::shareManager()->fetchOrders()) VantorOrderManager::shareManager()->deleteOrder(o);
    auto order = add(specs[0], UIColor::redColor());
    c.damage(*order);
    // The damage is made on the object and then written to the store, before the album is opened
    // to list it.
    VantorOrderManager::shareManager()->updateOrder(order);
    driver.runUntilIdle();
    open();
    ASSERT_EQ(album->orders().size(), 1u);
    auto cell = cardAt(0);
    ASSERT_TRUE(cell);
    // The time text is left out, so the date cases ask only that the card and its sheet still
    // work.
    EXPECT_EQ(cell->titleL()->text() + "|" + cell->detailL()->text(), c.texts);
    // Red is expected even where the stored path names another file, so the photo must not depend
    // on that path.
    EXPECT_EQ(centre(cell->imgV()->image()), "255,0,0") << "its own photo";
    auto sheet = tapCard(0);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->order()->orderId(), order->orderId());
    EXPECT_EQ(centre(sheet->image()), "255,0,0");
    closeSheet();
  }
}

// Two tabs with an album each, as the home function and the profile row
// open them: one deletes, the other still works with what it listed.
TEST_F(AlbumOrdersTest, TwoAlbumsOnTwoTabs) {
  auto red = add(specs[0], UIColor::redColor());
  auto green = add(specs[1], UIColor::greenColor());
  auto tabs = std::make_shared<UITabBarController>();
  auto homeAlbum = std::make_shared<KVRAlbumViewController>();
  auto profileAlbum = std::make_shared<KVRAlbumViewController>();
  // Each tab starts with a plain screen so that the album is pushed onto it and not the root
  // itself.
  auto homeNav = std::make_shared<VXNavigationController>(std::make_shared<KVRBaseViewController>());
  auto profileNav = std::make_shared<VXNavigationController>(std::make_shared<KVRBaseViewController>());
  tabs->setViewControllers({homeNav, profileNav});
  window->setRootViewController(tabs);
  driver.runUntilIdle();
  // The home album is shown while both orders exist, so its list is made before the other tab
  // deletes one.
  homeNav->pushViewController(homeAlbum, false);
  driver.runUntilIdle();
  driver.advance(0.5);
  tabs->setSelectedIndex(1);
  driver.runUntilIdle();
  profileNav->pushViewController(profileAlbum, false);
  driver.runUntilIdle();
  driver.advance(0.5);
  ASSERT_EQ(profileAlbum->orders().size(), 2u);
  // The helpers follow the tab in front, so the members are switched along with the selected
  // index.
  album = profileAlbum;
  nav = profileNav;
  ASSERT_TRUE(driver.tap(album->saveBtn()));
  EXPECT_TRUE(album->selectMode());
  driver.advance(0.5);
  // Item 0 is green, the newer order, so red is the one left in the store.
  ASSERT_TRUE(driver.tap(cardAt(0)));
  ASSERT_TRUE(driver.tap(album->toolBar()->deleteButton()));
  driver.runUntilIdle();
  driver.advance(0.5);
  EXPECT_EQ(storedIds(), std::vector<std::string>{red->orderId()});

  tabs->setSelectedIndex(0);
  driver.runUntilIdle();
  driver.advance(0.5);
  album = homeAlbum;
  nav = homeNav;
  // The home album still lists both orders although green is gone from the store.
  ASSERT_EQ(album->orders().size(), 2u);
  auto sheet = tapCard(1);
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->order()->orderId(), red->orderId());
  closeSheet();
  // Back on the first tab after a visit to the other, cards still open.
  tabs->setSelectedIndex(1);
  driver.runUntilIdle();
  driver.advance(0.5);
  tabs->setSelectedIndex(0);
  driver.runUntilIdle();
  driver.advance(0.5);
  // Green's record is deleted by now, yet its card must still open a sheet with that order.
  sheet = tapCard(0);
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->order()->orderId(), green->orderId());
  closeSheet();
  ASSERT_TRUE(driver.tap(album->saveBtn()));
  EXPECT_TRUE(album->selectMode());
  driver.advance(0.5);
  ASSERT_TRUE(driver.tap(cardAt(0)));  // already gone from the store
  ASSERT_TRUE(driver.tap(cardAt(1)));
  // The choice mixes an order already deleted with one still stored; the first must not keep the
  // second from being deleted.
  ASSERT_TRUE(driver.tap(album->toolBar()->deleteButton()));
  driver.runUntilIdle();
  driver.advance(0.5);
  EXPECT_TRUE(album->orders().empty());
  EXPECT_TRUE(storedIds().empty());
}

// A photo saved from a new sheet is at the top of the album its "图库" opens.
TEST_F(AlbumOrdersTest, ASavedPhotoHeadsTheAlbumItOpens) {
  // Adding this order moves the clock on a minute, so the photo saved later is the newer one.
  auto older = add(specs[1], UIColor::greenColor());
  auto tabs = std::make_shared<UITabBarController>();
  auto root = std::make_shared<KVRBaseViewController>();
  nav = std::make_shared<VXNavigationController>(root);
  tabs->setViewControllers({nav});
  window->setRootViewController(tabs);
  driver.runUntilIdle();
  // The sheet gets a spec and a photo but no order; the order compared below is read from it after
  // saving.
  auto sheet = std::make_shared<KVRSaveViewController>();
  sheet->setProduct(specs[0]);
  sheet->setImage(solid({60, 80}, UIColor::redColor()));
  ASSERT_TRUE(BottomSheet_present(root, sheet));
  driver.advance(0.5);
  // The sequence matters: the photo has to be saved before the album is opened, or there would be
  // no new order to find at its top.
  for (const char* title : {"保存高清", "图库"}) {
    auto row = sheet->funcView()->collectionView();
    const auto& items = sheet->funcView()->dataSource();
    auto it = std::find_if(items.begin(), items.end(), [&](auto& m) { return m.funcName == title; });
    ASSERT_NE(it, items.end());
    // The button's position in the data gives its item number, and the row is scrolled to it so
    // that it is on screen when it is looked up by its label.
    row->scrollToItemAtIndexPath({0, NSInteger(it - items.begin())}, UICollectionViewScrollPositionCenteredHorizontally, false);
    driver.runUntilIdle();
    ASSERT_TRUE(driver.tap(driver.findByLabel(title))) << title;
    driver.runUntilIdle();
    driver.advance(0.2);
  }
  driver.advance(1);
  // The test did not create this album; it is whatever the sheet pushed. Storing it in the member
  // lets cardAt work on it.
  album = std::dynamic_pointer_cast<KVRAlbumViewController>(nav->topViewController());
  ASSERT_TRUE(album);
  ASSERT_EQ(album->orders().size(), 2u);
  EXPECT_EQ(album->orders()[0]->orderId(), sheet->order()->orderId());
  EXPECT_EQ(album->orders()[1]->orderId(), older->orderId());
  auto cell = cardAt(0);
  ASSERT_TRUE(cell);
  EXPECT_EQ(centre(cell->imgV()->image()), "255,0,0");
  EXPECT_EQ(cell->titleL()->text(), specs[0]->name());
}

}  // namespace
