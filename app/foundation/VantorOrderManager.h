#pragma once
// The order store: orders with their specs and backdrops in the default
// object database. Writes are queued on the main queue, each in a write
// transaction, and run in the order they were queued.

#include <functional>
#include <memory>
#include <vector>

#include "app/foundation/KVRCameraOrder.h"

class VantorOrderManager {
 public:
  static std::shared_ptr<VantorOrderManager> shareManager();

  // Launch-time set-up, before any other use of the database: the one-time
  // reset of the database file (remembered in the keychain) and the schema
  // version from "CFBundleVersion" with compaction on every launch.
  void rebaseReaml();

  // Every stored order, newest orderDate first.
  std::vector<std::shared_ptr<KVRCameraOrder>> fetchOrders();
  // Deletes the oldest order when more than 3 are stored.
  void keepMax();
  // Writes the order's image file, then queues the record write. False (and
  // nothing queued) when the image could not be written.
  bool addOrder(const std::shared_ptr<KVRCameraOrder>& order);
  // As addOrder, with the image file encoded and written on a worker (a
  // large photo's PNG takes a good part of a second): the record goes in on
  // the main queue once the file is there (after writes queued meanwhile),
  // and `then`, if any, gets right after whether the order is stored, file
  // and record (false too when the database refused the record). The
  // order's image must not change meanwhile.
  void addOrderInBackground(const std::shared_ptr<KVRCameraOrder>& order, std::function<void(bool)> then = nullptr);
  // Runs `then` on the main queue after the orders added so far are written
  // (image files and records).
  void afterWrites(std::function<void()> then);
  void updateOrder(const std::shared_ptr<KVRCameraOrder>& order);
  // Deletes the record once the image writes queued before it are done (a
  // background add of the order comes first); its image file and its spec stay.
  void deleteOrder(const std::shared_ptr<KVRCameraOrder>& order);
};
