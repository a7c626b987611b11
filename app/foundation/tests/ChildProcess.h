#pragma once
// Runs a piece of a test in a child process: this test binary started again
// with KALMORA_TEST_CHILD=<name>. The child runs the body registered under
// that name (before any test) and exits; its stdout and stderr come back
// through a pipe. Used where a test needs a process of its own: to measure
// one input's peak memory, or to kill a process in the middle of a save.
//
//   KALMORA_TEST_CHILD_BODY(save_loop) { ... }           // at namespace scope
//   ChildProcess c = ChildProcess::start("save_loop", {{"HOME_DIR", dir}});
//   c.readLine(&line); c.kill(); ChildProcess::Exit e = c.wait();

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>

namespace childprocess {
// Bodies by name; registered at load time.
std::map<std::string, std::function<void()>>& bodies();
struct Register {
  Register(const std::string& name, std::function<void()> body) { bodies()[name] = std::move(body); }
};
}  // namespace childprocess

#define KALMORA_TEST_CHILD_BODY(name)                                                               \
  static void childBody_##name();                                                                   \
  static const childprocess::Register childRegister_##name(#name, childBody_##name);                \
  static void childBody_##name()

class ChildProcess {
 public:
  struct Exit {
    bool signalled = false;
    int code = -1;       // exit status, or the signal
    long maxRssKb = 0;   // peak resident memory of the child
    std::string output;  // what was not read line by line
  };

  static ChildProcess start(const std::string& body, const std::map<std::string, std::string>& env = {});
  ChildProcess(ChildProcess&& o) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess();

  // The next line of output (without the newline); false at its end.
  bool readLine(std::string* line);
  void kill();
  Exit wait();

 private:
  ChildProcess(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string buffer_;
};

// The resident-memory figures of this process, in kilobytes: the peak so
// far, and the peak reset to what the process holds now (answered).
long ChildProcess_peakRssKb();
long ChildProcess_resetPeakRssKb();
