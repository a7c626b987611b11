#pragma once
// One saved photo: its spec, when it was made, and its image, kept as a PNG
// file without extension in Documents, named by the order id.

#include <cstdint>
#include <memory>
#include <string>

#include "app/foundation/VantorProduct.h"
#include "platform/foundation/NSDate.h"
#include "platform/graphics/UIImage.h"
#include "platform/services/RealmLite.h"

class KVRCameraOrder : public RLMObject {
 public:
  static const RLMObjectSchema& sharedSchema();
  const RLMObjectSchema& objectSchema() const override { return sharedSchema(); }
  static std::string primaryKey() { return "orderId"; }
  static std::vector<std::string> ignoredProperties() { return {"hightDisplayImage"}; }

  // A new order in memory only.
  static std::shared_ptr<KVRCameraOrder> createOrderWithProduct(const std::shared_ptr<VantorProduct>& product,
                                                                const std::shared_ptr<UIImage>& image);
  void assignProduct(const std::shared_ptr<VantorProduct>& product, const std::shared_ptr<UIImage>& image);

  // Writes the image file unless it exists; false without an image or when
  // the file cannot be written.
  bool store();
  // The image in memory, else loaded from the file (nil when it is missing or
  // does not decode; the next call tries again).
  std::shared_ptr<UIImage> hightDisplayImage();
  // The image in memory only: nothing is read (nil until it is set or loaded).
  const std::shared_ptr<UIImage>& loadedImage() const { return hightDisplayImage_; }
  // An image file as hightDisplayImage reads it (nil when it is missing, too
  // large or does not decode). Touches no order: safe on a worker.
  static std::shared_ptr<UIImage> readImageFile(const std::string& path);
  void setHightDisplayImage(const std::shared_ptr<UIImage>& image);
  void updateOrderStatus(int64_t status) { status_ = status; }

  const std::string& orderId() const { return orderId_; }
  void setOrderId(std::string v) { orderId_ = std::move(v); }
  NSDate orderDate() const { return orderDate_; }
  void setOrderDate(NSDate v) { orderDate_ = v; }
  const std::shared_ptr<VantorProduct>& product() const { return product_; }
  void setProduct(std::shared_ptr<VantorProduct> v) { product_ = std::move(v); }
  int64_t status() const { return status_; }
  void setStatus(int64_t v) { status_ = v; }
  const std::string& imgPath() const { return imgPath_; }
  void setImgPath(std::string v) { imgPath_ = std::move(v); }

  // Forgets the ids handed out so far (tests only).
  static void resetIssuedIdsForTests();

  // Documents/<orderId>; "" when the id cannot name a file there.
  std::string imageFilePath() const;

 private:
  std::string orderId_;
  NSDate orderDate_;
  std::shared_ptr<VantorProduct> product_;
  int64_t status_ = 0;
  std::string imgPath_;
  std::shared_ptr<UIImage> hightDisplayImage_;
};
