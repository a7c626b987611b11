/*
 * Gives each screen test a throwaway folder and freshly reset services, and the helpers to check
 * what a screen left behind. SetUp points the data and pictures variables into that folder before
 * the services are reset and analytics is configured; TearDown undoes this and deletes the folder
 * last. The helpers then read results from outside the screen: the analytics file, the saved
 * photos, raw pixels and screenshots.
 */
#pragma once
// A fresh app: temporary app home (from the UI reset), keychain and pictures
// folder, analytics on, photo access granted, the services' records cleared.
#include "platform/foundation/Clock.h"
#include "platform/foundation/Value.h"
#include "platform/services/ATTrackingManager.h"
#include "platform/services/Analytics.h"
#include "platform/services/KeyboardManager.h"
#include "platform/services/Photos.h"
#include "platform/services/RealmLite.h"
#include "platform/services/SKStoreReviewController.h"
#include "platform/services/UIFeedbackGenerator.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/testing/UITestFixture.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class ScreenTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    // mkdtemp writes the folder's real name over the six X's, so the template has to be a writable
    // string and not a literal.
    std::string tmpl = (std::filesystem::temp_directory_path() / "kalmora-screens-XXXXXX").string();
    scratch_ = ::mkdtemp(tmpl.data());
    pictures_ = scratch_ + "/Pictures";
    std::filesystem::create_directories(pictures_);
    ::setenv("XDG_DATA_HOME", (scratch_ + "/data").c_str(), 1);
    ::setenv("XDG_PICTURES_DIR", pictures_.c_str(), 1);
    resetServices();
    PHPhotoLibrary::setAuthorizationStatusForTests(PHAuthorizationStatusAuthorized);
    Analytics::configure();
  }
  void TearDown() override {
    // Runs while the variables still name the scratch folder, which is removed only after they are
    // unset.
    resetServices();
    UITest::TearDown();
    ::unsetenv("XDG_PICTURES_DIR");
    ::unsetenv("XDG_DATA_HOME");
    // With an error code a failed removal does not throw out of the teardown.
    std::error_code ec;
    std::filesystem::remove_all(scratch_, ec);
  }
  static void resetServices() {
    Analytics::resetForTests();
    RLMRealm::resetForTesting();
    SKStoreReviewController::resetForTests();
    ATTrackingManager::resetForTests();
    KeyboardManager::resetForTests();
    UIFeedbackGenerator_resetForTests();
  }

  struct Event {
    std::string name;
    std::map<std::string, std::string> params;
    // Equal means the same name and exactly the same params: one extra key makes two events
    // differ.
    bool operator==(const Event&) const = default;
  };
  // The events file read back, in order.
  static std::vector<Event> events() {
    std::vector<Event> out;
    std::ifstream in(Analytics::eventsFilePath());
    std::string line;
    while (std::getline(in, line)) {
      auto v = NSJSONSerialization::JSONObjectWithData(NSData(line.begin(), line.end()));
      // A line that does not parse is skipped; one without params still counts, with an empty map.
      if (!v) continue;
      Event e;
      e.name = v->objectForKey("event")->stringValue();
      if (const Value* p = v->objectForKey("params"))
        for (const auto& [k, val] : p->dictionary()) e.params[k] = val.stringValue();
      out.push_back(std::move(e));
    }
    return out;
  }
  // Files of the app's folder in the pictures folder (what the library holds).
  std::vector<std::string> libraryFiles() const {
    std::vector<std::string> out;
    // A folder that cannot be opened, such as one not created yet, gives an empty list instead of
    // an exception.
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(PHPhotoLibrary::libraryFolder(), ec))
      if (e.path().filename() != "index.json") out.push_back(e.path().string());
    // Directory order is unspecified, so sort by path. That is not the order of saving: the newest
    // file may come first.
    std::sort(out.begin(), out.end());
    return out;
  }

  // An opaque image of one colour at scale 1.
  static std::shared_ptr<UIImage> solid(CGSize size, const UIColor::Ref& color) {
    // At scale 1 points are pixels: {40, 30} gives 40 × 30 pixels.
    UIGraphicsBeginImageContextWithOptions(size, true, 1);
    color->setFill();
    UIRectFill({0, 0, size.width, size.height});
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
  }

  // RGBA (premultiplied) of every pixel of an image, top row first.
  static std::vector<uint8_t> rgba(const std::shared_ptr<UIImage>& image) {
    const size_t w = CGImageGetWidth(image->CGImage()), h = CGImageGetHeight(image->CGImage());
    // Rows are packed without padding, so pixel (x, y) starts at (y * w + x) * 4: in an image 30
    // wide, (5, 5) is at byte 620.
    std::vector<uint8_t> px(w * h * 4);
    CGContextRef c = CGBitmapContextCreate(px.data(), w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(),
                                           kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
    CGContextDrawImage(c, CGRectMake(0, 0, CGFloat(w), CGFloat(h)), image->CGImage());
    return px;
  }

  // The screen against its golden (written to the build tree for a look).
  void expectScreenGolden(const std::string& name) {
    auto shot = driver.screenshotImage();
    // Written before the comparison, so a mismatch leaves its picture too.
    driver.screenshot(out(name + ".png"));
    std::string why;
    EXPECT_TRUE(UITestDriver::matchesGolden(shot, std::string(KALMORA_TESTDATA) + "/golden/screens/" + name + ".png", &why))
        << why;
  }

  std::string scratch_, pictures_;
};
