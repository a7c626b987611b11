#include "app/foundation/VantorOrderManager.h"
#include "app/matting/EditImageUtils.h"
#include "app/screens/KVRAlbumViewController.h"
#include "app/screens/KVRSaveViewController.h"
#include "app/screens/tests/SaveSheetFixture.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/services/BottomSheet.h"
#include "platform/services/ProgressHUD.h"
#include "platform/services/UIActivityViewController.h"
#include "platform/ui/UITabBarController.h"
#include "uikit/veloxa/VXNavigationController.h"

#include <filesystem>
#include <fstream>

namespace {

std::shared_ptr<UIImage> portrait(CGSize size) {
  UIGraphicsBeginImageContextWithOptions(size, true, 1);
  UIColor::colorWithRed(0.26, 0.56, 0.86, 1)->setFill();
  UIRectFill({0, 0, size.width, size.height});
  UIColor::colorWithRed(0.95, 0.79, 0.65, 1)->setFill();
  UIRectFill({size.width * 0.3, size.height * 0.2, size.width * 0.4, size.height * 0.4});
  UIColor::darkGrayColor()->setFill();
  UIRectFill({size.width * 0.15, size.height * 0.65, size.width * 0.7, size.height * 0.35});
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return image;
}

std::shared_ptr<VantorProduct> spec(const std::string& name, int64_t w, int64_t h) {
  for (auto& s : VantorProduct::getProductsWithSearchWord(name))
    if (s->name() == name && s->width_px() == w && s->height_px() == h) return s;
  auto p = std::make_shared<VantorProduct>();
  p->setName(name);
  p->setWidth_px(w);
  p->setHeight_px(h);
  p->setWidth_mm(w * 10 / 118);
  p->setHeight_mm(h * 10 / 118);
  p->setDensity_ppi(300);
  return p;
}

class SaveSheetTest : public SaveSheetScreenTest {
 protected:
  std::shared_ptr<KVRSaveViewController> present(std::shared_ptr<VantorProduct> product, std::shared_ptr<UIImage> image,
                                                 std::shared_ptr<KVRCameraOrder> order = nullptr,
                                                 std::shared_ptr<UIViewController> from = nullptr) {
    auto sheet = std::make_shared<KVRSaveViewController>();
    sheet->setProduct(std::move(product));
    sheet->setImage(std::move(image));
    sheet->setOrder(std::move(order));
    EXPECT_TRUE(BottomSheet_present(from ? from : homeRoot, sheet));
    driver.advance(0.5);
    current_ = sheet;
    return sheet;
  }
  // Taps a function of the row (scrolled into sight) and lets it run to its answer.
  void run(const std::string& title) {
    auto row = sheet()->funcView()->collectionView();
    const auto& items = sheet()->funcView()->dataSource();
    auto it = std::find_if(items.begin(), items.end(), [&](auto& m) { return m.funcName == title; });
    ASSERT_NE(it, items.end()) << title;
    row->scrollToItemAtIndexPath({0, NSInteger(it - items.begin())}, UICollectionViewScrollPositionCenteredHorizontally,
                                 false);
    driver.runUntilIdle();
    ASSERT_TRUE(driver.tap(driver.findByLabel(title))) << title;
    driver.runUntilIdle();
    driver.advance(0.2);
  }
  void chooseFormat(int index) { chooseFormatOn(*sheet(), index); }
  // The album pushed on the profile tab, that tab shown.
  std::pair<std::shared_ptr<UINavigationController>, std::shared_ptr<KVRAlbumViewController>> albumOnTheProfileTab() {
    tabs->setSelectedIndex(1);
    driver.runUntilIdle();
    auto nav = std::dynamic_pointer_cast<UINavigationController>(tabs->selectedViewController());
    auto album = std::make_shared<KVRAlbumViewController>();
    nav->pushViewController(album, false);
    driver.runUntilIdle();
    return {nav, album};
  }
  std::shared_ptr<KVRSaveViewController> sheet() const { return current_.lock(); }
  std::weak_ptr<KVRSaveViewController> current_;
  static std::string sizeOfFile(const std::string& path) {
    auto data = NSData_dataWithContentsOfFile(path);
    auto image = data ? UIImage::imageWithData(*data) : nullptr;
    if (!image) return "";
    return std::to_string(int(image->size().width)) + "x" + std::to_string(int(image->size().height));
  }
  static bool isJPEG(const std::string& path) {
    auto data = NSData_dataWithContentsOfFile(path);
    return data && data->size() > 2 && (*data)[0] == 0xff && (*data)[1] == 0xd8;
  }
};

TEST(SaveSheetTexts, FileSizesInUnitsOfAThousand) {
  struct Case {
    std::optional<size_t> bytes;
    std::string want;
  } cases[] = {{std::nullopt, "0.0KB"}, {0, "0.0KB"},           {999999, "1000.0KB"},
               {1000000, "1000.0KB"}, {1000001, "1.0MB"},      {1500000, "1.5MB"}};
  for (const auto& c : cases) {
    std::optional<NSData> data;
    if (c.bytes) data = NSData(*c.bytes, 0);
    EXPECT_EQ(KVRSaveViewController::fileSizeText(data), c.want);
  }
}

TEST(SaveSheetTexts, PrintSheetOnlyForSmallSpecs) {
  auto titles = [](int64_t w, int64_t h) {
    std::vector<std::string> out;
    for (auto& m : KVRSaveViewController::functions(spec("x", w, h))) out.push_back(*m.funcName);
    return out;
  };
  const std::vector<std::string> six = {"保存高清", "保存标准", "保存排版", "图库", "分享", "返回首页"};
  const std::vector<std::string> five = {"保存高清", "保存标准", "图库", "分享", "返回首页"};
  EXPECT_EQ(titles(413, 579), six);
  EXPECT_EQ(titles(799, 799), six);
  EXPECT_EQ(titles(800, 600), five);
  EXPECT_EQ(titles(600, 800), five);
}

TEST_F(SaveSheetTest, TextsAndTheFormatSwitch) {
  auto sheet = present(spec("一寸", 295, 413), portrait({600, 800}));
  EXPECT_TRUE(sheet->fakeNav()->isHidden() || !sheet->fakeNav()->superview());
  const std::string hd = sheet->hdLabel()->text();
  EXPECT_EQ(hd.rfind("高清照片文件大小：", 0), 0u) << hd;
  EXPECT_NE(hd.find("KB\n高清文件尺寸：600x800"), std::string::npos) << hd;
  EXPECT_NE(sheet->sdLabel()->text().find("\n标准文件尺寸：295x413"), std::string::npos);
  EXPECT_EQ(sheet->sdLabel()->text().find("\n\n"), std::string::npos);
  EXPECT_EQ(sheet->imgV()->frame().size.height, 270);
  EXPECT_EQ(sheet->imgV()->frame().size.width, 270 * 600 / 800.0);
  auto column = sheet->formateSwitch()->superview();
  ASSERT_TRUE(column);
  EXPECT_NEAR(driver.screenCenterOf(column).y, driver.screenCenterOf(sheet->imgV()).y, 0.5);
  const CGFloat columnHeight = column->bounds().size.height;
  chooseFormat(1);
  EXPECT_NE(sheet->sdLabel()->text().find("\n\n标准文件尺寸：295x413"), std::string::npos);
  // The texts grow by a line: the column grows and stays centred on the photo.
  driver.runUntilIdle();
  EXPECT_GT(column->bounds().size.height, columnHeight);
  EXPECT_NEAR(driver.screenCenterOf(column).y, driver.screenCenterOf(sheet->imgV()).y, 0.5);
  chooseFormat(0);
  EXPECT_NE(sheet->sdLabel()->text().find("\n\n标准文件尺寸："), std::string::npos) << "the empty line stays";
  expectScreenGolden("save_sheet");
}

// The preview is 270 points high and as wide as the photo's aspect asks, but
// a square or wide photo leaves the texts and the switch beside it room to
// read: the column stays on the sheet, and the switch shows its titles.
TEST_F(SaveSheetTest, SquareAndWidePhotosLeaveTheTextsRoom) {
  struct Case {
    const char* name;
    CGSize pixels;
    CGFloat previewWidth;
  } cases[] = {
      {"一寸", {295, 413}, 270 * 295 / 413.0},
      {"身份证", {358, 441}, 270 * 358 / 441.0},
      {"美国签证", {600, 600}, 375 - 36 - 118},
      {"结婚登记照", {626, 413}, 375 - 36 - 118},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sheet = present(spec(c.name, int64_t(c.pixels.width), int64_t(c.pixels.height)), portrait(c.pixels));
    driver.runUntilIdle();
    const CGRect preview = sheet->imgV()->frame();
    EXPECT_EQ(preview.size.height, 270);
    EXPECT_NEAR(preview.size.width, c.previewWidth, 1e-9);
    auto column = sheet->formateSwitch()->superview();
    ASSERT_TRUE(column);
    const CGRect f = column->frame();
    const CGRect root = sheet->view()->bounds();
    EXPECT_GE(f.size.width, 118);
    EXPECT_GE(f.origin.y, 0) << "the name is above the sheet";
    EXPECT_LE(CGRectGetMaxX(f), CGRectGetMaxX(root) - 12 + 1e-9);
    EXPECT_GE(sheet->formateSwitch()->frame().size.width, 100);
    homeRoot->dismissViewControllerAnimated(false);
    driver.advance(0.5);
  }
}

TEST_F(SaveSheetTest, SavesEndToEndAndOneOrder) {
  auto product = spec("一寸", 295, 413);
  auto sheet = present(product, portrait({600, 800}));
  EXPECT_EQ(orderCount(), 0u);  // made on load, stored only by a save
  run("保存高清");
  ASSERT_EQ(libraryFiles().size(), 1u);
  EXPECT_EQ(sizeOfFile(libraryFiles()[0]), "600x800");
  EXPECT_TRUE(driver.findByLabel("保存成功"));
  EXPECT_EQ(orderCount(), 1u);
  run("保存标准");
  run("保存排版");
  ASSERT_EQ(libraryFiles().size(), 3u);
  std::vector<std::string> sizes;
  for (auto& f : libraryFiles()) sizes.push_back(sizeOfFile(f));
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<std::string>{"1800x1200", "295x413", "600x800"}));
  EXPECT_EQ(orderCount(), 1u) << "three saves from one sheet, one order";
  EXPECT_EQ(SKStoreReviewController::requestCountForTests(), 3);
  auto orders = VantorOrderManager::shareManager()->fetchOrders();
  EXPECT_EQ(orders[0]->orderId(), sheet->order()->orderId());

  // JPG: the standard photo as JPEG of exactly the spec's pixels.
  chooseFormat(1);
  run("保存标准");
  auto files = libraryFiles();
  ASSERT_EQ(files.size(), 4u);
  auto jpg = std::find_if(files.begin(), files.end(), [](auto& f) { return f.ends_with(".jpg"); });
  ASSERT_NE(jpg, files.end());
  EXPECT_TRUE(isJPEG(*jpg));
  EXPECT_EQ(sizeOfFile(*jpg), "295x413");

  const auto all = events();
  auto has = [&](const Event& e) { return std::find(all.begin(), all.end(), e) != all.end(); };
  EXPECT_TRUE(has({"click_event", {{"value", "保存标清"}, {"event_class", "KVRSaveViewController"}}}));
  EXPECT_TRUE(has({"success_event", {{"value", "保存标清"}}}));
  EXPECT_TRUE(has({"success_event", {{"value", "保存高清"}}}));
  EXPECT_TRUE(has({"success_event", {{"value", "保存排版"}}}));
}

// "JPG" is JPEG at full quality: in both size texts and in the file that is saved.
TEST_F(SaveSheetTest, JpgMeansFullQualityJpeg) {
  auto image = portrait({600, 800});
  auto sheet = present(spec("一寸", 295, 413), image);
  const auto standard = EditImageUtils::scaleImage(image, {295, 413});
  const NSData hd = UIImageJPEGRepresentation(image, 1.0), sd = UIImageJPEGRepresentation(standard, 1.0);
  // So that a lower quality would show in the texts.
  ASSERT_NE(KVRSaveViewController::fileSizeText(hd),
            KVRSaveViewController::fileSizeText(UIImageJPEGRepresentation(image, 0.9)));
  chooseFormat(1);
  EXPECT_EQ(sheet->hdLabel()->text(),
            "高清照片文件大小：" + KVRSaveViewController::fileSizeText(hd) + "\n高清文件尺寸：600x800");
  EXPECT_EQ(sheet->sdLabel()->text(),
            "标准照片文件大小：" + KVRSaveViewController::fileSizeText(sd) + "\n\n标准文件尺寸：295x413");
  run("保存标准");
  ASSERT_EQ(libraryFiles().size(), 1u);
  auto saved = NSData_dataWithContentsOfFile(libraryFiles()[0]);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(*saved == sd) << "saved " << saved->size() << " bytes, want " << sd.size();
}

TEST_F(SaveSheetTest, TwoSavesInFlightKeepTheirOwnImages) {
  present(spec("一寸", 295, 413), portrait({600, 800}));
  // The HUD lets taps through: the second save starts before the first has answered.
  ASSERT_TRUE(driver.tap(driver.findByLabel("保存高清")));
  ASSERT_TRUE(driver.tap(driver.findByLabel("保存标准")));
  driver.runUntilIdle();
  std::vector<std::string> sizes;
  for (auto& f : libraryFiles()) sizes.push_back(sizeOfFile(f));
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<std::string>{"295x413", "600x800"}));
  EXPECT_EQ(orderCount(), 1u);
}

TEST_F(SaveSheetTest, DeniedSavesFailAndStoreNothing) {
  PHPhotoLibrary::setAuthorizationStatusForTests(PHAuthorizationStatusDenied);
  present(spec("一寸", 295, 413), portrait({600, 800}));
  for (const char* title : {"保存高清", "保存标准", "保存排版"}) {
    run(title);
    EXPECT_TRUE(driver.findByLabel("保存失败,请重试")) << title;
    EXPECT_FALSE(ProgressHUD::isVisible());
  }
  EXPECT_TRUE(libraryFiles().empty());
  EXPECT_EQ(orderCount(), 0u);
  EXPECT_EQ(SKStoreReviewController::requestCountForTests(), 0);
}

// Sharing shows the share sheet and takes the spinner down; a sheet closed before the share sheet
// could come up takes it down too.
TEST_F(SaveSheetTest, SharingEndsTheSpinnerEitherWay) {
  present(spec("一寸", 295, 413), portrait({600, 800}));
  run("分享");
  driver.advance(0.5);  // the share sheet's slide
  std::shared_ptr<UIActivityViewController> activity;
  for (auto vc = homeRoot->presentedViewController(); vc && !activity; vc = vc->presentedViewController())
    activity = std::dynamic_pointer_cast<UIActivityViewController>(vc);
  EXPECT_TRUE(activity) << "the share sheet is up";
  EXPECT_FALSE(ProgressHUD::isVisible());
  ASSERT_TRUE(activity);
  activity->dismissViewControllerAnimated(false);
  driver.runUntilIdle();

  sheet()->share();
  EXPECT_TRUE(ProgressHUD::isVisible());
  homeRoot->dismissViewControllerAnimated(false);  // the user closes the save sheet at once
  driver.runUntilIdle();
  driver.advance(0.5);
  EXPECT_FALSE(ProgressHUD::isVisible());
}

// An order whose image file is gone: no picture, no NaN sizes, saves fail.
TEST_F(SaveSheetTest, AnOrderWithoutItsImageLaysOutAndFailsToSave) {
  auto order = KVRCameraOrder::createOrderWithProduct(spec("一寸", 295, 413), nullptr);
  auto sheet = present(order->product(), order->hightDisplayImage(), order);
  const CGRect f = sheet->imgV()->frame();
  EXPECT_EQ(f.size.width, 0);
  EXPECT_FALSE(std::isnan(f.size.width) || std::isnan(f.origin.x));
  EXPECT_NE(sheet->hdLabel()->text().find("0.0KB\n高清文件尺寸：0x0"), std::string::npos) << sheet->hdLabel()->text();
  for (const char* title : {"保存高清", "保存标准"}) {
    run(title);
    EXPECT_TRUE(driver.findByLabel("保存失败,请重试")) << title;
  }
  EXPECT_TRUE(libraryFiles().empty());
  EXPECT_EQ(orderCount(), 0u);
}

// The sheet closed while its save is still in the library's hands: the save
// runs to its end (photo written, order stored once, spinner gone) and the
// sheet is freed after it. A sheet closed without a save stores nothing.
TEST_F(SaveSheetTest, ClosingTheSheetDuringASaveFinishesIt) {
  present(spec("一寸", 295, 413), portrait({600, 800}));
  homeRoot->dismissViewControllerAnimated(false);
  driver.runUntilIdle();
  driver.advance(0.5);
  EXPECT_TRUE(current_.expired());
  EXPECT_EQ(orderCount(), 0u);
  EXPECT_TRUE(libraryFiles().empty());

  present(spec("一寸", 295, 413), portrait({600, 800}));
  ASSERT_TRUE(driver.tap(driver.findByLabel("保存高清")));
  ASSERT_TRUE(driver.tap(driver.findByLabel("保存高清")));  // a second tap at once
  homeRoot->dismissViewControllerAnimated(false);
  driver.runUntilIdle();
  driver.advance(0.5);
  EXPECT_EQ(libraryFiles().size(), 2u);
  EXPECT_EQ(orderCount(), 1u);
  EXPECT_FALSE(ProgressHUD::isVisible());
  EXPECT_TRUE(current_.expired()) << "freed once its saves have answered";
}

// An album order whose image file is damaged: like a missing one, nothing
// to save, no order stored again and the file left as it was.
TEST_F(SaveSheetTest, AnOrderWithADamagedImageFailsToSave) {
  auto made = KVRCameraOrder::createOrderWithProduct(spec("一寸", 295, 413), portrait({60, 80}));
  ASSERT_TRUE(VantorOrderManager::shareManager()->addOrder(made));
  driver.runUntilIdle();
  const std::string path = made->imageFilePath();
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << "\x89PNG\r\n\x1a\nbroken"; }
  auto orders = VantorOrderManager::shareManager()->fetchOrders();
  ASSERT_EQ(orders.size(), 1u);
  auto order = orders[0];
  auto sheet = present(order->product(), order->hightDisplayImage(), order);
  EXPECT_FALSE(sheet->image());
  EXPECT_NE(sheet->hdLabel()->text().find("0.0KB\n高清文件尺寸：0x0"), std::string::npos) << sheet->hdLabel()->text();
  for (const char* title : {"保存高清", "保存标准", "保存排版"}) {
    run(title);
    EXPECT_TRUE(driver.findByLabel("保存失败,请重试")) << title;
    EXPECT_FALSE(ProgressHUD::isVisible());
  }
  EXPECT_TRUE(libraryFiles().empty());
  EXPECT_EQ(orderCount(), 1u);
  EXPECT_EQ(std::filesystem::file_size(path), 14u);
}

// An album order whose spec reads back far larger than any the app makes
// (a damaged record): no standard photo of that size is drawn, its save
// fails with the usual toast, and the photo and the order stay as stored.
TEST_F(SaveSheetTest, AnOrderWithAHugeSpecFailsTheStandardSave) {
  const struct {
    int64_t w, h;
  } cases[] = {{30000, 413}, {295, 30000}, {6001, 6001}};
  for (const auto& c : cases) {
    const std::string title = std::to_string(c.w) + " x " + std::to_string(c.h);
    auto made = KVRCameraOrder::createOrderWithProduct(spec("一寸", c.w, c.h), portrait({60, 80}));
    ASSERT_TRUE(VantorOrderManager::shareManager()->addOrder(made)) << title;
    driver.runUntilIdle();
    auto orders = VantorOrderManager::shareManager()->fetchOrders();
    ASSERT_EQ(orders.size(), 1u) << title;
    auto order = orders[0];
    ASSERT_EQ(order->product()->width_px(), c.w) << title;
    auto sheet = present(order->product(), order->hightDisplayImage(), order);
    EXPECT_NE(sheet->sdLabel()->text().find("标准文件尺寸：0x0"), std::string::npos) << title << sheet->sdLabel()->text();
    const auto before = libraryFiles();
    run("保存标准");
    EXPECT_TRUE(driver.findByLabel("保存失败,请重试")) << title;
    EXPECT_FALSE(ProgressHUD::isVisible()) << title;
    EXPECT_EQ(libraryFiles(), before) << title;
    run("保存高清");
    const auto after = libraryFiles();
    ASSERT_EQ(after.size(), before.size() + 1) << title;
    for (auto& f : after)
      if (std::find(before.begin(), before.end(), f) == before.end()) {
        EXPECT_EQ(sizeOfFile(f), "60x80") << title;
      }
    EXPECT_EQ(orderCount(), 1u) << title;
    homeRoot->dismissViewControllerAnimated(false);
    driver.runUntilIdle();
    driver.advance(3);
    VantorOrderManager::shareManager()->deleteOrder(order);
    driver.runUntilIdle();
  }
}

TEST_F(SaveSheetTest, BackHomeFromTheProfileTabsAlbum) {
  auto [profileNav, album] = albumOnTheProfileTab();
  present(spec("一寸", 295, 413), portrait({600, 800}), nullptr, album);
  const size_t before = events().size();
  run("返回首页");
  driver.advance(1);
  EXPECT_EQ(tabs->selectedIndex(), 0u);
  EXPECT_EQ(profileNav->viewControllers().size(), 1u);
  EXPECT_FALSE(tabs->presentedViewController());
  // The profile root, revealed on a tab no longer shown, sends no page
  // events; the album leaves and the home screen shows.
  auto pageEvents = [&](size_t from) {
    std::vector<Event> out;
    auto all = events();
    for (size_t i = from; i < all.size(); ++i)
      if (all[i].name == "show_event" || all[i].name == "dismiss_event") out.push_back(all[i]);
    return out;
  };
  const std::vector<Event> afterBackHome = {
      {"show_event", {{"event_class", "KVRBaseViewController"}}},
      {"dismiss_event", {{"event_class", "KVRSaveViewController"}}},
      {"dismiss_event", {{"event_class", "KVRAlbumViewController"}}},
  };
  EXPECT_EQ(pageEvents(before), afterBackHome);
  // Its tab shown again, it shows once.
  const size_t back = events().size();
  tabs->setSelectedIndex(1);
  driver.advance(1);
  const std::vector<Event> profileAgain = {
      {"dismiss_event", {{"event_class", "KVRBaseViewController"}}},
      {"show_event", {{"event_class", "KVRProfileTabRoot"}}},
  };
  EXPECT_EQ(pageEvents(back), profileAgain);
  tabs->setSelectedIndex(0);
  driver.runUntilIdle();

  // "图库" opens the album on the selected tab.
  present(spec("一寸", 295, 413), portrait({600, 800}));
  run("图库");
  driver.advance(1);
  auto homeNav = std::dynamic_pointer_cast<UINavigationController>(tabs->selectedViewController());
  EXPECT_TRUE(std::dynamic_pointer_cast<KVRAlbumViewController>(homeNav->topViewController()));
}

// "返回首页" while the sheet still slides in cannot close it: the stack and
// the tab under it stay as they are rather than change behind a sheet left up.
TEST_F(SaveSheetTest, BackHomeWhileTheSheetSlidesInLeavesTheScreensAlone) {
  auto [profileNav, album] = albumOnTheProfileTab();
  auto sheet = std::make_shared<KVRSaveViewController>();
  sheet->setProduct(spec("一寸", 295, 413));
  sheet->setImage(portrait({600, 800}));
  ASSERT_TRUE(BottomSheet_present(album, sheet));
  sheet->backHome();
  driver.advance(1);
  EXPECT_EQ(tabs->selectedIndex(), 1u);
  EXPECT_EQ(profileNav->topViewController(), album);
  EXPECT_TRUE(tabs->presentedViewController());
}

}  // namespace
