/*
 * Runs the keychain store on a real folder and checks return values, statuses, file modes and the
 * bytes of items.json. The fixture points XDG_DATA_HOME at a new temporary folder before each
 * test, so no item passes from one test to the next. Tests of refused or failed writes read the
 * file before and after and expect the same bytes. Tests that need a process limit or several
 * writers fork, and the children report through their exit status because a failed expectation in
 * a child would not reach the parent.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "platform/services/Keychain.h"

namespace fs = std::filesystem;

namespace {

class KeychainTest : public ::testing::Test {
 protected:
  // mkdtemp writes the final name into tmpl, so it has to be a writable array. The data folder
  // below it is not made here, which leaves its creation to the store.
  void SetUp() override {
    char tmpl[] = "/tmp/keychain-XXXXXX";
    dir_ = mkdtemp(tmpl);
    setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Worked out from the environment on each call, so it is right only after SetUp has run.
  std::string storeFile() const { return KeychainAccessor::storeFolder() + "/items.json"; }
  std::string dir_;
};

// The mask drops the file type bits, leaving permissions to compare. The struct starts zeroed, so
// a path that cannot be read gives 0, which matches neither expected mode.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

TEST_F(KeychainTest, StoresPrivatelyOutsideTheAppHome) {
  EXPECT_EQ(KeychainAccessor::storeFolder(), dir_ + "/data/kalmora-keychain");
  KeychainStatus status;
  // No store file exists yet, and that counts as a missing item rather than a failed read.
  EXPECT_FALSE(KeychainAccessor::passwordForAccount("open_id", "Vantor", &status));
  EXPECT_EQ(status, KeychainStatus::ItemNotFound);

  ASSERT_TRUE(KeychainAccessor::storePassword("open_id", "12_34", "Vantor", false, &status));
  EXPECT_EQ(status, KeychainStatus::Success);
  EXPECT_EQ(KeychainAccessor::passwordForAccount("open_id", "Vantor"), "12_34");
  // The same account under another service is a different item.
  EXPECT_FALSE(KeychainAccessor::passwordForAccount("open_id", "Other", &status));
  EXPECT_EQ(status, KeychainStatus::ItemNotFound);
  EXPECT_EQ(modeOf(storeFile()), 0600u);
  EXPECT_EQ(modeOf(KeychainAccessor::storeFolder()), 0700u);

  fs::remove_all(dir_ + "/data/Kalmora");  // a "reinstall" removes only the app home
  EXPECT_EQ(KeychainAccessor::passwordForAccount("open_id", "Vantor"), "12_34");
}

TEST_F(KeychainTest, UpdateExistingDecidesWhetherAnItemChanges) {
  ASSERT_TRUE(KeychainAccessor::storePassword("FeedType", "1", "Vantor", false));
  KeychainStatus status;
  // With updateExisting false a second store is refused and the first value stays; with true,
  // below, it is replaced.
  EXPECT_FALSE(KeychainAccessor::storePassword("FeedType", "2", "Vantor", false, &status));
  EXPECT_EQ(status, KeychainStatus::DuplicateItem);
  EXPECT_EQ(KeychainAccessor::passwordForAccount("FeedType", "Vantor"), "1");
  EXPECT_TRUE(KeychainAccessor::storePassword("FeedType", "2", "Vantor", true));
  EXPECT_EQ(KeychainAccessor::passwordForAccount("FeedType", "Vantor"), "2");

  EXPECT_TRUE(KeychainAccessor::deleteItem("FeedType", "Vantor"));
  EXPECT_FALSE(KeychainAccessor::deleteItem("FeedType", "Vantor", &status));
  EXPECT_EQ(status, KeychainStatus::ItemNotFound);
}

// Updating is allowed in the store call, so the refusal can come only from the empty account and
// not from a duplicate.
TEST_F(KeychainTest, EmptyNamesAreRefused) {
  KeychainStatus status;
  EXPECT_FALSE(KeychainAccessor::storePassword("", "x", "Vantor", true, &status));
  EXPECT_EQ(status, KeychainStatus::BadParameter);
  EXPECT_FALSE(KeychainAccessor::passwordForAccount("a", "", &status));
  EXPECT_EQ(status, KeychainStatus::BadParameter);
}

// A damaged store reads as a failure, not as "no item", and is not replaced.
TEST_F(KeychainTest, DamagedStoreIsAReadFailureAndIsKept) {
  // Three depths of damage: text that is not JSON, JSON whose top level is a list, and a
  // well-formed dictionary whose item is a number instead of a string.
  for (std::string junk : {"{not json", "[1,2]", "{\"Vantor\": {\"x\": 3}}"}) {
    SCOPED_TRACE(junk);
    fs::create_directories(KeychainAccessor::storeFolder());
    std::ofstream(storeFile(), std::ios::trunc) << junk;
    KeychainStatus status;
    EXPECT_FALSE(KeychainAccessor::passwordForAccount("DeleteAllRealm2", "Vantor", &status));
    EXPECT_EQ(status, KeychainStatus::ReadFailed);
    // A store has to keep the items already in the file, so when they cannot be read it reports a
    // failed write instead of starting a new file over them.
    EXPECT_FALSE(KeychainAccessor::storePassword("DeleteAllRealm2", "1", "Vantor", false, &status));
    EXPECT_EQ(status, KeychainStatus::WriteFailed);
    std::ifstream in(storeFile());
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), junk);
  }
}

// The store is JSON text, which holds only UTF-8: bytes that are not are refused as a bad
// parameter (not written mangled, not a crash) and the stored items stay.
TEST_F(KeychainTest, TextThatIsNoUtf8IsRefusedAndTheStoreKept) {
  ASSERT_TRUE(KeychainAccessor::storePassword("DeleteAllRealm2", "1", "Vantor", false));
  std::ifstream before(storeFile());
  const std::string stored((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());
  // The bytes ff and fe occur nowhere in valid UTF-8.
  const std::string bad = "a\xff\xfe";
  struct Case {
    std::string account, password, service;
  };
  // The bad text is tried as account, password and service in turn. The last case aims a lead byte
  // without its continuation at an existing item, with updating allowed, so a store that dropped
  // the old value before checking the new one would lose the "1".
  for (const Case& c : {Case{bad, "1", "Vantor"}, Case{"x", bad, "Vantor"}, Case{"x", "1", bad},
                        Case{"DeleteAllRealm2", "\xc3", "Vantor"}}) {
    // Preset to Success so that a call which leaves the status untouched fails the check.
    KeychainStatus status = KeychainStatus::Success;
    EXPECT_FALSE(KeychainAccessor::storePassword(c.account, c.password, c.service, true, &status));
    EXPECT_EQ(status, KeychainStatus::BadParameter);
  }
  std::ifstream after(storeFile());
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()), stored);
  EXPECT_EQ(KeychainAccessor::passwordForAccount("DeleteAllRealm2", "Vantor"), "1");
  KeychainStatus status;
  // No item can have been stored under such a name, so reading or deleting it finds nothing and is
  // not a bad parameter.
  EXPECT_FALSE(KeychainAccessor::passwordForAccount(bad, "Vantor", &status));
  EXPECT_EQ(status, KeychainStatus::ItemNotFound);
  EXPECT_FALSE(KeychainAccessor::deleteItem(bad, "Vantor", &status));
  EXPECT_EQ(status, KeychainStatus::ItemNotFound);
}

std::string contentsOf(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Waits for a child; its exit status, or -1 when it did not exit.
int exitStatusOf(pid_t pid) {
  int status = 0;
  // The pid check comes first because waitpid(-1) after a failed fork would wait for some other
  // child.
  if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The disk fills up (the file size limit) while the store is written: the write fails, the store
// keeps what it held and no half-written file is left beside it. A file left by a writer that
// died before it could put its file in place changes nothing either.
TEST_F(KeychainTest, AStoreThatCannotBeWrittenInFullKeepsWhatItHeld) {
  ASSERT_TRUE(KeychainAccessor::storePassword("open_id", "12_34", "Vantor", false));
  const std::string before = contentsOf(storeFile());
  const pid_t pid = fork();
  if (pid == 0) {
    // The signal's default action kills the process. Ignored, it lets the write call return an
    // error, so the store's own failure path runs.
    signal(SIGXFSZ, SIG_IGN);
    // The limit is set in the child so the test process can still write freely. The password alone
    // is 65536 bytes against 4096 allowed, so the write cannot fit.
    const rlimit r{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(10);
    KeychainStatus status = KeychainStatus::Success;
    const bool stored = KeychainAccessor::storePassword("big", std::string(64 * 1024, 'p'), "Vantor", true, &status);
    // _exit leaves without running the test program's exit handlers in the child. Status 10 means
    // the limit could not be set, 11 that the store gave the wrong result.
    _exit(!stored && status == KeychainStatus::WriteFailed ? 0 : 11);
  }
  EXPECT_EQ(exitStatusOf(pid), 0);
  EXPECT_EQ(contentsOf(storeFile()), before);
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(KeychainAccessor::storeFolder())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  // The lock file is expected to remain; a temporary file would show up as a third name.
  EXPECT_EQ(names, (std::vector<std::string>{".lock", "items.json"}));

  // Cut off in the middle of a key, so reading this file in place of items.json would fail.
  std::ofstream(KeychainAccessor::storeFolder() + "/.items.json.a1B2c3") << "{\"Vantor\": {\"open_";
  EXPECT_EQ(KeychainAccessor::passwordForAccount("open_id", "Vantor"), "12_34");
  EXPECT_TRUE(KeychainAccessor::storePassword("FeedType", "1", "Vantor", false));
  EXPECT_EQ(KeychainAccessor::passwordForAccount("open_id", "Vantor"), "12_34");
}

// Several processes store and delete items at once: none loses another's.
TEST_F(KeychainTest, WritersInSeveralProcessesKeepEachOthersItems) {
  // Four writers with 20 rounds of three calls make 240 changes, after which 80 items should
  // remain.
  constexpr int kWriters = 4, kEach = 20;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    if (pid == 0) {
      int failures = 0;
      for (int i = 0; i < kEach; ++i) {
        const std::string account = "a" + std::to_string(w) + "-" + std::to_string(i);
        failures += !KeychainAccessor::storePassword(account, std::to_string(i), "Vantor", false);
        // The short-lived item mixes deletes into the other writers' stores. A change based on an
        // old reading of the file would drop an item another process had just added.
        failures += !KeychainAccessor::storePassword("gone" + account, "x", "Vantor", false);
        failures += !KeychainAccessor::deleteItem("gone" + account, "Vantor");
      }
      // The parent sees only the low eight bits of an exit status, so 256 failures would look like
      // 0. The cap rules that out; at 20 rounds the count reaches 60 at most.
      _exit(std::min(failures, 100));
    }
    ASSERT_GT(pid, 0);
    children.push_back(pid);
  }
  // All writers must have ended before the items are checked, or a missing one might just not be
  // written yet.
  for (pid_t pid : children) EXPECT_EQ(exitStatusOf(pid), 0);
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kEach; ++i) {
      KeychainStatus status;
      EXPECT_EQ(KeychainAccessor::passwordForAccount("a" + std::to_string(w) + "-" + std::to_string(i), "Vantor"),
                std::to_string(i));
      EXPECT_FALSE(KeychainAccessor::passwordForAccount("gonea" + std::to_string(w) + "-" + std::to_string(i), "Vantor",
                                                        &status));
      EXPECT_EQ(status, KeychainStatus::ItemNotFound);
    }
}

}  // namespace
