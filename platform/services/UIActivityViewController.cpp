#include "platform/services/UIActivityViewController.h"

#include "platform/graphics/UIGraphics.h"
#include "platform/services/Photos.h"
#include "platform/services/Toast.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// Writes the bytes to a new file named "Kalmora-<n><ext>" in the folder,
// never over an existing one. The folder is the one the album lists, so the
// bytes go to a hidden file first and take the name only once they are all
// on the disk: a process killed part way leaves no cut-off picture. The
// name is claimed empty, then the whole file renamed onto it (no hard link,
// which folders on FAT or exFAT drives cannot make).
bool saveNumbered(const fs::path& folder, const std::string& ext, int* n, const void* data, size_t size,
                  fs::path* path) {
  static std::atomic<unsigned> serial{0};
  const fs::path tmp =
      folder / (".Kalmora-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ext + ".part");
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  const char* p = static_cast<const char*>(data);
  for (size_t off = 0; ok && off < size;) {
    const ssize_t w = ::write(fd, p + off, size - off);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) ok = false;
    else off += size_t(w);
  }
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  bool saved = false;
  for (; ok && !saved && *n < 100000; ++*n) {
    *path = folder / ("Kalmora-" + std::to_string(*n) + ext);
    const int claim = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (claim < 0) {
      if (errno != EEXIST) ok = false;
      continue;
    }
    ::close(claim);
    if (::rename(tmp.c_str(), path->c_str()) == 0) {
      saved = true;
    } else {
      ::unlink(path->c_str());
      ok = false;
    }
  }
  if (!saved) ::unlink(tmp.c_str());
  return saved;
}

// The hidden files of saves whose process ended before the rename (killed
// part way) are never renamed: they go at the next save into the folder.
// Those of running processes, and every other name, stay.
void removeEndedSaves(const fs::path& folder) {
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::string head = ".Kalmora-", tail = ".part";
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
      continue;
    // ".Kalmora-<pid>-<serial><ext>.part"
    const size_t pidEnd = name.find('-', head.size());
    const std::string pid = name.substr(head.size(), pidEnd == std::string::npos ? 0 : pidEnd - head.size());
    if (pid.empty() || pid.size() > 10 || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string rest = name.substr(pidEnd + 1, name.size() - tail.size() - pidEnd - 1);
    const size_t dot = rest.find('.');
    const std::string serial = rest.substr(0, dot);
    if (serial.empty() || serial.find_first_not_of("0123456789") != std::string::npos ||
        (rest.substr(serial.size()) != ".png" && rest.substr(serial.size()) != ".txt"))
      continue;
    const long id = std::stol(pid);
    if (id <= 0 || id == long(::getpid()) || ::kill(pid_t(id), 0) == 0 || errno != ESRCH) continue;
    std::error_code fileEc;
    if (fs::is_regular_file(fs::symlink_status(it->path(), fileEc))) fs::remove(it->path(), fileEc);
  }
}

std::shared_ptr<UIImage> upright(const std::shared_ptr<UIImage>& image) {
  if (!image || image->imageOrientation() == UIImageOrientationUp) return image;
  UIGraphicsBeginImageContextWithOptions(image->size(), false, image->scale());
  image->drawInRect({{0, 0}, image->size()});
  auto out = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return out;
}

std::string summaryOf(const std::vector<UIActivityItem>& items) {
  size_t images = 0, texts = 0, urls = 0;
  for (auto& it : items) {
    if (auto* img = std::get_if<std::shared_ptr<UIImage>>(&it)) images += *img != nullptr;
    else if (std::holds_alternative<std::string>(it)) ++texts;
    else ++urls;
  }
  std::string s;
  auto add = [&](size_t n, const char* what) {
    if (!n) return;
    if (!s.empty()) s += "、";
    s += std::to_string(n) + what;
  };
  add(images, "张图片");
  add(texts, "段文字");
  add(urls, "个链接");
  return s.empty() ? "没有可分享的内容" : "分享 " + s;
}
}  // namespace

UIActivityViewController::UIActivityViewController(std::vector<UIActivityItem> activityItems,
                                                   std::vector<std::shared_ptr<UIActivity>> applicationActivities)
    : UIAlertController("", summaryOf(activityItems), UIAlertControllerStyleActionSheet),
      items_(std::move(activityItems)), activities_(std::move(applicationActivities)),
      saveFolder_(PHPhotoLibrary::picturesFolder()) {
  // The actions belong to the sheet and run while it is alive; a tap on the
  // backdrop runs the cancel action.
  addAction(UIAlertAction::actionWithTitle("保存到文件夹", UIAlertActionStyleDefault,
                                           [this](UIAlertAction*) { saveToFolder(); }));
  addAction(UIAlertAction::actionWithTitle("拷贝", UIAlertActionStyleDefault,
                                           [this](UIAlertAction*) { copyToPasteboard(); }));
  addAction(UIAlertAction::actionWithTitle("取消", UIAlertActionStyleCancel, [this](UIAlertAction*) { cancel(); }));
}

void UIActivityViewController::viewWillAppear(bool animated) {
  UIAlertController::viewWillAppear(animated);
  // An action runs once the sheet is gone, and its presenter with it.
  if (auto presenter = presentingViewController()) returnsTo_ = presenter->view();
}

void UIActivityViewController::finish(const std::string& type, bool completed, const std::string& error) {
  if (done_) return;
  done_ = true;
  auto handler = completion_;
  // The screens that open the sheet do not watch what is done in it: a
  // failed activity is told on the screen the sheet leaves.
  std::weak_ptr<UIView> shownOn;
  if (!error.empty()) shownOn = returnsTo_;
  auto call = [handler, type, completed, error, shownOn] {
    if (auto view = shownOn.lock()) makeToast(view, "抱歉出错了，请重试");
    if (handler) handler(type, completed, error);
  };
  // Not presented (called directly): answer at once.
  if (!presentingViewController() || !dismissViewControllerAnimated(true, call)) call();
}

void UIActivityViewController::saveToFolder() {
  if (done_) return;
  saved_.clear();
  const fs::path folder = saveFolder_;
  std::error_code ec;
  fs::create_directories(folder, ec);
  std::string error;
  if (ec || !fs::is_directory(folder, ec)) error = "cannot make the folder " + folder.string();
  else removeEndedSaves(folder);
  int n = 1;
  std::string text;
  for (auto& it : items_) {
    if (!error.empty()) break;
    if (auto* s = std::get_if<std::string>(&it)) {
      text += *s + "\n";
      continue;
    }
    if (auto* u = std::get_if<NSURL>(&it)) {
      text += u->absoluteString() + "\n";
      continue;
    }
    auto image = std::get<std::shared_ptr<UIImage>>(it);
    if (!image) continue;
    const NSData png = UIImagePNGRepresentation(upright(image));
    fs::path p;
    if (png.empty() || !saveNumbered(folder, ".png", &n, png.data(), png.size(), &p)) {
      error = png.empty() ? "cannot encode an image" : "cannot write into " + folder.string();
      break;
    }
    saved_.push_back(p.string());
  }
  if (error.empty() && !text.empty()) {
    int t = 1;
    fs::path p;
    if (!saveNumbered(folder, ".txt", &t, text.data(), text.size(), &p)) {
      error = "cannot write into " + folder.string();
    } else {
      saved_.push_back(p.string());
    }
  }
  if (error.empty() && saved_.empty()) error = "nothing to save";
  if (!error.empty()) {
    for (auto& p : saved_) fs::remove(p, ec);
    saved_.clear();
  }
  finish(UIActivityTypeSaveToFolder, error.empty(), error);
}

void UIActivityViewController::copyToPasteboard() {
  if (done_) return;
  std::string error;
  QClipboard* clipboard = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                              ? QGuiApplication::clipboard()
                              : nullptr;
  const UIActivityItem* pick = nullptr;
  for (auto& it : items_)
    if (!std::holds_alternative<std::shared_ptr<UIImage>>(it)) {
      pick = &it;
      break;
    }
  if (!pick)
    for (auto& it : items_)
      if (std::get<std::shared_ptr<UIImage>>(it)) {
        pick = &it;
        break;
      }
  if (!clipboard) {
    error = "no clipboard";
  } else if (!pick) {
    error = "nothing to copy";
  } else if (auto* s = std::get_if<std::string>(pick)) {
    clipboard->setText(QString::fromStdString(*s));
  } else if (auto* u = std::get_if<NSURL>(pick)) {
    clipboard->setText(QString::fromStdString(u->absoluteString()));
  } else {
    const NSData png = UIImagePNGRepresentation(upright(std::get<std::shared_ptr<UIImage>>(*pick)));
    QImage img;
    if (png.empty() || !img.loadFromData(png.data(), qsizetype(png.size()), "PNG")) error = "cannot encode the image";
    else clipboard->setImage(img);
  }
  finish(UIActivityTypeCopyToPasteboard, error.empty(), error);
}

void UIActivityViewController::cancel() { finish("", false, ""); }
