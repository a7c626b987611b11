/*
 * Times nested stretches of work with a stack of start times: each Stop closes the latest open
 * Start, so the two must be paired even on early exits.
 */
#include "app/face/lightface/TimeLogger.h"

#include <sys/time.h>

#include <cstdarg>
#include <cstdlib>
#include <string>

namespace qvlf {
namespace {

int64_t now_us() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

}  // namespace

TimeLogger::TimeLogger() {
  const char* level = std::getenv("QVLF_CPP_MIN_VLOG_LEVEL");
  enabled_ = level != nullptr && level[0] != '0';
}

void TimeLogger::Start() {
  if (enabled_) starts_.push_back(now_us());
}

void TimeLogger::Stop(const char* format, ...) {
  // A Stop without its Start prints nothing rather than reading an empty stack.
  if (!enabled_ || starts_.empty()) return;
  // The depth is taken before the pop, so an inner timer inside one outer timer prints two dashes.
  // The count is capped at 1023.
  const size_t dashes = starts_.size() < 1023 ? starts_.size() : 1023;
  const std::string prefix(dashes, '-');
  char label[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(label, sizeof label, format, args);
  va_end(args);
  const float elapsed = static_cast<float>(now_us() - starts_.back());
  // Times are in microseconds: 3210 prints as 3.21 ms.
  std::fprintf(stream_, "%s> %s: %.2f ms\n", prefix.c_str(), label, static_cast<double>(elapsed) * 0.001);
  starts_.pop_back();
}

}  // namespace qvlf
