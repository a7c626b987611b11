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

// Runs a write transaction on the default database on the main queue.
void queueWrite(const std::string& what, std::function<void(RLMRealm&)> write) {
  dispatch_async(dispatch_get_main_queue(), [what, write = std::move(write)] {
    std::string error;
    auto realm = RLMRealm::defaultRealm(&error);
    if (!realm) {
      logStore(what + " failed: the database cannot be opened: " + error);
      return;
    }
    if (!realm->transactionWithBlock([&] { write(*realm); }, &error)) logStore(what + " failed: " + error);
  });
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
    logStore("order " + (order ? order->orderId() : std::string("(none)")) +
             " is not recorded: its image could not be written");
    return false;
  }
  queueWrite("storing order " + order->orderId(), [order](RLMRealm& realm) { realm.addOrUpdateObject(order); });
  return true;
}

void VantorOrderManager::updateOrder(const std::shared_ptr<KVRCameraOrder>& order) {
  if (!order) return;
  queueWrite("updating order " + order->orderId(), [order](RLMRealm& realm) { realm.addOrUpdateObject(order); });
}

void VantorOrderManager::deleteOrder(const std::shared_ptr<KVRCameraOrder>& order) {
  if (!order) return;
  queueWrite("deleting order " + order->orderId(), [order](RLMRealm& realm) { realm.deleteObject(order); });
}
