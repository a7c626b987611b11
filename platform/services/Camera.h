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
// Frames come from KALMORA_CAMERA_SOURCE: an image file, or a folder whose
// images (by name) are taken in turn, one per capture. Without a source
// there is no camera and captures fail with an error.
#pragma once

#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

inline const std::string AVCaptureSessionPresetPhoto = "AVCaptureSessionPresetPhoto";

enum CameraFlashMode { CameraFlashModeOff = 0, CameraFlashModeOn = 1, CameraFlashModeAuto = 2 };

class CameraController {
 public:
  CameraController();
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

  using Completion = std::function<void(std::shared_ptr<UIImage>, const std::string& error)>;
  void capture(const Completion& completion);

 private:
  std::shared_ptr<UIImage> frame(size_t index) const;
  std::vector<std::string> sources_;
  size_t next_ = 0;
  int device_ = 0;
  CameraFlashMode flash_ = CameraFlashModeOff;
  std::string preset_;
  bool running_ = false;
  std::shared_ptr<UIImageView> preview_;
};
