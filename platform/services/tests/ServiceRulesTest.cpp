#include "platform/foundation/Clock.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/graphics/ImageIO.h"
#include "platform/services/ALAssetRepresentation.h"
#include "platform/services/Analytics.h"
#include "platform/services/ATTrackingManager.h"
#include "platform/services/BottomSheet.h"
#include "platform/services/Camera.h"
#include "platform/services/UIFeedbackGenerator.h"
#include "platform/services/UIActivityViewController.h"
#include "platform/ui/testing/UITestFixture.h"
#include "platform/graphics/tests/GfxTestUtil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <chrono>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string errorOfCapture(CameraController& camera) {
  std::string error = "not answered";
  camera.capture([&](std::shared_ptr<UIImage>, const std::string& e) { error = e; });
  Clock::runUntilIdle();
  return error;
}

// Only video<number> entries are cameras, the number at most six digits: a
// stopped camera says it is not running when there is one, and that there
// is none otherwise.
TEST(CameraDeviceNames, OnlyVideoAndADeviceNumberCount) {
  Clock::useVirtual();
  ::unsetenv("KALMORA_CAMERA_SOURCE");
  const fs::path dir = fs::temp_directory_path() / ("kalmora-camera-names-" + std::to_string(::getpid()));
  struct Case {
    std::vector<std::string> names;
    bool camera;
  } cases[] = {
      {{}, false},
      {{"video"}, false},
      {{"videos", "video1a", "xvideo0", "vide0"}, false},
      {{"video1234567"}, false},
      {{"video123456"}, true},
      {{"video7"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.empty() ? "(none)" : c.names.front());
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& n : c.names) std::ofstream(dir / n) << "x";
    CameraController::setDeviceDirectory(dir.string());
    CameraController camera;
    EXPECT_EQ(errorOfCapture(camera), c.camera ? "相机未在运行" : "没有可用的相机");
  }
  // An empty source setting is no source: the device is the camera.
  ::setenv("KALMORA_CAMERA_SOURCE", "", 1);
  {
    CameraController camera;
    EXPECT_EQ(errorOfCapture(camera), "相机未在运行");
  }
  ::unsetenv("KALMORA_CAMERA_SOURCE");
  CameraController::setDeviceDirectory("/dev");
  fs::remove_all(dir);
}

// With a single device the front camera is that device too.
TEST(CameraDeviceNames, TheFrontCameraOfASingleDeviceIsThatDevice) {
  Clock::useVirtual();
  ::unsetenv("KALMORA_CAMERA_SOURCE");
  const fs::path dir = fs::temp_directory_path() / ("kalmora-camera-one-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "video3") << "not a device";
  CameraController::setDeviceDirectory(dir.string());
  {
    CameraController camera;
    camera.setCameraDevice(1);
    camera.startRunning();
    std::string error;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      error = errorOfCapture(camera);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (error != "相机无法打开" && std::chrono::steady_clock::now() < until);
    EXPECT_EQ(error, "相机无法打开");
    camera.stopRunning();
  }
  CameraController::setDeviceDirectory("/dev");
  fs::remove_all(dir);
}

// The preview goes behind what the view already shows, fills it and is clipped
// to it; after each capture from a folder it shows the next picture.
TEST(CameraPreviewRules, ThePreviewSitsBehindFillsAndShowsTheNextPicture) {
  Clock::useVirtual();
  const fs::path folder = fs::temp_directory_path() / ("kalmora-camera-next-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string golden = std::string(KALMORA_TESTDATA) + "/golden";
  fs::copy_file(golden + "/ui_collection_view.png", folder / "a.png");
  fs::copy_file(golden + "/ui_composed.png", folder / "b.png");
  ::setenv("KALMORA_CAMERA_SOURCE", folder.c_str(), 1);
  {
    CameraController camera;
    auto view = std::make_shared<UIView>(CGRect{{0, 0}, {300, 400}});
    auto button = std::make_shared<UIView>(CGRect{{10, 10}, {40, 40}});
    view->addSubview(button);
    ASSERT_TRUE(camera.attachPreview(view));
    ASSERT_EQ(view->subviews().size(), 2u);
    EXPECT_EQ(view->subviews().front(), camera.previewView());
    EXPECT_EQ(view->subviews().back(), button);
    EXPECT_EQ(camera.previewView()->contentMode(), UIViewContentModeScaleAspectFill);
    EXPECT_TRUE(camera.previewView()->clipsToBounds());

    auto png = [](const std::shared_ptr<UIImage>& i) { return UIImagePNGRepresentation(i); };
    const auto second = UIImage::imageWithContentsOfFile((folder / "b.png").string());
    camera.startRunning();
    camera.capture(nullptr);
    Clock::runUntilIdle();
    EXPECT_EQ(png(camera.previewView()->image()), png(second));
  }
  ::unsetenv("KALMORA_CAMERA_SOURCE");
  fs::remove_all(folder);
}

// The sheet's message counts what it shares, nil images not among them.
TEST_F(UITest, ShareSheetSummaryCountsOnlyRealItems) {
  const NSURL link = *NSURL::URLWithString("https://example.org/a");
  struct Case {
    std::vector<UIActivityItem> items;
    const char* message;
  } cases[] = {
      {{}, "没有可分享的内容"},
      {{std::shared_ptr<UIImage>()}, "没有可分享的内容"},
      {{std::shared_ptr<UIImage>(), std::string("t")}, "分享 1段文字"},
      {{link, std::string("a"), std::string("b")}, "分享 2段文字、1个链接"},
  };
  for (const Case& c : cases) EXPECT_EQ(UIActivityViewController(c.items).message(), c.message);
}

// A nil image among the items is passed over and the rest is saved; once
// answered, the sheet saves nothing more.
TEST_F(UITest, ShareSheetSavesPastANilImageAndOnlyOnce) {
  const fs::path folder = fs::temp_directory_path() / ("kalmora-share-rules-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  std::vector<uint8_t> px(2 * 2 * 4, 255);
  auto image = UIImage::imageWithCGImage(gfxtest::makeImage(2, 2, px), 1, UIImageOrientationUp);
  UIActivityViewController share({std::shared_ptr<UIImage>(), image, std::string("t")});
  share.setSaveFolder(folder.string());
  int calls = 0;
  bool completed = false;
  share.setCompletionWithItemsHandler([&](const std::string&, bool done, const std::string&) {
    ++calls;
    completed = done;
  });
  share.saveToFolder();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(completed);
  EXPECT_EQ(share.savedFiles(), (std::vector<std::string>{(folder / "Kalmora-1.png").string(),
                                                          (folder / "Kalmora-1.txt").string()}));
  share.saveToFolder();
  share.copyToPasteboard();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(fs::exists(folder / "Kalmora-2.png"));
  EXPECT_FALSE(fs::exists(folder / "Kalmora-2.txt"));
  fs::remove_all(folder);
}

// Copying with nothing but nil images fails with a message.
TEST_F(UITest, ShareSheetCopyWithNothingToCopyFails) {
  UIFont::systemFontOfSize(12)->lineHeight();  // the application, and with it the clipboard
  UIActivityViewController share({std::shared_ptr<UIImage>(), std::shared_ptr<UIImage>()});
  int calls = 0;
  bool completed = true;
  std::string error;
  share.setCompletionWithItemsHandler([&](const std::string&, bool done, const std::string& e) {
    ++calls;
    completed = done;
    error = e;
  });
  share.copyToPasteboard();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(completed);
  EXPECT_EQ(error, "nothing to copy");
}

// The events file is opened once: a home that could not be written at the
// first configure stays without events for the run, even once it can be.
TEST(AnalyticsRules, ConfigureDecidesOnceForTheRun) {
  const fs::path home = fs::temp_directory_path() / ("kalmora-analytics-once-" + std::to_string(::getpid()));
  fs::remove_all(home);
  Sandbox_setHomeForTests(home.string());
  Analytics::resetForTests();
  std::ofstream(home.string()) << "a file where the home should be";
  EXPECT_FALSE(Analytics::configure());
  fs::remove(home);
  EXPECT_FALSE(Analytics::configure());
  EXPECT_FALSE(Analytics::logEvent("later"));
  EXPECT_FALSE(fs::exists(Analytics::eventsFilePath()));
  Analytics::resetForTests();
  Sandbox_resetForTests();
  fs::remove_all(home);
}

// Each impact style and notification type is recorded by its own name, and
// an intensity is held to 0…1.
TEST(FeedbackRules, EveryStyleAndTypeHasItsName) {
  UIFeedbackGenerator_resetForTests();
  for (UIImpactFeedbackStyle style : {UIImpactFeedbackStyleLight, UIImpactFeedbackStyleMedium, UIImpactFeedbackStyleHeavy,
                                      UIImpactFeedbackStyleSoft, UIImpactFeedbackStyleRigid})
    UIImpactFeedbackGenerator(style).impactOccurred();
  UIImpactFeedbackGenerator().impactOccurredWithIntensity(-2);
  for (UINotificationFeedbackType type :
       {UINotificationFeedbackTypeSuccess, UINotificationFeedbackTypeWarning, UINotificationFeedbackTypeError})
    UINotificationFeedbackGenerator().notificationOccurred(type);
  EXPECT_EQ(UIFeedbackGenerator_recorded(),
            (std::vector<std::string>{"impact light", "impact medium", "impact heavy", "impact soft", "impact rigid",
                                      "impact medium 0", "notification success", "notification warning",
                                      "notification error"}));
  UIFeedbackGenerator_resetForTests();
}

// A prompt left unanswered counts as a refusal.
TEST(TrackingRules, AnUnansweredPromptIsADenial) {
  Clock::useVirtual();
  ATTrackingManager::resetForTests();
  ATTrackingManager::setPromptAnswerForTests(ATTrackingManagerAuthorizationStatusNotDetermined);
  ATTrackingManagerAuthorizationStatus got = ATTrackingManagerAuthorizationStatusAuthorized;
  ATTrackingManager::requestTrackingAuthorizationWithCompletionHandler([&](ATTrackingManagerAuthorizationStatus s) { got = s; });
  Clock::runUntilIdle();
  EXPECT_EQ(got, ATTrackingManagerAuthorizationStatusDenied);
  EXPECT_EQ(ATTrackingManager::trackingAuthorizationStatus(), ATTrackingManagerAuthorizationStatusDenied);
  EXPECT_EQ(ATTrackingManager::promptCountForTests(), 1);
  ATTrackingManager::resetForTests();
}

// The sheet's height is held between none and the screen's; its backdrop is
// dimmed by the option's alpha and only its top corners are rounded.
TEST_F(UITest, BottomSheetOptionsShapeTheSheet) {
  struct Case {
    CGFloat height, alpha, radius;
    CGFloat shown;  // the sheet's height on the 812-point screen
  } cases[] = {
      {300, 0.25, 8, 300},
      {2000, 0.6, 20, 812},
      {-40, 0.4, 12, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    BottomSheetOptions o;
    o.height = c.height;
    o.backdropAlpha = c.alpha;
    o.cornerRadius = c.radius;
    auto content = std::make_shared<UIViewController>();
    auto holder = BottomSheet_present(root, content, nullptr, CGRectZero, o);
    ASSERT_TRUE(holder);
    driver.advance(0.5);
    EXPECT_EQ(holder->sheetHeight(), std::max<CGFloat>(0, c.height));
    EXPECT_EQ(content->view()->convertRectToView(content->view()->bounds(), nullptr),
              (CGRect{{0, 812 - c.shown}, {375, c.shown}}));
    EXPECT_NEAR(CGColorGetAlpha(holder->backdrop()->backgroundColor()->CGColor()), c.alpha, 1e-9);
    const auto container = content->view()->superview();
    ASSERT_TRUE(container);
    EXPECT_TRUE(container->clipsToBounds());
    EXPECT_EQ(container->layer()->cornerRadius(), c.radius);
    EXPECT_EQ(container->layer()->maskedCorners(), kCALayerMinXMinYCorner | kCALayerMaxXMinYCorner);
    EXPECT_TRUE(holder->dismissViewControllerAnimated(false));
    driver.advance(0.5);
  }
}

// A photo's EXIF orientation becomes the asset's, and its name is the file's last component.
TEST(ALAssetRepresentationRules, OrientationComesFromTheFilesExif) {
  const fs::path dir = fs::temp_directory_path() / ("kalmora-asset-exif-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<uint8_t> px(4 * 2 * 4, 180);
  struct Case {
    UIImageOrientation taken;
    ALAssetOrientation want;
  } cases[] = {
      {UIImageOrientationRight, ALAssetOrientationRight},
      {UIImageOrientationDown, ALAssetOrientationDown},
      {UIImageOrientationLeftMirrored, ALAssetOrientationLeftMirrored},
  };
  for (const Case& c : cases) {
    const NSData jpg =
        UIImageJPEGRepresentation(UIImage::imageWithCGImage(gfxtest::makeImage(4, 2, px), 1, c.taken), 0.9);
    const std::string path = (dir / "photo.jpg").string();
    ASSERT_TRUE(NSData_writeToFile(jpg, path, true));
    auto rep = ALAssetRepresentation::representationWithContentsOfFile(path);
    ASSERT_TRUE(rep) << c.taken;
    EXPECT_EQ(rep->orientation(), c.want) << c.taken;
    EXPECT_EQ(rep->filename(), "photo.jpg");
    EXPECT_EQ(CGImageGetWidth(rep->fullResolutionImage()), 4u);  // the stored pixels, not turned
  }
  fs::remove_all(dir);
}

// An event's time is UTC to the millisecond, cut (not rounded) below it.
TEST(AnalyticsRules, EventTimesKeepTheirMilliseconds) {
  const fs::path home = fs::temp_directory_path() / ("kalmora-analytics-ms-" + std::to_string(::getpid()));
  fs::remove_all(home);
  Sandbox_setHomeForTests(home.string());
  Analytics::resetForTests();
  ASSERT_TRUE(Analytics::configure());
  struct Case {
    double wall;
    const char* time;
  } cases[] = {
      {1700000000.25, "2023-11-14T22:13:20.250Z"},
      {1700000000.9996, "2023-11-14T22:13:20.999Z"},
      {946684799.5, "1999-12-31T23:59:59.500Z"},
  };
  for (const Case& c : cases) {
    Clock::useVirtual(c.wall);
    ASSERT_TRUE(Analytics::logEvent("tick"));
  }
  std::ifstream in(Analytics::eventsFilePath());
  size_t i = 0;
  for (std::string line; std::getline(in, line); ++i) {
    ASSERT_LT(i, std::size(cases));
    const auto j = nlohmann::json::parse(line);
    EXPECT_EQ(j["time"], cases[i].time);
    EXPECT_EQ(j["params"], nlohmann::json::object());  // no parameters: an empty object, not none
  }
  EXPECT_EQ(i, std::size(cases));
  Analytics::resetForTests();
  Sandbox_resetForTests();
  fs::remove_all(home);
  Clock::useVirtual();
}

}  // namespace
