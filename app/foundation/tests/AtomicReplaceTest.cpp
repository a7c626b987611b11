// An atomic copy over an existing destination replaces it in one step: a
// reader (or a kill) at any moment finds the old file or the new one.
#include "app/foundation/NSFileManager+Kalmora.h"

#include "platform/foundation/FoundationTesting.h"
#include "platform/foundation/NSData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

NSData bytes(const std::string& s) { return NSData(s.begin(), s.end()); }

std::string contents(const NSFileManager& fm, const std::string& p) {
  auto d = fm.contentsAtPath(p);
  return d ? std::string(d->begin(), d->end()) : std::string("<none>");
}

// The names of the folder that were deleted (not renamed away) while `run` ran.
std::vector<std::string> namesDeletedDuring(const std::string& folder, const std::function<void()>& run) {
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(fd, 0);
  if (fd < 0) return {};
  EXPECT_GE(inotify_add_watch(fd, folder.c_str(), IN_DELETE), 0);
  run();
  std::vector<std::string> names;
  alignas(inotify_event) char buf[8192];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
    for (char* p = buf; p < buf + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      if (e->len) names.emplace_back(e->name);
      p += sizeof(inotify_event) + e->len;
    }
  close(fd);
  return names;
}

TEST(AtomicReplace, TheDestinationNeverGoesMissing) {
  const std::string home = Foundation_resetForTests();
  auto fm = NSFileManager::defaultManager();
  const std::string src = home + "/src", dst = home + "/dst";
  fm->createFileAtPath(src, bytes("new"));
  fm->createFileAtPath(dst, bytes("old"));
  bool copied = false;
  const auto deleted =
      namesDeletedDuring(home, [&] { copied = NSFileManager_copyItemAtPath(*fm, src, dst, true, true); });
  EXPECT_TRUE(copied);
  EXPECT_EQ(contents(*fm, dst), "new");
  EXPECT_EQ(std::count(deleted.begin(), deleted.end(), "dst"), 0) << "the old file was deleted before the new one took its name";
  EXPECT_FALSE(fm->fileExistsAtPath(dst + ".temp"));
}

// A folder in the destination's place is replaced as before.
TEST(AtomicReplace, AFolderInTheWayIsReplaced) {
  const std::string home = Foundation_resetForTests();
  auto fm = NSFileManager::defaultManager();
  const std::string src = home + "/src", dst = home + "/dst";
  fm->createFileAtPath(src, bytes("new"));
  ASSERT_TRUE(fm->createDirectoryAtPath(dst + "/inner", true));
  fm->createFileAtPath(dst + "/inner/f", bytes("x"));
  EXPECT_TRUE(NSFileManager_copyItemAtPath(*fm, src, dst, true, true));
  EXPECT_EQ(contents(*fm, dst), "new");
}

// Another user's file in a shared sticky folder cannot be renamed over: the
// copy answers a permission failure, the old file stays and the temporary
// copy goes. As root, a child gives its rights up to nobody's.
TEST(AtomicReplace, ADestinationThatCannotBeReplacedStaysAndLeavesNoCopy) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a file of another user";
  char tmpl[] = "/tmp/kalmora-replace-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string folder = tmpl;
  ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
  auto fm = NSFileManager::defaultManager();
  const std::string src = folder + "/src", dst = folder + "/dst";
  ASSERT_TRUE(fm->createFileAtPath(src, bytes("new")));
  ASSERT_TRUE(fm->createFileAtPath(dst, bytes("old")));
  ASSERT_EQ(::chmod(src.c_str(), 0644), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(8);
    NSError error;
    const bool copied = NSFileManager_copyItemAtPath(*fm, src, dst, true, true, &error);
    ::_exit((copied ? 1 : 0) | (error.code != NSFileWriteNoPermissionError ? 2 : 0) |
            (fm->fileExistsAtPath(dst + ".temp") ? 4 : 0));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  const int got = WEXITSTATUS(status);
  EXPECT_FALSE(got & 1) << "answered copied";
  EXPECT_FALSE(got & 2) << "not answered as a permission failure";
  EXPECT_FALSE(got & 4) << "the temporary copy stayed";
  EXPECT_NE(got, 8) << "cannot become nobody";
  EXPECT_EQ(contents(*fm, dst), "old");
  std::filesystem::remove_all(folder);
}

}  // namespace
