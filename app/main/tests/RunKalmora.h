// Runs build/bin/Kalmora as a person starts it, for tests of its start-up.
//
//   const Ended e = runKalmora({"--version"}, {"KALMORA_BUNDLE=/tmp/b"});
//   EXPECT_EQ(e.code, 1) << e.output;
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

struct Ended {
  bool timedOut = false;  // still running after the time given, then killed
  bool signalled = false;
  int code = -1;  // exit status, or the signal
  std::string output;
};

// Runs the program with this process's environment less every variable that
// picks Qt's platform or display, plus `env`; ends it after `seconds`.
inline Ended runKalmora(const std::vector<std::string>& args, const std::vector<std::string>& env,
                        int seconds = 30) {
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) {
    bool drop = false;
    for (const char* name :
         {"DISPLAY=", "QT_QPA_PLATFORM=", "WAYLAND_DISPLAY=", "XDG_SESSION_TYPE="})
      drop = drop || std::strncmp(*e, name, std::strlen(name)) == 0;
    // a variable given in `env` stands in for this process's own
    for (const auto& v : env) drop = drop || std::strncmp(*e, v.c_str(), v.find('=') + 1) == 0;
    if (!drop) vars.emplace_back(*e);
  }
  vars.insert(vars.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string program = std::string(KALMORA_BUILD_DIR) + "/bin/Kalmora";
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  Ended ended;
  int fds[2];
  if (pipe(fds) != 0) return ended;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return ended;
  }
  pollfd p{fds[0], POLLIN, 0};
  char buf[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) {
      ended.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    ended.output.append(buf, size_t(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ended.signalled = WIFSIGNALED(status);
  ended.code = ended.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
  return ended;
}
