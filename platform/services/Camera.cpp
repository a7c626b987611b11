#include "platform/services/Camera.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ExitGate.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/services/QtImage.h"

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <opencv2/videoio/registry.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

// A device opened by a worker thread. The worker owns the capture; the
// controller only reads the latest frame and the error under the lock.
struct CameraDevice {
  std::atomic<bool> stop{false};
  std::atomic<bool> previewQueued{false};
  std::mutex m;
  cv::Mat latest;  // BGR, as the device gives it
  std::string error;
};

namespace {

std::mutex gDirMutex;
std::string gDeviceDir = "/dev";

// The capture screen shows these texts to the user as they are, so they are in the app's language.
const std::string kNoCamera = "没有可用的相机";

// video0, video1, … under the directory, by number.
std::vector<std::string> videoDevices() {
  std::string dir;
  {
    std::lock_guard<std::mutex> lock(gDirMutex);
    dir = gDeviceDir;
  }
  std::vector<std::pair<long, std::string>> found;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("video", 0) != 0 || name.size() == 5) continue;
    const std::string digits = name.substr(5);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) || digits.size() > 6)
      continue;
    found.emplace_back(std::stol(digits), e.path().string());
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> paths;
  for (auto& f : found) paths.push_back(f.second);
  return paths;
}

// OpenCV makes its statics (the capture backends, its settings, its log)
// on their first use and destroys them at exit in the reverse order: made
// here by a capture that fails, before the handler is registered, they
// outlive it. The handler stops the device threads and waits for them (a
// read ends within a frame or fails; the wait is bounded all the same), so
// a capture running as the process exits does not use them freed.
ExitGate& deviceGate() {
  static ExitGate* gate = [] {
    cv::videoio_registry::getCameraBackends();
    try {
      cv::VideoCapture("/dev/null", cv::CAP_V4L2);
    } catch (const cv::Exception&) {
    }
    auto* g = new ExitGate;  // never destroyed: a thread may outlast the wait
    std::atexit([] { deviceGate().close(std::chrono::seconds(2)); });
    return g;
  }();
  return *gate;
}

std::shared_ptr<UIImage> imageOfFrame(const cv::Mat& bgr) {
  if (bgr.empty() || bgr.type() != CV_8UC3) return nullptr;
  return UIImage_fromQImage(QImage(bgr.data, bgr.cols, bgr.rows, int(bgr.step[0]), QImage::Format_BGR888));
}

void runDevice(std::shared_ptr<CameraDevice> dev, std::string path, bool photo, bool mirror,
               std::weak_ptr<UIImageView> preview) {
  // Entered by openDevice for this thread.
  struct Finished {
    ~Finished() { deviceGate().leave(); }
  } finished;
  cv::VideoCapture cap;
  try {
    cap.open(path, cv::CAP_V4L2);
  } catch (const cv::Exception&) {
  }
  if (!cap.isOpened()) {
    std::lock_guard<std::mutex> lock(dev->m);
    dev->error = "相机无法打开";
    return;
  }
  if (photo) {
    // Asks for more than any device has: the driver answers with its largest size.
    cap.set(cv::CAP_PROP_FRAME_WIDTH, 8192);
    cap.set(cv::CAP_PROP_FRAME_HEIGHT, 8192);
  }
  using Clock = std::chrono::steady_clock;
  auto lastPreview = Clock::now() - std::chrono::seconds(1);
  int misses = 0;
  while (!dev->stop && !deviceGate().closing()) {
    cv::Mat frame;
    bool ok = false;
    try {
      ok = cap.read(frame) && !frame.empty() && frame.type() == CV_8UC3;
    } catch (const cv::Exception&) {
    }
    if (!ok) {
      if (++misses < 50) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      std::lock_guard<std::mutex> lock(dev->m);
      dev->error = "相机已停止输出画面";
      return;
    }
    misses = 0;
    {
      std::lock_guard<std::mutex> lock(dev->m);
      dev->latest = frame;
    }
    // About 30 a second, and never more than one waiting on the main queue.
    const auto now = Clock::now();
    if (now - lastPreview < std::chrono::milliseconds(33) || dev->previewQueued.exchange(true)) continue;
    lastPreview = now;
    cv::Mat shown;
    if (mirror)
      cv::flip(frame, shown, 1);
    else
      shown = frame;
    auto image = imageOfFrame(shown);
    dispatch_async(dispatch_get_main_queue(), [dev, preview, image] {
      dev->previewQueued = false;
      if (dev->stop) return;
      if (auto p = preview.lock()) p->setImage(image);
    });
  }
}

}  // namespace

void CameraController::setDeviceDirectory(const std::string& dir) {
  std::lock_guard<std::mutex> lock(gDirMutex);
  gDeviceDir = dir;
}

CameraController::CameraController() {
  preview_ = std::make_shared<UIImageView>();
  preview_->setContentMode(UIViewContentModeScaleAspectFill);
  preview_->setClipsToBounds(true);
  const char* src = std::getenv("KALMORA_CAMERA_SOURCE");
  if (!src || !*src) return;
  fileSource_ = true;
  std::error_code ec;
  if (fs::is_directory(src, ec)) {
    for (auto& e : fs::directory_iterator(src, ec)) {
      std::string ext = e.path().extension().string();
      for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
      if (e.is_regular_file() && (ext == ".png" || ext == ".jpg" || ext == ".jpeg"))
        sources_.push_back(e.path().string());
    }
    std::sort(sources_.begin(), sources_.end());
  } else if (fs::is_regular_file(src, ec)) {
    sources_.push_back(src);
  }
}

CameraController::~CameraController() { closeDevice(); }

bool CameraController::attachPreview(const UIView::Ref& view) {
  if (!view) return false;
  preview_->setFrame(view->bounds());
  view->insertSubviewAtIndex(preview_, 0);
  return true;
}

void CameraController::setCameraDevice(int d) {
  if (d != 0 && d != 1) return;
  const bool changed = d != device_;
  device_ = d;
  if (changed && running_ && !fileSource_) {
    closeDevice();
    openDevice();
  }
}

std::shared_ptr<UIImage> CameraController::frame(size_t index) const {
  if (sources_.empty()) return nullptr;
  auto data = NSData_dataWithContentsOfFile(sources_[index % sources_.size()]);
  return data ? UIImage::imageWithData(*data) : nullptr;
}

void CameraController::openDevice() {
  video_ = std::make_shared<CameraDevice>();
  const auto devices = videoDevices();
  if (devices.empty()) {
    video_->error = kNoCamera;
    return;
  }
  const std::string path = device_ == 1 && devices.size() > 1 ? devices[1] : devices[0];
  if (!deviceGate().enter()) return;  // the process is exiting
  std::thread(runDevice, video_, path, preset_ == AVCaptureSessionPresetPhoto, device_ == 1,
              std::weak_ptr<UIImageView>(preview_))
      .detach();
}

void CameraController::closeDevice() {
  if (video_) video_->stop = true;
  video_.reset();
}

void CameraController::startRunning() {
  if (!fileSource_) {
    if (!running_) openDevice();
    running_ = true;
    return;
  }
  running_ = true;
  preview_->setImage(frame(next_));
}

void CameraController::stopRunning() {
  running_ = false;
  closeDevice();
}

void CameraController::capture(const Completion& completion) {
  std::shared_ptr<UIImage> image;
  std::string error;
  if (!fileSource_) {
    if (!running_ || !video_) {
      error = videoDevices().empty() ? kNoCamera : "相机未在运行";
    } else {
      cv::Mat latest;
      {
        std::lock_guard<std::mutex> lock(video_->m);
        latest = video_->latest.clone();
        error = video_->error;
      }
      if (error.empty()) {
        image = imageOfFrame(latest);
        if (!image) error = "相机还没有画面";
      }
    }
  } else if (sources_.empty()) {
    error = kNoCamera;
  } else if (!running_) {
    error = "相机未在运行";
  } else {
    image = frame(next_);
    if (!image) error = "相机的画面无法读取";
    next_ = (next_ + 1) % sources_.size();
    preview_->setImage(frame(next_));
  }
  if (completion) dispatch_async(dispatch_get_main_queue(), [completion, image, error] { completion(image, error); });
}
