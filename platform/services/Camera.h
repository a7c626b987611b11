// The capture-session package: a camera controller with a live preview
// and still capture.
//
//   auto camera = std::make_shared<CameraController>();
//   camera->attachPreview(previewView);
//   camera->setCameraDevice(0); camera->setFlashMode(CameraFlashModeOff);
//   camera->setCaptureSessionPreset(AVCaptureSessionPresetPhoto);
//   camera->startRunning();
//   camera->capture([](std::shared_ptr<UIImage> image, const std::string& error) { ... });  // main queue
//
// With KALMORA_CAMERA_SOURCE set, frames come from it: an image file, or a
// folder whose images (by name) are taken in turn, one per capture.
// Without it the video devices are the cameras: the first /dev/video* is
// the back camera (0), the second the front one (1; the first again when
// there is only one). startRunning opens the device on a worker thread and
// the preview shows its frames at about 30 a second (mirrored for the front
// camera, as a mirror would); a still capture is the latest frame, not
// mirrored, at the largest size the device gives for the photo preset. No
// device, or one that does not open, makes captures fail with an error.
#pragma once

#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

inline const std::string AVCaptureSessionPresetPhoto = "AVCaptureSessionPresetPhoto";

struct CameraDevice;

enum CameraFlashMode { CameraFlashModeOff = 0, CameraFlashModeOn = 1, CameraFlashModeAuto = 2 };

class CameraController {
 public:
  CameraController();
  ~CameraController();
  // Puts the preview, filling the view, behind the view's subviews. False for nil.
  bool attachPreview(const UIView::Ref& view);
  const std::shared_ptr<UIImageView>& previewView() const { return preview_; }

  // 0 and 1 are the two cameras; other values are ignored.
  int cameraDevice() const { return device_; }
  void setCameraDevice(int d);
  CameraFlashMode flashMode() const { return flash_; }
  void setFlashMode(CameraFlashMode m) { flash_ = m; }
  const std::string& captureSessionPreset() const { return preset_; }
  void setCaptureSessionPreset(const std::string& p) { preset_ = p; }

  void startRunning();
  void stopRunning();
  bool isRunning() const { return running_; }

  // Where video devices are looked for ("/dev"); tests point it elsewhere.
  static void setDeviceDirectory(const std::string& dir);

  using Completion = std::function<void(std::shared_ptr<UIImage>, const std::string& error)>;
  void capture(const Completion& completion);

 private:
  std::shared_ptr<UIImage> frame(size_t index) const;
  void openDevice();
  void closeDevice();
  bool fileSource_ = false;
  std::shared_ptr<CameraDevice> video_;  // the open device, when running without a file source
  std::vector<std::string> sources_;
  size_t next_ = 0;
  int device_ = 0;
  CameraFlashMode flash_ = CameraFlashModeOff;
  std::string preset_;
  bool running_ = false;
  std::shared_ptr<UIImageView> preview_;
};
