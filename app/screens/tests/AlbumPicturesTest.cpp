// The album with many large pictures: the list shows while the pictures are
// read on a worker, each card gets its own order's picture (however its cell
// was reused meanwhile), and a screen left or orders deleted meanwhile take
// nothing that was still being read.
#include "app/foundation/VantorOrderManager.h"
#include "app/screens/KVRAlbumViewController.h"
#include "app/screens/KVRSaveViewController.h"
#include "app/screens/tests/MainTurns.h"
#include "app/screens/tests/ScreenFixture.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/ContextPrivate.h"
#include "platform/services/BottomSheet.h"
#include "platform/services/ProgressHUD.h"
#include "platform/ui/UIApplication.h"
#include "uikit/veloxa/VXNavigationController.h"

#include <filesystem>

namespace {

class AlbumPictures : public ScreenTest {
 protected:
  static constexpr int kOrders = 16;

  void SetUp() override {
    ScreenTest::SetUp();
    Clock::useVirtual(1706691900);
    KVRCameraOrder::resetIssuedIdsForTests();
    VantorOrderManager::shareManager()->rebaseReaml();
    specs = VantorProduct::getProductsWithSearchWord("寸");
    ASSERT_GE(specs.size(), 3u);
  }
  // Orders whose files are copies of two large noise pictures, alternately
  // (so a card showing its neighbour's picture is told apart), newest first.
  void storeLargeOrders() {
    const std::string files[] = {scratch_ + "/a.png", scratch_ + "/b.png"};
    for (int i = 0; i < 2; ++i) {
      const NSData png = UIImagePNGRepresentation(NoisePhoto(1500 - size_t(i) * 100, 1900, uint32_t(i + 1)));
      ASSERT_TRUE(NSData_writeToFile(png, files[i], true));
    }
    readTime = MainTurns::secondsOf([&] { ASSERT_TRUE(KVRCameraOrder::readImageFile(files[0])); });
    for (int i = 0; i < 2; ++i) pixels[i] = rgba(KVRCameraOrder::readImageFile(files[i]));
    for (int i = 0; i < kOrders; ++i) {
      auto order = KVRCameraOrder::createOrderWithProduct(specs[size_t(i) % specs.size()], solid({2, 2}, UIColor::redColor()));
      // The file is there: the order is recorded without writing its picture.
      std::filesystem::copy_file(files[i % 2], order->imageFilePath());
      ASSERT_TRUE(VantorOrderManager::shareManager()->addOrder(order));
      newestFirst.insert(newestFirst.begin(), order->orderId());
      which.insert(which.begin(), i % 2);
      Clock::advance(60);
    }
    driver.runUntilIdle();
  }
  // Opens the album and turns the main queue only until its orders are listed.
  void openListed() {
    turns.run([&] {
      album = std::make_shared<KVRAlbumViewController>();
      nav = std::make_shared<VXNavigationController>(album);
      window->setRootViewController(nav);
    });
    ASSERT_TRUE(turns.until([&] { return album->orders().size() == size_t(kOrders); }));
  }
  // The album goes with its screen while a worker still has its tap: the
  // spinner comes down and nothing is presented over what took its place.
  void leaveTheAlbum() {
    std::weak_ptr<KVRAlbumViewController> gone = album;
    window->setRootViewController(std::make_shared<KVRBaseViewController>());
    album = nullptr;
    nav = nullptr;
    EXPECT_TRUE(gone.expired());
    driver.runUntilIdle();
    EXPECT_FALSE(ProgressHUD::isVisible());
    EXPECT_FALSE(window->rootViewController()->presentedViewController());
  }
  size_t indexOf(const std::shared_ptr<KVRCameraOrder>& order) const {
    return size_t(std::find(newestFirst.begin(), newestFirst.end(), order->orderId()) - newestFirst.begin());
  }
  // Every card on screen shows its own order's picture and is as tall as it.
  void expectCardsShowTheirOwnPictures() {
    const CGFloat column = KVRAlbumViewController::columnWidth();
    auto cells = album->collectionView()->visibleCells();
    ASSERT_FALSE(cells.empty());
    for (const auto& c : cells) {
      auto cell = std::dynamic_pointer_cast<KVRAlbumCollectionViewCell>(c);
      ASSERT_TRUE(cell && cell->order());
      const size_t at = indexOf(cell->order());
      ASSERT_LT(at, newestFirst.size());
      SCOPED_TRACE(at);
      auto image = cell->imgV()->image();
      ASSERT_TRUE(image);
      EXPECT_TRUE(rgba(image) == pixels[which[at]]);
      EXPECT_NEAR(cell->bounds().size.height, column * image->size().height / image->size().width + 95, 1);
    }
  }
  std::shared_ptr<KVRSaveViewController> presentedSheet() const {
    auto container = std::dynamic_pointer_cast<BottomSheetController>(nav->presentedViewController());
    return container ? std::dynamic_pointer_cast<KVRSaveViewController>(container->content()) : nullptr;
  }

  VantorProduct::Products specs;
  std::vector<std::string> newestFirst;
  std::vector<int> which;
  std::vector<uint8_t> pixels[2];
  double readTime = 0;
  MainTurns turns;
  std::shared_ptr<KVRAlbumViewController> album;
  std::shared_ptr<VXNavigationController> nav;
};

// The list is up, each card with an empty square, before any picture is in;
// the pictures then fill in as the files decode, with no turn of the main
// thread holding a read.
TEST_F(AlbumPictures, TheListShowsWhileThePicturesAreRead) {
  storeLargeOrders();
  openListed();
  EXPECT_FALSE(ProgressHUD::isVisible());
  const CGFloat column = KVRAlbumViewController::columnWidth();
  const auto first = album->collectionViewSizeForItemAtIndexPath(album->collectionView().get(), {0, 0});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->height, column + 95);
  ASSERT_TRUE(turns.until([&] {
    return std::all_of(album->orders().begin(), album->orders().end(), [](auto& o) { return o->loadedImage() != nullptr; });
  }));
  EXPECT_LT(turns.longest(), readTime / 2) << "one read " << readTime << " s";
  driver.runUntilIdle();
  expectCardsShowTheirOwnPictures();
  album->collectionView()->scrollToItemAtIndexPath({0, kOrders - 1}, UICollectionViewScrollPositionTop, false);
  driver.runUntilIdle();
  expectCardsShowTheirOwnPictures();
}

// The worker that reads a picture averages it down for its card: scrolling
// through the read pictures, down and back, averages none on the main thread.
TEST_F(AlbumPictures, ScrollingThroughTheReadPicturesAveragesNoneDown) {
  storeLargeOrders();
  openListed();
  ASSERT_TRUE(turns.until([&] {
    return std::all_of(album->orders().begin(), album->orders().end(), [](auto& o) { return o->loadedImage() != nullptr; });
  }));
  driver.runUntilIdle();
  const size_t before = gfx::reductionsMade();
  for (NSInteger item : {NSInteger(0), NSInteger(kOrders / 2), NSInteger(kOrders - 1), NSInteger(0)}) {
    SCOPED_TRACE(item);
    album->collectionView()->scrollToItemAtIndexPath({0, item}, UICollectionViewScrollPositionTop, false);
    ASSERT_TRUE(driver.screenshotImage());
    expectCardsShowTheirOwnPictures();
    EXPECT_EQ(gfx::reductionsMade(), before);
  }
}

// Scrolling to the end while the first pictures are read reuses their cells
// for other orders; then deleting some: every card ends with its own picture.
TEST_F(AlbumPictures, ReusedCellsAndDeletionsMeanwhileKeepEachCardsOwnPicture) {
  storeLargeOrders();
  openListed();
  album->collectionView()->scrollToItemAtIndexPath({0, kOrders - 1}, UICollectionViewScrollPositionTop, false);
  album->collectionView()->layoutIfNeeded();
  album->editActionWithSender(nullptr);
  for (NSInteger item : {0, 3, kOrders - 2})
    album->collectionViewDidSelectItemAtIndexPath(album->collectionView().get(), {0, item});
  album->albumTooBarDidDelete();
  EXPECT_EQ(album->orders().size(), size_t(kOrders - 3));
  driver.runUntilIdle();
  expectCardsShowTheirOwnPictures();
  album->collectionView()->scrollToItemAtIndexPath({0, 0}, UICollectionViewScrollPositionTop, false);
  driver.runUntilIdle();
  expectCardsShowTheirOwnPictures();
}

// A card tapped before its picture is in: the spinner, then its sheet with
// its picture. Leaving meanwhile, another screen pushed over the album, or
// turning to picking cards to delete, opens nothing and takes the spinner down.
TEST_F(AlbumPictures, ACardTappedBeforeItsPictureIsInOpensOnceItIs) {
  storeLargeOrders();
  enum Meanwhile { Wait, Leave, Cover, Edit };
  for (Meanwhile meanwhile : {Wait, Leave, Cover, Edit}) {
    SCOPED_TRACE(meanwhile);
    const bool leave = meanwhile == Leave;
    openListed();
    ASSERT_TRUE(turns.until([&] { return album->isShown(); }));
    const NSInteger last = kOrders - 1;
    auto tapped = album->orders()[size_t(last)];
    ASSERT_FALSE(tapped->loadedImage()) << "read before the tap";
    turns.run([&] { album->collectionViewDidSelectItemAtIndexPath(album->collectionView().get(), {0, last}); });
    EXPECT_TRUE(ProgressHUD::isVisible());
    EXPECT_FALSE(presentedSheet());
    if (leave) {
      leaveTheAlbum();
      continue;
    }
    if (meanwhile == Cover) {
      turns.run([&] { nav->pushViewController(std::make_shared<KVRBaseViewController>(), false); });
      ASSERT_TRUE(turns.until([&] { return !album->isShown(); }));
      ASSERT_TRUE(turns.until([&] { return tapped->loadedImage() != nullptr; }));
      driver.runUntilIdle();
      EXPECT_FALSE(ProgressHUD::isVisible());
      EXPECT_FALSE(nav->presentedViewController()) << "a sheet over the screen pushed above the album";
      continue;
    }
    if (meanwhile == Edit) {
      turns.run([&] { album->editActionWithSender(nullptr); });
      ASSERT_TRUE(album->selectMode());
      ASSERT_TRUE(turns.until([&] { return tapped->loadedImage() != nullptr; }));
      driver.runUntilIdle();
      EXPECT_FALSE(ProgressHUD::isVisible());
      EXPECT_FALSE(presentedSheet());
      continue;
    }
    ASSERT_TRUE(turns.until([&] { return presentedSheet() != nullptr; }));
    EXPECT_LT(turns.longest(), readTime / 2) << "one read " << readTime << " s";
    EXPECT_FALSE(ProgressHUD::isVisible());
    auto sheet = presentedSheet();
    EXPECT_EQ(sheet->order(), tapped);
    ASSERT_TRUE(sheet->image());
    EXPECT_TRUE(rgba(sheet->image()) == pixels[which[size_t(last)]]);
    nav->dismissViewControllerAnimated(false);
    driver.runUntilIdle();
  }
}

// A read card tapped: the spinner while a worker averages its picture down
// for the sheet's preview, then the sheet, whose first render averages
// nothing down; closed, it leaves the next card free to open. Leaving
// meanwhile, turning to picking cards to delete, or deleting the card opens
// nothing and takes the spinner down.
TEST_F(AlbumPictures, AReadCardsSheetSlidesInWithItsPreviewMade) {
  storeLargeOrders();
  enum Meanwhile { Wait, Leave, Edit, Delete };
  for (Meanwhile meanwhile : {Wait, Leave, Edit, Delete}) {
    SCOPED_TRACE(meanwhile);
    openListed();
    ASSERT_TRUE(turns.until([&] { return album->isShown() && album->orders()[0]->loadedImage() != nullptr; }));
    driver.runUntilIdle();
    auto tapped = album->orders()[0];
    turns.run([&] { album->collectionViewDidSelectItemAtIndexPath(album->collectionView().get(), {0, 0}); });
    EXPECT_TRUE(ProgressHUD::isVisible());
    EXPECT_FALSE(presentedSheet());
    if (meanwhile == Leave) {
      leaveTheAlbum();
      continue;
    }
    if (meanwhile == Delete) {
      // Chosen and deleted, which ends the choosing, before the preview is in.
      turns.run([&] {
        album->editActionWithSender(nullptr);
        album->collectionViewDidSelectItemAtIndexPath(album->collectionView().get(), {0, 0});
        album->albumTooBarDidDelete();
      });
      driver.runUntilIdle();
      EXPECT_FALSE(ProgressHUD::isVisible());
      EXPECT_FALSE(presentedSheet());
      continue;
    }
    if (meanwhile == Edit) {
      turns.run([&] { album->editActionWithSender(nullptr); });
      driver.runUntilIdle();
      EXPECT_FALSE(ProgressHUD::isVisible());
      EXPECT_FALSE(presentedSheet());
      continue;
    }
    ASSERT_TRUE(turns.until([&] { return presentedSheet() != nullptr; }));
    EXPECT_FALSE(ProgressHUD::isVisible());
    auto sheet = presentedSheet();
    EXPECT_EQ(sheet->order(), tapped);
    // The sizes are counted on a worker that averages the photo down for the
    // standard one: once they are in, only the render could average.
    ASSERT_TRUE(turns.until([&] { return sheet->sdLabel()->text().find("…") == std::string::npos; }));
    const size_t before = gfx::reductionsMade();
    ASSERT_TRUE(UIScreen_renderImage());
    EXPECT_EQ(gfx::reductionsMade(), before);
    ASSERT_TRUE(sheet->imgV()->drawnReduction());
    // Closed once in place, the sheet leaves the next card free to open.
    driver.advance(0.5);
    ASSERT_TRUE(nav->dismissViewControllerAnimated(false));
    driver.runUntilIdle();
    ASSERT_FALSE(presentedSheet());
    auto next = album->orders()[1];
    turns.run([&] { album->collectionViewDidSelectItemAtIndexPath(album->collectionView().get(), {0, 1}); });
    ASSERT_TRUE(turns.until([&] { return presentedSheet() != nullptr; }));
    EXPECT_EQ(presentedSheet()->order(), next);
    driver.advance(0.5);
    nav->dismissViewControllerAnimated(false);
    driver.runUntilIdle();
  }
}

}  // namespace
