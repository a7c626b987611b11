#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/services/ATTrackingManager.h"
#include "platform/services/Analytics.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <thread>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class AnalyticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::useVirtual();
    home = fs::temp_directory_path() / ("kalmora-analytics-" + std::to_string(::getpid()));
    fs::remove_all(home);
    Sandbox_setHomeForTests(home.string());
    Analytics::resetForTests();
  }
  void TearDown() override {
    Analytics::resetForTests();
    Sandbox_resetForTests();
    fs::remove_all(home);
  }
  std::vector<nlohmann::json> lines() {
    std::vector<nlohmann::json> out;
    std::ifstream in(Analytics::eventsFilePath());
    for (std::string line; std::getline(in, line);) {
      auto j = nlohmann::json::parse(line, nullptr, false);
      EXPECT_FALSE(j.is_discarded()) << line;
      out.push_back(j);
    }
    return out;
  }
  fs::path home;
};

TEST_F(AnalyticsTest, EventsBeforeConfigureAreRefusedAndAfterItWrittenOneALine) {
  EXPECT_FALSE(Analytics::logEvent("show_event", {{"event_class", "KVRHomeViewController"}}));
  EXPECT_FALSE(fs::exists(Analytics::eventsFilePath()));

  ASSERT_TRUE(Analytics::configure());
  EXPECT_TRUE(Analytics::configure());  // again: no-op
  EXPECT_TRUE(Analytics::logEvent("click_event", {{"value", "分享"}, {"event_class", "KVRSaveViewController"}}));
  EXPECT_TRUE(Analytics::logEvent("success_event", {{"value", "保存高清"}}));
  EXPECT_TRUE(Analytics::logEvent("odd", {{"value", std::string("a\xff\"\n")}}));  // not UTF-8, quote, line break
  auto got = lines();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0]["event"], "click_event");
  EXPECT_EQ(got[0]["params"], (nlohmann::json{{"value", "分享"}, {"event_class", "KVRSaveViewController"}}));
  EXPECT_EQ(got[0]["time"], "2023-11-14T22:13:20.000Z");
  EXPECT_EQ(got[1]["params"], (nlohmann::json{{"value", "保存高清"}}));
  EXPECT_EQ(got[2]["params"]["value"], "a\xEF\xBF\xBD\"\n");

  // Appends across launches.
  Analytics::resetForTests();
  ASSERT_TRUE(Analytics::configure());
  Analytics::logEvent("dismiss_event", {{"event_class", "KVRHomeViewController"}});
  EXPECT_EQ(lines().size(), 4u);
}

TEST_F(AnalyticsTest, ConcurrentLoggingKeepsEveryLineWhole) {
  ASSERT_TRUE(Analytics::configure());
  constexpr int kThreads = 8, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i)
        Analytics::logEvent("click_event", {{"value", std::string(200, char('a' + t))}, {"n", std::to_string(i)},
                                            {"thread", std::to_string(t)}});
    });
  for (auto& th : threads) th.join();
  auto got = lines();
  ASSERT_EQ(got.size(), size_t(kThreads * kEach));
  std::set<std::pair<std::string, std::string>> seen;
  for (auto& j : got) seen.insert({j["params"]["thread"].get<std::string>(), j["params"]["n"].get<std::string>()});
  EXPECT_EQ(seen.size(), size_t(kThreads * kEach));
}

TEST_F(AnalyticsTest, AnUnwritableHomeDropsEventsWithoutHarm) {
  fs::create_directories(home.parent_path());
  std::ofstream(home.string()) << "a file where the home should be";
  EXPECT_FALSE(Analytics::configure());
  EXPECT_TRUE(Analytics::isConfigured());
  EXPECT_FALSE(Analytics::logEvent("show_event", {{"event_class", "X"}}));
  fs::remove(home);
}

// The events file, its folder or the whole home is removed, or the file is
// replaced, while the app runs: the next event goes into the file at its
// name again, never into the one no longer there, which is closed.
TEST_F(AnalyticsTest, AFileRemovedOrReplacedWhileRunningTakesTheNextEvent) {
  const struct {
    const char* name;
    std::function<void(const fs::path& file)> change;
    std::vector<std::string> events;  // in the file afterwards
  } cases[] = {
      {"the file removed", [](const fs::path& f) { fs::remove(f); }, {"after"}},
      {"its folder removed", [](const fs::path& f) { fs::remove_all(f.parent_path()); }, {"after"}},
      {"the home removed", [this](const fs::path&) { fs::remove_all(home); }, {"after"}},
      {"the file replaced",
       [](const fs::path& f) {
         std::ofstream(f.string() + ".new") << R"({"event":"kept","params":{},"time":"x"})" << "\n";
         fs::rename(f.string() + ".new", f);
       },
       {"kept", "after"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Analytics::resetForTests();
    fs::remove_all(home);
    ASSERT_TRUE(Analytics::configure());
    ASSERT_TRUE(Analytics::logEvent("before"));
    const auto openFiles = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), {}); };
    const auto opened = openFiles();
    c.change(Analytics::eventsFilePath());
    EXPECT_TRUE(Analytics::logEvent("after"));
    EXPECT_EQ(openFiles(), opened);  // the file no longer there is closed
    std::vector<std::string> got;
    for (const auto& j : lines()) got.push_back(j["event"].get<std::string>());
    EXPECT_EQ(got, c.events);
  }
}

// The home cannot be made again (a file stands in its place): the event is
// reported lost, and once the place is free the next one is written.
TEST_F(AnalyticsTest, AHomeThatCannotBeMadeAgainCostsOnlyTheEventsMeanwhile) {
  ASSERT_TRUE(Analytics::configure());
  ASSERT_TRUE(Analytics::logEvent("before"));
  fs::remove_all(home);
  std::ofstream(home.string()) << "a file where the home should be";
  EXPECT_FALSE(Analytics::logEvent("lost"));
  fs::remove(home);
  EXPECT_TRUE(Analytics::logEvent("after"));
  const auto got = lines();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["event"], "after");
}

// The disk fills up (the file size limit) while events are written: those that do not fit fail,
// no cut-off line is left in the file, and once there is room again events are written whole.
TEST_F(AnalyticsTest, AFullDiskCostsEventsButNoLineIsLeftCut) {
  ASSERT_TRUE(Analytics::configure());
  ASSERT_TRUE(Analytics::logEvent("first"));
  const auto size = fs::file_size(Analytics::eventsFilePath());
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit r{};
    getrlimit(RLIMIT_FSIZE, &r);
    r.rlim_cur = rlim_t(size + 300);
    if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(10);
    int failed = 0;
    for (int i = 0; i < 10; ++i)
      failed += !Analytics::logEvent("filling", {{"value", std::string(100, char('a' + i))}});
    r.rlim_cur = r.rlim_max;
    if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(11);
    if (failed == 0) _exit(12);
    _exit(Analytics::logEvent("after") ? 0 : 13);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  auto got = lines();
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got.front()["event"], "first");
  EXPECT_EQ(got.back()["event"], "after");
  for (size_t i = 1; i + 1 < got.size(); ++i) EXPECT_EQ(got[i]["event"], "filling");
}

// A write cut short by a signal goes on where it stopped. The events file
// is a pipe here, so a large event fills it and the write waits for the
// reader; signals meanwhile cut it short (part written) or interrupt it
// (nothing written), and the event still arrives whole.
TEST_F(AnalyticsTest, AWriteInterruptedByASignalGoesOnAndTheEventArrivesWhole) {
  const std::string path = Analytics::eventsFilePath();
  fs::create_directories(fs::path(path).parent_path());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(Analytics::configure());
  struct sigaction quiet {}, old {};
  quiet.sa_handler = [](int) {};
  sigemptyset(&quiet.sa_mask);
  quiet.sa_flags = 0;  // no restart: the write itself sees the signal
  ASSERT_EQ(::sigaction(SIGUSR1, &quiet, &old), 0);
  const pthread_t writer = ::pthread_self();
  std::string got;
  std::thread drain([&] {
    for (int i = 0; i < 4; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ::pthread_kill(writer, SIGUSR1);
    }
    char buf[1 << 16];
    while (got.empty() || got.back() != '\n') {
      pollfd p{reader, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;  // nothing more is coming
      const ssize_t n = ::read(reader, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, size_t(n));
    }
  });
  const std::string value(300000, 'v');
  EXPECT_TRUE(Analytics::logEvent("large", {{"value", value}}));
  drain.join();
  ::sigaction(SIGUSR1, &old, nullptr);
  ::close(reader);
  const auto j = nlohmann::json::parse(got, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << got.size() << " bytes";
  EXPECT_EQ(j["event"], "large");
  EXPECT_EQ(j["params"]["value"], value);
}

TEST(TrackingAuthorization, TheFirstRequestAsksLaterOnesAnswerTheStoredStatus) {
  Clock::useVirtual();
  struct Case {
    ATTrackingManagerAuthorizationStatus before, answer, want;
    int prompts;
  };
  for (const Case& c : {
           Case{ATTrackingManagerAuthorizationStatusNotDetermined, ATTrackingManagerAuthorizationStatusAuthorized,
                ATTrackingManagerAuthorizationStatusAuthorized, 1},
           Case{ATTrackingManagerAuthorizationStatusNotDetermined, ATTrackingManagerAuthorizationStatusNotDetermined,
                ATTrackingManagerAuthorizationStatusDenied, 1},  // the default answer
           Case{ATTrackingManagerAuthorizationStatusRestricted, ATTrackingManagerAuthorizationStatusAuthorized,
                ATTrackingManagerAuthorizationStatusRestricted, 0},
           Case{ATTrackingManagerAuthorizationStatusDenied, ATTrackingManagerAuthorizationStatusAuthorized,
                ATTrackingManagerAuthorizationStatusDenied, 0},
       }) {
    ATTrackingManager::resetForTests();
    ATTrackingManager::setTrackingAuthorizationStatusForTests(c.before);
    if (c.answer != ATTrackingManagerAuthorizationStatusNotDetermined) ATTrackingManager::setPromptAnswerForTests(c.answer);
    std::vector<ATTrackingManagerAuthorizationStatus> answers;
    bool onMain = false;
    for (int i = 0; i < 2; ++i)
      ATTrackingManager::requestTrackingAuthorizationWithCompletionHandler([&](ATTrackingManagerAuthorizationStatus s) {
        answers.push_back(s);
        onMain = NSThread::isMainThread();
      });
    EXPECT_TRUE(answers.empty());  // on the main queue, later
    Clock::runUntilIdle();
    EXPECT_EQ(answers, (std::vector<ATTrackingManagerAuthorizationStatus>{c.want, c.want}));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(ATTrackingManager::promptCountForTests(), c.prompts);
    EXPECT_EQ(ATTrackingManager::trackingAuthorizationStatus(), c.want);
  }
  ATTrackingManager::requestTrackingAuthorizationWithCompletionHandler(nullptr);  // an ignored answer is fine
  Clock::runUntilIdle();
  ATTrackingManager::resetForTests();
}

}  // namespace
