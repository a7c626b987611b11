#include "platform/foundation/tests/FoundationTest.h"
#include "platform/foundation/DDLog.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSUserDefaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using FileManagerTest = FoundationTest;

}  // namespace

TEST_F(FileManagerTest, SandboxFoldersLiveUnderTheAppHome) {
  auto fm = NSFileManager::defaultManager();
  const std::string docs = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true)[0];
  const std::string caches = NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true)[0];
  EXPECT_EQ(NSHomeDirectory(), home_);
  EXPECT_EQ(docs, home_ + "/Documents");
  EXPECT_EQ(caches, home_ + "/Library/Caches");
  EXPECT_EQ(NSTemporaryDirectory(), home_ + "/tmp/");
  for (const auto& p : {docs, caches, NSTemporaryDirectory()}) {
    bool dir = false;
    EXPECT_TRUE(fm->fileExistsAtPath(p, &dir) && dir) << p;
  }
}

TEST_F(FileManagerTest, HomeComesFromTheEnvironment) {
  Sandbox_resetForTests();
  setenv("KALMORA_HOME", (home_ + "/kh").c_str(), 1);
  EXPECT_EQ(NSHomeDirectory(), home_ + "/kh");
  unsetenv("KALMORA_HOME");
  setenv("XDG_DATA_HOME", (home_ + "/xdg").c_str(), 1);
  Sandbox_resetForTests();
  EXPECT_EQ(NSHomeDirectory(), home_ + "/xdg/Kalmora");
  unsetenv("XDG_DATA_HOME");
  // With neither, the data folder under the user's home.
  const char* userHome = getenv("HOME");
  const std::string savedHome = userHome ? userHome : "";
  setenv("HOME", (home_ + "/h").c_str(), 1);
  Sandbox_resetForTests();
  EXPECT_EQ(NSHomeDirectory(), home_ + "/h/.local/share/Kalmora");
  if (userHome) setenv("HOME", savedHome.c_str(), 1);
  else unsetenv("HOME");
  Sandbox_resetForTests();
}

TEST_F(FileManagerTest, CreateMoveCopyRemoveList) {
  auto fm = NSFileManager::defaultManager();
  const std::string a = home_ + "/a/b/c";
  NSError err;
  EXPECT_FALSE(fm->createDirectoryAtPath(a, false, nullptr, &err));
  EXPECT_TRUE(fm->createDirectoryAtPath(a, true, nullptr, &err));
  EXPECT_TRUE(fm->createDirectoryAtPath(a, true)) << "an existing folder is fine with intermediates";
  ASSERT_TRUE(fm->createFileAtPath(a + "/f", NSData{1, 2, 3}));
  EXPECT_FALSE(fm->createDirectoryAtPath(a + "/f", true, nullptr, &err)) << "a file is in the way";
  EXPECT_EQ(*fm->contentsAtPath(a + "/f"), (NSData{1, 2, 3}));
  auto attrs = fm->attributesOfItemAtPath(a + "/f");
  ASSERT_TRUE(attrs);
  EXPECT_EQ(attrs->objectForKey(NSFileSize)->integerValue(), 3);
  EXPECT_EQ(attrs->objectForKey(NSFileType)->string(), NSFileTypeRegular);
  EXPECT_TRUE(attrs->objectForKey(NSFileModificationDate)->isDate());

  EXPECT_TRUE(fm->copyItemAtPath(a + "/f", a + "/g"));
  EXPECT_FALSE(fm->copyItemAtPath(a + "/f", a + "/g", &err));
  EXPECT_EQ(err.code, NSFileWriteFileExistsError);
  EXPECT_TRUE(fm->moveItemAtPath(a + "/g", a + "/h"));
  EXPECT_FALSE(fm->fileExistsAtPath(a + "/g"));
  EXPECT_EQ(fm->contentsOfDirectoryAtPath(a), (std::vector<std::string>{"f", "h"}));
  EXPECT_TRUE(fm->contentsOfDirectoryAtPath(home_ + "/none", &err).empty());

  EXPECT_TRUE(fm->removeItemAtPath(home_ + "/a"));
  EXPECT_FALSE(fm->fileExistsAtPath(a));
  EXPECT_FALSE(fm->removeItemAtPath(home_ + "/a", &err));
  EXPECT_EQ(err.code, NSFileNoSuchFileError);
  EXPECT_FALSE(fm->attributesOfItemAtPath(home_ + "/a"));
}

TEST_F(FileManagerTest, SubpathsListEachEntryBeforeWhatLiesInIt) {
  auto fm = NSFileManager::defaultManager();
  const std::string root = home_ + "/skins";
  ASSERT_TRUE(fm->createDirectoryAtPath(root + "/b.bundle/image", true));
  ASSERT_TRUE(fm->createDirectoryAtPath(root + "/a", true));
  ASSERT_TRUE(fm->createFileAtPath(root + "/b.bundle/color.plist", NSData{}));
  ASSERT_TRUE(fm->createFileAtPath(root + "/c", NSData{}));
  // A link back up is listed, not followed.
  ASSERT_EQ(::symlink(root.c_str(), (root + "/a/up").c_str()), 0);
  EXPECT_EQ(fm->subpathsOfDirectoryAtPath(root),
            (std::vector<std::string>{"a", "a/up", "b.bundle", "b.bundle/color.plist", "b.bundle/image", "c"}));
  EXPECT_TRUE(fm->subpathsOfDirectoryAtPath(home_ + "/none").empty());
}

TEST_F(FileManagerTest, WholeFileReadsAndWrites) {
  const std::string p = home_ + "/t.txt";
  EXPECT_FALSE(NSData_dataWithContentsOfFile(p));
  EXPECT_TRUE(NSString_writeToFile("héllo", p, true));
  EXPECT_EQ(*NSString_stringWithContentsOfFile(p), "héllo");
  EXPECT_TRUE(NSData_writeToFile({}, p, false));
  EXPECT_EQ(NSData_dataWithContentsOfFile(p)->size(), 0u);
  EXPECT_FALSE(NSData_writeToFile({1}, home_ + "/missing/dir/x", true));
  EXPECT_FALSE(NSData_dataWithContentsOfFile(home_));
}

// Writers of one file on several threads (user defaults and order images are
// written from the main queue and from workers) each get a temporary file of
// their own: every write succeeds, and a reader only ever sees one whole
// payload, never a mix or a cut.
TEST_F(FileManagerTest, AtomicWritesOfOneFileFromManyThreadsNeverTear) {
  const std::string p = home_ + "/shared.bin";
  ASSERT_TRUE(NSData_writeToFile(NSData(65536, 'a'), p, true));
  std::atomic<bool> done{false};
  std::atomic<int> failedWrites{0}, tornReads{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&, t] {
      const NSData payload(65536 + size_t(t) * 4096, uint8_t('b' + t));
      for (int i = 0; i < 50; ++i)
        if (!NSData_writeToFile(payload, p, true)) ++failedWrites;
    });
  std::thread reader([&] {
    while (!done) {
      auto d = NSData_dataWithContentsOfFile(p);
      if (!d || d->empty() || d->size() % 4096 || std::count(d->begin(), d->end(), d->front()) != long(d->size()))
        ++tornReads;
    }
  });
  for (auto& w : writers) w.join();
  done = true;
  reader.join();
  EXPECT_EQ(failedWrites, 0);
  EXPECT_EQ(tornReads, 0);
  int leftovers = 0;
  for (auto& e : std::filesystem::directory_iterator(home_))
    leftovers += e.path().filename().string().find(".tmp-") != std::string::npos;
  EXPECT_EQ(leftovers, 0);
}

TEST_F(FileManagerTest, ExcludeFromBackup) {
  EXPECT_FALSE(NSURL_isExcludedFromBackup(home_));
  EXPECT_TRUE(NSURL_setExcludedFromBackup(home_, true));
  EXPECT_TRUE(NSURL_isExcludedFromBackup(home_));
  EXPECT_TRUE(NSURL_setExcludedFromBackup(home_, false));
  EXPECT_FALSE(NSURL_isExcludedFromBackup(home_));
  EXPECT_FALSE(NSURL_setExcludedFromBackup(home_ + "/nothing", true));
}

TEST(PathText, Components) {
  struct Case {
    std::string path, last, parent, ext, noExt;
  } cases[] = {
      {"/a/b.png", "b.png", "/a", "png", "/a/b"},
      {"/a/b/", "b", "/a", "", "/a/b"},
      {"b.tar.gz", "b.tar.gz", "", "gz", "b.tar"},
      {"/", "/", "/", "", "/"},
      {"/.hidden", ".hidden", "/", "", "/.hidden"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NSString_lastPathComponent(c.path), c.last) << c.path;
    EXPECT_EQ(NSString_stringByDeletingLastPathComponent(c.path), c.parent) << c.path;
    EXPECT_EQ(NSString_pathExtension(c.path), c.ext) << c.path;
    EXPECT_EQ(NSString_stringByDeletingPathExtension(c.path), c.noExt) << c.path;
  }
  EXPECT_EQ(NSString_stringByAppendingPathComponent("/a/", "/b"), "/a/b");
  EXPECT_EQ(NSString_stringByAppendingPathComponent("", "b"), "b");
  EXPECT_EQ(NSString_stringByAppendingPathComponent("/", "b"), "/b");
  EXPECT_EQ(NSString_stringByAppendingPathExtension("/a/b", "png"), "/a/b.png");
  // Every leading slash of the component goes, and a folder URL takes a
  // component or an extension without doubling its slash.
  EXPECT_EQ(NSString_stringByAppendingPathComponent("/a", "//b"), "/a/b");
  EXPECT_EQ(NSString_stringByAppendingPathComponent("", "///b/"), "b");
}

// A job still running as the process exits (a queued save, a lookup by
// name) may use the shared file manager, a cached transliterator or the URL
// check while the exit handlers run; first used after a handler is
// registered, an ordinary static would be destroyed before it runs.
TEST(ExitTest, SharedHelpersStillWorkWhileTheProcessExits) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    static int out = -1;
    out = fds[1];
    std::atexit([] {
      const bool ok = NSFileManager::defaultManager()->fileExistsAtPath("/") &&
                      NSString_applyingTransform("张三", NSStringTransformMandarinToLatin).value_or("").size() > 0 &&
                      NSURL::URLWithString("https://example.com/a?b=1").has_value();
      const char c = ok ? 'y' : 'n';
      if (write(out, &c, 1) != 1) _exit(3);
    });
    NSFileManager::defaultManager()->fileExistsAtPath("/");
    NSString_applyingTransform("张三", NSStringTransformMandarinToLatin);
    NSURL::URLWithString("https://example.com/");
    std::exit(0);
  }
  close(fds[1]);
  char c = 0;
  const ssize_t n = read(fds[0], &c, 1);
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(c, 'y');
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Worker threads go on running while the process exits: a job that
// saves (asking for the app home, the defaults, the main bundle) or posts a
// notification then must still see the same state, not a destroyed one. A
// job that sees anything else ends the child with 7.
TEST_F(FileManagerTest, JobsRunningAtExitStillSeeTheSharedState) {
  // A child of its own (not a fork of this process, whose threads it would
  // carry as strangers that the leak checker cannot stop at exit).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string docs = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true)[0];
  auto exitWithJobsRunning = [&docs] {
    NSUserDefaults::standardUserDefaults()->setObject("v", "k");
    const std::string bundleId = NSBundle::mainBundle()->bundleIdentifier();
    static std::atomic<int> running{0};
    for (int i = 0; i < 3; ++i)
      std::thread([docs, bundleId] {
        ++running;
        for (;;) {
          const auto found = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true);
          if (found.empty() || found[0] != docs) _exit(7);
          if (NSUserDefaults::standardUserDefaults()->stringForKey("k") != "v") _exit(7);
          if (NSBundle::mainBundle()->bundleIdentifier() != bundleId) _exit(7);
          NSNotificationCenter::defaultCenter()->postNotificationName("ExitTestNotification");
          if (!DDTTYLogger::sharedInstance()) _exit(7);
          NSURL_isExcludedFromBackup(docs);
        }
      }).detach();
    while (running < 3) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::exit(0);
  };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EXIT(exitWithJobsRunning(), testing::ExitedWithCode(0), "");
  }
}
