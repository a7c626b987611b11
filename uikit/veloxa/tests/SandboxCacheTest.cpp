#include "uikit/veloxa/String+Veloxa.h"
#include "uikit/veloxa/VXDefault.h"
#include "uikit/veloxa/VXSandbox.h"
#include "uikit/veloxa/Veloxa.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/FoundationTesting.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/services/tests/KilledWrite.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace {

class SandboxCache : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = Foundation_resetForTests();
    VXSandbox::resetForTests();
    useVersion("2.1.0");
  }
  void TearDown() override {
    NSBundle::resetForTests();
    VXSandbox::resetForTests();
  }
  // A main bundle whose Info dictionary holds the given short version.
  void useVersion(const std::string& version) {
    const std::string bundle = home_ + "/bundle-" + version;
    std::filesystem::create_directories(bundle);
    std::ofstream(bundle + "/Info.json") << "{\"CFBundleShortVersionString\":\"" << version << "\"}";
    NSBundle::setMainBundlePathForTests(bundle);
  }
  std::string entryFile(const std::string& url, const std::string& folder) const {
    return folder + "/" + String_md5("URL:" + url + " AppVersion:" + Veloxa::versionS());
  }
  std::string home_;
  std::shared_ptr<NSFileManager> fm_ = NSFileManager::defaultManager();
};

const std::string kURL = "https://api.example.org/specs?page=1";

TEST_F(SandboxCache, SandboxFolders) {
  auto s = VXSandbox::shared();
  EXPECT_EQ(s->homeDirectory(), NSHomeDirectory());
  EXPECT_EQ(s->documentDirectory(), home_ + "/Documents");
  EXPECT_EQ(s->libraryDirectory(), home_ + "/Library");
  EXPECT_EQ(s->cachesDirectory(), home_ + "/Library/Caches");
  EXPECT_EQ(s->tmpDirectory(), NSTemporaryDirectory());
  EXPECT_EQ(Veloxa::cachePath(), home_ + "/Library/Caches/VXCache");
}

TEST_F(SandboxCache, WriteAndReadBack) {
  const Value json = Value::Dictionary{{"name", "一寸"}, {"sizes", Value::Array{295, 413}}};
  EXPECT_TRUE(Veloxa::setCache(json, kURL, std::nullopt));
  const std::string file = entryFile(kURL, Veloxa::cachePath());
  auto bytes = fm_->contentsAtPath(file);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "{\"name\":\"一寸\",\"sizes\":[295,413]}");
  EXPECT_EQ(Veloxa::getCacheJsonWithURL(kURL, std::nullopt), json);
  EXPECT_EQ(Veloxa::getCacheJsonWithURL(kURL, ""), json);  // an empty sub-path is no sub-path
  EXPECT_FALSE(Veloxa::getCacheJsonWithURL("https://other.example.org", std::nullopt));
  // Where the file system keeps the flag, the cache folder carries it.
  if (NSURL_setExcludedFromBackup(home_, true)) {
    EXPECT_TRUE(NSURL_isExcludedFromBackup(Veloxa::cachePath()));
  }
}

TEST_F(SandboxCache, SubPathsMakeEveryLevel) {
  const Value json = Value::Dictionary{{"a", 1}};
  EXPECT_TRUE(Veloxa::setCache(json, kURL, "home/v2"));
  bool isDirectory = false;
  EXPECT_TRUE(fm_->fileExistsAtPath(Veloxa::cachePath() + "/home/v2", &isDirectory) && isDirectory);
  EXPECT_TRUE(fm_->fileExistsAtPath(entryFile(kURL, Veloxa::cachePath() + "/home/v2")));
  EXPECT_EQ(Veloxa::getCacheJsonWithURL(kURL, "home/v2"), json);
  EXPECT_FALSE(Veloxa::getCacheJsonWithURL(kURL, std::nullopt));
}

TEST_F(SandboxCache, SubPathsThatLeaveTheCacheAreRefused) {
  const Value json = Value::Dictionary{{"a", 1}};
  for (const char* bad : {"..", "../..", "a/../../escape", "../Documents"}) {
    EXPECT_FALSE(Veloxa::setCache(json, kURL, std::string(bad))) << bad;
    EXPECT_FALSE(Veloxa::getCacheJsonWithURL(kURL, std::string(bad))) << bad;
  }
  EXPECT_FALSE(fm_->fileExistsAtPath(home_ + "/Library/escape"));
  EXPECT_FALSE(fm_->fileExistsAtPath(entryFile(kURL, home_ + "/Library/Caches")));
  EXPECT_TRUE(fm_->contentsOfDirectoryAtPath(home_ + "/Documents").empty());
}

TEST_F(SandboxCache, NonDictionariesAreNotCached) {
  const Value good = Value::Dictionary{{"a", 1}};
  ASSERT_TRUE(Veloxa::setCache(good, kURL, std::nullopt));
  struct Case {
    const char* what;
    Value value;
  } cases[] = {{"array", Value::Array{1, 2}},
               {"text", Value("x")},
               {"dictionary that is not JSON", Value::Dictionary{{"d", NSData{1}}}}};
  for (const auto& c : cases) {
    EXPECT_FALSE(Veloxa::setCache(c.value, kURL, std::nullopt)) << c.what;
    EXPECT_EQ(Veloxa::getCacheJsonWithURL(kURL, std::nullopt), good) << c.what;  // the old entry stays
  }
}

TEST_F(SandboxCache, BrokenEntriesReadAsNothing) {
  ASSERT_TRUE(Veloxa::setCache(Value::Dictionary{{"a", 1}}, kURL, std::nullopt));
  const std::string file = entryFile(kURL, Veloxa::cachePath());
  for (const std::string& contents : {std::string(), std::string("{\"a\":"), std::string("\xff\xfe")}) {
    std::ofstream(file, std::ios::trunc) << contents;
    EXPECT_FALSE(Veloxa::getCacheJsonWithURL(kURL, std::nullopt)) << contents;
  }
}

// A folder where the entry file should be: nothing reads, nothing is written,
// and the folder with what it holds stays.
TEST_F(SandboxCache, AFolderInPlaceOfTheEntryIsLeftAlone) {
  const std::string file = entryFile(kURL, Veloxa::cachePath());
  std::filesystem::create_directories(file);
  std::ofstream(file + "/keep") << "x";
  EXPECT_FALSE(Veloxa::getCacheJsonWithURL(kURL, std::nullopt));
  EXPECT_FALSE(Veloxa::setCache(Value::Dictionary{{"a", 1}}, kURL, std::nullopt));
  EXPECT_TRUE(std::filesystem::is_directory(file));
  EXPECT_TRUE(fm_->fileExistsAtPath(file + "/keep"));
}

// Addresses become file names through their digest, so no address text can
// leave the cache folder or make a name too long.
TEST_F(SandboxCache, AnyAddressTextStaysOneFileInTheCacheFolder) {
  const std::string addresses[] = {"", "../../Documents/x", "/etc/passwd", std::string("a\0b", 3),
                                   std::string(100000, 'u'), "\xff\xfe not UTF-8"};
  int n = 0;
  for (const std::string& url : addresses) {
    const Value json = Value::Dictionary{{"n", ++n}};
    EXPECT_TRUE(Veloxa::setCache(json, url, std::nullopt)) << n;
    EXPECT_EQ(Veloxa::getCacheJsonWithURL(url, std::nullopt), json) << n;
  }
  EXPECT_EQ(fm_->contentsOfDirectoryAtPath(Veloxa::cachePath()).size(), std::size(addresses));
  EXPECT_TRUE(fm_->contentsOfDirectoryAtPath(home_ + "/Documents").empty());
  // Two addresses that differ only after a zero byte are two entries.
  EXPECT_NE(Veloxa::getCacheJsonWithURL(std::string("a\0c", 3), std::nullopt),
            Veloxa::getCacheJsonWithURL(std::string("a\0b", 3), std::nullopt));
}

// A sub-path the file system cannot hold (too long a level, too long in all):
// the write answers false, the read none, and nothing lands elsewhere.
TEST_F(SandboxCache, SubPathsTheFileSystemRefusesFailQuietly) {
  const std::string tooLongLevel(300, 'x');
  std::string tooLongInAll;
  for (int i = 0; i < 40; ++i) tooLongInAll += std::string(200, 'd') + "/";
  for (const std::string& sub : {tooLongLevel, tooLongInAll}) {
    EXPECT_FALSE(Veloxa::setCache(Value::Dictionary{{"a", 1}}, kURL, sub)) << sub.size();
    EXPECT_FALSE(Veloxa::getCacheJsonWithURL(kURL, sub)) << sub.size();
  }
  EXPECT_FALSE(fm_->fileExistsAtPath(entryFile(kURL, Veloxa::cachePath())));
  // Slashes in a row or at the ends still name folders inside the cache.
  EXPECT_TRUE(Veloxa::setCache(Value::Dictionary{{"a", 2}}, kURL, "/lists//v1/"));
  EXPECT_EQ(Veloxa::getCacheJsonWithURL(kURL, "lists/v1"), Value(Value::Dictionary{{"a", 2}}));
}

// A huge entry reads whole; one nested past the reader's limit reads as none.
TEST_F(SandboxCache, HugeAndDeepEntries) {
  Value::Array many;
  for (int i = 0; i < 200000; ++i) many.push_back(i);
  const Value big = Value::Dictionary{{"list", many}};
  ASSERT_TRUE(Veloxa::setCache(big, kURL, std::nullopt));
  EXPECT_EQ(Veloxa::getCacheJsonWithURL(kURL, std::nullopt), big);
  std::ofstream(entryFile(kURL, Veloxa::cachePath()), std::ios::trunc)
      << "{\"a\":" << std::string(100000, '[') << std::string(100000, ']') << "}";
  EXPECT_FALSE(Veloxa::getCacheJsonWithURL(kURL, std::nullopt));
}

// A write killed before its rename (a kill, a power cut) leaves its
// temporary file in the cache folder; the next write there removes it, and
// the entries stay as they were.
TEST_F(SandboxCache, AWriteKilledPartWayLeavesNothingAfterTheNextWrite) {
  const Value big = Value::Dictionary{{"list", std::string(64 << 10, 'x')}};
  for (const std::optional<std::string>& sub : {std::optional<std::string>(), std::optional<std::string>("home/v2")}) {
    SCOPED_TRACE(sub ? *sub : "the cache folder");
    const std::string folder = Veloxa::cachePath() + (sub ? "/" + *sub : "");
    ASSERT_TRUE(Veloxa::setCache(Value::Dictionary{{"kept", 1}}, kURL, sub));
    writeKilledAfter(4096, [&] { Veloxa::setCache(big, kURL, sub); });
    auto leftovers = [&] {
      size_t n = 0;
      for (const auto& name : fm_->contentsOfDirectoryAtPath(folder)) n += name.find(".tmp-") != std::string::npos;
      return n;
    };
    ASSERT_EQ(leftovers(), 1u) << "the killed write left no temporary file";
    EXPECT_TRUE(Veloxa::setCache(Value::Dictionary{{"other", 2}}, kURL + "&page=2", sub));
    EXPECT_EQ(leftovers(), 0u);
    EXPECT_EQ(Veloxa::getCacheJsonWithURL(kURL, sub), Value(Value::Dictionary{{"kept", 1}}));
  }
}

TEST_F(SandboxCache, AFileInTheWayBecomesTheFolder) {
  const std::string folder = Veloxa::cachePath() + "/lists";
  fm_->createDirectoryAtPath(Veloxa::cachePath(), true);
  fm_->createFileAtPath(folder, NSData{'x'});
  EXPECT_FALSE(Veloxa::getCacheJsonWithURL(kURL, "lists"));
  bool isDirectory = false;
  EXPECT_TRUE(fm_->fileExistsAtPath(folder, &isDirectory));
  EXPECT_TRUE(isDirectory);
  EXPECT_TRUE(Veloxa::setCache(Value::Dictionary{{"a", 1}}, kURL, "lists"));
}

TEST_F(SandboxCache, TheAppVersionIsPartOfTheKey) {
  ASSERT_TRUE(Veloxa::setCache(Value::Dictionary{{"v", 1}}, kURL, std::nullopt));
  const std::string before = entryFile(kURL, Veloxa::cachePath());
  useVersion("2.2.0");
  EXPECT_EQ(Veloxa::versionS(), "2.2.0");
  EXPECT_NE(entryFile(kURL, Veloxa::cachePath()), before);
  EXPECT_FALSE(Veloxa::getCacheJsonWithURL(kURL, std::nullopt));
  EXPECT_TRUE(fm_->fileExistsAtPath(before));  // the old entry stays on disk
}

TEST_F(SandboxCache, AsyncWriteOnTheGlobalQueueReportsOnTheMainQueue) {
  const Value json = Value::Dictionary{{"list", Value::Array{"一寸", "二寸"}}};
  std::vector<std::pair<bool, bool>> reports;  // (result, on the main thread)
  Veloxa::asyncSetCache(json, kURL, "async", [&](bool ok) { reports.emplace_back(ok, NSThread::isMainThread()); });
  Veloxa::asyncSetCache(Value::Array{1}, kURL, "other", [&](bool ok) {
    reports.emplace_back(ok, NSThread::isMainThread());
  });
  EXPECT_TRUE(reports.empty());  // nothing reports before the main queue turns
  Clock::runUntilIdle();
  ASSERT_EQ(reports.size(), 2u);
  std::sort(reports.begin(), reports.end());
  EXPECT_EQ(reports[0], std::make_pair(false, true));
  EXPECT_EQ(reports[1], std::make_pair(true, true));
  EXPECT_EQ(Veloxa::getCacheJsonWithURL(kURL, "async"), json);
}

TEST_F(SandboxCache, Between) {
  for (int i = 0; i < 300; ++i) {
    int64_t v = Veloxa::between(5, 10);
    EXPECT_TRUE(v >= 5 && v <= 14) << v;
  }
  // All ten values come up: a remainder by 10, not by 9. Missing one in 2000
  // fair draws has a chance of about 10 × 0.9^2000.
  std::set<int64_t> seen;
  for (int i = 0; i < 2000; ++i) seen.insert(Veloxa::between(5, 10));
  EXPECT_EQ(seen, (std::set<int64_t>{5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
  EXPECT_EQ(Veloxa::between(5, 1), 5);
  EXPECT_EQ(Veloxa::between(5, 0), 5);
  EXPECT_EQ(Veloxa::between(5, -3), 5);
  EXPECT_LE(Veloxa::between(INT64_MAX, 10), INT64_MAX);
}

TEST_F(SandboxCache, DefaultsWrapper) {
  VXDefault<long> count("launches", 3);
  EXPECT_EQ(count.wrappedValue(), 3);
  count.setWrappedValue(8);
  EXPECT_EQ(count.wrappedValue(), 8);
  EXPECT_EQ(NSUserDefaults::standardUserDefaults()->integerForKey("launches"), 8);

  NSUserDefaults::standardUserDefaults()->setObject("text", "size");
  VXDefault<long> size("size", 42);
  EXPECT_EQ(size.wrappedValue(), 42);  // text under an integer's key reads as the default
  VXDefault<std::string> name("size", "none");
  EXPECT_EQ(name.wrappedValue(), "text");
  // Stored values of other kinds read as the default of each type.
  NSUserDefaults::standardUserDefaults()->setObject(Value::Array{1, 2}, "mixed");
  EXPECT_EQ(VXDefault<long>("mixed", 7).wrappedValue(), 7);
  EXPECT_EQ(VXDefault<std::string>("mixed", "d").wrappedValue(), "d");
  EXPECT_TRUE(VXDefault<bool>("mixed", true).wrappedValue());
  EXPECT_EQ(VXDefault<double>("mixed", 0.5).wrappedValue(), 0.5);
  VXDefault<bool> flag("flag", true);
  EXPECT_TRUE(flag.wrappedValue());
  flag.setWrappedValue(false);
  EXPECT_FALSE(flag.wrappedValue());
}

// A cache write still on a worker as the process exits asks for the folders
// after the library's statics have gone: they must still be whole
// (AddressSanitizer reports the freed block otherwise).
TEST(SandboxAtExit, WorkersAskingForTheFoldersAsTheProcessEndsEndCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int round = 0; round < 6; ++round) {
    EXPECT_EXIT(
        {
          const std::string home = VXSandbox::shared()->homeDirectory();
          for (int w = 0; w < 4; ++w)
            std::thread([home] {
              for (;;)
                if (VXSandbox::shared()->homeDirectory() != home) std::_Exit(3);
            }).detach();
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << "round " << round;
  }
}

}  // namespace
