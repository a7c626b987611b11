// The events file as an earlier run left it: the first event of this run
// must start a line of its own, whatever the file ended with.
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/services/Analytics.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

}  // namespace
