// Network reachability on Linux's rtnetlink: whether a host or the internet
// at large can be reached, and how, from the kernel's routing table (no
// daemon needed).
//
//   sockaddr_in zero{};  zero.sin_family = AF_INET;                    // the zero address: the default route
//   auto ref = SCNetworkReachabilityCreateWithAddress(reinterpret_cast<const sockaddr*>(&zero));
//   SCNetworkReachabilityFlags flags = 0;
//   if (SCNetworkReachabilityGetFlags(ref, &flags) && (flags & kSCNetworkReachabilityFlagsReachable)) ...
//   SCNetworkReachabilityContext ctx;
//   ctx.info = companion;                                              // kept while the callback is set
//   SCNetworkReachabilitySetCallback(ref, [](SCNetworkReachability*, SCNetworkReachabilityFlags f, void* info) {...}, &ctx);
//   SCNetworkReachabilitySetDispatchQueue(ref, queue);                 // changes are reported there
//
// Flags: a route lookup (RTM_GETROUTE) for the target sets Reachable (a
// unicast or local route), IsDirect (no gateway), IsLocalAddress (a local
// route) and IsWWAN (the route's device has the sysfs DEVTYPE "wwan"); the
// zero address looks for the default route of the main table. A host name
// is resolved with getaddrinfo by whoever asks for the flags (the set queue,
// when reporting). A host that does not resolve, or has no route, is
// unreachable (flags 0), not an error. The flags without a Linux meaning
// (transient, connection required, on traffic, intervention, on demand)
// stay clear. Link, address and route events of the kernel make every
// reachability with a queue read its flags again on that queue and call its
// callback when they changed. Failures set SCError() (an errno value).
#pragma once

#include "platform/foundation/Dispatch.h"

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using SCNetworkReachabilityFlags = uint32_t;
enum : uint32_t {
  kSCNetworkReachabilityFlagsTransientConnection = 1u << 0,
  kSCNetworkReachabilityFlagsReachable = 1u << 1,
  kSCNetworkReachabilityFlagsConnectionRequired = 1u << 2,
  kSCNetworkReachabilityFlagsConnectionOnTraffic = 1u << 3,
  kSCNetworkReachabilityFlagsInterventionRequired = 1u << 4,
  kSCNetworkReachabilityFlagsConnectionOnDemand = 1u << 5,
  kSCNetworkReachabilityFlagsIsLocalAddress = 1u << 16,
  kSCNetworkReachabilityFlagsIsDirect = 1u << 17,
  kSCNetworkReachabilityFlagsIsWWAN = 1u << 18,
};

class SCNetworkReachability;
using SCNetworkReachabilityRef = std::shared_ptr<SCNetworkReachability>;

// The callback's context: `info` is kept (retained) while the callback is
// set and passed to each call; `copyDescription` describes it.
struct SCNetworkReachabilityContext {
  std::shared_ptr<void> info;
  std::function<std::string()> copyDescription;
};
using SCNetworkReachabilityCallBack =
    std::function<void(SCNetworkReachability* target, SCNetworkReachabilityFlags flags, void* info)>;

// Nil (SCError EAFNOSUPPORT or EINVAL) for anything but an IPv4 or IPv6 address.
SCNetworkReachabilityRef SCNetworkReachabilityCreateWithAddress(const sockaddr* address);
// Nil (SCError EINVAL) for a missing or empty name.
SCNetworkReachabilityRef SCNetworkReachabilityCreateWithName(const char* nodename);
// False when the routing table cannot be asked.
bool SCNetworkReachabilityGetFlags(const SCNetworkReachabilityRef& target, SCNetworkReachabilityFlags* flags);
// A nil callback (or context) clears it.
bool SCNetworkReachabilitySetCallback(const SCNetworkReachabilityRef& target, SCNetworkReachabilityCallBack callback,
                                      const SCNetworkReachabilityContext* context);
// A nil queue stops the reports. False when the kernel's events cannot be heard.
bool SCNetworkReachabilitySetDispatchQueue(const SCNetworkReachabilityRef& target, const dispatch_queue_t& queue);
// The last failure of this thread (0: none).
int SCError();
std::string SCErrorString(int code);

// What the reachability asks of the system; tests put a crafted one in place.
class SCRouteSource {
 public:
  virtual ~SCRouteSource() = default;
  // Sends one netlink request and collects the reply messages (up to
  // NLMSG_DONE or a single answer). False, with an errno value, when the
  // socket fails.
  virtual bool ask(const std::vector<uint8_t>& request, std::vector<uint8_t>* reply, int* error) = 0;
  // The sysfs DEVTYPE of an interface ("wwan", "wlan", "" …).
  virtual std::string deviceType(int interfaceIndex) = 0;
  // The addresses of a host name, in order; none when it does not resolve.
  virtual std::vector<sockaddr_storage> resolve(const std::string& name) = 0;
  // Whether the kernel's events come from a socket (false: only from
  // SCNetworkReachability_deliverEventForTests).
  virtual bool hearsKernelEvents() const { return true; }
};
// nullptr: the kernel again.
void SCNetworkReachability_setRouteSourceForTests(std::shared_ptr<SCRouteSource> source);
// Handles netlink messages as if the event socket had read them.
void SCNetworkReachability_deliverEventForTests(const std::vector<uint8_t>& messages);

// The reachability object; use it through the functions above.
class SCNetworkReachability {
 public:
  struct State;
  explicit SCNetworkReachability(std::shared_ptr<State> state) : state_(std::move(state)) {}
  ~SCNetworkReachability();
  const std::shared_ptr<State>& state() const { return state_; }

 private:
  std::shared_ptr<State> state_;
};
