// A camera file source whose picture was cut off on the way (a copy that
// stopped half-way): captures fail with the camera's message instead of
// handing on a photo whose missing part the reader filled with grey.
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/services/Camera.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(CameraCutSource, ACutOffJpegFailsCapturesAndAWholeOneDoesNot) {
  Clock::useVirtual();
  const fs::path devices = fs::temp_directory_path() / ("kalmora-cutcam-dev-" + std::to_string(::getpid()));
  fs::create_directories(devices);
  CameraController::setDeviceDirectory(devices.string());
  QImage q(320, 240, QImage::Format_RGB32);
  q.fill(QColor(30, 160, 90));
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  ASSERT_TRUE(QImageWriter(&out, "jpeg").write(q));
  const NSData whole(bytes.begin(), bytes.end());
  const fs::path path = fs::temp_directory_path() / ("kalmora-cutcam-" + std::to_string(::getpid()) + ".jpg");
  const struct {
    const char* name;
    NSData data;
    bool captures;
  } cases[] = {
      {"whole", whole, true},
      {"cut half-way", NSData(whole.begin(), whole.begin() + long(whole.size() / 2)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(NSData_writeToFile(c.data, path.string(), true));
    ::setenv("KALMORA_CAMERA_SOURCE", path.c_str(), 1);
    CameraController camera;
    camera.startRunning();
    std::shared_ptr<UIImage> image;
    std::string error;
    camera.capture([&](std::shared_ptr<UIImage> i, const std::string& e) {
      image = i;
      error = e;
    });
    Clock::runUntilIdle();
    EXPECT_EQ(bool(image), c.captures);
    EXPECT_EQ(error, c.captures ? "" : "相机的画面无法读取");
  }
  ::unsetenv("KALMORA_CAMERA_SOURCE");
  CameraController::setDeviceDirectory("/dev");
  fs::remove(path);
  fs::remove_all(devices);
}

}  // namespace
