/*
 * Starts the program through its AppDelegate and checks what the launch leaves behind: the
 * services it sets up, the window with its two tabs, the centre button, the hooks given to lower
 * modules, and the order store on disk. Each test first prepares the state the launch is to meet,
 * such as a keychain item, a stale database file or cleared hooks, and only then calls launch().
 * The clock stands still unless the driver moves it, so delayed steps can be checked on either
 * side of their moment. Hooks and switches are shared by the whole process, so tests set them
 * before the launch and put them back afterwards.
 */
#include "app/foundation/AppColors.h"
#include "app/foundation/MyTabBar.h"
#include "app/edit/KVREditViewController.h"
#include "app/main/AppDelegate.h"
#include "app/screens/KVRCameraViewController.h"
#include "app/screens/KVRHomeViewController.h"
#include "app/screens/KVREditScreenFactory.h"
#include "app/screens/KVRProfileViewController.h"
#include "app/screens/tests/ScreenFixture.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/services/Keychain.h"
#include "platform/services/Toast.h"
#include "platform/ui/UIButton.h"
#include "uikit/veloxa/VXNavigationController.h"
#include "uikit/veloxa/Veloxa.h"

#include <filesystem>
#include <fstream>

namespace {

// The launch is left to the tests and not done in SetUp, since several of them must change
// something before it. Until launch() runs the delegate is null, which TearDown allows for.
class LaunchTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    Analytics::resetForTests();  // the launch configures it
    // The fixture's window gives way to the one the launch makes, which has to become the key
    // window.
    window->setHidden(true);
    window = nullptr;
    Veloxa::resetForTests();
  }
  void TearDown() override {
    AppDelegate::setTrackingRequestEnabled(true);
    // The fixture hides its window: the app's, or a stand-in when none launched.
    window = delegate && delegate->window ? delegate->window : std::make_shared<UIWindow>();
    delegate = nullptr;
    ScreenTest::TearDown();
  }
  // A failed assertion here only leaves this helper; the calling test goes on, so the tests assert
  // on tabs() or the window before using them.
  void launch() {
    delegate = std::make_shared<AppDelegate>();
    auto app = UIApplication::sharedApplication();
    app->setDelegate(delegate);
    ASSERT_TRUE(delegate->didFinishLaunchingWithOptions(app.get(), Value()));
    driver.runUntilIdle();
  }
  std::shared_ptr<UITabBarController> tabs() {
    return std::dynamic_pointer_cast<UITabBarController>(delegate->window->rootViewController());
  }
  std::shared_ptr<AppDelegate> delegate;
};

TEST_F(LaunchTest, LaunchStepsAndTheWindow) {
  // The answer is set before the launch, because the prompt comes up later, while the clock is
  // being advanced.
  ATTrackingManager::setPromptAnswerForTests(ATTrackingManagerAuthorizationStatusAuthorized);
  launch();
  EXPECT_TRUE(Analytics::isConfigured());
  EXPECT_TRUE(KeyboardManager::sharedManager()->enable());
  EXPECT_FALSE(KeyboardManager::sharedManager()->enableAutoToolbar());
  EXPECT_EQ(KeychainAccessor::passwordForAccount("FeedType", "Vantor"), "1");
  // The tracking request comes 0.5 s later, after the window is up.
  ASSERT_TRUE(delegate->window && delegate->window->isKeyWindow());
  // Three looks at the prompt's moment: at 0 and 0.4 s there is none, and at 0.4 + 0.2 = 0.6 s
  // there is exactly one.
  EXPECT_EQ(ATTrackingManager::promptCountForTests(), 0);
  driver.advance(0.4);
  EXPECT_EQ(ATTrackingManager::promptCountForTests(), 0);
  driver.advance(0.2);
  EXPECT_EQ(ATTrackingManager::promptCountForTests(), 1);

  auto root = tabs();
  ASSERT_TRUE(root);
  ASSERT_EQ(root->viewControllers().size(), 2u);
  auto homeNav = std::dynamic_pointer_cast<VXNavigationController>(root->viewControllers()[0]);
  auto profileNav = std::dynamic_pointer_cast<VXNavigationController>(root->viewControllers()[1]);
  ASSERT_TRUE(homeNav && profileNav);
  EXPECT_TRUE(std::dynamic_pointer_cast<KVRHomeViewController>(homeNav->viewControllers()[0]));
  EXPECT_TRUE(std::dynamic_pointer_cast<KVRProfileViewController>(profileNav->viewControllers()[0]));
  auto bar = std::dynamic_pointer_cast<MyTabBar>(root->tabBar());
  ASSERT_TRUE(bar);
  // The delegate is cast to the interface the bar holds, so that both sides of the comparison have
  // the same pointer type.
  EXPECT_EQ(bar->clickDelegate(), std::static_pointer_cast<MyTabbarDelegate>(delegate));
  EXPECT_TRUE(bar->tintColor()->isEqual(AppColors::themeColor()));
  struct Tab {
    std::string title;
  } want[] = {{"首页"}, {"我的"}};
  for (size_t i = 0; i < 2; ++i) {
    auto screen = std::dynamic_pointer_cast<UINavigationController>(root->viewControllers()[i])->viewControllers()[0];
    EXPECT_EQ(screen->title(), want[i].title);
    auto item = screen->tabBarItem();
    // The title has the same dark colour in both states; only the picture shows which tab is
    // selected.
    for (auto state : {UIControlStateNormal, UIControlStateSelected})
      EXPECT_TRUE(item->titleTextAttributesForState(state).foregroundColor->isEqual(AppColors::appDarkTextColor()));
    ASSERT_TRUE(item->image());
    // Any other mode could let the bar paint the picture in its tint colour.
    EXPECT_EQ(item->image()->renderingMode(), UIImageRenderingModeAlwaysOriginal);
  }
  expectScreenGolden("startup");
}

// Each tab shows its own two pictures, drawn in their own colours.
TEST_F(LaunchTest, TabPicturesByName) {
  AppDelegate::setTrackingRequestEnabled(false);
  launch();
  const std::pair<const char*, const char*> want[] = {{"home_normal", "home_highlight"},
                                                      {"account_normal", "account_highlight"}};
  auto root = tabs();
  ASSERT_EQ(root->viewControllers().size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(want[i].first);
    auto screen = std::dynamic_pointer_cast<UINavigationController>(root->viewControllers()[i])->viewControllers()[0];
    auto item = screen->tabBarItem();
    // Pairs the normal picture with the first name and the selected one with the second, so that
    // swapped pictures fail too.
    for (const auto& [shown, name] : {std::make_pair(item->image(), want[i].first),
                                      std::make_pair(item->selectedImage(), want[i].second)}) {
      ASSERT_NE(shown, nullptr);
      ASSERT_NE(UIImage::imageNamed(name), nullptr);
      // Compares the pixels' CGImage and not the UIImage, because choosing a rendering mode makes
      // a new UIImage around the same CGImage.
      EXPECT_EQ(shown->CGImage(), UIImage::imageNamed(name)->CGImage());
      EXPECT_EQ(shown->renderingMode(), UIImageRenderingModeAlwaysOriginal);
    }
  }
}

TEST_F(LaunchTest, ASecondLaunchGoesOnWhenTheKeychainItemExists) {
  AppDelegate::setTrackingRequestEnabled(false);
  // A 7 is stored because a first launch writes 1: had the launch overwritten the item, the value
  // would show it.
  KeychainAccessor::storePassword("FeedType", "7", "Vantor", true);
  launch();
  EXPECT_EQ(KeychainAccessor::passwordForAccount("FeedType", "Vantor"), "7");  // not updated
  EXPECT_TRUE(tabs());
  driver.advance(1);
  EXPECT_EQ(ATTrackingManager::promptCountForTests(), 0);  // turned off here
}

TEST_F(LaunchTest, TheTwoTabsSwitch) {
  AppDelegate::setTrackingRequestEnabled(false);
  launch();
  auto root = tabs();
  EXPECT_EQ(root->selectedIndex(), 0u);
  ASSERT_TRUE(driver.tap(driver.findByLabel("我的")));
  driver.runUntilIdle();
  EXPECT_EQ(root->selectedIndex(), 1u);
  // A label from the profile page itself, so the test sees the page change and not just the index.
  EXPECT_TRUE(driver.findByLabel("我的证件照"));
  ASSERT_TRUE(driver.tap(driver.findByLabel("首页")));
  driver.runUntilIdle();
  EXPECT_EQ(root->selectedIndex(), 0u);
}

// The centre button pushes a camera without a spec on the selected tab's stack.
TEST_F(LaunchTest, CentreButtonPushesTheCameraOnTheSelectedTab) {
  AppDelegate::setTrackingRequestEnabled(false);
  launch();
  auto root = tabs();
  auto homeNav = std::dynamic_pointer_cast<UINavigationController>(root->viewControllers()[0]);
  auto profileNav = std::dynamic_pointer_cast<UINavigationController>(root->viewControllers()[1]);
  ASSERT_TRUE(driver.tap(driver.findByLabel("我的")));
  driver.runUntilIdle();
  auto bar = std::dynamic_pointer_cast<MyTabBar>(root->tabBar());
  ASSERT_TRUE(driver.tap(bar->centerTabBarBtn()));
  driver.advance(1);
  // The home's stack keeps its single screen, which shows that the push went to the selected tab
  // and not to a fixed one.
  EXPECT_EQ(homeNav->viewControllers().size(), 1u);
  ASSERT_EQ(profileNav->viewControllers().size(), 2u);
  auto camera = std::dynamic_pointer_cast<KVRCameraViewController>(profileNav->topViewController());
  ASSERT_TRUE(camera);
  EXPECT_FALSE(camera->product());
  profileNav->popToRootViewControllerAnimated(false);
  driver.runUntilIdle();
}

// What the launch installs for the lower modules: buttons that answer
// touches over at least 44 × 44 points, and the edit screen's factory, which
// refuses a cut without its face, photo or matte with a word of why.
TEST_F(LaunchTest, LaunchInstallsTheTouchAreaAndTheEditScreen) {
  // Both hooks are cleared first, so whatever is found after the launch was installed by it and
  // not left by another test.
  UIButton_setPointInsideHook(nullptr);
  KVREditScreenFactory_install(nullptr);
  launch();
  auto small = UIButton::buttonWithType(UIButtonTypeCustom);
  // To reach 44 points, a 20-point button gains (44 - 20) / 2 = 12 on each side and answers from
  // -12 to 32. The points tried lie half a point inside and outside those bounds.
  small->setFrame(CGRectMake(0, 0, 20, 20));
  EXPECT_TRUE(small->pointInside({-11.5, 31.5}, nullptr)) << "12 points round a 20-point button";
  EXPECT_FALSE(small->pointInside({-12.5, 10}, nullptr));
  EXPECT_FALSE(small->pointInside({10, 32.5}, nullptr));

  ASSERT_TRUE(KVREditScreenFactory_installed());
  UIGraphicsBeginImageContextWithOptions({3, 4}, true, 1);
  auto photo = UIGraphicsGetImageFromCurrentImageContext();
  auto matte = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  // Two separate image objects, so the checks below would notice a photo and a matte handed over
  // the wrong way round.
  ASSERT_NE(photo, matte);
  const KVREditScreenRequest full{VantorProduct::productWithWidth(295, 413), photo, matte,
                                  std::make_shared<QVUFaceFeature>(CGSizeMake(3, 4))};
  auto edit = std::dynamic_pointer_cast<KVREditViewController>(KVREditScreenFactory_make(full));
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->product(), full.product);
  EXPECT_EQ(edit->croppedImage(), photo);
  EXPECT_EQ(edit->mattingImage(), matte);
  EXPECT_EQ(edit->face(), full.face);
  // Each row is the complete request with one part taken away, so a refusal can only come from
  // that part.
  const struct {
    const char* name;
    KVREditScreenRequest request;
  } refused[] = {
      {"no face", {full.product, photo, photo, nullptr}},
      {"no photo", {full.product, nullptr, photo, full.face}},
      {"no matte", {full.product, photo, nullptr, full.face}},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    EXPECT_FALSE(KVREditScreenFactory_make(r.request));
    auto toast = activeToast(delegate->window);
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->messageLabel()->text(), "未检测到人脸，请调整照片位置");
    // Lets the toast run out, so that the next round cannot pass on the message of this one.
    driver.advance(5);
  }
  // The factory is shared by the process, so it is not left behind for the next test.
  KVREditScreenFactory_install(nullptr);
}

// The first launch clears the order database once (remembered in the
// keychain) and opens it at the bundle's build number, compacted.
TEST_F(LaunchTest, FirstLaunchResetsTheOrderStoreAndSetsItsVersion) {
  AppDelegate::setTrackingRequestEnabled(false);
  // The path is read before the launch, because the launch replaces the default configuration.
  // Further down it is checked that the path stayed the same.
  const std::string file = RLMRealmConfiguration::defaultConfiguration().fileURL;
  // In a fresh home the folder does not exist yet, and opening the stream would not create it.
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  // The stream is a temporary and closes at the end of the statement, so the text is on disk
  // before the launch. It is no valid database either: the launch has to remove the file without
  // opening it.
  std::ofstream(file) << "left from an earlier install";
  launch();
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(KeychainAccessor::passwordForAccount("DeleteAllRealm2", "Vantor"), "1");
  const auto configuration = RLMRealmConfiguration::defaultConfiguration();
  EXPECT_EQ(configuration.fileURL, file);
  EXPECT_EQ(configuration.schemaVersion, 3u);  // "CFBundleVersion" of the bundle
  ASSERT_TRUE(configuration.shouldCompactOnLaunch);
  // 100 bytes in the file with 1 in use: a store that is nearly all free space has to be
  // compacted.
  EXPECT_TRUE(configuration.shouldCompactOnLaunch(100, 1));
}

}  // namespace
