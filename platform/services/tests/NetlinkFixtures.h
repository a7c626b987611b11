// Crafted rtnetlink answers for reachability tests: route replies, the
// kernel's "no route" error, events, and a route source that serves them.
#pragma once

#include "platform/services/SCNetworkReachability.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace netlink_fixture {

// Appends one attribute to the end of m. rta_len counts the header and payload only, while the
// buffer grows by the padded size, so the next attribute starts aligned: a 1-byte payload gives
// length 5 but takes 8 bytes.
inline void attr(std::vector<uint8_t>& m, unsigned short type, const void* data, size_t size) {
  rtattr a{};
  a.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
  a.rta_type = type;
  const size_t at = m.size();
  m.resize(at + RTA_SPACE(size), 0);
  std::memcpy(m.data() + at, &a, sizeof a);
  std::memcpy(m.data() + at + RTA_LENGTH(0), data, size);
}

// Call it after the last attr(), which leaves nlmsg_len alone; m must already hold a whole header.
inline void finish(std::vector<uint8_t>& m) { reinterpret_cast<nlmsghdr*>(m.data())->nlmsg_len = uint32_t(m.size()); }

// The defaults describe an on-link host route through interface 2 in the main table.
struct RouteSpec {
  unsigned char type = RTN_UNICAST;
  bool gateway = false;
  int oif = 2;
  unsigned char dstLen = 32;
  uint32_t table = RT_TABLE_MAIN;
  uint32_t priority = 0;
};

// One RTM_NEWROUTE message.
inline std::vector<uint8_t> route(const RouteSpec& r) {
  std::vector<uint8_t> m(NLMSG_SPACE(sizeof(rtmsg)), 0);
  auto* h = reinterpret_cast<nlmsghdr*>(m.data());
  h->nlmsg_type = RTM_NEWROUTE;
  auto* rt = reinterpret_cast<rtmsg*>(NLMSG_DATA(h));
  rt->rtm_family = AF_INET;
  rt->rtm_type = r.type;
  rt->rtm_dst_len = r.dstLen;
  // The header field has 8 bits, so table 1000 would be cut to 232 here; RTA_TABLE below carries
  // the full number.
  rt->rtm_table = static_cast<unsigned char>(r.table);
  // attr() may reallocate m, so h and rt must not be used from here on.
  attr(m, RTA_TABLE, &r.table, 4);
  attr(m, RTA_OIF, &r.oif, 4);
  if (r.gateway) {
    in_addr gw{};
    inet_pton(AF_INET, "192.168.1.1", &gw);
    attr(m, RTA_GATEWAY, &gw, 4);
  }
  // Priority 0 is expressed by leaving the attribute out.
  if (r.priority) attr(m, RTA_PRIORITY, &r.priority, 4);
  finish(m);
  return m;
}

// Takes a positive errno and stores it negated, as the kernel does: ENETUNREACH (101) becomes
// -101. A code of 0 would read as an acknowledgement.
inline std::vector<uint8_t> error(int code) {
  std::vector<uint8_t> m(NLMSG_SPACE(sizeof(nlmsgerr)), 0);
  auto* h = reinterpret_cast<nlmsghdr*>(m.data());
  h->nlmsg_type = NLMSG_ERROR;
  reinterpret_cast<nlmsgerr*>(NLMSG_DATA(h))->error = -code;
  finish(m);
  return m;
}

inline std::vector<uint8_t> done() {
  std::vector<uint8_t> m(NLMSG_SPACE(4), 0);
  reinterpret_cast<nlmsghdr*>(m.data())->nlmsg_type = NLMSG_DONE;
  finish(m);
  return m;
}

// A bare event of a type (RTM_NEWLINK, RTM_NEWADDR, …).
inline std::vector<uint8_t> event(uint16_t type) {
  std::vector<uint8_t> m(NLMSG_SPACE(sizeof(ifinfomsg)), 0);
  reinterpret_cast<nlmsghdr*>(m.data())->nlmsg_type = type;
  finish(m);
  return m;
}

// Plain concatenation is enough because each builder above pads its message to the netlink
// alignment.
inline std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Serves a fixed answer to every route request and records the requests.
class FakeRoutes : public SCRouteSource {
 public:
  // Guards the fields below. answer() takes it itself and it is not recursive, so don't hold it
  // around that call.
  std::mutex m;
  std::vector<uint8_t> reply;
  int failure = 0;  // an errno: the socket fails
  std::map<int, std::string> deviceTypes;
  std::map<std::string, std::vector<std::string>> hosts;  // name → IPv4 texts
  std::vector<std::vector<uint8_t>> requests;

  // Also clears failure, which would otherwise win over the new reply.
  void answer(std::vector<uint8_t> r) {
    std::lock_guard<std::mutex> lock(m);
    reply = std::move(r);
    failure = 0;
  }
  bool ask(const std::vector<uint8_t>& request, std::vector<uint8_t>* out, int* err) override {
    std::lock_guard<std::mutex> lock(m);
    // Recorded before the failure check, so failed asks count too.
    requests.push_back(request);
    if (failure) return *err = failure, false;
    *out = reply;
    return true;
  }
  std::string deviceType(int index) override {
    std::lock_guard<std::mutex> lock(m);
    auto it = deviceTypes.find(index);
    return it == deviceTypes.end() ? "" : it->second;
  }
  std::vector<sockaddr_storage> resolve(const std::string& name) override {
    std::lock_guard<std::mutex> lock(m);
    std::vector<sockaddr_storage> out;
    // An unknown name gets an empty entry here and so resolves to no addresses.
    for (auto& text : hosts[name]) {
      sockaddr_storage s{};
      auto& in = reinterpret_cast<sockaddr_in&>(s);
      in.sin_family = AF_INET;
      inet_pton(AF_INET, text.c_str(), &in.sin_addr);
      out.push_back(s);
    }
    return out;
  }
  bool hearsKernelEvents() const override { return false; }
};

}  // namespace netlink_fixture
