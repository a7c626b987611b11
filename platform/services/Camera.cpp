#include "platform/services/Camera.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSFileManager.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

CameraController::CameraController() {
  preview_ = std::make_shared<UIImageView>();
  preview_->setContentMode(UIViewContentModeScaleAspectFill);
  preview_->setClipsToBounds(true);
  const char* src = std::getenv("KALMORA_CAMERA_SOURCE");
  if (!src || !*src) return;
  std::error_code ec;
  if (fs::is_directory(src, ec)) {
    for (auto& e : fs::directory_iterator(src, ec)) {
      std::string ext = e.path().extension().string();
      for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
      if (e.is_regular_file() && (ext == ".png" || ext == ".jpg" || ext == ".jpeg")) sources_.push_back(e.path().string());
    }
    std::sort(sources_.begin(), sources_.end());
  } else if (fs::is_regular_file(src, ec)) {
    sources_.push_back(src);
  }
}

bool CameraController::attachPreview(const UIView::Ref& view) {
  if (!view) return false;
  preview_->setFrame(view->bounds());
  view->insertSubviewAtIndex(preview_, 0);
  return true;
}

void CameraController::setCameraDevice(int d) {
  if (d == 0 || d == 1) device_ = d;
}

std::shared_ptr<UIImage> CameraController::frame(size_t index) const {
  if (sources_.empty()) return nullptr;
  auto data = NSData_dataWithContentsOfFile(sources_[index % sources_.size()]);
  return data ? UIImage::imageWithData(*data) : nullptr;
}

void CameraController::startRunning() {
  running_ = true;
  preview_->setImage(frame(next_));
}

void CameraController::stopRunning() { running_ = false; }

void CameraController::capture(const Completion& completion) {
  std::shared_ptr<UIImage> image;
  std::string error;
  if (sources_.empty()) {
    error = "no camera is available";
  } else if (!running_) {
    error = "the camera is not running";
  } else {
    image = frame(next_);
    if (!image) error = "the camera gave an unreadable picture";
    next_ = (next_ + 1) % sources_.size();
    preview_->setImage(frame(next_));
  }
  if (completion) dispatch_async(dispatch_get_main_queue(), [completion, image, error] { completion(image, error); });
}
