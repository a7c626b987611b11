#ifndef QVDNN_UTILS_LOGGING_H_
#define QVDNN_UTILS_LOGGING_H_

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "qvdnn/library/status.h"

namespace qvd {

enum LogSeverity : int32_t { INFO = 1, WARNING = 2, ERROR = 3, FATAL = 4 };

// "I", "INFO", "W", ... (case-insensitive) or a decimal number; anything else is 0.
int32_t parse_log_level(const char* text);
// Leading blanks, an optional sign, then the leading digits; none give 0.
int32_t parse_vlog_level(const char* text);
int32_t min_log_level();
int32_t min_vlog_level();
bool vlog_is_on(int32_t level);

// Collects one line and hands it to the port's log writer when it goes.
class LogMessage : public std::ostringstream {
 public:
  LogMessage(const char* file, int line, int32_t severity);
  ~LogMessage() override;
  std::ostream& stream() { return *this; }

 protected:
  void emit();
  const char* file_;
  int line_;
  int32_t severity_;
};

// A FATAL message: printed, followed by the back-trace, then abort().
class LogMessageFatal : public LogMessage {
 public:
  LogMessageFatal(const char* file, int line) : LogMessage(file, line, FATAL) {}
  [[noreturn]] ~LogMessageFatal() override;
};

[[noreturn]] void log_stack_trace(const char* file, int line, int32_t severity);

// Turns a streamed expression into void so that it fits a conditional.
struct LogMessageVoidify {
  void operator&(std::ostream&) {}
};

namespace logging_internal {
inline void append(std::ostream&) {}
template <typename T>
void write_one(std::ostream& os, const T& v) { os << v; }
template <typename T>
void write_one(std::ostream& os, const std::vector<T>& v) {
  os << "[";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) os << ", ";
    os << v[i];
  }
  os << "]";
}
template <typename T, typename... Rest>
void append(std::ostream& os, const T& first, const Rest&... rest) {
  write_one(os, first);
  append(os, rest...);
}
}  // namespace logging_internal

template <typename... Args>
std::string make_string(const Args&... args) {
  std::ostringstream os;
  logging_internal::append(os, args...);
  return os.str();
}

template <typename T>
T check_not_null(const char* file, int line, const char* message, T&& value) {
  if (value == nullptr) {
    LogMessageFatal(file, line).stream() << message;
  }
  return std::forward<T>(value);
}

// Times a scope when verbose logging at `level` is on; costs nothing otherwise.
class LatencyLogger {
 public:
  LatencyLogger(int32_t level, const std::string& name);
  ~LatencyLogger();
  LatencyLogger(const LatencyLogger&) = delete;
  LatencyLogger& operator=(const LatencyLogger&) = delete;

 private:
  int32_t level_;
  std::string name_;
  int64_t start_ = 0;
};

}  // namespace qvd

#define QVD_LOG_INFO ::qvd::LogMessage(__FILE__, __LINE__, ::qvd::INFO)
#define QVD_LOG_WARNING ::qvd::LogMessage(__FILE__, __LINE__, ::qvd::WARNING)
#define QVD_LOG_ERROR ::qvd::LogMessage(__FILE__, __LINE__, ::qvd::ERROR)
#define QVD_LOG_FATAL ::qvd::LogMessageFatal(__FILE__, __LINE__)

#define LOG(severity) QVD_LOG_##severity.stream()

#define VLOG_IS_ON(level) ::qvd::vlog_is_on(level)

#define VLOG(level) \
  !(::qvd::vlog_is_on(level)) ? (void)0 : ::qvd::LogMessageVoidify() & LOG(INFO)

// CHECK(cond, pieces...) or CHECK(cond) << pieces: "Check failed: <cond> <pieces>".
#define CHECK(condition, ...)                                              \
  (condition) ? (void)0                                                    \
              : ::qvd::LogMessageVoidify() &                               \
                    ::qvd::LogMessageFatal(__FILE__, __LINE__).stream()    \
                        << "Check failed: " #condition " " << ::qvd::make_string(__VA_ARGS__)

#define CHECK_NOTNULL(val) \
  ::qvd::check_not_null(__FILE__, __LINE__, "'" #val "' Must not be NULL", (val))

#define NOT_IMPLEMENTED CHECK(false, "not implemented")

#define RETURN_IF_ERROR(stmt)                                                    \
  do {                                                                           \
    ::qvd::Status _qvd_status = (stmt);                                          \
    if (_qvd_status != ::qvd::Status::SUCCESS) {                                 \
      VLOG(0) << #stmt << " failed with error: " << _qvd_status.information();   \
      return _qvd_status;                                                        \
    }                                                                            \
  } while (0)

#endif  // QVDNN_UTILS_LOGGING_H_
