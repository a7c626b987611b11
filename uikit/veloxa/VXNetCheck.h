// Watches whether the network can be reached, and how (Wi-Fi or cellular),
// and reports changes through two callbacks and the notification
// "VX.NetCheckChanged".
//
//   std::optional<VXNetCheckError> error;
//   auto check = VXNetCheck::forInternet(QOS_CLASS_DEFAULT, nullptr, dispatch_get_main_queue(), &error);
//   check->setWhenReachable([](const std::shared_ptr<VXNetCheck>& c) { ... c->connection() ... });
//   if (auto e = check->startNotifier()) { ... e->kind ... }
//
// Errors come back as values; nothing is thrown. Callbacks and the
// notification run on the notification queue when one is given, else on the
// monitor's serial queue. The quality of service and the target queue are
// accepted and kept; the platform's queues here have neither.
#pragma once

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSObject.h"
#include "platform/services/SCNetworkReachability.h"

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

inline constexpr const char* VXNetCheckChanged = "VX.NetCheckChanged";

struct VXNetCheckError {
  enum class Kind {
    failedToCreateWithAddress,
    failedToCreateWithHostname,
    unableToSetCallback,
    unableToSetDispatchQueue,
    unableToGetFlags,
  };
  Kind kind;
  int32_t code = 0;                    // SCError() at the failure
  std::string hostname;                // failedToCreateWithHostname
  std::optional<sockaddr_in> address;  // failedToCreateWithAddress
};

// Ten characters: W, R, a blank, c t i C D l d, each or "-".
std::string SCNetworkReachabilityFlags_description(SCNetworkReachabilityFlags flags);

class VXNetCheck : public NSObject {
 public:
  enum class Connection { none, unavailable, wifi, cellular };
  static std::string Connection_description(Connection c);
  using NetworkReachable = std::function<void(const std::shared_ptr<VXNetCheck>&)>;

  VXNetCheck(SCNetworkReachabilityRef reachabilityRef, long queueQoS = QOS_CLASS_DEFAULT,
             dispatch_queue_t targetQueue = nullptr, dispatch_queue_t notificationQueue = dispatch_get_main_queue());
  // Nil (and the error) when the platform gives no handle.
  static std::shared_ptr<VXNetCheck> withHostname(const std::string& hostname, long queueQoS = QOS_CLASS_DEFAULT,
                                                  dispatch_queue_t targetQueue = nullptr,
                                                  dispatch_queue_t notificationQueue = dispatch_get_main_queue(),
                                                  std::optional<VXNetCheckError>* error = nullptr);
  // The zero address: the internet at large.
  static std::shared_ptr<VXNetCheck> forInternet(long queueQoS = QOS_CLASS_DEFAULT,
                                                 dispatch_queue_t targetQueue = nullptr,
                                                 dispatch_queue_t notificationQueue = dispatch_get_main_queue(),
                                                 std::optional<VXNetCheckError>* error = nullptr);
  ~VXNetCheck() override;

  virtual NetworkReachable whenReachable() const;
  virtual void setWhenReachable(NetworkReachable f);
  virtual NetworkReachable whenUnreachable() const;
  virtual void setWhenUnreachable(NetworkReachable f);
  virtual bool allowsCellularConnection() const;
  virtual void setAllowsCellularConnection(bool allows);
  virtual std::shared_ptr<NSNotificationCenter> notificationCenter() const;
  virtual void setNotificationCenter(std::shared_ptr<NSNotificationCenter> center);
  // Never none. Reads the flags first when none were read yet (not on the
  // monitor's queue before the first flags).
  virtual Connection connection();
  virtual bool notifierRunning() const;
  virtual std::optional<SCNetworkReachabilityFlags> flags() const;

  bool isReachable() { return connection() == Connection::wifi || connection() == Connection::cellular; }
  bool isReachableViaWWAN() { return connection() == Connection::cellular; }
  bool isReachableViaWiFi() { return connection() == Connection::wifi; }
  // The flags' text, or "unavailable flags".
  std::string description() const;

  // Reports the first state at once; nothing when already running.
  std::optional<VXNetCheckError> startNotifier();
  void stopNotifier();

  long queueQoS() const { return qos_; }
  const dispatch_queue_t& targetQueue() const { return target_; }
  const dispatch_queue_t& reachabilitySerialQueue() const { return serialQueue_; }
  const dispatch_queue_t& notificationQueue() const { return notificationQueue_; }

 private:
  struct ReachabilityWeakifier {
    std::weak_ptr<VXNetCheck> reachability;
  };
  std::optional<VXNetCheckError> setReachabilityFlags();  // on the serial queue
  void store(SCNetworkReachabilityFlags flags);
  void notifyReachabilityChanged();

  mutable std::mutex m_;
  NetworkReachable whenReachable_, whenUnreachable_;
  bool allowsCellular_ = true;
  std::shared_ptr<NSNotificationCenter> center_ = NSNotificationCenter::defaultCenter();
  bool running_ = false;
  SCNetworkReachabilityRef ref_;
  long qos_;
  dispatch_queue_t target_, serialQueue_, notificationQueue_;
  std::optional<SCNetworkReachabilityFlags> flags_;
};
