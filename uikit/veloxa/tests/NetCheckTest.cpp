/*
 * Feeds canned netlink replies to a reachability monitor and checks the connection kind, flag
 * text, callbacks, notifications and errors that come out. The fixture installs a fake route
 * source. A test sets its reply, then starts the monitor or delivers a routing event, which makes
 * the monitor read that reply, so the reply must be in place first. Most tests then drain the
 * clock's queue before comparing the shared log with the expected reports. The last test takes the
 * fake away and asks about loopback instead.
 */
#include "uikit/veloxa/VXNetCheck.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/FoundationTesting.h"
#include "platform/services/tests/NetlinkFixtures.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using namespace netlink_fixture;

class NetCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    Foundation_resetForTests();
    routes = std::make_shared<FakeRoutes>();
    // Only interface 7 is given a type. A route out of 7 therefore reads as cellular, while one
    // out of 2, which has no entry, reads as Wi-Fi.
    routes->deviceTypes[7] = "wwan";
    SCNetworkReachability_setRouteSourceForTests(routes);
  }
  void TearDown() override {
    SCNetworkReachability_setRouteSourceForTests(nullptr);
    Foundation_resetForTests();
  }
  // A started monitor of the internet at large that logs its reports.
  std::shared_ptr<VXNetCheck> started(bool allowsCellular = true) {
    // Handlers and observer are attached before startNotifier because the first flags are reported
    // as soon as the monitor runs; attached later, they could miss that report. The lambdas
    // capture the fixture and take the monitor as an argument, so they hold no reference that
    // would keep it alive.
    auto check = VXNetCheck::forInternet();
    EXPECT_TRUE(check);
    check->setAllowsCellularConnection(allowsCellular);
    check->setWhenReachable([this](const std::shared_ptr<VXNetCheck>& c) { log.push_back("reachable " + name(c)); });
    check->setWhenUnreachable([this](const std::shared_ptr<VXNetCheck>& c) { log.push_back("unreachable " + name(c)); });
    token = check->notificationCenter()->addObserverForName(VXNetCheckChanged, check, nullptr,
                                                             [this](const NSNotification&) { log.push_back("posted"); });
    EXPECT_EQ(check->startNotifier(), std::nullopt);
    // Lets the queued first report run, so callers find it in the log already.
    Clock::runUntilIdle();
    return check;
  }
  static std::string name(const std::shared_ptr<VXNetCheck>& c) {
    return VXNetCheck::Connection_description(c->connection());
  }
  static std::vector<uint8_t> defaultRoute(int oif) {
    // The done message ends the dump. Sent alone, as in the "no route" case, it stands for an
    // empty routing table.
    return join({route({RTN_UNICAST, true, oif, 0}), done()});
  }
  std::shared_ptr<FakeRoutes> routes;
  std::vector<std::string> log;
  // Holds only the latest observer. A test that calls started() again must remove this one first,
  // or the old observer can no longer be unregistered through it.
  std::shared_ptr<NSObject> token;
};

TEST_F(NetCheck, ConnectionKindsFromTheRoute) {
  struct Case {
    const char* name;
    std::vector<uint8_t> reply;
    bool allowsCellular;
    VXNetCheck::Connection connection;
    // The log entry expected from the handler; "posted" must follow it.
    std::string first;
    std::string description;
  };
  // The second and third cases share a route and the flag text "WR", but differ in connection:
  // disallowing cellular changes how the flags are judged, not the flags themselves.
  const std::vector<Case> cases = {
      {"Wi-Fi", defaultRoute(2), true, VXNetCheck::Connection::wifi, "reachable WiFi", "-R -------"},
      {"cellular", defaultRoute(7), true, VXNetCheck::Connection::cellular, "reachable Cellular", "WR -------"},
      {"cellular not allowed", defaultRoute(7), false, VXNetCheck::Connection::unavailable,
       "unreachable No Connection", "WR -------"},
      {"no route", join({done()}), true, VXNetCheck::Connection::unavailable, "unreachable No Connection",
       "-- -------"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log belongs to the fixture, so entries from the previous case would otherwise fail the
    // comparison.
    log.clear();
    routes->answer(c.reply);
    auto check = started(c.allowsCellular);
    EXPECT_TRUE(check->notifierRunning());
    EXPECT_EQ(check->connection(), c.connection);
    EXPECT_EQ(check->isReachableViaWWAN(), c.connection == VXNetCheck::Connection::cellular);
    EXPECT_EQ(check->isReachableViaWiFi(), c.connection == VXNetCheck::Connection::wifi);
    EXPECT_EQ(check->isReachable(), c.connection != VXNetCheck::Connection::unavailable);
    EXPECT_EQ(log, (std::vector<std::string>{c.first, "posted"})) << "the first flags always report";
    EXPECT_EQ(check->description(), c.description);
    check->notificationCenter()->removeObserver(token);
  }
}

TEST_F(NetCheck, ChangesReportAndUnchangedFlagsDoNot) {
  routes->answer(defaultRoute(2));
  auto check = started();
  // Same reply as before: the event arrives, but the flags come out equal and nothing is added to
  // the log.
  routes->answer(defaultRoute(2));
  SCNetworkReachability_deliverEventForTests(event(RTM_NEWADDR));
  Clock::runUntilIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"reachable WiFi", "posted"}));
  // ENETUNREACH counts as an answer, namely no route, and so is reported as unreachable rather
  // than as an error.
  routes->answer(error(ENETUNREACH));
  SCNetworkReachability_deliverEventForTests(event(RTM_DELROUTE));
  Clock::runUntilIdle();
  routes->answer(defaultRoute(7));
  SCNetworkReachability_deliverEventForTests(event(RTM_NEWLINK));
  Clock::runUntilIdle();
  EXPECT_EQ(log, (std::vector<std::string>{"reachable WiFi", "posted", "unreachable No Connection", "posted",
                                           "reachable Cellular", "posted"}));
  EXPECT_EQ(check->startNotifier(), std::nullopt) << "starting twice does nothing";
  check->stopNotifier();
  check->stopNotifier();  // no harm
  EXPECT_FALSE(check->notifierRunning());
  // Wi-Fi differs from the last reported cellular state, so a monitor still running would log two
  // more entries. The count stays at six, from three changes with a handler call and a post each.
  routes->answer(defaultRoute(2));
  SCNetworkReachability_deliverEventForTests(event(RTM_NEWLINK));
  Clock::runUntilIdle();
  EXPECT_EQ(log.size(), 6u);
  check->notificationCenter()->removeObserver(token);
}

TEST_F(NetCheck, FlagsTextAndMissingFlags) {
  EXPECT_EQ(SCNetworkReachabilityFlags_description(kSCNetworkReachabilityFlagsReachable |
                                                   kSCNetworkReachabilityFlagsIsDirect),
            "-R ------d");
  // Sets bits 0 to 30, including ones with no letter of their own; those leave no trace in the
  // text.
  EXPECT_EQ(SCNetworkReachabilityFlags_description(0x7FFFFFFF), "WR ctiCDld");
  auto check = VXNetCheck::forInternet();
  // Must come before connection() below, which reads and keeps the flags. Asking for the
  // description does not read them.
  EXPECT_EQ(check->description(), "unavailable flags");
  EXPECT_EQ(VXNetCheck::Connection_description(VXNetCheck::Connection::none), "unavailable");

  // Reading the connection before any flags reads them first.
  routes->answer(defaultRoute(2));
  EXPECT_EQ(check->connection(), VXNetCheck::Connection::wifi);
  EXPECT_EQ(check->flags(), kSCNetworkReachabilityFlagsReachable);
}

// Each flag is tried alone, so a letter in the wrong column shows up. Case matters: "c" is
// connection required, "C" is connection on traffic.
TEST(NetCheckText, EachFlagHasItsOwnPlace) {
  struct Case {
    SCNetworkReachabilityFlags flag;
    const char* text;
  } cases[] = {
      {kSCNetworkReachabilityFlagsIsWWAN, "W- -------"},
      {kSCNetworkReachabilityFlagsReachable, "-R -------"},
      {kSCNetworkReachabilityFlagsConnectionRequired, "-- c------"},
      {kSCNetworkReachabilityFlagsTransientConnection, "-- -t-----"},
      {kSCNetworkReachabilityFlagsInterventionRequired, "-- --i----"},
      {kSCNetworkReachabilityFlagsConnectionOnTraffic, "-- ---C---"},
      {kSCNetworkReachabilityFlagsConnectionOnDemand, "-- ----D--"},
      {kSCNetworkReachabilityFlagsIsLocalAddress, "-- -----l-"},
      {kSCNetworkReachabilityFlagsIsDirect, "-- ------d"},
  };
  for (const Case& c : cases) EXPECT_EQ(SCNetworkReachabilityFlags_description(c.flag), c.text) << c.flag;
  EXPECT_EQ(SCNetworkReachabilityFlags_description(0), "-- -------");
}

TEST_F(NetCheck, ChangesArePostedUnderTheLibrarysName) {
  EXPECT_STREQ(VXNetCheckChanged, "VX.NetCheckChanged");
  routes->answer(defaultRoute(2));
  auto check = VXNetCheck::forInternet();
  ASSERT_TRUE(check);
  std::vector<const void*> senders;
  // Listens by literal name and with no object filter, so the sender check below proves who posted
  // instead of assuming it.
  auto heard = check->notificationCenter()->addObserverForName(
      "VX.NetCheckChanged", nullptr, nullptr, [&](const NSNotification& n) { senders.push_back(n.object.get()); });
  EXPECT_EQ(check->startNotifier(), std::nullopt);
  Clock::runUntilIdle();
  EXPECT_EQ(senders, std::vector<const void*>{check.get()}) << "the monitor is the notification's object";
  check->notificationCenter()->removeObserver(heard);
}

TEST_F(NetCheck, ErrorsComeBackAsValues) {
  // Unlike ENETUNREACH, this failure means the flags could not be read at all, so startNotifier
  // returns the error and leaves the notifier stopped.
  routes->failure = EACCES;
  auto check = VXNetCheck::forInternet();
  const auto error = check->startNotifier();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, VXNetCheckError::Kind::unableToGetFlags);
  EXPECT_EQ(error->code, EACCES);
  EXPECT_FALSE(check->notifierRunning());
  EXPECT_EQ(check->connection(), VXNetCheck::Connection::unavailable) << "a failed read is no connection";
  EXPECT_FALSE(check->isReachable());

  std::optional<VXNetCheckError> made;
  // A failed creation returns null and gives the reason through the last argument.
  EXPECT_FALSE(VXNetCheck::withHostname("", QOS_CLASS_DEFAULT, nullptr, nullptr, &made));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->kind, VXNetCheckError::Kind::failedToCreateWithHostname);
  EXPECT_EQ(made->code, EINVAL);
}

TEST_F(NetCheck, AMonitorThatGoesAwayHearsNothingMore) {
  routes->answer(defaultRoute(2));
  auto check = started();
  std::weak_ptr<VXNetCheck> weak = check;
  check->notificationCenter()->removeObserver(token);
  // Drops the last strong reference while the notifier is still running, without calling
  // stopNotifier.
  check = nullptr;
  EXPECT_TRUE(weak.expired()) << "the platform holds only the weak companion";
  // A change from Wi-Fi to no route would be reported by a living monitor; the log must keep just
  // its first two entries.
  routes->answer(error(ENETUNREACH));
  SCNetworkReachability_deliverEventForTests(event(RTM_NEWLINK));
  Clock::runUntilIdle();
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(NetCheck, WithoutANotificationQueueReportsRunOnTheMonitorsQueue) {
  routes->hosts["api.test"] = {"10.2.3.4"};
  routes->answer(route({RTN_UNICAST, false, 2}));
  auto check = VXNetCheck::withHostname("api.test", QOS_CLASS_UTILITY, nullptr, nullptr);
  ASSERT_TRUE(check);
  std::vector<bool> onSerial;
  check->setWhenReachable(
      [&](const std::shared_ptr<VXNetCheck>& c) { onSerial.push_back(dispatch_queue_is_current(c->reachabilitySerialQueue())); });
  EXPECT_EQ(check->startNotifier(), std::nullopt);
  // No runUntilIdle comes before this check, so a report that was merely queued would leave the
  // vector empty.
  EXPECT_EQ(onSerial, std::vector<bool>{true}) << "at once, on the serial queue";
  EXPECT_EQ(check->queueQoS(), QOS_CLASS_UTILITY);
}

TEST(NetCheckLive, LoopbackIsReachableLocalAndDirect) {
  Foundation_resetForTests();
  // With no fake installed, the answer does not depend on the fixture's replies.
  SCNetworkReachability_setRouteSourceForTests(nullptr);
  auto check = VXNetCheck::withHostname("127.0.0.1");
  ASSERT_TRUE(check);
  // Loopback counts as wifi because its flags, "-R -----ld", are reachable without the WWAN flag.
  EXPECT_EQ(check->connection(), VXNetCheck::Connection::wifi);
  EXPECT_EQ(check->description(), "-R -----ld");
  EXPECT_EQ(check->startNotifier(), std::nullopt);
  EXPECT_TRUE(check->notifierRunning());
  check->stopNotifier();
  // This test does not use the fixture, so it resets the shared state itself at both ends.
  Foundation_resetForTests();
}

}  // namespace
