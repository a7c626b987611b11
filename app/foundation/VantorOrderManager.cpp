#include "app/foundation/VantorOrderManager.h"

#include <cstdio>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/services/Keychain.h"

namespace {

constexpr const char* kService = "Vantor";
constexpr const char* kResetAccount = "DeleteAllRealm2";

void logStore(const std::string& message) { std::fprintf(stderr, "VantorOrderManager: %s\n", message.c_str()); }

// Runs a write transaction on the default database now (on the main thread);
// false when it did not commit.
bool writeNow(const std::string& what, const std::function<void(RLMRealm&)>& write) {
  std::string error;
  auto realm = RLMRealm::defaultRealm(&error);
  if (!realm) {
    logStore(what + " failed: the database cannot be opened: " + error);
    return false;
  }
  if (realm->transactionWithBlock([&] { write(*realm); }, &error)) return true;
  logStore(what + " failed: " + error);
  return false;
}

// Runs a write transaction on the default database on the main queue.
void queueWrite(const std::string& what, std::function<void(RLMRealm&)> write) {
  dispatch_async(dispatch_get_main_queue(), [what, write = std::move(write)] { writeNow(what, write); });
}

void logNotRecorded(const std::shared_ptr<KVRCameraOrder>& order) {
  logStore("order " + (order ? order->orderId() : std::string("(none)")) +
           " is not recorded: its image could not be written");
}

// One image file at a time: a second save of the same order finds its file
// written, and afterWrites comes after every write queued before it.
const dispatch_queue_t& imageFileQueue() {
  static const auto queue = dispatch_queue_create("org.kalmora.orders.images", DISPATCH_QUEUE_SERIAL);
  return queue;
}

}  // namespace

std::shared_ptr<VantorOrderManager> VantorOrderManager::shareManager() {
  static const auto manager = std::make_shared<VantorOrderManager>();
  return manager;
}

void VantorOrderManager::rebaseReaml() {
  // An order image whose write was killed part way never took its name: its
  // temporary file would stay in Documents for ever.
  NSData_removeStaleTemporaryFiles(NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true)[0]);
  KeychainStatus status = KeychainStatus::Success;
  auto flag = KeychainAccessor::passwordForAccount(kResetAccount, kService, &status);
  if (status == KeychainStatus::ReadFailed) {
    // Taking an unreadable keychain for a first launch would delete every
    // order on each launch; keep the database instead.
    logStore("the reset flag cannot be read; the database is kept");
  } else if (!flag || !Value(*flag).boolValue()) {
    // The file goes only once the flag is stored, so a keychain that cannot
    // be written does not wipe the orders on every launch.
    if (KeychainAccessor::storePassword(kResetAccount, "1", kService, false, &status)) {
      std::string error;
      if (!RLMRealm::deleteFilesForConfiguration(RLMRealmConfiguration::defaultConfiguration(), &error))
        logStore("the database file cannot be deleted: " + error);
    } else {
      logStore(std::string("the reset flag cannot be stored (") + KeychainStatus_description(status) +
               "); the database is kept");
    }
  }

  int64_t version = NSBundle::mainBundle()->objectForInfoDictionaryKey("CFBundleVersion").integerValue();
  if (version <= 0) return;  // keep the default configuration
  auto configuration = RLMRealmConfiguration::defaultConfiguration();
  configuration.schemaVersion = static_cast<uint64_t>(version);
  configuration.shouldCompactOnLaunch = [](uint64_t, uint64_t) { return true; };
  RLMRealmConfiguration::setDefaultConfiguration(configuration);
}

std::vector<std::shared_ptr<KVRCameraOrder>> VantorOrderManager::fetchOrders() {
  std::string error;
  auto realm = RLMRealm::defaultRealm(&error);
  if (!realm) {
    logStore("cannot list the orders: " + error);
    return {};
  }
  return realm->allObjects<KVRCameraOrder>().sortedResultsUsingKeyPath("orderDate", false).as<KVRCameraOrder>();
}

void VantorOrderManager::keepMax() {
  auto orders = fetchOrders();
  if (orders.size() > 3) deleteOrder(orders.back());
}

bool VantorOrderManager::addOrder(const std::shared_ptr<KVRCameraOrder>& order) {
  if (!order || !order->store()) {
    logNotRecorded(order);
    return false;
  }
  queueWrite("storing order " + order->orderId(), [order](RLMRealm& realm) { realm.addOrUpdateObject(order); });
  return true;
}

void VantorOrderManager::addOrderInBackground(const std::shared_ptr<KVRCameraOrder>& order,
                                              std::function<void(bool)> then) {
  dispatch_async(imageFileQueue(), [order, then] {
    const bool written = order && order->store();
    dispatch_async(dispatch_get_main_queue(), [order, then, written] {
      // The record goes in this turn, so that afterWrites' later turn finds it.
      bool recorded = false;
      if (written)
        recorded = writeNow("storing order " + order->orderId(),
                            [order](RLMRealm& realm) { realm.addOrUpdateObject(order); });
      else
        logNotRecorded(order);
      if (then) then(recorded);
    });
  });
}

void VantorOrderManager::afterWrites(std::function<void()> then) {
  dispatch_async(imageFileQueue(), [then] { dispatch_async(dispatch_get_main_queue(), then); });
}

void VantorOrderManager::updateOrder(const std::shared_ptr<KVRCameraOrder>& order) {
  if (!order) return;
  queueWrite("updating order " + order->orderId(), [order](RLMRealm& realm) { realm.addOrUpdateObject(order); });
}

void VantorOrderManager::deleteOrder(const std::shared_ptr<KVRCameraOrder>& order) {
  if (!order) return;
  // Behind the image writes queued before it: a background add of this
  // order still writing its picture would otherwise put the record back.
  dispatch_async(imageFileQueue(), [order] {
    queueWrite("deleting order " + order->orderId(), [order](RLMRealm& realm) { realm.deleteObject(order); });
  });
}
