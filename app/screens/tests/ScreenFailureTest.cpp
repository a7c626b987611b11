// The shell and capture screens when things go wrong from the outside: a
// camera that has nothing to give or answers after its screen has gone, a
// picker cancelled or given a photo it cannot use, a custom size that is no
// size, tools that cannot encode or are left while saving, a web page left while it loads or with a damaged keychain, and a
// catalogue that is empty or does not parse.
#include "app/screens/BGColorViewController.h"
#include "app/screens/KVRCameraViewController.h"
#include "app/screens/KVRCompressViewController.h"
#include "app/screens/KVRCropCustomViewController.h"
#include "app/screens/KVRHomeViewController.h"
#include "app/screens/KVRProductListViewController.h"
#include "app/screens/KVRWebViewController.h"
#include "app/screens/tests/CaptureFixture.h"
#include "platform/foundation/NSBundle.h"
#include "platform/services/BottomSheet.h"
#include "platform/services/Keychain.h"
#include "platform/services/tests/LoopbackHttpServer.h"
#include "uikit/veloxa/VXNavigationController.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>

namespace {

namespace fs = std::filesystem;

class ScreenFailure : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    ::setenv("KALMORA_CAMERA_SOURCE", cachedPhoto("astronaut.png").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("KALMORA_CAMERA_SOURCE");
    NSBundle::resetForTests();
    CaptureTest::TearDown();
  }
  std::shared_ptr<KVRCameraViewController> openCamera() { return push(std::make_shared<KVRCameraViewController>()); }
  void expectReady(const std::shared_ptr<KVRCameraViewController>& camera) {
    EXPECT_FALSE(ProgressHUD::isVisible());
    EXPECT_TRUE(camera->view()->isUserInteractionEnabled());
    EXPECT_EQ(nav->topViewController(), camera);
  }
  static void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
};

// ---- the camera

TEST_F(ScreenFailure, ACameraWithNothingToGiveSaysSoAndStaysReady) {
  const std::string emptyFolder = scratch_ + "/no-frames";
  fs::create_directories(emptyFolder);
  for (const std::string& source : {scratch_ + "/none.png", emptyFolder}) {
    SCOPED_TRACE(source);
    ::setenv("KALMORA_CAMERA_SOURCE", source.c_str(), 1);
    auto camera = openCamera();
    driver.tap(camera->toolBar->shotBtn);
    driver.advance(0.2);
    EXPECT_EQ(toastText(window), "没有可用的相机");
    expectReady(camera);
    hideAllToasts(window);
    driver.advance(2);
  }
}

// The shutter answers on the main queue; a screen popped before that
// leaves no spinner behind and pushes nothing.
TEST_F(ScreenFailure, ACaptureAnsweringAfterTheScreenHasGoneTakesTheSpinnerDown) {
  auto camera = openCamera();
  std::weak_ptr<KVRCameraViewController> gone = camera;
  camera->toolBar->shotBtn->sendActionsForControlEvents(UIControlEventTouchUpInside);
  EXPECT_TRUE(ProgressHUD::isVisible());
  nav->popViewControllerAnimated(false);
  camera = nullptr;
  driver.runUntilIdle();
  driver.advance(1);
  EXPECT_TRUE(gone.expired());
  EXPECT_FALSE(ProgressHUD::isVisible());
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(ScreenFailure, ACancelledPickerChangesNothing) {
  for (auto status : {PHAuthorizationStatusAuthorized, PHAuthorizationStatusDenied}) {
    SCOPED_TRACE(int(status));
    PHPhotoLibrary::setAuthorizationStatusForTests(status);
    putInPictures(cachedPhoto("astronaut.png"), "astronaut.png");
    auto camera = openCamera();
    driver.tap(camera->toolBar->albumBtn);
    driver.advance(0.5);
    ASSERT_TRUE(camera->presentedViewController()) << "the picker is up";
    EXPECT_EQ(driver.findByClass<PhotoPickerCell>(0) != nullptr, status == PHAuthorizationStatusAuthorized)
        << "a library that refuses shows no pictures";
    ASSERT_TRUE(driver.tap(driver.findByLabel("取消")));
    driver.advance(1);
    EXPECT_FALSE(camera->presentedViewController());
    EXPECT_EQ(toastText(camera->view()), "");
    expectReady(camera);
  }
}

// A PNG whose header declares 40000 × 40000 pixels: listed by the picker,
// refused before its pixels are decoded; the picked photo ends in the
// picker's toast and the file stays as it was.
std::string hugePng() {
  auto be32 = [](uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  auto crc = [](const std::string& bytes) {
    uint32_t c = 0xffffffffu;
    for (unsigned char b : bytes) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return c ^ 0xffffffffu;
  };
  auto chunk = [&](const std::string& type, const std::string& data) {
    return be32(uint32_t(data.size())) + type + data + be32(crc(type + data));
  };
  const std::string ihdr = be32(40000) + be32(40000) + std::string("\x08\x06\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) +
         chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + chunk("IEND", "");
}

TEST_F(ScreenFailure, APickedPhotoTooLargeToDecodeEndsInTheToast) {
  const std::string path = pictures_ + "/huge.png";
  writeFile(path, hugePng());
  const auto bytes = fs::file_size(path);
  auto camera = openCamera();
  driver.tap(camera->toolBar->albumBtn);
  ASSERT_TRUE(pickNewestPicture());
  driver.advance(0.5);
  EXPECT_EQ(toastText(camera->view()), "抱歉出错了，请重试");
  expectReady(camera);
  EXPECT_EQ(fs::file_size(path), bytes);
}

// A photo that decodes but is wider than the preparation takes: the HUD's
// failed state, and the screen takes touches again.
TEST_F(ScreenFailure, APickedPhotoWiderThanThePreparationTakesFails) {
  ASSERT_TRUE(UITestDriver::writePNG(solid({6001, 8}, UIColor::grayColor()), pictures_ + "/wide.png"));
  auto camera = openCamera();
  driver.tap(camera->toolBar->albumBtn);
  ASSERT_TRUE(pickNewestPicture());
  ASSERT_TRUE(waitFor([&] {
    auto hud = ProgressHUD::current();
    return hud && hud->state() == ProgressHUDStateFailure;
  }));
  EXPECT_TRUE(camera->view()->isUserInteractionEnabled());
  EXPECT_EQ(nav->topViewController(), camera);
}

// Two quick taps on a spec: the second lands while the camera slides in.
TEST_F(ScreenFailure, ASpecTappedTwiceInARowOpensOneCamera) {
  auto list = std::make_shared<KVRProductListViewController>();
  nav = std::make_shared<VXNavigationController>(list);
  window->setRootViewController(nav);
  driver.runUntilIdle();
  auto cell = list->collectionView()->cellForItemAtIndexPath({0, 0});
  ASSERT_TRUE(cell);
  const CGPoint at = driver.screenCenterOf(cell);
  driver.tap(at);
  driver.tap(at);
  driver.advance(1);
  size_t cameras = 0;
  for (auto& vc : nav->viewControllers()) cameras += std::dynamic_pointer_cast<KVRCameraViewController>(vc) != nullptr;
  EXPECT_EQ(cameras, 1u);
}

// Two quick taps on a spec card where the camera's shutter will be: the
// second lands on the shutter as the camera slides in. The camera's controls
// answer only once it has appeared: no photo is taken.
TEST_F(ScreenFailure, ASpecCardTappedTwiceOverTheShutterTakesNoPhoto) {
  auto list = std::make_shared<KVRProductListViewController>();
  nav = std::make_shared<VXNavigationController>(list);
  window->setRootViewController(nav);
  driver.runUntilIdle();
  // The shutter's centre is 55 above the safe bottom; a card lies under its lower half.
  const CGPoint at{Veloxa::w() / 2, Veloxa::h() - Veloxa::safeBottomHeight() - 55 + 20};
  bool onCard = false;
  for (auto v = window->hitTest(at, nullptr); v && !onCard; v = v->superview())
    onCard = std::dynamic_pointer_cast<UICollectionViewCell>(v) != nullptr;
  ASSERT_TRUE(onCard);
  driver.tap(at);
  driver.advance(0.1);
  driver.tap(at);
  driver.advance(1);
  auto camera = std::dynamic_pointer_cast<KVRCameraViewController>(nav->topViewController());
  ASSERT_TRUE(camera) << "the camera, not the placement after a photo";
  ASSERT_TRUE(CGRectContainsPoint(camera->toolBar->shotBtn->convertRectToView(camera->toolBar->shotBtn->bounds(), nullptr), at))
      << "the second tap was on the shutter's place";
  expectReady(camera);
  auto shots = [&] {
    size_t n = 0;
    for (const auto& e : events())
      n += e.name == "click_event" && e.params.count("value") && e.params.at("value") == "拍摄";
    return n;
  };
  EXPECT_EQ(shots(), 0u);
  // Shown, the shutter takes the photo.
  driver.tap(at);
  EXPECT_EQ(shots(), 1u);
}

// ---- the custom size sheet

// ---- the compress and change-background tools

// A photo that cannot be encoded: the size reads 0B and stays so while the
// slider moves, and a save says it failed and writes nothing.
TEST_F(ScreenFailure, CompressWithoutAnEncodablePhoto) {
  auto screen = std::make_shared<KVRCompressViewController>();
  screen->setSourceImage(nullptr);
  push(screen);
  EXPECT_EQ(screen->noticeLabel->text(), "当前文件大小:0B");
  screen->recompress(50);
  EXPECT_EQ(screen->noticeLabel->text(), "当前文件大小:0B");
  EXPECT_FALSE(ProgressHUD::isVisible());
  driver.tap(driver.findByLabel("保存"));
  driver.advance(1);
  EXPECT_EQ(toastText(screen->view()), "保存失败,请重试");
  EXPECT_TRUE(libraryFiles().empty());
  EXPECT_FALSE(ProgressHUD::isVisible());
}

// Back right after "保存": the photo is still written and the spinner goes.
TEST_F(ScreenFailure, CompressLeftWhileSavingFinishesTheSave) {
  auto screen = std::make_shared<KVRCompressViewController>();
  screen->setSourceImage(solid({40, 30}, UIColor::grayColor()));
  push(screen);
  std::weak_ptr<KVRCompressViewController> gone = screen;
  screen->doneBtn->sendActionsForControlEvents(UIControlEventTouchUpInside);
  nav->popViewControllerAnimated(false);
  screen = nullptr;
  driver.runUntilIdle();
  driver.advance(1);
  EXPECT_TRUE(gone.expired());
  EXPECT_EQ(libraryFiles().size(), 1u);
  EXPECT_FALSE(ProgressHUD::isVisible());
}

// A refused save keeps the chosen background: allowed again, the next save
// writes the same background.
TEST_F(ScreenFailure, ChangeBackgroundRefusedKeepsTheBackgroundForTheNextSave) {
  auto screen = std::make_shared<BGColorViewController>();
  screen->setSourceImage(solid({30, 40}, UIColor::clearColor()));
  push(screen);
  driver.advance(0.5);
  auto tile = screen->collectionView->cellForItemAtIndexPath({0, 0});
  ASSERT_TRUE(tile);
  driver.tap(tile);
  driver.runUntilIdle();
  auto save = [&] {
    driver.tap(driver.findByLabel("保存"));
    driver.advance(1);
  };
  save();
  ASSERT_EQ(libraryFiles().size(), 1u);
  const std::string firstFile = libraryFiles()[0];
  auto first = UIImage::imageWithContentsOfFile(firstFile);
  ASSERT_TRUE(first);
  hideAllToasts(screen->view());
  PHPhotoLibrary::setAuthorizationStatusForTests(PHAuthorizationStatusDenied);
  save();
  EXPECT_EQ(toastText(screen->view()), "保存失败,请重试");
  EXPECT_FALSE(ProgressHUD::isVisible());
  EXPECT_EQ(libraryFiles().size(), 1u);
  hideAllToasts(screen->view());
  PHPhotoLibrary::setAuthorizationStatusForTests(PHAuthorizationStatusAuthorized);
  save();
  auto files = libraryFiles();
  ASSERT_EQ(files.size(), 2u);
  auto again = UIImage::imageWithContentsOfFile(files[0] == firstFile ? files[1] : files[0]);
  ASSERT_TRUE(again);
  EXPECT_EQ(pixel(again, 5, 5), pixel(first, 5, 5));
  EXPECT_EQ(pixel(again, 5, 5)[3], 255) << "a background, not the transparent start";
}

// ---- the web page

// Holds every request until told to answer.
class HeldServer : public LoopbackHttpServer {
 public:
  ~HeldServer() override { stop(); }
  void answerAll() {
    onServerThread([this] {
      for (auto* sock : held_) {
        sock->write(reply("200 OK", "text/html; charset=utf-8", "<html><body><p>迟到</p></body></html>"));
        sock->disconnectFromHost();
      }
      held_.clear();
    });
  }
  void answer(const Request&, QTcpSocket* sock) override { held_.push_back(sock); }

 private:
  std::vector<QTcpSocket*> held_;  // on the server thread only
};

class WebFailure : public ScreenFailure {
 protected:
  std::shared_ptr<KVRWebViewController> openPage(const std::string& address) {
    if (!navRoot) {
      navRoot = std::make_shared<KVRBaseViewController>();
      nav = std::make_shared<VXNavigationController>(navRoot);
      window->setRootViewController(nav);
      driver.runUntilIdle();
    }
    auto web = std::make_shared<KVRWebViewController>();
    web->setUrlStr(address);
    web->setTitle("吐槽建议");
    nav->pushViewController(web, false);
    driver.runUntilIdle();
    return web;
  }
  void back() {
    nav->popViewControllerAnimated(false);
    driver.runUntilIdle();
  }
  std::shared_ptr<KVRBaseViewController> navRoot;
};

TEST_F(WebFailure, AnAddressThatIsNoURLLeavesThePageBlank) {
  for (const std::string& address : {std::string("not a url"), std::string("http://exa mple.com/x y"),
                                     std::string(""), std::string("http://[::1")}) {
    SCOPED_TRACE(address);
    auto web = openPage(address);
    ASSERT_TRUE(web->webView());
    EXPECT_FALSE(web->webView()->isLoading());
    EXPECT_FALSE(web->webView()->URL());
    EXPECT_EQ(toastText(window), "");
    EXPECT_EQ(web->fakeNav()->titleLabel()->text(), "吐槽建议");
    back();
  }
  EXPECT_FALSE(KeychainAccessor::passwordForAccount("open_id", "Vantor")) << "nothing to send, no id made";
}

// A keychain store that does not parse: every load sends a fresh, well-formed
// id, and the store is left as it was.
TEST_F(WebFailure, ADamagedKeychainGivesEachLoadANewId) {
  HeldServer server;
  server.serve();
  fs::create_directories(KeychainAccessor::storeFolder());
  const std::string store = KeychainAccessor::storeFolder() + "/items.json";
  writeFile(store, "{broken");
  for (int i = 1; i <= 2; ++i) {
    openPage(server.url("/feedback"));
    ASSERT_TRUE(runMainQueueUntil(driver, [&] { return server.requests().size() == size_t(i); }));
    std::smatch m;
    const std::string body = server.requests().back().body;
    EXPECT_TRUE(std::regex_match(body, m, std::regex(R"(openid=(\d+)_(\d+))"))) << body;
    back();
  }
  server.answerAll();
  std::ifstream in(store);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{broken");
}

// Back while the page is still loading: the screen, its web view and its
// progress bar are freed, and the late answer reaches nothing.
TEST_F(WebFailure, BackDuringALoadFreesTheScreen) {
  HeldServer server;
  server.serve();
  std::weak_ptr<KVRWebViewController> screen;
  std::weak_ptr<WKWebView> webView;
  std::weak_ptr<Progrella> bar;
  {
    auto web = openPage(server.url("/feedback"));
    ASSERT_TRUE(runMainQueueUntil(driver, [&] { return server.requests().size() == 1; }));
    EXPECT_TRUE(web->webView()->isLoading());
    screen = web;
    webView = web->webView();
    bar = web->progressView();
    ASSERT_TRUE(web->fakeNav()->leftButton());
    driver.tap(web->fakeNav()->leftButton());
    driver.advance(1);
  }
  EXPECT_EQ(nav->topViewController(), navRoot);
  server.answerAll();
  runMainQueueUntil(driver, [&] { return screen.expired() && webView.expired() && bar.expired(); }, 5);
  EXPECT_TRUE(screen.expired());
  EXPECT_TRUE(webView.expired());
  EXPECT_TRUE(bar.expired());
  // A second opening loads again as usual.
  openPage(server.url("/feedback"));
  EXPECT_TRUE(runMainQueueUntil(driver, [&] { return server.requests().size() == 2; }));
  server.answerAll();
}

// ---- the catalogue

// A main bundle like the build's, with the catalogue's index replaced.
class CatalogueFailure : public ScreenFailure {
 protected:
  void useIndex(const std::string& text) {
    const fs::path real = NSBundle::mainBundle()->bundlePath();
    const fs::path root = fs::path(scratch_) / "bundle";
    fs::create_directories(root / "Resource.bundle" / "VTRJson");
    for (auto& e : fs::directory_iterator(real))
      if (e.path().filename() != "Resource.bundle") fs::create_symlink(e.path(), root / e.path().filename());
    for (auto& e : fs::directory_iterator(real / "Resource.bundle"))
      if (e.path().filename() != "VTRJson")
        fs::create_symlink(e.path(), root / "Resource.bundle" / e.path().filename());
    for (auto& e : fs::directory_iterator(real / "Resource.bundle" / "VTRJson"))
      if (e.path().filename() != "index.json")
        fs::create_symlink(e.path(), root / "Resource.bundle" / "VTRJson" / e.path().filename());
    writeFile((root / "Resource.bundle" / "VTRJson" / "index.json").string(), text);
    NSBundle::setMainBundlePathForTests(root.string());
  }
  // The home screen with an empty spec section, and the spec list pushed on
  // it, empty too.
  std::shared_ptr<KVRProductListViewController> openHomeAndEmptyList(
      std::shared_ptr<VXNavigationController>* navOut = nullptr) {
    auto home = std::make_shared<KVRHomeViewController>();
    auto homeNav = std::make_shared<VXNavigationController>(home);
    window->setRootViewController(homeNav);
    driver.runUntilIdle();
    EXPECT_EQ(home->collectionView()->numberOfItemsInSection(1), 0);
    auto list = std::make_shared<KVRProductListViewController>();
    homeNav->pushViewController(list, false);
    driver.runUntilIdle();
    EXPECT_EQ(list->collectionView()->numberOfItemsInSection(0), 0);
    if (navOut) *navOut = homeNav;
    return list;
  }
};

TEST_F(CatalogueFailure, AnEmptyOrBrokenCatalogueGivesEmptyLists) {
  ASSERT_FALSE(VantorProduct::getAllProductsName().empty()) << "the build's catalogue first";
  for (const std::string& index : {std::string("[]"), std::string("{broken"), std::string("")}) {
    SCOPED_TRACE(index);
    useIndex(index);
    ASSERT_TRUE(VantorProduct::getAllProductsName().empty());

    std::shared_ptr<VXNavigationController> homeNav;
    auto list = openHomeAndEmptyList(&homeNav);
    driver.tap(list->searchBtn());
    driver.advance(1);
    auto search = std::dynamic_pointer_cast<KVRProductSearchViewController>(homeNav->topViewController());
    ASSERT_TRUE(search);
    driver.typeText("寸");
    EXPECT_EQ(search->collectionView()->numberOfItemsInSection(0), 0);

    // The centre button's camera: the custom spec without the one-inch colours.
    auto camera = std::make_shared<KVRCameraViewController>();
    homeNav->pushViewController(camera, false);
    driver.runUntilIdle();
    EXPECT_EQ(homeNav->topViewController(), camera);
    EXPECT_FALSE(camera->product());
    auto spec = VantorProduct::productWithWidth(600, 800);
    EXPECT_EQ(spec->width_px(), 600);
    EXPECT_TRUE(spec->backdrops().empty());
    window->setRootViewController(nullptr);
    driver.runUntilIdle();
    fs::remove_all(fs::path(scratch_) / "bundle");
  }
}

// A group the index names but whose file is missing: an empty section and
// an empty list under its title.
TEST_F(CatalogueFailure, AGroupWithoutItsFileListsNothing) {
  useIndex(R"(["没有这一组"])");
  ASSERT_EQ(VantorProduct::getAllProductsName(), std::vector<std::string>{"没有这一组"});
  auto list = openHomeAndEmptyList();
  EXPECT_EQ(list->segment()->selectedIndex(), 0);
}

}  // namespace
