// What a quick or restless user does on the save sheet: taps twice, leaves
// before a save has answered, switches the format between saves, shares
// and cancels, saves into a library that cannot take the photo.
#include "app/foundation/VantorOrderManager.h"
#include "app/foundation/tests/ReadOnlyFile.h"
#include "app/screens/KVRAlbumViewController.h"
#include "app/screens/KVRSaveViewController.h"
#include "app/screens/tests/SaveSheetFixture.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/services/BottomSheet.h"
#include "platform/services/ProgressHUD.h"
#include "platform/services/Toast.h"
#include "platform/services/UIActivityViewController.h"
#include "platform/ui/UITabBarController.h"
#include "uikit/veloxa/VXNavigationController.h"

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

std::shared_ptr<VantorProduct> oneInch() {
  auto p = std::make_shared<VantorProduct>();
  p->setName("一寸");
  p->setWidth_px(295);
  p->setHeight_px(413);
  p->setWidth_mm(25);
  p->setHeight_mm(35);
  p->setDensity_ppi(300);
  return p;
}

class SaveSheetFlowTest : public SaveSheetScreenTest {
 protected:
  std::shared_ptr<KVRSaveViewController> present(std::shared_ptr<KVRCameraOrder> order = nullptr) {
    auto sheet = std::make_shared<KVRSaveViewController>();
    if (order) {
      sheet->setProduct(order->product());
      sheet->setImage(order->hightDisplayImage());
      sheet->setOrder(order);
    } else {
      sheet->setProduct(oneInch());
      sheet->setImage(solid({600, 800}, UIColor::colorWithRed(0.3, 0.5, 0.8, 1)));
    }
    EXPECT_TRUE(BottomSheet_present(homeRoot, sheet));
    driver.advance(0.5);
    return sheet;
  }
  // A tap on a function of the row, without waiting for what it starts.
  void tapFunction(const std::string& title) {
    auto row = current()->funcView();
    const auto& items = row->dataSource();
    auto it = std::find_if(items.begin(), items.end(), [&](auto& m) { return m.funcName == title; });
    ASSERT_NE(it, items.end()) << title;
    row->collectionView()->scrollToItemAtIndexPath({0, NSInteger(it - items.begin())},
                                                   UICollectionViewScrollPositionCenteredHorizontally, false);
    // Lays the cells out now: the main queue keeps what the earlier taps started.
    row->collectionView()->layoutIfNeeded();
    ASSERT_TRUE(driver.tap(driver.findByLabel(title))) << title;
  }
  void settle() {
    driver.runUntilIdle();
    driver.advance(0.5);
    driver.runUntilIdle();
  }
  std::shared_ptr<KVRSaveViewController> current() const {
    auto container = std::dynamic_pointer_cast<BottomSheetController>(tabs->presentedViewController());
    return container ? std::dynamic_pointer_cast<KVRSaveViewController>(container->content()) : nullptr;
  }
  void chooseFormat(int index) { chooseFormatOn(*current(), index); }
  // What a file holds: "png"/"jpeg" and its pixel size, "" when it is no whole image.
  static std::string kindOf(const std::string& path) {
    auto data = NSData_dataWithContentsOfFile(path);
    if (!data || data->size() < 4) return "";
    auto image = UIImage::imageWithData(*data);
    if (!image) return "";
    const std::string kind = (*data)[0] == 0x89 && (*data)[1] == 'P' ? "png"
                             : (*data)[0] == 0xff && (*data)[1] == 0xd8 ? "jpeg"
                                                                        : "?";
    return kind + " " + std::to_string(int(image->size().width)) + "x" + std::to_string(int(image->size().height));
  }
  static std::vector<std::string> temporaryFiles() {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(KVRSaveViewController::temporaryFolder(), ec))
      if (e.path().filename().string().rfind("Kalmorina", 0) == 0) out.push_back(e.path().string());
    return out;
  }
  bool toastShows(const std::string& text) const {
    auto v = driver.findByLabel(text);
    return v && v->window();
  }

};

// Two fast taps on each save button: two whole photos each, one order.
TEST_F(SaveSheetFlowTest, DoubleTapsWriteWholePhotosAndOneOrder) {
  present();
  struct Case {
    const char* title;
    const char* kind;
  } cases[] = {{"保存高清", "png 600x800"}, {"保存标准", "png 295x413"}, {"保存排版", "png 1800x1200"}};
  size_t files = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    tapFunction(c.title);
    tapFunction(c.title);
    settle();
    auto all = libraryFiles();
    ASSERT_EQ(all.size(), files + 2);
    files = all.size();
    size_t matching = 0;
    for (auto& f : all) matching += kindOf(f) == c.kind;
    EXPECT_EQ(matching, 2u);
    EXPECT_EQ(orderCount(), 1u);
    EXPECT_FALSE(ProgressHUD::isVisible());
    EXPECT_TRUE(toastShows("保存成功"));
  }
  EXPECT_TRUE(temporaryFiles().empty());
}

// The switch between saves: each file in the format chosen, its name's
// extension saying which.
TEST_F(SaveSheetFlowTest, FormatSwitchedBetweenSaves) {
  present();
  const struct {
    int segment;
    const char* title;
    const char* ext;
    const char* kind;
  } steps[] = {{0, "保存标准", ".png", "png 295x413"},   {1, "保存标准", ".jpg", "jpeg 295x413"},
               {0, "保存高清", ".png", "png 600x800"},   {1, "保存高清", ".jpg", "jpeg 600x800"},
               {1, "保存排版", ".jpg", "jpeg 1800x1200"}, {0, "保存排版", ".png", "png 1800x1200"}};
  std::vector<std::string> before;
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string(s.title) + s.ext);
    chooseFormat(s.segment);
    tapFunction(s.title);
    settle();
    auto after = libraryFiles();
    ASSERT_EQ(after.size(), before.size() + 1);
    for (auto& f : after)
      if (std::find(before.begin(), before.end(), f) == before.end()) {
        EXPECT_TRUE(f.ends_with(s.ext)) << f;
        EXPECT_EQ(kindOf(f), s.kind) << f;
      }
    before = after;
  }
  EXPECT_EQ(orderCount(), 1u);
}

// Leaving the sheet before the save has answered (both asked for in one
// turn of the main queue): the photo is written and the order stored once,
// the spinner goes, the place left for is shown.
TEST_F(SaveSheetFlowTest, LeavingBeforeTheSaveAnswers) {
  for (const char* leave : {"返回首页", "图库"}) {
    SCOPED_TRACE(leave);
    const size_t files = libraryFiles().size();
    auto sheet = present();
    sheet->saveHD();
    if (std::string(leave) == "图库") sheet->openAlbum();
    else sheet->backHome();
    EXPECT_EQ(libraryFiles().size(), files) << "the save has not answered yet";
    sheet.reset();
    settle();
    driver.advance(1);
    EXPECT_FALSE(tabs->presentedViewController());
    EXPECT_EQ(libraryFiles().size(), files + 1);
    EXPECT_FALSE(ProgressHUD::isVisible());
    EXPECT_FALSE(toastShows("保存成功")) << "not on the screen left for";
    auto nav = std::dynamic_pointer_cast<UINavigationController>(tabs->selectedViewController());
    ASSERT_TRUE(nav);
    if (std::string(leave) == "图库") {
      auto album = std::dynamic_pointer_cast<KVRAlbumViewController>(nav->topViewController());
      ASSERT_TRUE(album);
      nav->popToRootViewControllerAnimated(false);
      driver.runUntilIdle();
    } else {
      EXPECT_EQ(nav->topViewController(), homeRoot);
    }
  }
  EXPECT_EQ(orderCount(), 2u);
}

// "图库" on a sheet over the album right after a save: a fresh album in its
// place (not a second one on top) that shows the photo just saved.
TEST_F(SaveSheetFlowTest, AlbumFromASheetOverTheAlbum) {
  auto nav = std::dynamic_pointer_cast<UINavigationController>(tabs->selectedViewController());
  auto album = std::make_shared<KVRAlbumViewController>();
  nav->pushViewController(album, false);
  driver.runUntilIdle();
  auto sheet = std::make_shared<KVRSaveViewController>();
  sheet->setProduct(oneInch());
  sheet->setImage(solid({600, 800}, UIColor::redColor()));
  ASSERT_TRUE(BottomSheet_present(album, sheet));
  driver.advance(0.5);
  tapFunction("保存高清");
  tapFunction("图库");
  driver.advance(1);
  EXPECT_FALSE(tabs->presentedViewController());
  ASSERT_EQ(nav->viewControllers().size(), 2u);
  auto fresh = std::dynamic_pointer_cast<KVRAlbumViewController>(nav->topViewController());
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh, album);
  ASSERT_EQ(fresh->orders().size(), 1u);
  EXPECT_EQ(fresh->orders()[0]->orderId(), sheet->order()->orderId());
}

// Share, then cancel the share sheet or save the images to the folder
// through it, then save: the save goes on as usual and the library holds
// just its own photo.
TEST_F(SaveSheetFlowTest, ShareThenSave) {
  for (const char* action : {"取消", "保存到文件夹"}) {
    SCOPED_TRACE(action);
    const size_t files = libraryFiles().size();
    present();
    tapFunction("分享");
    settle();
    std::shared_ptr<UIActivityViewController> activity;
    for (auto vc = tabs->presentedViewController(); vc && !activity; vc = vc->presentedViewController())
      activity = std::dynamic_pointer_cast<UIActivityViewController>(vc);
    ASSERT_TRUE(activity);
    ASSERT_TRUE(driver.tap(driver.findByLabel(action)));
    settle();
    EXPECT_EQ(activity->savedFiles().size(), std::string(action) == "取消" ? 0u : 4u);
    for (auto& f : activity->savedFiles()) {
      if (f.ends_with(".png")) {
        EXPECT_NE(kindOf(f), "") << f;
      }
    }
    EXPECT_FALSE(ProgressHUD::isVisible());
    ASSERT_TRUE(current());
    EXPECT_FALSE(current()->presentedViewController());
    EXPECT_EQ(orderCount(), 0u) << "a share stores no order";
    tapFunction("保存高清");
    settle();
    ASSERT_EQ(libraryFiles().size(), files + 1);
    EXPECT_EQ(orderCount(), 1u);
    EXPECT_TRUE(toastShows("保存成功"));
    homeRoot->dismissViewControllerAnimated(false);
    settle();
    for (auto& o : VantorOrderManager::shareManager()->fetchOrders()) VantorOrderManager::shareManager()->deleteOrder(o);
    driver.runUntilIdle();
  }
}

// A sheet from the album saves its order again without a second one and
// leaves its stored photo as it was; a sheet after editing stores one new
// order however often it saves, and each new sheet one more.
TEST_F(SaveSheetFlowTest, OrdersFromTheAlbumAndAfterEditing) {
  auto made = KVRCameraOrder::createOrderWithProduct(oneInch(), solid({60, 80}, UIColor::redColor()));
  ASSERT_TRUE(VantorOrderManager::shareManager()->addOrder(made));
  driver.runUntilIdle();
  const auto stored = NSData_dataWithContentsOfFile(made->imageFilePath());
  ASSERT_TRUE(stored);
  auto fromAlbum = VantorOrderManager::shareManager()->fetchOrders().at(0);
  present(fromAlbum);
  tapFunction("保存高清");
  settle();
  tapFunction("保存标准");
  settle();
  auto orders = VantorOrderManager::shareManager()->fetchOrders();
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0]->orderId(), made->orderId());
  EXPECT_TRUE(*NSData_dataWithContentsOfFile(made->imageFilePath()) == *stored);
  homeRoot->dismissViewControllerAnimated(false);
  settle();

  for (size_t n = 2; n <= 3; ++n) {
    present();
    tapFunction("保存高清");
    settle();
    tapFunction("保存高清");
    settle();
    EXPECT_EQ(orderCount(), n);
    homeRoot->dismissViewControllerAnimated(false);
    settle();
  }
  EXPECT_EQ(libraryFiles().size(), 6u);
}

// A library that cannot take the photo, then one that can: the first save
// says it failed and stores nothing, the next one works; no temporary file
// is left either way.
TEST_F(SaveSheetFlowTest, AFailedSaveThenAGoodOne) {
  // The pictures folder under a plain file: nothing can be made there.
  const std::string blocker = scratch_ + "/not-a-folder";
  { std::ofstream(blocker) << "x"; }
  const struct {
    const char* what;
    std::string pictures;
  } cases[] = {{"under a file", blocker + "/Pictures"}, {"a file itself", blocker}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::setenv("XDG_PICTURES_DIR", c.pictures.c_str(), 1);
    present();
    tapFunction("保存高清");
    settle();
    EXPECT_TRUE(toastShows("保存失败,请重试"));
    EXPECT_FALSE(toastShows("保存成功"));
    EXPECT_FALSE(ProgressHUD::isVisible());
    EXPECT_EQ(orderCount(), 0u);
    EXPECT_TRUE(temporaryFiles().empty());

    ::setenv("XDG_PICTURES_DIR", pictures_.c_str(), 1);
    driver.advance(4);  // the failure's toast has gone
    tapFunction("保存高清");
    settle();
    EXPECT_TRUE(toastShows("保存成功"));
    EXPECT_EQ(orderCount(), 1u);
    EXPECT_TRUE(temporaryFiles().empty());
    homeRoot->dismissViewControllerAnimated(false);
    settle();
    for (auto& o : VantorOrderManager::shareManager()->fetchOrders()) VantorOrderManager::shareManager()->deleteOrder(o);
    driver.runUntilIdle();
  }
  EXPECT_EQ(libraryFiles().size(), 2u);
}

// The photo goes into the library but the database will not take the
// order: the sheet says something went wrong instead of "保存成功", and once
// the database takes writes again the next save stores the order.
TEST_F(SaveSheetFlowTest, AnOrderTheDatabaseRefusesIsNoSuccess) {
  const std::string junk = "not a database at all";
  const struct {
    const char* what;
    // False when this user cannot break the database so.
    std::function<bool(const std::string&)> breakIt;
    std::function<void(const std::string&)> mend;
  } cases[] = {
      {"a damaged file",
       [&](const std::string& file) {
         std::ofstream(file, std::ios::trunc) << junk;
         return true;
       },
       [](const std::string& file) { fs::remove(file); }},
      {"a read-only file", [](const std::string& file) { return makeFileReadOnly(file, true); },
       [](const std::string& file) { makeFileReadOnly(file, false); }},
  };
  size_t files = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The database made and closed, as on an earlier launch.
    const std::string file = RLMRealmConfiguration::defaultConfiguration().fileURL;
    ASSERT_TRUE(RLMRealm::defaultRealm());
    RLMRealm::resetForTesting();
    VantorOrderManager::shareManager()->rebaseReaml();
    ASSERT_TRUE(fs::exists(file));
    if (!c.breakIt(file)) {
      std::printf("skipped \"%s\": this user cannot make it so\n", c.what);
      continue;
    }
    present();
    tapFunction("保存高清");
    settle();
    c.mend(file);
    EXPECT_EQ(libraryFiles().size(), ++files) << "the photo is saved all the same";
    EXPECT_TRUE(toastShows("抱歉出错了，请重试"));
    EXPECT_FALSE(toastShows("保存成功"));
    EXPECT_FALSE(ProgressHUD::isVisible());
    EXPECT_EQ(orderCount(), 0u);

    // The next launch opens the mended database.
    RLMRealm::resetForTesting();
    VantorOrderManager::shareManager()->rebaseReaml();
    driver.advance(4);  // the failure's toast has gone
    tapFunction("保存高清");
    settle();
    EXPECT_EQ(libraryFiles().size(), ++files);
    EXPECT_TRUE(toastShows("保存成功"));
    EXPECT_EQ(orderCount(), 1u);
    homeRoot->dismissViewControllerAnimated(false);
    settle();
    for (auto& o : VantorOrderManager::shareManager()->fetchOrders()) VantorOrderManager::shareManager()->deleteOrder(o);
    driver.runUntilIdle();
  }
}

// The database was read-only when the run opened it: the first save says
// something went wrong; once the user makes the file writable again, the
// next save of the same run stores its order, with no relaunch.
TEST_F(SaveSheetFlowTest, ADatabaseMadeWritableAgainTakesTheNextSave) {
  const std::string file = RLMRealmConfiguration::defaultConfiguration().fileURL;
  ASSERT_TRUE(RLMRealm::defaultRealm());
  RLMRealm::resetForTesting();
  VantorOrderManager::shareManager()->rebaseReaml();
  ASSERT_TRUE(fs::exists(file));
  if (!makeFileReadOnly(file, true)) GTEST_SKIP() << "this user cannot make the file read-only";
  struct Writable {  // again, whatever fails below
    std::string file;
    ~Writable() { makeFileReadOnly(file, false); }
  } writable{file};
  EXPECT_EQ(orderCount(), 0u);  // the run opens it read-only
  present();
  tapFunction("保存高清");
  settle();
  makeFileReadOnly(file, false);
  EXPECT_TRUE(toastShows("抱歉出错了，请重试"));
  EXPECT_EQ(orderCount(), 0u);

  driver.advance(4);  // the failure's toast has gone
  tapFunction("保存高清");
  settle();
  EXPECT_TRUE(toastShows("保存成功"));
  EXPECT_FALSE(toastShows("抱歉出错了，请重试"));
  EXPECT_EQ(orderCount(), 1u);
  EXPECT_EQ(libraryFiles().size(), 2u);
}

// Folders the save goes through, removed while the app runs (a clean-up of
// the app's or the user's folders): the next save makes them again and works.
TEST_F(SaveSheetFlowTest, SavesIntoFoldersRemovedMeanwhile) {
  const struct {
    const char* what;
    std::function<std::string()> folder;
  } cases[] = {
      {"the pictures folder", [] { return PHPhotoLibrary::picturesFolder(); }},
      {"the temporary folder", [] { return KVRSaveViewController::temporaryFolder(); }},
  };
  present();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(c.folder(), ec);
    ASSERT_FALSE(fs::exists(c.folder()));
    const size_t files = libraryFiles().size();
    driver.advance(4);  // the last toast has gone
    tapFunction("保存高清");
    settle();
    EXPECT_TRUE(toastShows("保存成功"));
    ASSERT_EQ(libraryFiles().size(), files + 1);
    EXPECT_TRUE(temporaryFiles().empty());
  }
  EXPECT_EQ(orderCount(), 1u);
}

// A tap outside the sheet while a save runs: the sheet goes, the save ends
// (photo, order, spinner down), no toast shows on the screen left behind.
TEST_F(SaveSheetFlowTest, TapOutsideWhileSaving) {
  present();
  tapFunction("保存高清");
  ASSERT_TRUE(driver.tap(CGPoint{187, 100}));
  settle();
  driver.advance(1);
  EXPECT_FALSE(tabs->presentedViewController());
  EXPECT_EQ(libraryFiles().size(), 1u);
  EXPECT_EQ(orderCount(), 1u);
  EXPECT_FALSE(ProgressHUD::isVisible());
  EXPECT_FALSE(toastShows("保存成功"));
}

}  // namespace
