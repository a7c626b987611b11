// Test support: a write cut off by the process's end. `write` runs in a
// child that the kernel kills once it has written `limit` bytes of a file
// (a file size limit), as a kill -9 or a power cut would at that moment.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

inline void writeKilledAfter(rlim_t limit, const std::function<void()>& write) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_DFL);
    struct rlimit r {};
    ::getrlimit(RLIMIT_FSIZE, &r);
    r.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &r);
    write();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the write ended before the limit, status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
}
