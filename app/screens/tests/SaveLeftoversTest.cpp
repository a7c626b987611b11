// A save killed part way leaves its temporary picture in the app's temporary
// folder: a later save removes it once it is old enough to belong to no
// save still under way, and leaves every other file alone.
#include "app/screens/KVRSaveViewController.h"
#include "app/screens/tests/ScreenFixture.h"
#include "platform/graphics/UIGraphics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

using SaveLeftovers = ScreenTest;

TEST_F(SaveLeftovers, AnOldAbandonedSaveGoesAtTheNextSave) {
  const fs::path folder = KVRSaveViewController::temporaryFolder();
  fs::create_directories(folder);
  const auto now = fs::file_time_type::clock::now();
  const struct {
    const char* name;
    std::chrono::minutes age;
    bool goes;
  } cases[] = {
      {"Kalmorina-a1B2c3.png", std::chrono::minutes(120), true},
      {"Kalmorina-d4E5f6.jpg", std::chrono::minutes(24 * 60), true},
      {"Kalmorina-g7H8i9.png", std::chrono::minutes(1), false},  // a save of another instance, still under way
      {"Kalmorina-j1K2l3.jpg", std::chrono::minutes(50), false},
      {"Kalmorina-m4N5o6.png", std::chrono::minutes(70), true},
      {"Kalmorina-notes.txt", std::chrono::minutes(120), false},
      {"Kalmorina-toolong1.png", std::chrono::minutes(120), false},
      {"other.png", std::chrono::minutes(120), false},
  };
  for (const auto& c : cases) {
    std::ofstream(folder / c.name) << "x";
    fs::last_write_time(folder / c.name, now - c.age);
  }
  UIGraphicsBeginImageContextWithOptions({8, 8}, true, 1);
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  bool saved = false;
  KVRSaveViewController::saveImageDataToAlbum(true, UIImagePNGRepresentation(image),
                                              [&](bool ok, std::shared_ptr<PHAsset>) { saved = ok; });
  driver.runUntilIdle();
  EXPECT_TRUE(saved);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(folder / c.name), !c.goes) << c.name;
}

}  // namespace
