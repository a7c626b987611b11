// Notification centre: named notifications with a sender and user info,
// delivered synchronously on the posting thread (or on a queue when the
// observer asked for one).
//
//   auto nc = NSNotificationCenter::defaultCenter();
//   // Block observer: keep the token; removeObserver(token) ends it.
//   auto token = nc->addObserverForName("VX.NetCheckChanged", nullptr, nullptr,
//                                       [](const NSNotification& n) { ... n.userInfo ... });
//   // Target observer: held weakly, so a destroyed observer is never called;
//   // removeObserver(observer) drops all of its registrations.
//   nc->addObserver(self, [weak = weakSelf<Me>()](const NSNotification& n) { ... },
//                   "ZSkinChangedNotificationKey", nullptr);
//   nc->postNotificationName("ZSkinChangedNotificationKey", skin);
//
// A nil (nullptr) name or sender in a registration matches any. An observer
// removed while a post is under way is not called by it. Where the platform
// passes NSOperationQueue.mainQueue, pass dispatch_get_main_queue().
#pragma once

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct NSNotification {
  std::string name;
  std::shared_ptr<NSObject> object;
  Value userInfo;  // a dictionary, or Null for none
};

using NSNotificationBlock = std::function<void(const NSNotification&)>;

class NSNotificationCenter : public NSObject {
 public:
  static std::shared_ptr<NSNotificationCenter> defaultCenter();
  // Tests: forgets every registration of the default centre.
  static void resetForTests();

  // `name` nullopt = every name; `object` nullptr = every sender;
  // `queue` nullptr = the posting thread, else the block is dispatched
  // there (run at once when posting on that very queue's thread).
  std::shared_ptr<NSObject> addObserverForName(std::optional<std::string> name, const std::shared_ptr<NSObject>& object,
                                               dispatch_queue_t queue, NSNotificationBlock block);
  void addObserver(const std::shared_ptr<NSObject>& observer, NSNotificationBlock selector,
                   std::optional<std::string> name, const std::shared_ptr<NSObject>& object);
  // For observers not held by a shared_ptr: identity only; the caller must
  // remove it before it goes away.
  void addObserver(const void* observer, NSNotificationBlock selector, std::optional<std::string> name,
                   const std::shared_ptr<NSObject>& object);

  void removeObserver(const void* observer);
  void removeObserver(const void* observer, std::optional<std::string> name, const std::shared_ptr<NSObject>& object);
  void removeObserver(const std::shared_ptr<NSObject>& observer) { removeObserver(static_cast<const void*>(observer.get())); }

  void postNotification(const NSNotification& notification);
  void postNotificationName(const std::string& name, const std::shared_ptr<NSObject>& object = nullptr,
                            Value userInfo = Value());

 private:
  struct Entry;
  std::mutex m_;
  std::vector<std::shared_ptr<Entry>> entries_;
  void add(std::shared_ptr<Entry> e);
};
