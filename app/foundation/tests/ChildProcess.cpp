/*
 * Starts the running test binary again as a child that runs one registered body instead of its
 * tests, and hands the parent its output, exit status and peak memory. start() puts the body's
 * name in the environment and joins the child's stdout and stderr to one pipe; in the child, the
 * global test environment finds the name, runs the body and exits. The parent reads lines, may
 * kill, then calls wait(), which drains the pipe before reaping. The object owns the pid and the
 * read end, -1 meaning none, and its destructor kills and reaps a child nobody waited for.
 */
#include "app/foundation/tests/ChildProcess.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/foundation/FoundationTesting.h"

extern char** environ;

namespace childprocess {
// A function-local static is built on first use, so Register objects in other source files can add
// bodies during static initialisation in whatever order they run.
std::map<std::string, std::function<void()>>& bodies() {
  static std::map<std::string, std::function<void()>> b;
  return b;
}
}  // namespace childprocess

namespace {

constexpr const char* kChildVariable = "KALMORA_TEST_CHILD";

// In a child, runs its body once the tests are about to start (every static
// is built by then) and exits without running any test.
class ChildEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* name = std::getenv(kChildVariable);
    if (!name) return;
    auto it = childprocess::bodies().find(name);
    if (it == childprocess::bodies().end()) {
      std::fprintf(stderr, "no child body named %s\n", name);
      std::_Exit(3);
    }
    it->second();
    // _Exit skips destructors, exit handlers and stdio flushing, so the clean-up and the flushes
    // must be done by hand first.
    Foundation_removeTestHome();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
  }
};
const auto* kEnvironment = ::testing::AddGlobalTestEnvironment(new ChildEnvironment);

// The offset n + 1 steps over the colon, and atol skips the blanks: "VmHWM:   1234 kB" gives 1234.
// A field that is not found gives -1.
long statusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n + 1);
  return -1;
}

}  // namespace

long ChildProcess_peakRssKb() { return statusKb("VmHWM"); }
long ChildProcess_resetPeakRssKb() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return statusKb("VmRSS");
}

ChildProcess ChildProcess::start(const std::string& body, const std::map<std::string, std::string>& env) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return ChildProcess(-1, -1);
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, kChildVariable, std::strlen(kChildVariable)) != 0) vars.emplace_back(*e);
  vars.push_back(std::string(kChildVariable) + "=" + body);
  for (auto& [k, v] : env) vars.push_back(k + "=" + v);
  // These pointers lead into the strings of vars, which must not change until the spawn is done.
  std::vector<char*> envp;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  // One test to run, so that the environment (and with it the body) is set up.
  char exe[4096];
  const ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (len <= 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return ChildProcess(-1, -1);
  }
  std::string self(exe, size_t(len)), filter = "--gtest_filter=*";
  // gtest sets up global environments only if some test is selected, so the child is given the
  // name of the test now running.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info) filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  std::vector<char*> argv{self.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held a write end, readLine() would never see the end of the output.
  close(pipeFds[1]);
  if (rc != 0) {
    close(pipeFds[0]);
    return ChildProcess(-1, -1);
  }
  return ChildProcess(pid, pipeFds[0]);
}

ChildProcess::ChildProcess(ChildProcess&& o) noexcept : pid_(o.pid_), fd_(o.fd_), buffer_(std::move(o.buffer_)) {
  o.pid_ = -1;
  o.fd_ = -1;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (fd_ >= 0) close(fd_);
}

// One read may bring several lines, so the buffer is emptied of whole lines first. An unfinished
// last line stays there for wait().
bool ChildProcess::readLine(std::string* line) {
  for (;;) {
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      *line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return true;
    }
    char buf[4096];
    const ssize_t n = fd_ >= 0 ? read(fd_, buf, sizeof buf) : 0;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer_.append(buf, size_t(n));
  }
}

void ChildProcess::kill() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

// Reading to the end comes before wait4, because a child blocked on a full pipe would never exit.
ChildProcess::Exit ChildProcess::wait() {
  Exit e;
  std::string line;
  while (readLine(&line)) e.output += line + "\n";
  e.output += buffer_;
  buffer_.clear();
  if (pid_ <= 0) return e;
  int status = 0;
  rusage usage{};
  if (wait4(pid_, &status, 0, &usage) == pid_) {
    e.signalled = WIFSIGNALED(status);
    e.code = e.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
    e.maxRssKb = usage.ru_maxrss;
  }
  // Once reaped, the number may belong to another process, which the destructor must not kill.
  pid_ = -1;
  return e;
}
