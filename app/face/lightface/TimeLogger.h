// Nested timing lines on standard output, on when QVLF_CPP_MIN_VLOG_LEVEL is
// set and does not start with '0':
//
//   logger.Start(); ... logger.Stop("Face Detection");   // "--> Face Detection: 3.21 ms"
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace qvlf {

class TimeLogger {
 public:
  TimeLogger();
  void Start();
  void Stop(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool enabled() const { return enabled_; }
  // Where lines go; standard output unless a test points it elsewhere.
  void setStream(FILE* stream) { stream_ = stream; }

 private:
  bool enabled_ = false;
  std::vector<int64_t> starts_;
  FILE* stream_ = stdout;
};

}  // namespace qvlf
