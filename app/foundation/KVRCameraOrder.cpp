#include "app/foundation/KVRCameraOrder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/Value.h"

namespace {

std::string documentsFolder() {
  return NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true)[0];
}

bool fileExists(const std::string& path) { return NSFileManager::defaultManager()->fileExistsAtPath(path); }

// No image the decoder takes (138 MB of pixels at most) makes a PNG file near
// this size; a larger file is not read, since reading it whole could exhaust
// memory.
constexpr uintmax_t kMaxImageFileBytes = uintmax_t(1) << 28;

// Ids are whole seconds. Two orders made within one second would share an id
// and so one image file; the later one takes the next free second instead,
// skipping ids handed out already and ids whose file already exists.
std::mutex issuedMutex;
int64_t lastIssued = INT64_MIN;

// The last id handed out on this home by any copy of the app, kept in a
// small file beside the images and locked while an id is chosen. A second
// copy of the app runs on the same Documents folder, and an id it handed out
// has no file until its order is saved.
class SharedLastId {
 public:
  SharedLastId() {
    std::error_code ec;
    std::filesystem::create_directories(documentsFolder(), ec);
    fd_ = ::open(path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~SharedLastId() {
    if (fd_ >= 0) ::close(fd_);  // lets the lock go
  }
  SharedLastId(const SharedLastId&) = delete;
  SharedLastId& operator=(const SharedLastId&) = delete;

  static std::string path() { return NSString_stringByAppendingPathComponent(documentsFolder(), ".last-order-id"); }

  // INT64_MIN when there is none (or it cannot be read).
  int64_t value() const {
    char buf[32] = {};
    if (fd_ < 0 || ::pread(fd_, buf, sizeof buf - 1, 0) <= 0) return INT64_MIN;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(buf, &end, 10);
    return end != buf && errno == 0 ? int64_t(v) : INT64_MIN;
  }
  void setValue(int64_t id) {
    if (fd_ < 0) return;
    // Emptied first: a write cut off part way leaves a shorter number (or
    // none), never a larger one.
    const std::string text = std::to_string(id);
    if (::ftruncate(fd_, 0) != 0) return;
    // A lost write loses only this hint: ids with a file are still skipped.
    const ssize_t written = ::pwrite(fd_, text.data(), text.size(), 0);
    (void)written;
  }

 private:
  int fd_ = -1;
};

int64_t uniqueOrderSeconds(int64_t seconds) {
  std::lock_guard lock(issuedMutex);
  SharedLastId shared;
  int64_t last = lastIssued;
  // Another copy hands out ids at most a burst of orders ahead of the clock;
  // one far ahead is left from a clock set wrong, and would hold every later
  // order at the largest id.
  constexpr uint64_t kFarAhead = 3600;
  if (const int64_t other = shared.value(); other <= seconds || uint64_t(other) - uint64_t(seconds) <= kFarAhead)
    last = std::max(last, other);
  // At the largest id there is no next one; the orders then share it.
  int64_t id = seconds > last ? seconds : last < INT64_MAX ? last + 1 : INT64_MAX;
  while (id < INT64_MAX && fileExists(NSString_stringByAppendingPathComponent(documentsFolder(), std::to_string(id))))
    ++id;
  lastIssued = id;
  shared.setValue(id);
  return id;
}

}  // namespace

void KVRCameraOrder::resetIssuedIdsForTests() {
  std::lock_guard lock(issuedMutex);
  lastIssued = INT64_MIN;
  std::error_code ec;
  std::filesystem::remove(SharedLastId::path(), ec);
}

const RLMObjectSchema& KVRCameraOrder::sharedSchema() {
  static const RLMObjectSchema s{
      "KVRCameraOrder",
      "orderId",
      {RLMMember("orderId", &KVRCameraOrder::orderId_),
       RLMDateProperty<KVRCameraOrder>(
           "orderDate", [](const KVRCameraOrder& o) { return o.orderDate_.timeIntervalSince1970(); },
           [](KVRCameraOrder& o, double t) { o.orderDate_ = NSDate::dateWithTimeIntervalSince1970(t); }),
       RLMMember("product", &KVRCameraOrder::product_), RLMMember("status", &KVRCameraOrder::status_),
       RLMMember("imgPath", &KVRCameraOrder::imgPath_)},
      ignoredProperties(),
      RLMFactory<KVRCameraOrder>()};
  return s;
}

std::shared_ptr<KVRCameraOrder> KVRCameraOrder::createOrderWithProduct(const std::shared_ptr<VantorProduct>& product,
                                                                       const std::shared_ptr<UIImage>& image) {
  auto order = std::make_shared<KVRCameraOrder>();
  order->assignProduct(product, image);
  return order;
}

void KVRCameraOrder::assignProduct(const std::shared_ptr<VantorProduct>& product,
                                   const std::shared_ptr<UIImage>& image) {
  product_ = product;
  double now = NSDate::date().timeIntervalSince1970();
  int64_t seconds = std::isfinite(now) ? Value(now).integerValue() : 0;  // truncated, never rounded up
  char id[32];
  std::snprintf(id, sizeof id, "%" PRId64, uniqueOrderSeconds(seconds));
  orderId_ = id;
  orderDate_ = NSDate::date();
  status_ = 0;
  setHightDisplayImage(image);
}

std::string KVRCameraOrder::imageFilePath() const {
  // The id names a file in Documents; one read back from a damaged database
  // must not point elsewhere.
  if (orderId_.empty() || orderId_ == "." || orderId_ == ".." || orderId_.find('/') != std::string::npos ||
      orderId_.find('\0') != std::string::npos)
    return "";
  return NSString_stringByAppendingPathComponent(documentsFolder(), orderId_);
}

bool KVRCameraOrder::store() {
  if (!hightDisplayImage_) return false;
  std::string path = imageFilePath();
  if (path.empty()) {
    std::fprintf(stderr, "KVRCameraOrder: order id '%s' cannot name an image file\n", orderId_.c_str());
    return false;
  }
  if (fileExists(path)) return true;
  NSData png = UIImagePNGRepresentation(hightDisplayImage_);
  if (png.empty()) return false;
  if (!NSData_writeToFile(png, path, true)) {
    std::fprintf(stderr, "KVRCameraOrder: cannot write the image file %s\n", path.c_str());
    return false;
  }
  return true;
}

std::shared_ptr<UIImage> KVRCameraOrder::hightDisplayImage() {
  if (!hightDisplayImage_) hightDisplayImage_ = readImageFile(imageFilePath());
  return hightDisplayImage_;
}

std::shared_ptr<UIImage> KVRCameraOrder::readImageFile(const std::string& path) {
  if (path.empty()) return nullptr;
  // Only a regular file is read: a pipe there would block the album for ever.
  std::error_code ec;
  const uintmax_t bytes = std::filesystem::file_size(path, ec);
  if (ec) return nullptr;
  if (bytes > kMaxImageFileBytes) {
    std::fprintf(stderr, "KVRCameraOrder: the image file %s holds %ju bytes, more than %ju; it is not read\n",
                 path.c_str(), bytes, kMaxImageFileBytes);
    return nullptr;
  }
  auto data = NSData_dataWithContentsOfFile(path);
  return data ? UIImage::imageWithData(*data) : nullptr;
}

void KVRCameraOrder::setHightDisplayImage(const std::shared_ptr<UIImage>& image) {
  if (image) hightDisplayImage_ = image;
}
