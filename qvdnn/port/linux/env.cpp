/*
 * Provides the process-wide Linux implementation of Env, reached through env(). The clock and
 * stack traces come from the system, the CPU count and frequency are constants, and the affinity
 * and memory advice calls change nothing. The file system and log writer are members of the single
 * instance, so the pointers handed out stay good until exit.
 */
#include <execinfo.h>
#include <sys/time.h>

#include <cstdio>
#include <cstdlib>

#include "qvdnn/port/env.h"
#include "qvdnn/port/file_system.h"
#include "qvdnn/utils/logging.h"

namespace qvd {
namespace port {
namespace {

// Fixed values keep thread counts and tiling the same on every machine.
constexpr int kCpuCount = 8;
constexpr float kCpuMaxFreq = 2.2e9f;

class LinuxEnv : public Env {
 public:
  int64_t now_micros() override {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // Widened before multiplying so that the product is computed in 64 bits: 5 s and 250 us give
    // 5000250. This is wall-clock time and can jump when the system clock is set.
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
  }

  Status advise_free(void*, size_t) override { return Status::UNSUPPORTED; }

  Status get_cpu_max_freq(std::vector<float>* frequency) override {
    CHECK_NOTNULL(frequency);
    // Appends without clearing, so entries already in the vector stay in front.
    for (int i = 0; i < kCpuCount; ++i) frequency->push_back(kCpuMaxFreq);
    return Status::SUCCESS;
  }

  Status sched_set_affinity(const std::vector<size_t>&) override { return Status::SUCCESS; }

  FileSystem* file_system() override { return &file_system_; }
  LogWriter* log_writer() override { return &log_writer_; }

  std::vector<std::string> back_trace(int max_frames) override {
    std::vector<std::string> result;
    if (max_frames <= 0) return result;
    std::vector<void*> frames(max_frames);
    int n = backtrace(frames.data(), max_frames);
    if (n <= 0) return result;
    char** symbols = backtrace_symbols(frames.data(), n);
    if (symbols == nullptr) return result;
    for (int i = 0; i < n; ++i) result.emplace_back(symbols[i]);
    // backtrace_symbols puts the array and its strings in one malloc block, so a single free
    // releases them all once they are copied.
    std::free(symbols);
    return result;
  }

  std::unique_ptr<MallocLogger> new_malloc_logger() override {
    return std::make_unique<MallocLogger>();
  }

 private:
  FileSystem file_system_;
  LogWriter log_writer_;
};

}  // namespace

Env* env() {
  // Initialised once even when first calls race, and never destroyed, so code that runs during
  // static destruction can still use it.
  static LinuxEnv* instance = new LinuxEnv();
  return instance;
}

}  // namespace port
}  // namespace qvd
