// A write killed before its rename leaves its hidden temporary file: it is
// removed at the next start, and nothing that may still be renamed (or is
// not such a file) is touched.
#include "platform/foundation/tests/FoundationTest.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/services/tests/KilledWrite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace fs = std::filesystem;

namespace {

using StaleTemporaryFiles = FoundationTest;

// The id of a process that has ended.
pid_t endedProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

std::vector<std::string> leftBeside(const std::string& file) {
  std::vector<std::string> out;
  const std::string name = fs::path(file).filename().string() + ".tmp-";
  for (auto& e : fs::directory_iterator(fs::path(file).parent_path()))
    if (e.path().filename().string().rfind(name, 0) == 0) out.push_back(e.path().filename().string());
  return out;
}

TEST_F(StaleTemporaryFiles, ADefaultsWriteKilledPartWayIsClearedAtTheNextStart) {
  auto d = NSUserDefaults::standardUserDefaults();
  d->setObject("1", "FeedType");
  const std::string file = d->filePath();
  writeKilledAfter(64, [&] { d->setObject(std::string(4096, 'x'), "big"); });
  ASSERT_EQ(leftBeside(file).size(), 1u) << "the killed write left no temporary file to clear";

  NSUserDefaults::resetForTests();
  auto e = NSUserDefaults::standardUserDefaults();
  EXPECT_EQ(e->stringForKey("FeedType"), "1");
  EXPECT_FALSE(e->objectForKey("big"));
  EXPECT_TRUE(leftBeside(file).empty());
}

TEST_F(StaleTemporaryFiles, OnlyFilesOfEndedWritesGo) {
  const std::string ended = std::to_string(endedProcess());
  const std::string folder = home_ + "/stale";
  fs::create_directories(folder + "/prefs.json.tmp-" + ended + "-4");  // a folder, not a write's file
  const struct {
    const char* name;
    std::string file;
    bool goes;
  } cases[] = {
      {"an ended write", "prefs.json.tmp-" + ended + "-0", true},
      {"this process's own write", "prefs.json.tmp-" + std::to_string(::getpid()) + "-1", false},
      {"a running process's write", "prefs.json.tmp-1-2", false},
      {"another file's write", "other.json.tmp-" + ended + "-0", false},
      {"no process id", "prefs.json.tmp-abc-0", false},
      {"no serial", "prefs.json.tmp-" + ended + "-", false},
      {"the file itself", "prefs.json", false},
      {"a name only like one", "prefs.json.tmp", false},
  };
  for (const auto& c : cases) std::ofstream(folder + "/" + c.file) << "x";
  EXPECT_EQ(NSData_removeStaleTemporaryFiles(folder, "prefs.json"), 1u);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(folder + "/" + c.file), !c.goes) << c.name;
  EXPECT_TRUE(fs::is_directory(folder + "/prefs.json.tmp-" + ended + "-4"));
  // Without a name, every ended write of the folder goes.
  EXPECT_EQ(NSData_removeStaleTemporaryFiles(folder), 1u);
  EXPECT_FALSE(fs::exists(folder + "/other.json.tmp-" + ended + "-0"));
  EXPECT_EQ(NSData_removeStaleTemporaryFiles(home_ + "/missing"), 0u);
}

// A process of another user that still runs cannot be signalled (EPERM):
// it may still rename its file, which stays. The cleaner runs as an account
// other than pid 1's; as root, a child gives its rights up to nobody's.
TEST_F(StaleTemporaryFiles, AWriteOfAnotherUsersRunningProcessStays) {
  char tmpl[] = "/tmp/kalmora-stale-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string folder = tmpl;
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);  // nobody may remove what it finds there
  const std::string file = folder + "/prefs.json.tmp-1-2";
  std::ofstream(file) << "x";
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    ::_exit(NSData_removeStaleTemporaryFiles(folder) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_TRUE(fs::exists(file));
  fs::remove_all(folder);
}

}  // namespace
