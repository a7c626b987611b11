#include "app/foundation/KVRCameraOrder.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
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
// skipping ids this process handed out and ids whose file already exists.
std::mutex issuedMutex;
int64_t lastIssued = INT64_MIN;

int64_t uniqueOrderSeconds(int64_t seconds) {
  std::lock_guard lock(issuedMutex);
  // At the largest id there is no next one; the orders then share it.
  int64_t id = seconds > lastIssued ? seconds : lastIssued < INT64_MAX ? lastIssued + 1 : INT64_MAX;
  while (id < INT64_MAX && fileExists(NSString_stringByAppendingPathComponent(documentsFolder(), std::to_string(id))))
    ++id;
  lastIssued = id;
  return id;
}

}  // namespace

void KVRCameraOrder::resetIssuedIdsForTests() {
  std::lock_guard lock(issuedMutex);
  lastIssued = INT64_MIN;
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
  if (hightDisplayImage_) return hightDisplayImage_;
  std::string path = imageFilePath();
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
  if (auto data = NSData_dataWithContentsOfFile(path)) hightDisplayImage_ = UIImage::imageWithData(*data);
  return hightDisplayImage_;
}

void KVRCameraOrder::setHightDisplayImage(const std::shared_ptr<UIImage>& image) {
  if (image) hightDisplayImage_ = image;
}
