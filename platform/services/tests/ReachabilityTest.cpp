/*
 * Checks how reachability flags are worked out from netlink route replies, and how link, address
 * and route events turn into callbacks on a dispatch queue. The fixture puts a scripted route
 * source in place of the real one, so a test chooses the reply first, then asks for the flags
 * directly or delivers an event. Reports arrive through the queue, so the clock is run until idle
 * before they are looked at. The last test takes the scripted source out and asks the running
 * system about loopback.
 */
#include "platform/services/SCNetworkReachability.h"
#include "platform/services/tests/NetlinkFixtures.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/FoundationTesting.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using namespace netlink_fixture;

// The text must be a valid dotted IPv4 address, as the conversion's result is not checked. The
// port stays zero.
SCNetworkReachabilityRef forAddress(const char* text) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, text, &a.sin_addr);
  return SCNetworkReachabilityCreateWithAddress(reinterpret_cast<const sockaddr*>(&a));
}

class Reachability : public ::testing::Test {
 protected:
  // Interface 7 counts as cellular and 2 as Wi-Fi in the tests below. Foundation is reset first,
  // so no queue or clock work from an earlier test runs against the new routes.
  void SetUp() override {
    Foundation_resetForTests();
    routes = std::make_shared<FakeRoutes>();
    routes->deviceTypes[7] = "wwan";
    routes->deviceTypes[2] = "wlan";
    SCNetworkReachability_setRouteSourceForTests(routes);
  }
  void TearDown() override {
    SCNetworkReachability_setRouteSourceForTests(nullptr);
    Foundation_resetForTests();
  }
  std::shared_ptr<FakeRoutes> routes;
};

// Asks one reachability again after each new reply, so the flags must follow the current route and
// not an earlier answer. The table keeps two outcomes apart: a kernel that says there is no way
// gives success with zero flags, while a refused or malformed reply gives failure and an error
// code.
TEST_F(Reachability, FlagsFromTheRouteTheKernelAnswers) {
  using F = SCNetworkReachabilityFlags;
  const F R = kSCNetworkReachabilityFlagsReachable, d = kSCNetworkReachabilityFlagsIsDirect,
          l = kSCNetworkReachabilityFlagsIsLocalAddress, W = kSCNetworkReachabilityFlagsIsWWAN;
  struct Case {
    const char* name;
    std::vector<uint8_t> reply;
    bool ok;
    F flags;
    int error;
  };
  // Loses its last 8 bytes while the header's length still counts them, so a parser that trusts
  // the length would read past the buffer.
  std::vector<uint8_t> cut = route({});
  cut.resize(cut.size() - 8);
  reinterpret_cast<nlmsghdr*>(cut.data())->nlmsg_len = uint32_t(cut.size()) + 8;  // claims more than it holds
  // Here the length is honest, but just 4 bytes follow the netlink header, too few for the 12 of
  // an rtmsg.
  std::vector<uint8_t> shortHeader = route({});
  shortHeader.resize(NLMSG_HDRLEN + 4);
  reinterpret_cast<nlmsghdr*>(shortHeader.data())->nlmsg_len = uint32_t(shortHeader.size());
  const std::vector<Case> cases = {
      {"on the link", route({}), true, R | d, 0},
      {"through a gateway", route({RTN_UNICAST, true}), true, R, 0},
      {"a local address", route({RTN_LOCAL, false, 1}), true, R | l | d, 0},
      {"a cellular device", route({RTN_UNICAST, true, 7}), true, W | R, 0},
      {"an unreachable route", route({RTN_UNREACHABLE}), true, 0, 0},
      {"a blackhole", route({RTN_BLACKHOLE}), true, 0, 0},
      {"no route", error(ENETUNREACH), true, 0, 0},
      {"no route to the host", error(EHOSTUNREACH), true, 0, 0},
      {"refused", error(EPERM), false, 0, EPERM},
      {"cut short", cut, false, 0, EBADMSG},
      {"a header without its route", shortHeader, false, 0, EBADMSG},
      {"garbage", std::vector<uint8_t>(3, 0xFF), false, 0, EBADMSG},
  };
  auto ref = forAddress("10.1.2.3");
  ASSERT_TRUE(ref);
  for (const Case& c : cases) {
    routes->answer(c.reply);
    // Starts with bits that no case expects, so a successful call has to write the flags even when
    // the answer is 0.
    F flags = 0xFFFF;
    EXPECT_EQ(SCNetworkReachabilityGetFlags(ref, &flags), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(flags, c.flags) << c.name;
    } else {
      EXPECT_EQ(SCError(), c.error) << c.name;
    }
  }
  // The exchange itself fails this time, with no reply to parse; its error code must come through
  // unchanged.
  routes->failure = ENOBUFS;
  SCNetworkReachabilityFlags flags;
  EXPECT_FALSE(SCNetworkReachabilityGetFlags(ref, &flags));
  EXPECT_EQ(SCError(), ENOBUFS);

  // The request names the address.
  ASSERT_FALSE(routes->requests.empty());
  // A query for one host: prefix length 32 covers the whole IPv4 address, and without the dump
  // flag the kernel picks the route itself.
  const auto& req = routes->requests.front();
  auto* h = reinterpret_cast<const nlmsghdr*>(req.data());
  EXPECT_EQ(h->nlmsg_type, RTM_GETROUTE);
  EXPECT_FALSE(h->nlmsg_flags & NLM_F_DUMP);
  auto* rt = reinterpret_cast<const rtmsg*>(NLMSG_DATA(h));
  EXPECT_EQ(rt->rtm_dst_len, 32);
  // Attributes begin after the rtmsg, padded to netlink's alignment; the destination has to be the
  // first of them.
  auto* a = reinterpret_cast<const rtattr*>(reinterpret_cast<const uint8_t*>(rt) + NLMSG_ALIGN(sizeof(rtmsg)));
  EXPECT_EQ(a->rta_type, RTA_DST);
  in_addr dst;
  // Both sides are in network byte order, so they compare without swapping.
  std::memcpy(&dst, RTA_DATA(a), 4);
  EXPECT_EQ(dst.s_addr, inet_addr("10.1.2.3"));
}

// With no host to look up, the whole table is requested and searched for routes of prefix length
// 0. The cellular default (metric 600) comes before the Wi-Fi one (metric 100), so taking the
// first match would wrongly add the WWAN flag.
TEST_F(Reachability, TheZeroAddressLooksForTheDefaultRoute) {
  auto ref = forAddress("0.0.0.0");
  ASSERT_TRUE(ref);
  SCNetworkReachabilityFlags flags = 0;
  // A dump: a local-table entry, a subnet, and two default routes (the lower metric wins).
  routes->answer(join({route({RTN_LOCAL, false, 1, 32, RT_TABLE_LOCAL}), route({RTN_UNICAST, false, 2, 24}),
                       route({RTN_UNICAST, true, 7, 0, RT_TABLE_MAIN, 600}),
                       route({RTN_UNICAST, true, 2, 0, RT_TABLE_MAIN, 100}), done()}));
  ASSERT_TRUE(SCNetworkReachabilityGetFlags(ref, &flags));
  EXPECT_EQ(flags, kSCNetworkReachabilityFlagsReachable) << "Wi-Fi through its gateway";
  EXPECT_TRUE(reinterpret_cast<const nlmsghdr*>(routes->requests.back().data())->nlmsg_flags & NLM_F_DUMP);
  // A /24 subnet alone is no default route, so the call succeeds with zero flags.
  routes->answer(join({route({RTN_UNICAST, false, 2, 24}), done()}));
  ASSERT_TRUE(SCNetworkReachabilityGetFlags(ref, &flags));
  EXPECT_EQ(flags, 0u) << "no default route";
}

TEST_F(Reachability, NamesResolveAndAnUnknownHostIsUnreachable) {
  routes->hosts["example.test"] = {"93.184.216.34"};
  routes->answer(route({RTN_UNICAST, true}));
  auto known = SCNetworkReachabilityCreateWithName("example.test");
  auto unknown = SCNetworkReachabilityCreateWithName("nowhere.test");
  SCNetworkReachabilityFlags flags = 0;
  ASSERT_TRUE(SCNetworkReachabilityGetFlags(known, &flags));
  EXPECT_EQ(flags, kSCNetworkReachabilityFlagsReachable);
  // The count is taken before the unknown name is tried: a name that does not resolve must end the
  // lookup before any route request goes out.
  const size_t asked = routes->requests.size();
  ASSERT_TRUE(SCNetworkReachabilityGetFlags(unknown, &flags)) << "not an error";
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(routes->requests.size(), asked) << "nothing to ask the routes about";

  EXPECT_FALSE(SCNetworkReachabilityCreateWithName(""));
  EXPECT_EQ(SCError(), EINVAL);
  EXPECT_FALSE(SCNetworkReachabilityCreateWithName(nullptr));
  sockaddr unix{};
  unix.sa_family = AF_UNIX;
  EXPECT_FALSE(SCNetworkReachabilityCreateWithAddress(&unix));
  EXPECT_EQ(SCError(), EAFNOSUPPORT);
}

// An event makes the reachability look its route up again and report only if the flags differ from
// the last ones reported. The first event reports direct reachability, the second finds the same
// flags and stays silent, and the third reports 0.
TEST_F(Reachability, EventsReportChangedFlagsOnTheSetQueue) {
  auto ref = forAddress("10.0.0.9");
  auto queue = dispatch_queue_create("test.reachability", DISPATCH_QUEUE_SERIAL);
  std::vector<SCNetworkReachabilityFlags> reported;
  std::vector<bool> onQueue;
  SCNetworkReachabilityContext ctx;
  auto info = std::make_shared<int>(42);
  ctx.info = info;
  ASSERT_TRUE(SCNetworkReachabilitySetCallback(
      ref,
      [&](SCNetworkReachability*, SCNetworkReachabilityFlags f, void* i) {
        EXPECT_EQ(*static_cast<int*>(i), 42);
        reported.push_back(f);
        onQueue.push_back(dispatch_queue_is_current(queue));
      },
      &ctx));
  ASSERT_TRUE(SCNetworkReachabilitySetDispatchQueue(ref, queue));
  routes->answer(route({}));
  SCNetworkReachability_deliverEventForTests(event(RTM_NEWLINK));
  Clock::runUntilIdle();
  SCNetworkReachability_deliverEventForTests(event(RTM_NEWADDR));  // the same flags: nothing
  Clock::runUntilIdle();
  routes->answer(error(ENETUNREACH));
  // One delivery carries two messages, and the one that matters is second, so the parser has to
  // walk past the neighbour event to find it.
  SCNetworkReachability_deliverEventForTests(join({event(RTM_NEWNEIGH), event(RTM_DELROUTE)}));
  Clock::runUntilIdle();
  // The reply changes to a cellular route beforehand, so a lookup wrongly started by the neighbour
  // event would show up as a third report.
  routes->answer(route({RTN_UNICAST, true, 7}));
  SCNetworkReachability_deliverEventForTests(event(RTM_NEWNEIGH));  // not a link, address or route event
  Clock::runUntilIdle();
  EXPECT_EQ(reported, (std::vector<SCNetworkReachabilityFlags>{
                          kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsDirect, 0}));
  EXPECT_EQ(onQueue, (std::vector<bool>{true, true}));

  // A cleared queue stops the reports; so does the end of the reachability.
  SCNetworkReachabilitySetDispatchQueue(ref, nullptr);
  // The cellular reply still stands while the last report was 0, so this event would be reported
  // if the queue were still set.
  SCNetworkReachability_deliverEventForTests(event(RTM_NEWLINK));
  Clock::runUntilIdle();
  EXPECT_EQ(reported.size(), 2u);
  SCNetworkReachabilitySetDispatchQueue(ref, queue);
  std::weak_ptr<int> kept = info;
  info = nullptr;
  // Drops the test's last copies of info, leaving the reachability as its one owner.
  ctx = {};
  EXPECT_FALSE(kept.expired()) << "the context's info is kept while the callback is set";
  // A set queue and callback do not keep the reachability alive: letting go of the last reference
  // ends it and frees info, and the event after it finds nobody to report to.
  ref = nullptr;
  EXPECT_TRUE(kept.expired());
  SCNetworkReachability_deliverEventForTests(event(RTM_NEWLINK));
  Clock::runUntilIdle();
  EXPECT_EQ(reported.size(), 2u);
}

// The callback gets its target alive for the whole call, even when the call
// itself drops the last reference to it.
TEST_F(Reachability, TheTargetOutlivesACallbackThatDropsIt) {
  auto ref = forAddress("10.0.0.9");
  auto queue = dispatch_queue_create("test.reachability", DISPATCH_QUEUE_SERIAL);
  // Watches the object without owning it, so that ref is the test's only reference and clearing it
  // inside the callback really is the last drop.
  std::weak_ptr<SCNetworkReachability> weak = ref;
  SCNetworkReachability* given = nullptr;
  bool aliveAfterDrop = false;
  SCNetworkReachabilityContext ctx;
  ASSERT_TRUE(SCNetworkReachabilitySetCallback(
      ref,
      [&](SCNetworkReachability* target, SCNetworkReachabilityFlags, void*) {
        given = target;
        ref = nullptr;
        aliveAfterDrop = !weak.expired();
      },
      &ctx));
  // Taken while ref still holds the object, since the callback clears it; used for comparing
  // addresses, never dereferenced.
  SCNetworkReachability* const original = ref.get();
  ASSERT_TRUE(SCNetworkReachabilitySetDispatchQueue(ref, queue));
  routes->answer(route({}));
  SCNetworkReachability_deliverEventForTests(event(RTM_NEWLINK));
  Clock::runUntilIdle();
  EXPECT_EQ(given, original);
  EXPECT_TRUE(aliveAfterDrop);
  EXPECT_TRUE(weak.expired()) << "the report lets it go once the callback returns";
}

// The route lookup an event makes fails, or the event itself is cut off or garbage: nothing is
// reported (the last flags stand), and the next good event reports again.
TEST_F(Reachability, AFailedLookupOrABrokenEventReportsNothing) {
  auto ref = forAddress("10.0.0.9");
  auto queue = dispatch_queue_create("test.reachability", DISPATCH_QUEUE_SERIAL);
  std::vector<SCNetworkReachabilityFlags> reported;
  SCNetworkReachabilityContext ctx;
  ASSERT_TRUE(SCNetworkReachabilitySetCallback(
      ref, [&](SCNetworkReachability*, SCNetworkReachabilityFlags f, void*) { reported.push_back(f); }, &ctx));
  ASSERT_TRUE(SCNetworkReachabilitySetDispatchQueue(ref, queue));
  routes->answer(route({}));
  SCNetworkReachability_deliverEventForTests(event(RTM_NEWLINK));
  Clock::runUntilIdle();
  ASSERT_EQ(reported.size(), 1u);

  // The lookup fails in two ways, first in the exchange and then through an unreadable reply.
  // Neither may be taken for "unreachable", which would report 0.
  routes->failure = ENOBUFS;
  SCNetworkReachability_deliverEventForTests(event(RTM_DELLINK));
  Clock::runUntilIdle();
  routes->answer(std::vector<uint8_t>(5, 0xFF));  // a reply that is none
  SCNetworkReachability_deliverEventForTests(event(RTM_DELROUTE));
  Clock::runUntilIdle();
  // The reply is now a valid "no route", so any broken event that still led to a lookup would
  // report 0 and raise the count.
  routes->answer(error(ENETUNREACH));
  std::vector<uint8_t> cut = event(RTM_DELLINK);
  cut.resize(cut.size() / 2);
  for (const auto& broken : {cut, std::vector<uint8_t>(3, 0xFF), std::vector<uint8_t>()}) {
    SCNetworkReachability_deliverEventForTests(broken);
    Clock::runUntilIdle();
  }
  EXPECT_EQ(reported.size(), 1u);

  // The same reply with a whole event does report, which shows that the failures neither replaced
  // the last flags nor stopped the listening.
  SCNetworkReachability_deliverEventForTests(event(RTM_DELROUTE));
  Clock::runUntilIdle();
  EXPECT_EQ(reported, (std::vector<SCNetworkReachabilityFlags>{
                          kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsDirect, 0}));
  // The callback writes to reported, which is destroyed before ref as locals go in reverse order;
  // clearing the queue ends the reports while both exist.
  SCNetworkReachabilitySetDispatchQueue(ref, nullptr);
}

// Runs outside the fixture, so it removes any scripted source itself. Loopback needs no network,
// which keeps the expected flags the same on a machine that is offline.
TEST(ReachabilityLive, LoopbackIsReachableLocalAndDirect) {
  SCNetworkReachability_setRouteSourceForTests(nullptr);
  auto ref = forAddress("127.0.0.1");
  SCNetworkReachabilityFlags flags = 0;
  ASSERT_TRUE(SCNetworkReachabilityGetFlags(ref, &flags)) << SCErrorString(SCError());
  EXPECT_EQ(flags, kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsLocalAddress |
                       kSCNetworkReachabilityFlagsIsDirect);
  // The kernel's events can be heard without rights of any kind.
  EXPECT_TRUE(SCNetworkReachabilitySetDispatchQueue(ref, dispatch_queue_create("live", DISPATCH_QUEUE_SERIAL)))
      << SCErrorString(SCError());
  SCNetworkReachabilitySetDispatchQueue(ref, nullptr);
}

}  // namespace
