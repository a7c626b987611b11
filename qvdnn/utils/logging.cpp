/*
 * Turns two environment variables into log thresholds and sends finished lines to the port's log
 * writer. A message collects its text as a stream and is written by its destructor, so the output
 * appears when the temporary dies at the end of the statement. Fatal paths then print a back-trace
 * and abort. Each threshold is read once, on first use, and held in a static, so later changes to
 * the environment have no effect in the same process.
 */
#include "qvdnn/utils/logging.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "qvdnn/port/env.h"
#include "qvdnn/port/file_system.h"

namespace qvd {

int32_t parse_log_level(const char* text) {
  if (text == nullptr) return 0;
  std::string s(text);
  // ASCII only: the C locale's toupper leaves 'i' alone under tr_TR.
  std::transform(s.begin(), s.end(), s.begin(), [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
  if (s == "I" || s == "INFO") return INFO;
  if (s == "W" || s == "WARNING") return WARNING;
  if (s == "E" || s == "ERROR") return ERROR;
  if (s == "F" || s == "FATAL") return FATAL;
  // Numeric levels mean what they say ("2" hides INFO); above FATAL is capped
  // so that a fatal line is never swallowed.
  if (!s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); })) {
    // A digit string too long for long saturates at LONG_MAX, so it too ends up as FATAL.
    long v = std::strtol(s.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::min<long>(v, FATAL));
  }
  return 0;
}

int32_t parse_vlog_level(const char* text) {
  return text == nullptr ? 0 : static_cast<int32_t>(std::atoi(text));
}

int32_t min_log_level() {
  static const int32_t level = parse_log_level(std::getenv("QVD_CPP_MIN_LOG_LEVEL"));
  return level;
}

int32_t min_vlog_level() {
  static const int32_t level = parse_vlog_level(std::getenv("QVD_CPP_MIN_VLOG_LEVEL"));
  return level;
}

// With both thresholds at 0, VLOG(0) passes and VLOG(1) does not; a minimum of WARNING or above
// turns both off.
bool vlog_is_on(int32_t level) { return min_log_level() < WARNING && min_vlog_level() >= level; }

LogMessage::LogMessage(const char* file, int line, int32_t severity)
    : file_(file), line_(line), severity_(severity) {}

void LogMessage::emit() {
  if (severity_ >= min_log_level()) {
    port::env()->log_writer()->write_log(file_, line_, severity_, str().c_str());
  }
}

LogMessage::~LogMessage() {
  emit();
  if (severity_ == FATAL) log_stack_trace(file_, line_, severity_);
}

LogMessageFatal::~LogMessageFatal() {
  emit();
  // Aborts here, so the base destructor never runs and the line is not emitted twice.
  log_stack_trace(file_, line_, severity_);
}

void log_stack_trace(const char* file, int line, int32_t severity) {
  port::LogWriter* writer = port::env()->log_writer();
  std::vector<std::string> frames = port::env()->back_trace(50);
  if (!frames.empty()) {
    writer->write_log(file, line, severity, "trace:");
    for (const std::string& f : frames) writer->write_log(file, line, severity, (" " + f).c_str());
  }
  std::abort();
}

LatencyLogger::LatencyLogger(int32_t level, const std::string& name) : level_(level), name_(name) {
  if (vlog_is_on(level_)) {
    start_ = port::env()->now_micros();
    LOG(INFO) << name_ << " started";
  }
}

LatencyLogger::~LatencyLogger() {
  // Gives the same answer as in the constructor, since the threshold is fixed, so start_ has been
  // set whenever it is used.
  if (vlog_is_on(level_)) {
    int64_t now = port::env()->now_micros();
    LOG(INFO) << name_ << " latency: " << now - start_ << " us";
  }
}

}  // namespace qvd
