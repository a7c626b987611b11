/*
 * Runs a CameraController on a virtual clock, with its picture source named by
 * KALMORA_CAMERA_SOURCE and its devices looked up in a temporary folder. The fixture prepares that
 * folder before each test and restores the shared settings after it. A test sets the variable
 * first, then constructs the controller, starts it and takes captures through a helper that runs
 * the clock until the answer is in. Pictures are compared by their PNG bytes and failures by their
 * message.
 */
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/services/Camera.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

// The called flag tells a completion that ran without an image from one that never ran.
struct Shot {
  std::shared_ptr<UIImage> image;
  std::string error;
  bool called = false;
};

// The completion writes to a local by reference, so it has to run inside runUntilIdle, before this
// returns. The clock must already be virtual.
Shot take(CameraController& c) {
  Shot s;
  c.capture([&s](std::shared_ptr<UIImage> i, const std::string& e) { s = {i, e, true}; });
  Clock::runUntilIdle();
  return s;
}

class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::useVirtual();
    // No machine's own cameras take part.
    std::filesystem::remove_all(devices);
    // The folder name holds only the process id, so tests run in one process share it. Starting
    // empty keeps one test's video files from counting as cameras in the next.
    std::filesystem::create_directories(devices);
    CameraController::setDeviceDirectory(devices.string());
  }
  void TearDown() override {
    ::unsetenv("KALMORA_CAMERA_SOURCE");
    // The device directory belongs to the class, not to one controller, so it would outlast the
    // test.
    CameraController::setDeviceDirectory("/dev");
    std::filesystem::remove_all(devices);
  }
  const std::filesystem::path devices =
      std::filesystem::temp_directory_path() / ("kalmora-camera-dev-" + std::to_string(::getpid()));
  const std::string dir = std::string(KALMORA_TESTDATA) + "/golden";
  // Built from dir, which must stay declared above it because members are initialised in order of
  // declaration.
  const std::string file = dir + "/ui_collection_view.png";
};

TEST_F(CameraTest, WithAFileSourceAStillCaptureReturnsThatImage) {
  ::setenv("KALMORA_CAMERA_SOURCE", file.c_str(), 1);
  CameraController camera;
  auto view = std::make_shared<UIView>(CGRect{{0, 0}, {375, 500}});
  ASSERT_TRUE(camera.attachPreview(view));
  // The null view is refused and the first one stays attached, as the frame check further down
  // shows.
  EXPECT_FALSE(camera.attachPreview(nullptr));
  camera.setCameraDevice(1);
  camera.setCameraDevice(5);  // ignored
  EXPECT_EQ(camera.cameraDevice(), 1);
  camera.setFlashMode(CameraFlashModeAuto);
  camera.setCaptureSessionPreset(AVCaptureSessionPresetPhoto);

  // A capture before the start must still answer, with an error and no image.
  Shot s = take(camera);  // not running yet
  EXPECT_TRUE(s.called);
  EXPECT_FALSE(s.image);
  EXPECT_FALSE(s.error.empty());

  camera.startRunning();
  EXPECT_TRUE(camera.previewView()->image());
  EXPECT_EQ(camera.previewView()->frame(), view->bounds());
  s = take(camera);
  ASSERT_TRUE(s.image) << s.error;
  // The capture has the picture's own size, not the 375 x 500 of the view it is previewed in.
  EXPECT_EQ(s.image->size(), (CGSize{750, 1624}));
  EXPECT_EQ(UIImagePNGRepresentation(s.image), UIImagePNGRepresentation(camera.previewView()->image()));
}

// With no variable set and an empty device folder the start itself raises nothing; the capture is
// what reports the missing camera.
TEST_F(CameraTest, WithoutASourceCapturesFail) {
  CameraController camera;
  camera.startRunning();
  Shot s = take(camera);
  EXPECT_TRUE(s.called);
  EXPECT_FALSE(s.image);
  EXPECT_EQ(s.error, "没有可用的相机");
}

TEST_F(CameraTest, AFolderSourceGivesItsImagesInTurn) {
  // Taken by name: b.png after a.png; other files are not pictures.
  const auto folder = std::filesystem::temp_directory_path() / ("kalmora-camera-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // Copied in reverse order of name, so that order of creation cannot pass for order by name.
  std::filesystem::copy_file(dir + "/ui_composed.png", folder / "b.png");
  std::filesystem::copy_file(dir + "/ui_collection_view.png", folder / "a.png");
  // If this counted as a picture, the third capture would fail on it instead of coming round to
  // a.png.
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

// Pictures of a folder source are known by their extension in any case.
TEST_F(CameraTest, AFolderSourceTakesPngAndJpegNamesInAnyCase) {
  const auto folder = std::filesystem::temp_directory_path() / ("kalmora-camera-ext-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string shown = dir + "/ui_collection_view.png", other = dir + "/ui_composed.png";
  std::filesystem::copy_file(shown, folder / "a.PNG");
  std::filesystem::copy_file(other, folder / "b.jpeg");
  std::filesystem::copy_file(shown, folder / "c.JPG");
  std::filesystem::copy_file(other, folder / "d.gif");
  ::setenv("KALMORA_CAMERA_SOURCE", folder.c_str(), 1);
  CameraController camera;
  camera.startRunning();
  auto png = [](const std::shared_ptr<UIImage>& i) { return UIImagePNGRepresentation(i); };
  auto load = [&](const std::string& f) { return png(UIImage::imageWithData(*NSData_dataWithContentsOfFile(f))); };
  // The turn goes a.PNG, b.jpeg, c.JPG and back to a.PNG. Had d.gif been taken, the fourth capture
  // would give the other picture. The copies come from .png files, so the extension only selects a
  // file and does not decide how it is decoded.
  for (const std::string& want : {shown, other, shown, shown}) EXPECT_EQ(png(take(camera).image), load(want));
  std::filesystem::remove_all(folder);
}

TEST_F(CameraTest, WithoutASourceOrADeviceNothingHangsAndCapturesFail) {
  CameraController camera;
  EXPECT_EQ(take(camera).error, "没有可用的相机");  // not running either
  camera.startRunning();
  // Running reflects the start call, even when there is no camera to deliver pictures.
  EXPECT_TRUE(camera.isRunning());
  camera.setCameraDevice(1);
  Shot s = take(camera);
  EXPECT_TRUE(s.called);
  EXPECT_FALSE(s.image);
  EXPECT_EQ(s.error, "没有可用的相机");
  camera.stopRunning();
  EXPECT_FALSE(camera.isRunning());
  EXPECT_FALSE(camera.previewView()->image());
}

TEST_F(CameraTest, ADeviceThatDoesNotOpenFailsCapturesWithoutACrash) {
  // Files named like devices (not devices) for both cameras; other names are not cameras.
  for (const char* name : {"video0", "video1", "videos", "vide"})
    NSData_writeToFile({'x'}, (devices / name).string(), true);
  CameraController camera;
  camera.setCaptureSessionPreset(AVCaptureSessionPresetPhoto);
  // Here a device name exists, so a stopped camera is reported as not running; with an empty
  // folder the same call reports that no camera is available.
  EXPECT_EQ(take(camera).error, "相机未在运行");
  for (int device : {0, 1}) {
    SCOPED_TRACE(device);
    camera.setCameraDevice(device);
    camera.startRunning();
    Shot s;
    // Devices open on threads of their own, which the virtual clock does not drive. The loop
    // therefore polls in real time, for at most 10 seconds, until the failed opening is what a
    // capture reports.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      s = take(camera);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (s.error != "相机无法打开" && std::chrono::steady_clock::now() < until);
    EXPECT_FALSE(s.image);
    EXPECT_EQ(s.error, "相机无法打开");
    camera.stopRunning();
  }
}

// Ending the process while device threads open their cameras is clean: the
// exit stops them before OpenCV's statics go.
TEST_F(CameraTest, EndingTheProcessWhileDevicesOpenIsClean) {
  // This style starts the test program afresh for the child instead of only forking a process that
  // may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  NSData_writeToFile({'x'}, (devices / "video0").string(), true);
  // std::exit does not destroy the locals of this block, so the controllers are still running when
  // the exit handlers start. Having 64 of them makes it likely that some are still opening their
  // device at that moment.
  EXPECT_EXIT(
      {
        std::vector<std::unique_ptr<CameraController>> cameras;
        for (int i = 0; i < 64; ++i) {
          cameras.push_back(std::make_unique<CameraController>());
          cameras.back()->startRunning();
        }
        std::filesystem::remove_all(devices);  // the child skips TearDown
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Stopping before a start, twice, and starting again after a stop, with either kind of source:
// captures answer by the state they are called in.
TEST_F(CameraTest, StopAndStartInAnyOrderAnswerByTheState) {
  for (bool fromFile : {true, false}) {
    SCOPED_TRACE(fromFile ? "file source" : "no camera");
    if (fromFile) ::setenv("KALMORA_CAMERA_SOURCE", file.c_str(), 1);
    else ::unsetenv("KALMORA_CAMERA_SOURCE");
    // A missing camera takes precedence over a stopped one, so without a source the message is the
    // same in both states.
    const std::string stopped = fromFile ? "相机未在运行" : "没有可用的相机";
    CameraController camera;
    camera.stopRunning();
    EXPECT_FALSE(camera.isRunning());
    camera.startRunning();
    // The repeated start must leave the camera running and able to capture, just as the repeated
    // stop below must leave it stopped.
    camera.startRunning();
    EXPECT_TRUE(camera.isRunning());
    EXPECT_EQ(take(camera).image != nullptr, fromFile);
    camera.stopRunning();
    camera.stopRunning();
    EXPECT_FALSE(camera.isRunning());
    Shot s = take(camera);
    EXPECT_TRUE(s.called);
    EXPECT_FALSE(s.image);
    EXPECT_EQ(s.error, stopped);
    camera.startRunning();
    s = take(camera);
    EXPECT_EQ(s.image != nullptr, fromFile) << s.error;
    camera.capture(nullptr);  // no completion: nothing to call
    // Runs whatever the capture queued, so that a call on the null completion would show here.
    Clock::runUntilIdle();
  }
}

// A source file that is no picture, or an empty one: the preview stays empty and captures fail
// with a message.
TEST_F(CameraTest, ASourceThatIsNoPictureFailsCaptures) {
  const auto bad = std::filesystem::temp_directory_path() / ("kalmora-camera-bad-" + std::to_string(::getpid()));
  // Four letters, no bytes at all, and a bare PNG signature with no chunks after it: recognising
  // the format by its first bytes is not enough to accept a picture.
  for (const NSData& bytes : {NSData{'n', 'o', 'p', 'e'}, NSData{}, NSData{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}}) {
    SCOPED_TRACE(bytes.size());
    ASSERT_TRUE(NSData_writeToFile(bytes, bad.string(), true));
    ::setenv("KALMORA_CAMERA_SOURCE", bad.c_str(), 1);
    CameraController camera;
    camera.startRunning();
    EXPECT_FALSE(camera.previewView()->image());
    Shot s = take(camera);
    EXPECT_TRUE(s.called);
    EXPECT_FALSE(s.image);
    EXPECT_EQ(s.error, "相机的画面无法读取");
  }
  std::filesystem::remove(bad);
}

}  // namespace
