// Two copies of the app on one home: each holds its own defaults object on
// the same file, reads it once at start and writes it after every change.
#include "platform/foundation/tests/FoundationTest.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

namespace {
using UserDefaultsTwoCopiesTest = FoundationTest;

// Runs `f` with every file write of this process failing past its first
// byte (a file size limit holds for root too).
void withWritesFailing(const std::function<void()>& f) {
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit tiny = old;
  tiny.rlim_cur = 1;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
  f();
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldSignal);
}
}  // namespace

// Both copies are started before either writes, as when the launcher is
// clicked twice.
TEST_F(UserDefaultsTwoCopiesTest, AChangeOfOneCopyIsNotUndoneByTheOther) {
  const std::string path = home_ + "/Library/Preferences/two.json";
  {
    NSUserDefaults seed(path);
    seed.setObject("old", "shared");
    seed.setObject("kept", "stale");
  }
  struct Case {
    const char* name;
    // first makes a change, then second makes one of its own
    void (*first)(NSUserDefaults&);
    void (*second)(NSUserDefaults&);
    const char* key;
    std::optional<Value> expected;
  };
  const Case cases[] = {
      {"a key set by one stays when the other sets another", [](NSUserDefaults& d) { d.setObject(1, "one"); },
       [](NSUserDefaults& d) { d.setObject(2, "two"); }, "one", Value(1)},
      {"a removal by one stays when the other sets another", [](NSUserDefaults& d) { d.removeObjectForKey("stale"); },
       [](NSUserDefaults& d) { d.setObject(2, "two"); }, "stale", std::nullopt},
      {"a key set by one stays when the other removes another", [](NSUserDefaults& d) { d.setObject(1, "one"); },
       [](NSUserDefaults& d) { d.removeObjectForKey("stale"); }, "one", Value(1)},
      {"a key set by one since the other started is removed by the other",
       [](NSUserDefaults& d) { d.setObject(1, "late"); }, [](NSUserDefaults& d) { d.removeObjectForKey("late"); },
       "late", std::nullopt},
      {"the later of two values of one key wins", [](NSUserDefaults& d) { d.setObject("first", "shared"); },
       [](NSUserDefaults& d) { d.setObject("second", "shared"); }, "shared", Value("second")},
      {"a synchronize of one keeps what the other set", [](NSUserDefaults& d) { d.setObject(1, "one"); },
       [](NSUserDefaults& d) { EXPECT_TRUE(d.synchronize()); }, "one", Value(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      NSUserDefaults reset(path);
      for (const char* k : {"one", "two", "late"}) reset.removeObjectForKey(k);
      reset.setObject("kept", "stale");
      reset.setObject("old", "shared");
    }
    NSUserDefaults a(path), b(path);
    c.first(a);
    c.second(b);
    EXPECT_EQ(NSUserDefaults(path).objectForKey(c.key), c.expected) << "in the file";
    EXPECT_EQ(b.objectForKey(c.key), c.expected) << "in the copy that wrote last";
  }
}

TEST_F(UserDefaultsTwoCopiesTest, TwoCopiesWritingAtOnceLoseNoKey) {
  const std::string path = home_ + "/Library/Preferences/busy.json";
  constexpr int kWrites = 150;
  auto writer = [&](const std::string& prefix) {
    NSUserDefaults d(path);
    for (int i = 0; i < kWrites; ++i) d.setInteger(i, prefix + std::to_string(i));
  };
  std::thread first(writer, "a"), second(writer, "b");
  first.join();
  second.join();
  NSUserDefaults after(path);
  int missing = 0;
  for (const char* prefix : {"a", "b"})
    for (int i = 0; i < kWrites; ++i)
      if (after.integerForKey(prefix + std::to_string(i)) != i || !after.objectForKey(prefix + std::to_string(i)))
        ++missing;
  EXPECT_EQ(missing, 0) << "keys lost of " << 2 * kWrites;
}

// A write that fails keeps the change for the next write; with the file gone
// (removed or never made), a removal writes what this copy holds only when it
// held the key. A removal that wrote nothing leaves no change behind to undo
// what the other copy sets later.
TEST_F(UserDefaultsTwoCopiesTest, AFailedOrSkippedWriteLosesNoChange) {
  const std::string path = home_ + "/Library/Preferences/kept.json";
  struct Case {
    const char* name;
    void (*change)(NSUserDefaults&, const std::string& path);
    const char* key;
    std::optional<Value> expected;  // in the file afterwards
    bool fileLeft;
  };
  const Case cases[] = {
      {"a set whose write failed, then another set",
       [](NSUserDefaults& d, const std::string&) {
         withWritesFailing([&] { d.setObject(1, "one"); });
         d.setObject(2, "two");
       },
       "one", Value(1), true},
      {"a removal whose write failed, then a set",
       [](NSUserDefaults& d, const std::string&) {
         withWritesFailing([&] { d.removeObjectForKey("stale"); });
         d.setObject(2, "two");
       },
       "stale", std::nullopt, true},
      {"a removal of a held key with the file gone",
       [](NSUserDefaults& d, const std::string& p) {
         std::remove(p.c_str());
         d.removeObjectForKey("stale");
       },
       "shared", Value("old"), true},
      {"a removal of a key held nowhere with the file gone",
       [](NSUserDefaults& d, const std::string& p) {
         std::remove(p.c_str());
         d.removeObjectForKey("nowhere");
       },
       "shared", std::nullopt, false},
      {"a removal that changed nothing, then the other copy sets the key",
       [](NSUserDefaults& d, const std::string& p) {
         d.removeObjectForKey("late");
         NSUserDefaults(p).setObject(1, "late");
         d.setObject(2, "two");
       },
       "late", Value(1), true},
      {"a removal that found no file, then the other copy sets the key",
       [](NSUserDefaults& d, const std::string& p) {
         std::remove(p.c_str());
         d.removeObjectForKey("late");
         NSUserDefaults(p).setObject(1, "late");
         d.setObject(2, "two");
       },
       "late", Value(1), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      NSUserDefaults reset(path);
      for (const char* k : {"one", "two", "late"}) reset.removeObjectForKey(k);
      reset.setObject("kept", "stale");
      reset.setObject("old", "shared");
    }
    NSUserDefaults d(path);
    c.change(d, path);
    EXPECT_EQ(NSFileManager::defaultManager()->fileExistsAtPath(path), c.fileLeft);
    EXPECT_EQ(NSUserDefaults(path).objectForKey(c.key), c.expected) << "in the file";
  }
}

// A change already written is not written again by the copy's next write:
// it would undo what the other copy wrote over it since.
TEST_F(UserDefaultsTwoCopiesTest, AWrittenChangeIsNotWrittenAgainOverTheOthers) {
  const std::string path = home_ + "/Library/Preferences/again.json";
  const struct {
    const char* name;
    void (*mine)(NSUserDefaults&);  // written, then the other copy sets "shared" to "theirs"
  } cases[] = {
      {"a value set", [](NSUserDefaults& d) { d.setObject("mine", "shared"); }},
      {"a key removed", [](NSUserDefaults& d) { d.removeObjectForKey("shared"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NSUserDefaults(path).setObject("old", "shared");
    NSUserDefaults a(path), b(path);
    c.mine(a);
    b.setObject("theirs", "shared");
    a.setObject(1, "later");
    EXPECT_EQ(NSUserDefaults(path).objectForKey("shared"), Value("theirs"));
    EXPECT_EQ(a.objectForKey("shared"), Value("theirs"));
  }
}
