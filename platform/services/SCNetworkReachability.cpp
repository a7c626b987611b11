/*
 * Turns routing-table answers into reachability flags and reports changes of them. Reading flags
 * goes one way: resolve a name if there is one, build a netlink request, send it through the
 * current route source, parse the reply, choose one route and map it to flags. Reporting goes the
 * other way: a single background thread reads kernel events and posts a fresh read to the queue of
 * each watched state, which calls back if the result differs from the last one reported. A
 * registry lists the watched states weakly, so watching keeps no object alive. The registry lock
 * and a state's lock are taken one after the other, not nested, and callbacks run with neither
 * held.
 */
#include "platform/services/SCNetworkReachability.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netdb.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

// Success does not reset this, so it is meaningful only right after a call that failed on the same
// thread.
thread_local int tLastError = 0;

// Returns false so that a caller can record the code and fail in one expression; the create
// functions discard the result with a comma and return nullptr.
bool failWith(int code) {
  tLastError = code;
  return false;
}

// ---- the kernel ----

class KernelSource : public SCRouteSource {
 public:
  bool ask(const std::vector<uint8_t>& request, std::vector<uint8_t>* reply, int* error) override {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return *error = errno, false;
    // Bounds each recv to two seconds, so a missing answer ends as a failure instead of blocking
    // the caller for good.
    timeval timeout{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool ok = ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
              ssize_t(request.size());
    // A dump may arrive in several datagrams, so it is read until its end marker; any other
    // request is answered by one datagram and the loop stops after the first recv.
    const bool dump = request.size() >= sizeof(nlmsghdr) &&
                      (reinterpret_cast<const nlmsghdr*>(request.data())->nlmsg_flags & NLM_F_DUMP);
    std::vector<uint8_t> buf(65536);
    while (ok) {
      const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
      if (n <= 0) {
        ok = false;
        break;
      }
      reply->insert(reply->end(), buf.begin(), buf.begin() + n);
      if (!dump) break;
      // A dump ends with NLMSG_DONE (or an error).
      bool done = false;
      int len = int(n);
      for (auto* h = reinterpret_cast<nlmsghdr*>(buf.data()); NLMSG_OK(h, unsigned(len)); h = NLMSG_NEXT(h, len))
        if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) done = true;
      if (done) break;
    }
    // Read errno before the close below, which could overwrite it. EIO stands in when errno is 0,
    // so a failure does not carry the success code.
    if (!ok) *error = errno ? errno : EIO;
    ::close(fd);
    return ok;
  }

  std::string deviceType(int interfaceIndex) override {
    char name[IF_NAMESIZE] = {};
    if (!if_indextoname(unsigned(interfaceIndex), name)) return "";
    std::ifstream uevent(std::string("/sys/class/net/") + name + "/uevent");
    std::string line;
    // The prefix "DEVTYPE=" is 8 characters long, so "DEVTYPE=wwan" yields "wwan". An interface
    // without such a line gives an empty string.
    while (std::getline(uevent, line))
      if (line.rfind("DEVTYPE=", 0) == 0) return line.substr(8);
    return "";
  }

  std::vector<sockaddr_storage> resolve(const std::string& name) override {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::vector<sockaddr_storage> out;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0) return out;
    for (addrinfo* a = list; a; a = a->ai_next) {
      if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) || a->ai_addrlen > sizeof(sockaddr_storage)) continue;
      sockaddr_storage s{};
      std::memcpy(&s, a->ai_addr, a->ai_addrlen);
      out.push_back(s);
    }
    ::freeaddrinfo(list);
    return out;
  }
};

std::mutex gSourceMutex;
// Allocated once and not destroyed, so threads still running at process exit can use it. Hold
// gSourceMutex while reading or replacing the pointer.
std::shared_ptr<SCRouteSource>& sourceSlot() {
  static auto* s = new std::shared_ptr<SCRouteSource>(std::make_shared<KernelSource>());
  return *s;
}
// Hands out a counted copy, so a source replaced in the middle of a lookup lives until that lookup
// is done.
std::shared_ptr<SCRouteSource> source() {
  std::lock_guard<std::mutex> lock(gSourceMutex);
  return sourceSlot();
}

// ---- netlink messages ----

void addAttribute(std::vector<uint8_t>& msg, unsigned short type, const void* data, size_t size) {
  rtattr a{};
  // The length field leaves out the padding, while the buffer grows by the padded size so that a
  // following attribute starts aligned. The resize may move the buffer: pointers into msg taken
  // before this call are no longer valid.
  a.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
  a.rta_type = type;
  const size_t at = msg.size();
  msg.resize(at + RTA_SPACE(size), 0);
  std::memcpy(msg.data() + at, &a, sizeof a);
  std::memcpy(msg.data() + at + RTA_LENGTH(0), data, size);
}

// The zero address asks for a dump of the family's routes, from which flagsFor picks the default
// one; any other address asks the kernel to do the lookup for that single host.
std::vector<uint8_t> routeRequest(const sockaddr_storage& target, bool defaultRoute) {
  std::vector<uint8_t> msg(NLMSG_SPACE(sizeof(rtmsg)), 0);
  auto* h = reinterpret_cast<nlmsghdr*>(msg.data());
  h->nlmsg_type = RTM_GETROUTE;
  h->nlmsg_flags = NLM_F_REQUEST | (defaultRoute ? NLM_F_DUMP : 0);
  h->nlmsg_seq = 1;
  auto* r = reinterpret_cast<rtmsg*>(NLMSG_DATA(h));
  r->rtm_family = static_cast<unsigned char>(target.ss_family);
  if (!defaultRoute) {
    if (target.ss_family == AF_INET) {
      // A prefix as long as the address (32 bits here, 128 for IPv6) names one host. It is set
      // before the attribute is added, because r may dangle afterwards.
      r->rtm_dst_len = 32;
      addAttribute(msg, RTA_DST, &reinterpret_cast<const sockaddr_in&>(target).sin_addr, 4);
    } else {
      r->rtm_dst_len = 128;
      addAttribute(msg, RTA_DST, &reinterpret_cast<const sockaddr_in6&>(target).sin6_addr, 16);
    }
  }
  // The header is located again since adding the attribute may have moved the buffer. The total is
  // 28 bytes for a dump (16 of header, 12 of rtmsg), 36 with an IPv4 address and 48 with an IPv6
  // one.
  reinterpret_cast<nlmsghdr*>(msg.data())->nlmsg_len = uint32_t(msg.size());
  return msg;
}

// The parts of a kernel route that the choice and the flags depend on. Attributes absent from the
// message keep these defaults, so a route without a metric has priority 0 and ranks first.
struct Route {
  unsigned char type = RTN_UNSPEC;
  bool gateway = false;
  int oif = 0;
  uint32_t table = RT_TABLE_UNSPEC;
  uint32_t priority = 0;
  unsigned char dstLen = 0;
};

// Every route of a reply; `unreachable` when the kernel answered that there
// is none. False for a reply that is not one (cut short, malformed, another
// error).
bool parseRoutes(const std::vector<uint8_t>& reply, std::vector<Route>* routes, bool* unreachable, int* error) {
  *unreachable = false;
  std::vector<uint8_t> buf = reply;  // aligned copy the macros may walk
  int len = int(std::min<size_t>(buf.size(), size_t(INT32_MAX)));
  bool answered = false;
  for (auto* h = reinterpret_cast<nlmsghdr*>(buf.data()); NLMSG_OK(h, unsigned(len)); h = NLMSG_NEXT(h, len)) {
    // A dump holding nothing but this marker is a valid answer with no routes, which flagsFor
    // turns into flags 0.
    if (h->nlmsg_type == NLMSG_DONE) return true;
    if (h->nlmsg_type == NLMSG_ERROR) {
      if (h->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) {
        *error = EBADMSG;
        return false;
      }
      // The kernel sends errors as negative errno values, so -ENETUNREACH becomes ENETUNREACH
      // here.
      const int code = -reinterpret_cast<nlmsgerr*>(NLMSG_DATA(h))->error;
      if (code == 0) continue;  // an acknowledgement
      // These codes are taken as the answer "no route", so the caller sees flags 0 and success
      // rather than a failure.
      if (code == ENETUNREACH || code == EHOSTUNREACH || code == ESRCH || code == EINVAL) {
        *unreachable = true;
        return true;
      }
      *error = code;
      return false;
    }
    if (h->nlmsg_type != RTM_NEWROUTE) continue;
    if (h->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) {
      *error = EBADMSG;
      return false;
    }
    const auto* r = reinterpret_cast<const rtmsg*>(NLMSG_DATA(h));
    Route route;
    route.type = r->rtm_type;
    // The header field is only 8 bits wide; the RTA_TABLE attribute, when present, replaces it
    // below with the full 32-bit table id.
    route.table = r->rtm_table;
    route.dstLen = r->rtm_dst_len;
    int attrLen = int(RTM_PAYLOAD(h));
    for (auto* a = RTM_RTA(r); RTA_OK(a, attrLen); a = RTA_NEXT(a, attrLen)) {
      const size_t payload = size_t(RTA_PAYLOAD(a));
      if (a->rta_type == RTA_GATEWAY || a->rta_type == RTA_VIA) route.gateway = true;
      if (a->rta_type == RTA_OIF && payload >= 4) std::memcpy(&route.oif, RTA_DATA(a), 4);
      if (a->rta_type == RTA_TABLE && payload >= 4) std::memcpy(&route.table, RTA_DATA(a), 4);
      if (a->rta_type == RTA_PRIORITY && payload >= 4) std::memcpy(&route.priority, RTA_DATA(a), 4);
    }
    routes->push_back(route);
    answered = true;
  }
  // A reply with bytes but neither a route, an end marker nor an error, such as a lone
  // acknowledgement, is not an answer. An empty reply passes as "no routes".
  if (!answered && !reply.empty()) {
    *error = EBADMSG;
    return false;
  }
  return true;
}

// Blackhole, unreachable and prohibit routes exist in the table but carry no traffic, so they give
// 0. A unicast route through a gateway on a "wwan" device gives Reachable and IsWWAN, 0x40002; a
// local route without a gateway gives 0x30002.
SCNetworkReachabilityFlags flagsOf(const Route& r, SCRouteSource& src) {
  if (r.type != RTN_UNICAST && r.type != RTN_LOCAL) return 0;
  SCNetworkReachabilityFlags f = kSCNetworkReachabilityFlagsReachable;
  if (r.type == RTN_LOCAL) f |= kSCNetworkReachabilityFlagsIsLocalAddress;
  if (!r.gateway) f |= kSCNetworkReachabilityFlagsIsDirect;
  if (r.oif > 0 && src.deviceType(r.oif) == "wwan") f |= kSCNetworkReachabilityFlagsIsWWAN;
  return f;
}

// Expects AF_INET or AF_INET6, which the create functions and resolve ensure; whatever is not
// AF_INET is read as IPv6.
bool isZero(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr == 0;
  const auto& b = reinterpret_cast<const sockaddr_in6&>(a).sin6_addr;
  for (unsigned char c : b.s6_addr)
    if (c) return false;
  return true;
}

// The flags for one address.
bool flagsFor(const sockaddr_storage& target, SCRouteSource& src, SCNetworkReachabilityFlags* out) {
  const bool defaultRoute = isZero(target);
  std::vector<uint8_t> reply;
  int error = 0;
  if (!src.ask(routeRequest(target, defaultRoute), &reply, &error)) return failWith(error ? error : EIO);
  std::vector<Route> routes;
  bool unreachable = false;
  if (!parseRoutes(reply, &routes, &unreachable, &error)) return failWith(error ? error : EBADMSG);
  *out = 0;
  if (unreachable) return true;
  const Route* best = nullptr;
  for (auto& r : routes) {
    // A dump lists the whole family, so keep only unicast routes with prefix length 0 in the main
    // table.
    if (defaultRoute && (r.dstLen != 0 || r.type != RTN_UNICAST || (r.table != RT_TABLE_MAIN))) continue;
    // The lowest metric wins, as in the kernel: of default routes with metrics 100 and 600, the
    // first is used. On a tie the earlier one stays. For a single host the kernel has already
    // chosen, so the first route is taken.
    if (!best || (defaultRoute && r.priority < best->priority)) best = &r;
    if (!defaultRoute) break;
  }
  if (best) *out = flagsOf(*best, src);
  return true;
}

// ---- the events ----

struct Registry {
  std::mutex m;
  std::vector<std::weak_ptr<SCNetworkReachability::State>> watching;
  std::atomic<bool> listening{false};
};
// Not destroyed at exit, because the detached listening thread may still reach it.
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

void changed();

bool isChangeMessage(uint16_t type) {
  switch (type) {
    case RTM_NEWLINK:
    case RTM_DELLINK:
    case RTM_NEWADDR:
    case RTM_DELADDR:
    case RTM_NEWROUTE:
    case RTM_DELROUTE: return true;
    default: return false;
  }
}

// However many change messages one batch holds, changed() runs once, since each read covers the
// whole state anyway.
void handleMessages(const uint8_t* data, size_t size) {
  std::vector<uint8_t> buf(data, data + size);
  int len = int(std::min<size_t>(buf.size(), size_t(INT32_MAX)));
  bool any = false;
  for (auto* h = reinterpret_cast<nlmsghdr*>(buf.data()); NLMSG_OK(h, unsigned(len)); h = NLMSG_NEXT(h, len))
    any |= isChangeMessage(h->nlmsg_type);
  if (any) changed();
}

// One socket on the link, address and route groups, read by one thread for
// the life of the process.
bool startListening() {
  Registry& reg = registry();
  if (reg.listening) return true;
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return failWith(errno);
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    const int e = errno;
    ::close(fd);
    return failWith(e);
  }
  bool expected = false;
  // Several threads may get this far with a bound socket of their own; the exchange lets exactly
  // one start the reader. The flag is set only after bind succeeded, so a failed attempt can be
  // repeated by a later call.
  if (!reg.listening.compare_exchange_strong(expected, true)) {
    ::close(fd);  // another thread won
    return true;
  }
  std::thread([fd] {
    std::vector<uint8_t> buf(65536);
    for (;;) {
      const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
      if (n > 0)
        handleMessages(buf.data(), size_t(n));
      else if (n < 0 && errno == ENOBUFS)
        changed();  // events were lost: read everything again
      else if (n < 0 && errno != EINTR)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }).detach();
  return true;
}

}  // namespace

// ---- the object ----

struct SCNetworkReachability::State : std::enable_shared_from_this<SCNetworkReachability::State> {
  // Set for objects made from an address; otherwise name is used. Both are filled in before the
  // object is handed out and not changed later, so flags() reads them without the lock.
  std::optional<sockaddr_storage> address;
  std::string name;
  // Guards callback, context, queue and reported.
  std::mutex m;
  SCNetworkReachabilityCallBack callback;
  SCNetworkReachabilityContext context;
  dispatch_queue_t queue;
  // Empty until the first report after a queue is set, so the first event then calls back whatever
  // the flags are, even 0.
  std::optional<SCNetworkReachabilityFlags> reported;
  // Weak: the object owns this state. A report holds it for the callback's
  // length, so a callback (or another thread) dropping the last reference
  // does not end it under the callback.
  std::weak_ptr<SCNetworkReachability> owner;

  bool flags(SCNetworkReachabilityFlags* out) {
    auto src = source();
    if (address) return flagsFor(*address, *src, out);
    // Resolved anew on each read, so a changed DNS answer is picked up; only the first address is
    // checked. This can block, which is why reevaluate calls it before taking the lock.
    const auto addresses = src->resolve(name);
    if (addresses.empty()) {
      *out = 0;  // a name that does not resolve cannot be reached
      return true;
    }
    return flagsFor(addresses.front(), *src, out);
  }

  // On the set queue: read the flags again, report a change.
  void reevaluate() {
    SCNetworkReachabilityFlags now = 0;
    if (!flags(&now)) return;
    SCNetworkReachabilityCallBack cb;
    std::shared_ptr<void> info;
    // Declared outside the locked block: if this turns out to be the last reference, the
    // destructor runs after the lock is released, and it takes the same mutex.
    std::shared_ptr<SCNetworkReachability> target;
    {
      std::lock_guard<std::mutex> lock(m);
      // The queue or callback may have been cleared while this read was waiting or under way; then
      // nothing is reported.
      if (!queue || !callback || reported == now) return;
      target = owner.lock();
      if (!target) return;
      reported = now;
      cb = callback;
      info = context.info;
    }
    // Called on copies and without the lock, so the callback may itself change the callback or the
    // queue.
    cb(target.get(), now, info.get());
  }
};

namespace {
void changed() {
  // Strong references are collected under the registry lock and used after it is released, so
  // posting to queues does not hold up registration.
  std::vector<std::shared_ptr<SCNetworkReachability::State>> live;
  {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.m);
    for (auto& w : reg.watching)
      if (auto s = w.lock()) live.push_back(s);
  }
  for (auto& s : live) {
    dispatch_queue_t q;
    {
      std::lock_guard<std::mutex> lock(s->m);
      q = s->queue;
    }
    if (q)
      dispatch_async(q, [weak = std::weak_ptr<SCNetworkReachability::State>(s)] {
        // The posted block holds the state weakly, so pending events do not prolong its life.
        if (auto state = weak.lock()) state->reevaluate();
      });
  }
}

// The owner can be set only once the shared pointer exists, and must be set before the object is
// returned, or reevaluate would find no target and stay silent.
SCNetworkReachabilityRef make(std::shared_ptr<SCNetworkReachability::State> state) {
  auto ref = std::make_shared<SCNetworkReachability>(state);
  state->owner = ref;
  return ref;
}
}  // namespace

// The state can outlive the object while an event is being handled. Clearing the queue and
// callback under the lock makes a later reevaluate return without a report.
SCNetworkReachability::~SCNetworkReachability() {
  std::lock_guard<std::mutex> lock(state_->m);
  state_->queue = nullptr;
  state_->callback = nullptr;
  state_->context = {};
}

// The family decides how many bytes are copied, so the caller must pass a complete sockaddr_in or
// sockaddr_in6.
SCNetworkReachabilityRef SCNetworkReachabilityCreateWithAddress(const sockaddr* address) {
  if (!address) return failWith(EINVAL), nullptr;
  sockaddr_storage s{};
  if (address->sa_family == AF_INET)
    std::memcpy(&s, address, sizeof(sockaddr_in));
  else if (address->sa_family == AF_INET6)
    std::memcpy(&s, address, sizeof(sockaddr_in6));
  else
    return failWith(EAFNOSUPPORT), nullptr;
  auto state = std::make_shared<SCNetworkReachability::State>();
  state->address = s;
  return make(state);
}

SCNetworkReachabilityRef SCNetworkReachabilityCreateWithName(const char* nodename) {
  if (!nodename || !*nodename) return failWith(EINVAL), nullptr;
  auto state = std::make_shared<SCNetworkReachability::State>();
  state->name = nodename;
  return make(state);
}

// Does the lookup on the calling thread, and for a name that includes the resolution. Flags of 0
// with a true result mean unreachable; false means that the question could not be answered.
bool SCNetworkReachabilityGetFlags(const SCNetworkReachabilityRef& target, SCNetworkReachabilityFlags* flags) {
  if (!target || !flags) return failWith(EINVAL);
  return target->state()->flags(flags);
}

bool SCNetworkReachabilitySetCallback(const SCNetworkReachabilityRef& target, SCNetworkReachabilityCallBack callback,
                                      const SCNetworkReachabilityContext* context) {
  if (!target) return failWith(EINVAL);
  auto& s = *target->state();
  std::lock_guard<std::mutex> lock(s.m);
  // Callback and context are kept or cleared together, so a stored callback has its info with it.
  s.callback = callback && context ? std::move(callback) : nullptr;
  s.context = s.callback ? *context : SCNetworkReachabilityContext{};
  return true;
}

bool SCNetworkReachabilitySetDispatchQueue(const SCNetworkReachabilityRef& target, const dispatch_queue_t& queue) {
  if (!target) return failWith(EINVAL);
  auto state = target->state();
  // Listening starts before anything is stored, so on failure the previous queue and registration
  // remain as they were.
  if (queue && source()->hearsKernelEvents() && !startListening()) return false;
  {
    std::lock_guard<std::mutex> lock(state->m);
    state->queue = queue;
    state->reported.reset();
  }
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.m);
  auto& w = reg.watching;
  // Drops dead entries along with this state's own, so setting a queue twice does not register it
  // twice and a null queue unregisters it.
  w.erase(std::remove_if(w.begin(), w.end(),
                         [&](auto& x) { return x.expired() || x.lock() == state; }),
          w.end());
  if (queue) w.push_back(state);
  return true;
}

int SCError() { return tLastError; }

std::string SCErrorString(int code) { return code ? std::strerror(code) : "Success"; }

void SCNetworkReachability_setRouteSourceForTests(std::shared_ptr<SCRouteSource> src) {
  std::lock_guard<std::mutex> lock(gSourceMutex);
  sourceSlot() = src ? std::move(src) : std::make_shared<KernelSource>();
}

void SCNetworkReachability_deliverEventForTests(const std::vector<uint8_t>& messages) {
  handleMessages(messages.data(), messages.size());
}
