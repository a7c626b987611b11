#include "platform/services/fuzz/FuzzSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A process that makes its scratch folder under `base`, says where and
// whether it could lock the folder as the stores that write in it do
// (FolderLock's flock); it then waits for its pipe to close (or to be
// killed) and ends without its exit handlers, as a run that timed out does.
struct ScratchRun {
  pid_t pid = -1;
  int release = -1;  // closing it lets the run end
  std::string dir;
  bool storeCouldLock = false;

  static ScratchRun start(const fs::path& base) {
    int said[2], wait[2];
    if (::pipe(said) != 0 || ::pipe(wait) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(said[0]);
      ::close(wait[1]);
      ::setenv("TMPDIR", base.c_str(), 1);
      const int folder = ::open(fuzzsupport::scratch().c_str(), O_RDONLY | O_DIRECTORY);
      const bool locked = folder >= 0 && ::flock(folder, LOCK_EX | LOCK_NB) == 0;
      const std::string dir = fuzzsupport::scratch() + (locked ? "\n" : "\nbusy");
      if (::write(said[1], dir.data(), dir.size()) != ssize_t(dir.size())) ::_exit(1);
      ::close(said[1]);
      char c;
      while (::read(wait[0], &c, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(said[1]);
    ::close(wait[0]);
    ScratchRun r{pid, wait[1], {}};
    char c;
    while (::read(said[0], &c, 1) == 1 && c != '\n') r.dir += c;
    r.storeCouldLock = !r.dir.empty() && ::read(said[0], &c, 1) == 0;
    ::close(said[0]);
    return r;
  }
  void kill() {
    ::kill(pid, SIGKILL);
    end();
  }
  void end() {
    if (release >= 0) ::close(release);
    release = -1;
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    pid = -1;
  }
};

// Makes the folder look as old as a run long gone.
void age(const fs::path& p) {
  const timespec old[2] = {{std::time(nullptr) - 600, 0}, {std::time(nullptr) - 600, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), old, AT_SYMLINK_NOFOLLOW);
}

class FuzzScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kalmora-scratch-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    base = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(base, ec);
  }
  fs::path base;
};

// A new run removes what runs that were killed left under its folder, and
// nothing that a live run holds, that was made a moment ago (its run may
// not hold it yet) or that is not a scratch folder; what holds a folder
// does not stop a store from locking it.
TEST_F(FuzzScratchTest, ANewRunRemovesOnlyTheFoldersOfRunsThatAreGone) {
  ScratchRun killed = ScratchRun::start(base);
  ASSERT_FALSE(killed.dir.empty());
  killed.kill();
  ASSERT_TRUE(fs::is_directory(killed.dir));
  fs::create_directories(fs::path(killed.dir) / "Documents");
  age(killed.dir);

  ScratchRun live = ScratchRun::start(base);
  ASSERT_FALSE(live.dir.empty());
  age(live.dir);

  const fs::path fresh = base / (std::string(fuzzsupport::kScratchPrefix) + "fresh0");
  const fs::path other = base / "kalmora-fuzz-other0";
  const fs::path file = base / (std::string(fuzzsupport::kScratchPrefix) + "file00");
  // Another user's (on a shared /tmp; a run as root could take it away).
  // Where this test may not give it away, the folder is its own and goes.
  const fs::path foreign = base / (std::string(fuzzsupport::kScratchPrefix) + "other1");
  fs::create_directory(foreign);
  const bool givenAway = ::chown(foreign.c_str(), 65534, 65534) == 0;
  age(foreign);
  fs::create_directory(fresh);
  fs::create_directory(other);
  age(other);
  fuzzsupport::writeFile(file.string(), std::string("x"));
  age(file);

  ScratchRun next = ScratchRun::start(base);
  ASSERT_FALSE(next.dir.empty());
  next.end();

  const struct {
    const char* what;
    fs::path path;
    bool kept;
  } cases[] = {
      {"a killed run's folder", killed.dir, false},
      {"a live run's folder", live.dir, true},
      {"a folder made a moment ago", fresh, true},
      {"a folder of another name", other, true},
      {"a file of the scratch name", file, true},
      {"another user's folder", foreign, givenAway},
  };
  for (const auto& c : cases) EXPECT_EQ(fs::exists(c.path), c.kept) << c.what;
  for (const ScratchRun* r : {&killed, &live, &next}) EXPECT_TRUE(r->storeCouldLock) << r->dir;
  live.end();
}

}  // namespace
