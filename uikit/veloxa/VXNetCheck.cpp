/*
 * Watches whether the network can be reached and tells its users when that changes. A factory
 * wraps a platform reachability object, and startNotifier attaches it to serialQueue_. New flags
 * go through store, which passes on only a changed value, and then reach a handler and a posted
 * notification. m_ guards the settings, flags and running state, and is free again before a
 * handler runs.
 */
#include "uikit/veloxa/VXNetCheck.h"

#include <cstring>

std::string SCNetworkReachabilityFlags_description(SCNetworkReachabilityFlags f) {
  // A set bit shows its letter, a clear one a dash, so positions are fixed: cellular and reachable
  // alone give "WR -------".
  auto c = [&](uint32_t bit, char ch) { return (f & bit) ? ch : '-'; };
  std::string s;
  s += c(kSCNetworkReachabilityFlagsIsWWAN, 'W');
  s += c(kSCNetworkReachabilityFlagsReachable, 'R');
  s += ' ';
  s += c(kSCNetworkReachabilityFlagsConnectionRequired, 'c');
  s += c(kSCNetworkReachabilityFlagsTransientConnection, 't');
  s += c(kSCNetworkReachabilityFlagsInterventionRequired, 'i');
  s += c(kSCNetworkReachabilityFlagsConnectionOnTraffic, 'C');
  s += c(kSCNetworkReachabilityFlagsConnectionOnDemand, 'D');
  s += c(kSCNetworkReachabilityFlagsIsLocalAddress, 'l');
  s += c(kSCNetworkReachabilityFlagsIsDirect, 'd');
  return s;
}

std::string VXNetCheck::Connection_description(Connection c) {
  switch (c) {
    // connection() answers unavailable, wifi or cellular, so this text appears only for a value
    // made elsewhere.
    case Connection::none: return "unavailable";
    case Connection::unavailable: return "No Connection";
    case Connection::wifi: return "WiFi";
    case Connection::cellular: return "Cellular";
  }
  return "";
}

VXNetCheck::VXNetCheck(SCNetworkReachabilityRef reachabilityRef, long queueQoS, dispatch_queue_t targetQueue,
                       dispatch_queue_t notificationQueue)
    : ref_(std::move(reachabilityRef)),
      qos_(queueQoS),
      target_(std::move(targetQueue)),
      serialQueue_(dispatch_queue_create("org.kalmora.veloxa.netcheck", DISPATCH_QUEUE_SERIAL)),
      notificationQueue_(std::move(notificationQueue)) {}

std::shared_ptr<VXNetCheck> VXNetCheck::withHostname(const std::string& hostname, long queueQoS,
                                                     dispatch_queue_t targetQueue, dispatch_queue_t notificationQueue,
                                                     std::optional<VXNetCheckError>* error) {
  // The error is written only on failure, together with a null result; a caller may pass null to
  // ignore it.
  auto ref = SCNetworkReachabilityCreateWithName(hostname.c_str());
  if (!ref) {
    if (error) *error = VXNetCheckError{VXNetCheckError::Kind::failedToCreateWithHostname, SCError(), hostname, {}};
    return nullptr;
  }
  return std::make_shared<VXNetCheck>(ref, queueQoS, std::move(targetQueue), std::move(notificationQueue));
}

std::shared_ptr<VXNetCheck> VXNetCheck::forInternet(long queueQoS, dispatch_queue_t targetQueue,
                                                    dispatch_queue_t notificationQueue,
                                                    std::optional<VXNetCheckError>* error) {
  sockaddr_in zero;
  std::memset(&zero, 0, sizeof zero);
  zero.sin_family = AF_INET;
  auto ref = SCNetworkReachabilityCreateWithAddress(reinterpret_cast<const sockaddr*>(&zero));
  if (!ref) {
    if (error) *error = VXNetCheckError{VXNetCheckError::Kind::failedToCreateWithAddress, SCError(), "", zero};
    return nullptr;
  }
  return std::make_shared<VXNetCheck>(ref, queueQoS, std::move(targetQueue), std::move(notificationQueue));
}

VXNetCheck::~VXNetCheck() { stopNotifier(); }

// The getters answer copies taken under m_. A handler is thus called without the lock and may
// replace itself through the setter; std::mutex is not recursive.
VXNetCheck::NetworkReachable VXNetCheck::whenReachable() const {
  std::lock_guard<std::mutex> lock(m_);
  return whenReachable_;
}
void VXNetCheck::setWhenReachable(NetworkReachable f) {
  std::lock_guard<std::mutex> lock(m_);
  whenReachable_ = std::move(f);
}
VXNetCheck::NetworkReachable VXNetCheck::whenUnreachable() const {
  std::lock_guard<std::mutex> lock(m_);
  return whenUnreachable_;
}
void VXNetCheck::setWhenUnreachable(NetworkReachable f) {
  std::lock_guard<std::mutex> lock(m_);
  whenUnreachable_ = std::move(f);
}
bool VXNetCheck::allowsCellularConnection() const {
  std::lock_guard<std::mutex> lock(m_);
  return allowsCellular_;
}
void VXNetCheck::setAllowsCellularConnection(bool allows) {
  std::lock_guard<std::mutex> lock(m_);
  allowsCellular_ = allows;
}
std::shared_ptr<NSNotificationCenter> VXNetCheck::notificationCenter() const {
  std::lock_guard<std::mutex> lock(m_);
  return center_;
}
void VXNetCheck::setNotificationCenter(std::shared_ptr<NSNotificationCenter> center) {
  std::lock_guard<std::mutex> lock(m_);
  center_ = std::move(center);
}
bool VXNetCheck::notifierRunning() const {
  std::lock_guard<std::mutex> lock(m_);
  return running_;
}
std::optional<SCNetworkReachabilityFlags> VXNetCheck::flags() const {
  std::lock_guard<std::mutex> lock(m_);
  return flags_;
}

VXNetCheck::Connection VXNetCheck::connection() {
  // Without known flags they are read on serialQueue_ while the caller waits, so a first call from
  // that queue would wait for itself. Reports escape this because store sets flags_ before it
  // notifies, and nothing clears them. If the read fails, the answer is unavailable.
  if (!flags()) dispatch_sync(serialQueue_, [this] { (void)setReachabilityFlags(); });
  const auto f = flags();
  if (!f || !(*f & kSCNetworkReachabilityFlagsReachable)) return Connection::unavailable;
  // Decided before the connection-required test, so for cellular only the setting matters.
  if (*f & kSCNetworkReachabilityFlagsIsWWAN)
    return allowsCellularConnection() ? Connection::cellular : Connection::unavailable;
  Connection c = (*f & kSCNetworkReachabilityFlagsConnectionRequired) ? Connection::unavailable : Connection::wifi;
  // A connection that must still be set up counts as wifi when traffic or demand starts it without
  // the user. Reachable, required and on-demand give wifi; adding intervention-required gives
  // unavailable.
  if ((*f & (kSCNetworkReachabilityFlagsConnectionOnTraffic | kSCNetworkReachabilityFlagsConnectionOnDemand)) &&
      !(*f & kSCNetworkReachabilityFlagsInterventionRequired))
    c = Connection::wifi;
  return c;
}

std::string VXNetCheck::description() const {
  const auto f = flags();
  return f ? SCNetworkReachabilityFlags_description(*f) : "unavailable flags";
}

// Sets the callback, then the queue, then reads the flags once, so the starting state is reported
// too. Starting again with unchanged flags reports nothing. It waits on serialQueue_ and must not
// be called from there while stopped.
std::optional<VXNetCheckError> VXNetCheck::startNotifier() {
  if (notifierRunning()) return std::nullopt;
  // The platform keeps the companion, which holds the monitor only weakly.
  auto weakifier = std::make_shared<ReachabilityWeakifier>();
  weakifier->reachability = weakSelf<VXNetCheck>();
  SCNetworkReachabilityContext context;
  context.info = weakifier;
  context.copyDescription = [weak = weakifier->reachability]() -> std::string {
    auto self = weak.lock();
    if (!self) return "nil";
    return self->description();
  };
  // It captures nothing, so it can serve as a plain function pointer; the monitor comes in through
  // info. Locking the weak reference keeps the monitor alive until store returns.
  auto callback = [](SCNetworkReachability*, SCNetworkReachabilityFlags flags, void* info) {
    if (!info) return;
    if (auto self = static_cast<ReachabilityWeakifier*>(info)->reachability.lock()) self->store(flags);
  };
  if (!SCNetworkReachabilitySetCallback(ref_, callback, &context)) {
    stopNotifier();
    return VXNetCheckError{VXNetCheckError::Kind::unableToSetCallback, SCError(), "", {}};
  }
  if (!SCNetworkReachabilitySetDispatchQueue(ref_, serialQueue_)) {
    // Read before stopNotifier, whose own platform calls could replace the last error.
    const int code = SCError();
    stopNotifier();
    return VXNetCheckError{VXNetCheckError::Kind::unableToSetDispatchQueue, code, "", {}};
  }
  std::optional<VXNetCheckError> error;
  dispatch_sync(serialQueue_, [&] { error = setReachabilityFlags(); });
  // setReachabilityFlags has already called stopNotifier, so nothing stays attached.
  if (error) return error;
  std::lock_guard<std::mutex> lock(m_);
  running_ = true;
  return std::nullopt;
}

// Keeps flags_, so connection() goes on answering from the last value. It takes m_ itself, so the
// caller must not hold it.
void VXNetCheck::stopNotifier() {
  SCNetworkReachabilitySetCallback(ref_, nullptr, nullptr);
  SCNetworkReachabilitySetDispatchQueue(ref_, nullptr);
  std::lock_guard<std::mutex> lock(m_);
  running_ = false;
}

std::optional<VXNetCheckError> VXNetCheck::setReachabilityFlags() {
  SCNetworkReachabilityFlags f = 0;
  if (!SCNetworkReachabilityGetFlags(ref_, &f)) {
    const int code = SCError();
    stopNotifier();
    return VXNetCheckError{VXNetCheckError::Kind::unableToGetFlags, code, "", {}};
  }
  store(f);
  return std::nullopt;
}

void VXNetCheck::store(SCNetworkReachabilityFlags f) {
  bool changed;
  {
    std::lock_guard<std::mutex> lock(m_);
    // The first value counts as a change.
    changed = !flags_ || *flags_ != f;
    flags_ = f;
  }
  // Done after the lock is released, because reporting reads flags_ through the locking getter.
  if (changed) notifyReachabilityChanged();
}

void VXNetCheck::notifyReachabilityChanged() {
  // The weak reference lets the monitor go while a report is queued. The state is read when the
  // report runs, so two quick changes may both report the newer one.
  auto report = [weak = weakSelf<VXNetCheck>()] {
    auto self = weak.lock();
    if (!self) return;
    if (!self->flags()) dispatch_sync(self->serialQueue_, [&] { (void)self->setReachabilityFlags(); });
    auto handler = self->connection() != Connection::unavailable ? self->whenReachable() : self->whenUnreachable();
    if (handler) handler(self);
    // Posted after the handler, and also when no handler is set.
    if (auto center = self->notificationCenter()) center->postNotificationName(VXNetCheckChanged, self);
  };
  // Without a notification queue the report runs within store, so a slow handler holds up
  // serialQueue_.
  if (notificationQueue_)
    dispatch_async(notificationQueue_, report);
  else
    report();
}
