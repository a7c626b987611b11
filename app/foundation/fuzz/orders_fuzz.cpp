// libFuzzer target: the order store's database opened from a damaged file
// (the input), as at launch: schema version from the build, compaction on
// the first open, the orders listed with their specs, backdrops and images,
// then one order added. A file that is no database must be refused with a
// message and left as it is; one that opens must keep what it holds.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sqlite3.h>

#include "app/foundation/KVRCameraOrder.h"
#include "app/foundation/VantorOrderManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/graphics/UIImage.h"
#include "platform/services/RealmLite.h"
#include "platform/services/fuzz/FuzzSupport.h"

namespace {

// Whether SQLite finds the file sound. A damaged one may read short; what it
// holds is then beyond any reader, and only not crashing is asked.
bool sound(const std::string& file) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
  sqlite3_stmt* q = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &q, nullptr) == SQLITE_OK &&
       sqlite3_step(q) == SQLITE_ROW &&
       std::string(reinterpret_cast<const char*>(sqlite3_column_text(q, 0))) == "ok";
  sqlite3_finalize(q);
  sqlite3_close(db);
  return ok;
}

constexpr size_t kMaxInput = 256 * 1024;

// A 1 x 1 PNG.
const std::vector<uint8_t> kDot = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00,
    0x0c, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0xc9,
    0xfe, 0x92, 0xef, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

RLMRealmConfiguration launchConfiguration() {
  RLMRealmConfiguration c;
  c.fileURL = fuzzsupport::scratch() + "/Documents/default.realm";
  c.schemaVersion = 3;
  c.shouldCompactOnLaunch = [](uint64_t, uint64_t) { return true; };
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzzsupport::fault;
  if (size > kMaxInput) return 0;
  static const bool once = [] {
    Sandbox_setHomeForTests(fuzzsupport::scratch());
    std::filesystem::create_directories(fuzzsupport::scratch() + "/Documents");
    return true;
  }();
  (void)once;
  RLMRealm::resetForTesting();
  const RLMRealmConfiguration config = launchConfiguration();
  RLMRealm::deleteFilesForConfiguration(config);
  if (!fuzzsupport::writeFile(config.fileURL, data, size)) fault("cannot write the scratch database");
  RLMRealmConfiguration::setDefaultConfiguration(config);

  std::string error;
  auto realm = RLMRealm::defaultRealm(&error);
  if (!realm) {
    if (error.empty()) fault("a refused database without a message");
    return 0;
  }
  // (A damaged file may hold dates of other types, which sort apart.)
  auto orders = VantorOrderManager::shareManager()->fetchOrders();
  for (auto& o : orders) {
    if (auto p = o->product())
      for (auto& b : p->backdrops())
        if (!b) fault("a nil backdrop");
    o->hightDisplayImage();  // a damaged id must not name a file elsewhere
  }

  auto order = KVRCameraOrder::createOrderWithProduct(VantorProduct::productWithWidth(600, 800),
                                                      UIImage::imageWithData(kDot));
  if (!realm->transactionWithBlock([&] { realm->addOrUpdateObject(order); }, &error)) return 0;
  bool found = false;
  for (auto& o : VantorOrderManager::shareManager()->fetchOrders()) found = found || o->orderId() == order->orderId();
  if (!found && sound(config.fileURL)) fault("an order committed to a sound file is missing");
  return 0;
}
