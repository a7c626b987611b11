#pragma once
// A fresh app home, keychain, database and virtual clock for order tests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/foundation/KVRCameraOrder.h"
#include "app/foundation/VantorOrderManager.h"
#include "app/foundation/tests/CatalogFixture.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/services/RealmLite.h"

// A 1×1 red and a 2×3 blue PNG image.
inline const std::vector<uint8_t> kRedDot = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00,
    0x0c, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0xc9,
    0xfe, 0x92, 0xef, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
inline const std::vector<uint8_t> kBlueBar = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x08, 0x02, 0x00, 0x00, 0x00, 0x36, 0x88, 0x49, 0xd6, 0x00,
    0x00, 0x00, 0x0f, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60, 0x60, 0xf8, 0x0f, 0x46, 0xc8, 0x14,
    0x00, 0x38, 0xdc, 0x05, 0xfb, 0x41, 0xc1, 0xb7, 0xfc, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44,
    0xae, 0x42, 0x60, 0x82};

class OrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    catalog_ = std::make_unique<CatalogFixture>(std::map<std::string, std::string>{});
    catalog_->writeInfo(R"({"CFBundleVersion": "3"})");
    // Beside the home, not through "home/..": a path through a home that a
    // later reset removed would make that home again.
    const std::filesystem::path home(NSHomeDirectory());
    keychainHome_ = (home.parent_path() / (home.filename().string() + "-xdg")).string();
    setenv("XDG_DATA_HOME", keychainHome_.c_str(), 1);
    RLMRealm::resetForTesting();
    KVRCameraOrder::resetIssuedIdsForTests();
  }
  void TearDown() override {
    RLMRealm::resetForTesting();
    std::filesystem::remove_all(keychainHome_);
  }

  static std::shared_ptr<UIImage> red() { return UIImage::imageWithData(kRedDot); }
  static std::shared_ptr<UIImage> blue() { return UIImage::imageWithData(kBlueBar); }
  // The pixel size of the image in a file, "" when it does not decode.
  static std::string imageSizeInFile(const std::string& path) {
    auto data = NSData_dataWithContentsOfFile(path);
    auto image = data ? UIImage::imageWithData(*data) : nullptr;
    return image ? sizeOf(image) : "";
  }
  static std::string sizeOf(const std::shared_ptr<UIImage>& image) {
    return std::to_string(int(image->size().width)) + "x" + std::to_string(int(image->size().height));
  }
  static std::string documents() {
    return NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true)[0];
  }
  static std::shared_ptr<VantorProduct> spec(std::string name, int64_t w = 295, int64_t h = 413) {
    auto p = std::make_shared<VantorProduct>();
    p->setName(std::move(name));
    p->setWidth_px(w);
    p->setHeight_px(h);
    return p;
  }

  std::shared_ptr<VantorOrderManager> store() { return VantorOrderManager::shareManager(); }
  // One order per virtual second, stored and written.
  std::shared_ptr<KVRCameraOrder> addOrder(const std::shared_ptr<VantorProduct>& product) {
    Clock::advance(1);
    auto order = KVRCameraOrder::createOrderWithProduct(product, red());
    EXPECT_TRUE(store()->addOrder(order));
    Clock::runUntilIdle();
    return order;
  }
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (auto& o : store()->fetchOrders()) out.push_back(o->orderId());
    return out;
  }
  // What a new launch sees: the database closed, the configuration forgotten.
  void relaunch() { RLMRealm::resetForTesting(); }

  std::unique_ptr<CatalogFixture> catalog_;
  std::string keychainHome_;
};
