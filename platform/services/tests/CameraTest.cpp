#include "platform/foundation/Clock.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/services/Camera.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

struct Shot {
  std::shared_ptr<UIImage> image;
  std::string error;
  bool called = false;
};

Shot take(CameraController& c) {
  Shot s;
  c.capture([&s](std::shared_ptr<UIImage> i, const std::string& e) { s = {i, e, true}; });
  Clock::runUntilIdle();
  return s;
}

class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override { Clock::useVirtual(); }
  void TearDown() override { ::unsetenv("KALMORA_CAMERA_SOURCE"); }
  const std::string dir = std::string(KALMORA_TESTDATA) + "/golden";
  const std::string file = dir + "/ui_collection_view.png";
};

TEST_F(CameraTest, WithAFileSourceAStillCaptureReturnsThatImage) {
  ::setenv("KALMORA_CAMERA_SOURCE", file.c_str(), 1);
  CameraController camera;
  auto view = std::make_shared<UIView>(CGRect{{0, 0}, {375, 500}});
  ASSERT_TRUE(camera.attachPreview(view));
  EXPECT_FALSE(camera.attachPreview(nullptr));
  camera.setCameraDevice(1);
  camera.setCameraDevice(5);  // ignored
  EXPECT_EQ(camera.cameraDevice(), 1);
  camera.setFlashMode(CameraFlashModeAuto);
  camera.setCaptureSessionPreset(AVCaptureSessionPresetPhoto);

  Shot s = take(camera);  // not running yet
  EXPECT_TRUE(s.called);
  EXPECT_FALSE(s.image);
  EXPECT_FALSE(s.error.empty());

  camera.startRunning();
  EXPECT_TRUE(camera.previewView()->image());
  EXPECT_EQ(camera.previewView()->frame(), view->bounds());
  s = take(camera);
  ASSERT_TRUE(s.image) << s.error;
  EXPECT_EQ(s.image->size(), (CGSize{750, 1624}));
  EXPECT_EQ(UIImagePNGRepresentation(s.image), UIImagePNGRepresentation(camera.previewView()->image()));
}

TEST_F(CameraTest, WithoutASourceCapturesFail) {
  CameraController camera;
  camera.startRunning();
  Shot s = take(camera);
  EXPECT_TRUE(s.called);
  EXPECT_FALSE(s.image);
  EXPECT_EQ(s.error, "no camera is available");
}

TEST_F(CameraTest, AFolderSourceGivesItsImagesInTurn) {
  // Taken by name: b.png after a.png; other files are not pictures.
  const auto folder = std::filesystem::temp_directory_path() / ("kalmora-camera-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(dir + "/ui_composed.png", folder / "b.png");
  std::filesystem::copy_file(dir + "/ui_collection_view.png", folder / "a.png");
  NSData_writeToFile({'x'}, (folder / "notes.txt").string(), true);
  ::setenv("KALMORA_CAMERA_SOURCE", folder.c_str(), 1);
  CameraController camera;
  camera.startRunning();
  auto png = [](const std::shared_ptr<UIImage>& i) { return UIImagePNGRepresentation(i); };
  auto load = [](const std::string& f) { return UIImage::imageWithData(*NSData_dataWithContentsOfFile(f)); };
  const auto first = load(dir + "/ui_collection_view.png"), second = load(dir + "/ui_composed.png");
  EXPECT_EQ(png(take(camera).image), png(first));
  EXPECT_EQ(png(take(camera).image), png(second));
  EXPECT_EQ(png(take(camera).image), png(first));  // and round again
  // Files are read at capture time: with the folder gone a capture fails cleanly.
  std::filesystem::remove_all(folder);
  auto gone = take(camera);
  EXPECT_FALSE(gone.image);
  EXPECT_FALSE(gone.error.empty());
}

}  // namespace
