// Rules of the home strip, the cards and the small shared screens, each on a
// tiny case worked by hand.
#include "app/foundation/AppColors.h"
#include "app/screens/BGColorViewController.h"
#include "app/screens/CropViewController.h"
#include "app/screens/KVRCameraViewController.h"
#include "app/screens/KVRCompressViewController.h"
#include "app/screens/KVRRoutes.h"
#include "app/screens/KVRAppLinks.h"
#include "app/screens/KVRBaseViewController.h"
#include "app/screens/KVRBatViewController.h"
#include "app/screens/KVRHomeFuncView.h"
#include "app/screens/KVRHomeListCell.h"
#include "app/screens/KVRStyle.h"
#include "app/screens/tests/CaptureFixture.h"
#include "app/screens/tests/ScreenFixture.h"
#include "platform/foundation/NSBundle.h"
#include "platform/services/PhotoPicker.h"
#include "uikit/veloxa/VXNavigationController.h"

#include <cmath>
#include <functional>

namespace {

// A 68-point tile: the 30-point icon box sits 6 points above the middle, the
// 21-point icon in the box's middle, on a 90 % theme-coloured rounded card.
TEST_F(ScreenTest, HomeTileIconPlaces) {
  auto cell = std::make_shared<KVRHomeFuncCell>(CGRect{0, 0, 68, 68});
  cell->layoutIfNeeded();
  auto box = cell->imgView()->superview();
  ASSERT_TRUE(box);
  struct Case {
    const char* what;
    CGRect got, want;
  } cases[] = {
      {"box", box->frame(), {19, 13, 30, 30}},
      {"icon", cell->imgView()->frame(), {4.5, 4.5, 21, 21}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.origin.x, c.want.origin.x) << c.what;
    EXPECT_EQ(c.got.origin.y, c.want.origin.y) << c.what;
    EXPECT_EQ(c.got.size.width, c.want.size.width) << c.what;
    EXPECT_EQ(c.got.size.height, c.want.size.height) << c.what;
  }
  EXPECT_DOUBLE_EQ(cell->contentView()->backgroundColor()->alpha(), 0.9);
  // Card, its face and the icon box are rounded 8, 8 and 4.
  EXPECT_EQ(cell->layer()->cornerRadius(), 8);
  EXPECT_EQ(cell->contentView()->layer()->cornerRadius(), 8);
  EXPECT_EQ(box->layer()->cornerRadius(), 4);
}

// The raised card takes the shadow it is given, the soft default included.
TEST(CardLookTest, ShadowComesFromTheGivenShadow) {
  struct Case {
    KVRCardShadow shadow;
    float opacity;
    CGFloat radius;
    CGSize offset;
  } cases[] = {
      {{UIColor::blackColor()}, 0.2f, 2, {0, 1}},
      {{UIColor::redColor(), 0.5f, 6, {2, 3}}, 0.5f, 6, {2, 3}},
  };
  for (const auto& c : cases) {
    auto layer = std::make_shared<CALayer>();
    KVRCard_applyShadow(*layer, 5, c.shadow);
    SCOPED_TRACE(c.radius);
    EXPECT_EQ(layer->cornerRadius(), 5);
    EXPECT_TRUE(CGColorEqualToColor(layer->shadowColor(), c.shadow.color->CGColor()));
    EXPECT_EQ(layer->shadowOpacity(), c.opacity);
    EXPECT_EQ(layer->shadowRadius(), c.radius);
    EXPECT_EQ(layer->shadowOffset().width, c.offset.width);
    EXPECT_EQ(layer->shadowOffset().height, c.offset.height);
    EXPECT_GT(layer->borderWidth(), 0);
    EXPECT_LT(layer->borderWidth(), 0.001);
  }
}

// Spec cards are rounded 9, card and face alike.
TEST_F(ScreenTest, SpecCardCorners) {
  auto cell = std::make_shared<KVRHomeListCell>(CGRect{0, 0, 300, 64});
  EXPECT_EQ(cell->layer()->cornerRadius(), 9);
  EXPECT_EQ(cell->contentView()->layer()->cornerRadius(), 9);
}

class KVRPickingScreen : public KVRBaseViewController {};

// The album picker opens in the app's colours: a theme-coloured bar with dark
// title and buttons.
TEST_F(ScreenTest, AlbumPickerWearsTheAppsColours) {
  auto screen = std::make_shared<KVRPickingScreen>();
  window->setRootViewController(std::make_shared<VXNavigationController>(screen));
  driver.runUntilIdle();
  screen->pickImageFromAlbum(1, [](std::shared_ptr<UIImage>) {});
  driver.advance(1);
  const auto& theme = PhotoPickerConfiguration::shared().theme;
  struct Case {
    const char* what;
    UIColor::Ref got, want;
  } cases[] = {
      {"bar", theme.navBarColor, AppColors::themeColor()},
      {"title", theme.navTitleColor, AppColors::appDarkTextColor()},
      {"buttons", theme.barItemTextColor, AppColors::appDarkTextColor()},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.got) << c.what;
    EXPECT_TRUE(c.got->isEqual(*c.want)) << c.what;
  }
}

// Each route opens its own screen and hands it what it was given.
TEST_F(ScreenTest, RoutesOpenTheirScreenWithWhatTheyWereGiven) {
  auto nav = std::make_shared<VXNavigationController>(std::make_shared<KVRPickingScreen>());
  window->setRootViewController(nav);
  driver.runUntilIdle();
  auto photo = solid({40, 30}, UIColor::grayColor());
  auto spec = std::make_shared<VantorProduct>();
  struct Case {
    const char* route;
    std::function<void()> open;
    std::function<bool(const std::shared_ptr<UIViewController>&)> isItsScreen;
  } cases[] = {
      {"camera", [&] { KVRRoutes::pushCamera(nav, spec); },
       [&](auto& vc) {
         auto c = std::dynamic_pointer_cast<KVRCameraViewController>(vc);
         return c && c->product() == spec;
       }},
      {"crop", [&] { KVRRoutes::pushCrop(nav); },
       [](auto& vc) { return std::dynamic_pointer_cast<CropViewController>(vc) != nullptr; }},
      {"compress", [&] { KVRRoutes::pushCompress(nav, photo); },
       [&](auto& vc) {
         auto c = std::dynamic_pointer_cast<KVRCompressViewController>(vc);
         return c && c->sourceImage() == photo;
       }},
      {"batch", [&] { KVRRoutes::pushBatch(nav); },
       [](auto& vc) { return std::dynamic_pointer_cast<KVRBatViewController>(vc) != nullptr; }},
      {"background", [&] { KVRRoutes::pushChangeBackground(nav, photo); },
       [&](auto& vc) {
         auto c = std::dynamic_pointer_cast<BGColorViewController>(vc);
         return c && c->sourceImage() == photo;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route);
    nav->popToRootViewControllerAnimated(false);
    driver.runUntilIdle();
    c.open();
    driver.advance(1);
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_TRUE(c.isItsScreen(nav->topViewController()));
  }
  // Without a navigation stack a route opens nothing and does not crash.
  KVRRoutes::pushCrop(nullptr);
  KVRRoutes::pushBatch(nullptr);
  KVRRoutes::presentShootingTips(nullptr);
}

// Each link reads its own setting: the environment first, then the app's
// Info entry when that is text.
TEST_F(ScreenTest, LinksReadTheirOwnSetting) {
  const std::string bundle = scratch_ + "/links-bundle";
  std::filesystem::create_directories(bundle);
  std::ofstream(bundle + "/Info.json") << R"({"KalmoraFeedbackURL": "info-feedback", "KalmoraStoreURL": "info-store",
      "KalmoraReviewURL": "info-review", "KalmoraAboutURL": 7})";
  NSBundle::setMainBundlePathForTests(bundle);
  struct Case {
    const char* env;
    std::string (*link)();
    std::string fromInfo;
  } cases[] = {
      {"KALMORA_FEEDBACK_URL", &KVRAppLinks::feedbackURL, "info-feedback"},
      {"KALMORA_STORE_URL", &KVRAppLinks::storePageURL, "info-store"},
      {"KALMORA_REVIEW_URL", &KVRAppLinks::writeReviewURL, "info-review"},
      {"KALMORA_ABOUT_URL", &KVRAppLinks::aboutURL, ""},  // a number is no address
  };
  for (const auto& c : cases) ::unsetenv(c.env);
  for (const auto& c : cases) EXPECT_EQ(c.link(), c.fromInfo) << c.env;
  for (const auto& c : cases) ::setenv(c.env, (std::string("env-") + c.env).c_str(), 1);
  for (const auto& c : cases) EXPECT_EQ(c.link(), std::string("env-") + c.env) << c.env;
  for (const auto& c : cases) ::unsetenv(c.env);
  NSBundle::resetForTests();
}

using BatchRulesTest = CaptureTest;

// The batch screen's start button is titled in 15 pt bold, and its list
// keeps 16 points clear of the home indicator on a notched phone.
TEST_F(BatchRulesTest, StartButtonAndListInsetOnBothPhones) {
  struct Case {
    bool notched;
    CGFloat bottomInset;
  } cases[] = {{false, 16}, {true, 16 + 34}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notched);
    c.notched ? useNotchedScreen() : usePlainScreen();
    auto bat = std::make_shared<KVRBatViewController>();
    window->setRootViewController(std::make_shared<VXNavigationController>(bat));
    driver.runUntilIdle();
    ASSERT_TRUE(bat->doneBtn);
    auto font = bat->doneBtn->titleLabel()->font();
    ASSERT_TRUE(font);
    EXPECT_EQ(font->pointSize(), 15);
    EXPECT_TRUE(font->isBoldFace());
    EXPECT_EQ(bat->scrollView->contentInset().bottom, c.bottomInset);
  }
}

}  // namespace
