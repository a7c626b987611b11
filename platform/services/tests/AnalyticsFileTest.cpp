// The events file across runs: the first event of a run starts a line of its
// own, whatever the last run left; past its bound the file keeps the newest
// whole lines, still one JSON object a line.
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/services/Analytics.h"
#include "platform/services/tests/FullDisk.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> fileLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(AnalyticsResume, TheFirstEventOfARunStartsItsOwnLine) {
  const std::string whole = R"({"event":"show_event","params":{},"time":"2026-12-19T04:30:00.000Z"})";
  const struct {
    const char* what;
    std::string before;             // the file as the last run left it
    std::vector<std::string> kept;  // its lines, unchanged
  } cases[] = {
      {"no file", "", {}},
      {"whole lines", whole + "\n", {whole}},
      // The last run ended part way through a line (power lost while writing).
      {"a cut-off line", whole + "\n" + whole.substr(0, 20), {whole, whole.substr(0, 20)}},
      {"only a cut-off line", whole.substr(0, 20), {whole.substr(0, 20)}},
  };
  Clock::useVirtual();
  const fs::path home = fs::temp_directory_path() / ("kalmora-analytics-resume-" + std::to_string(::getpid()));
  for (const auto& c : cases) {
    fs::remove_all(home);
    Sandbox_setHomeForTests(home.string());
    Analytics::resetForTests();
    const std::string path = Analytics::eventsFilePath();
    if (!c.before.empty()) {
      fs::create_directories(fs::path(path).parent_path());
      std::ofstream(path, std::ios::binary) << c.before;
    }
    ASSERT_TRUE(Analytics::configure()) << c.what;
    ASSERT_TRUE(Analytics::logEvent("click_event", {{"value", "分享"}})) << c.what;
    ASSERT_TRUE(Analytics::logEvent("success_event")) << c.what;

    auto lines = fileLines(path);
    ASSERT_EQ(lines.size(), c.kept.size() + 2) << c.what;
    for (size_t i = 0; i < c.kept.size(); ++i) EXPECT_EQ(lines[i], c.kept[i]) << c.what << ", line " << i;
    const auto first = nlohmann::json::parse(lines[c.kept.size()], nullptr, false);
    ASSERT_FALSE(first.is_discarded()) << c.what << ": " << lines[c.kept.size()];
    EXPECT_EQ(first["event"], "click_event") << c.what;
    EXPECT_EQ(first["params"]["value"], "分享") << c.what;
    EXPECT_EQ(nlohmann::json::parse(lines.back(), nullptr, false)["event"], "success_event") << c.what;
  }
  Analytics::resetForTests();
  Sandbox_resetForTests();
  fs::remove_all(home);
}

std::string numbered(size_t n) {
  return R"({"event":"click_event","params":{"value":")" + std::to_string(n) + R"("},"time":"2026-12-19T04:30:00.000Z"})";
}

class AnalyticsBound : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::useVirtual();
    home_ = fs::temp_directory_path() / ("kalmora-analytics-bound-" + std::to_string(::getpid()));
    fs::remove_all(home_);
    Sandbox_setHomeForTests(home_.string());
    Analytics::resetForTests();
    path_ = Analytics::eventsFilePath();
    fs::create_directories(fs::path(path_).parent_path());
  }
  void TearDown() override {
    Analytics::resetForTests();
    fs::remove_all(home_);
  }
  // Checks every line is an event, the old ones an unbroken run of the
  // newest of `written`, then `added` new events.
  void expectNewestKept(size_t written, size_t added) {
    EXPECT_LE(fs::file_size(path_), Analytics::kMaxEventsFileBytes);
    const auto lines = fileLines(path_);
    ASSERT_GT(lines.size(), added);
    const size_t old = lines.size() - added;
    EXPECT_GT(old, 0u) << "every earlier event was dropped";
    for (size_t i = 0; i < old; ++i) ASSERT_EQ(lines[i], numbered(written - old + i)) << "line " << i;
    for (size_t i = old; i < lines.size(); ++i) {
      const auto j = nlohmann::json::parse(lines[i], nullptr, false);
      ASSERT_TRUE(j.is_object()) << lines[i];
      EXPECT_EQ(j["event"], "success_event");
    }
  }
  fs::path home_;
  std::string path_;
};

TEST_F(AnalyticsBound, AFileAtItsBoundKeepsItsNewestEvents) {
  // As long runs left it: just under the bound, or past it (a file written
  // before there was one).
  for (const size_t target : {Analytics::kMaxEventsFileBytes - 40, Analytics::kMaxEventsFileBytes * 3}) {
    SetUp();
    size_t n = 0;
    {
      std::ofstream out(path_, std::ios::binary);
      for (size_t size = 0; size < target; ++n) {
        const std::string line = numbered(n) + "\n";
        out << line;
        size += line.size();
      }
    }
    ASSERT_TRUE(Analytics::configure());
    ASSERT_TRUE(Analytics::logEvent("success_event"));
    ASSERT_TRUE(Analytics::logEvent("success_event"));
    expectNewestKept(n, 2);
    TearDown();
  }
}

TEST_F(AnalyticsBound, OneRunLoggingWithoutEndStaysBounded) {
  ASSERT_TRUE(Analytics::configure());
  const size_t line = numbered(0).size() + 1;
  size_t events = 0;
  for (size_t size = 0; size < Analytics::kMaxEventsFileBytes + 10 * line; size += line, ++events)
    ASSERT_TRUE(Analytics::logEvent("click_event", {{"value", std::to_string(events)}}));
  EXPECT_LE(fs::file_size(path_), Analytics::kMaxEventsFileBytes);
  const auto lines = fileLines(path_);
  ASSERT_FALSE(lines.empty());
  // The lines kept run without a gap up to the last event.
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto j = nlohmann::json::parse(lines[i], nullptr, false);
    ASSERT_TRUE(j.is_object()) << lines[i];
    EXPECT_EQ(j["params"]["value"], std::to_string(events - lines.size() + i));
  }
  EXPECT_GT(lines.size() * line, Analytics::kMaxEventsFileBytes / 4);
}

// The disk fills up as the newest events are copied out: the file is left
// as it was, never cut to part of itself.
TEST_F(AnalyticsBound, ATrimTheDiskCannotHoldLeavesTheFileWhole) {
  std::string before;
  for (size_t n = 0; before.size() < Analytics::kMaxEventsFileBytes; ++n) before += numbered(n) + "\n";
  std::ofstream(path_, std::ios::binary) << before;
  ASSERT_TRUE(Analytics::configure());
  {
    FullDisk full(4096);
    EXPECT_FALSE(Analytics::logEvent("success_event"));
  }
  std::ifstream in(path_, std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(after.size(), before.size());
  EXPECT_TRUE(after == before);
  // Nothing of the trim is left beside the file.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(fs::path(path_).parent_path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{fs::path(path_).filename().string()});
}

// The trimmed file cannot be opened for writing (its mode, under a umask
// that takes the write bits): that event is lost, but the log is not shut
// for the run; once the file takes writes again, so do the events. Root
// ignores file modes, so the child runs as nobody.
TEST_F(AnalyticsBound, ATrimmedFileThatCannotBeOpenedAgainTakesLaterEvents) {
  EXPECT_EXIT(
      ([&] {
        if (::geteuid() == 0) {
          for (const auto& e : fs::recursive_directory_iterator(home_))
            if (::chown(e.path().c_str(), 65534, 65534) != 0) _exit(10);
          if (::chown(home_.c_str(), 65534, 65534) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(11);
        }
        std::string before;
        for (size_t n = 0; before.size() < Analytics::kMaxEventsFileBytes; ++n) before += numbered(n) + "\n";
        std::ofstream(path_, std::ios::binary) << before;
        if (!Analytics::configure()) _exit(12);
        const mode_t old = ::umask(0222);
        if (Analytics::logEvent("success_event")) _exit(13);
        ::umask(old);
        if (fs::file_size(path_) >= before.size()) _exit(14);  // it was trimmed
        if (::chmod(path_.c_str(), 0644) != 0) _exit(15);
        if (!Analytics::logEvent("success_event")) _exit(16);
        const auto lines = fileLines(path_);
        _exit(!lines.empty() && lines.back().find("success_event") != std::string::npos ? 0 : 17);
      }()),
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
