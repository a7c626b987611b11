// The logging framework: a registry of loggers (console, rolling files),
// message records and formatters, in the shape of CocoaLumberjack.
//
//   DDLog::addLogger(DDTTYLogger::sharedInstance());
//   auto files = std::make_shared<DDFileLogger>(std::make_shared<DDLogFileManagerDefault>(folder));
//   files->setMaximumFileSize(0x100000);  files->setRollingFrequency(0);
//   files->setLogFormatter(std::make_shared<MyFormatter>());
//   DDLog::addLogger(files);
//   DDLog::log(true, DDLogLevelInfo, DDLogFlagError, 0, __FILE__, __func__, __LINE__, "", "hello");
//   DDLog::flush();   // waits for asynchronous messages to be written
//
// Messages go through one serial logging queue; the record keeps the label
// of the queue the message was logged on ("com.apple.main-thread" on the
// main thread). Files roll at the maximum size (spdlog's rotating sink):
// "<name>.log" is the current file, older ones "<name>.1.log" … up to
// maximumNumberOfLogFiles. Tests: DDLog::resetForTests().
#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSObject.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum DDLogFlag : unsigned {
  DDLogFlagError = 1 << 0,
  DDLogFlagWarning = 1 << 1,
  DDLogFlagInfo = 1 << 2,
  DDLogFlagDebug = 1 << 3,
  DDLogFlagVerbose = 1 << 4,
};
enum DDLogLevel : unsigned {
  DDLogLevelOff = 0,
  DDLogLevelError = DDLogFlagError,
  DDLogLevelWarning = DDLogLevelError | DDLogFlagWarning,
  DDLogLevelInfo = DDLogLevelWarning | DDLogFlagInfo,
  DDLogLevelDebug = DDLogLevelInfo | DDLogFlagDebug,
  DDLogLevelVerbose = DDLogLevelDebug | DDLogFlagVerbose,
  DDLogLevelAll = ~0u,
};

struct DDLogMessage {
  std::string message;
  unsigned level = 0;
  unsigned flag = 0;
  long context = 0;
  std::string file;      // as given
  std::string fileName;  // last component without extension
  std::string function;
  unsigned line = 0;
  std::string tag;
  NSDate timestamp;
  std::string threadID;
  std::string queueLabel;
};

class DDLogFormatter {
 public:
  virtual ~DDLogFormatter() = default;
  // The line for a message; nothing drops it.
  virtual std::optional<std::string> formatLogMessage(const DDLogMessage& message) = 0;
  // Told by file loggers of every line about to be written (with its line break).
  virtual void writeToFileMessage(const std::string& line) { (void)line; }
};

class DDLogger : public NSObject {
 public:
  virtual void logMessage(const DDLogMessage& message) = 0;
  virtual void flush() {}
  void setLogFormatter(std::shared_ptr<DDLogFormatter> f) { formatter_ = std::move(f); }
  std::shared_ptr<DDLogFormatter> logFormatter() const { return formatter_; }

 protected:
  // The formatted line, or the bare message without a formatter.
  std::optional<std::string> lineFor(const DDLogMessage& m) const;
  std::shared_ptr<DDLogFormatter> formatter_;
};

// Standard error.
class DDTTYLogger : public DDLogger {
 public:
  static std::shared_ptr<DDTTYLogger> sharedInstance();
  DDTTYLogger();
  void logMessage(const DDLogMessage& message) override;
  void flush() override;
  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

class DDLogFileManagerDefault : public NSObject {
 public:
  // Empty folder: <Library/Caches>/Logs of the app home.
  explicit DDLogFileManagerDefault(std::string logsDirectory = "");
  const std::string& logsDirectory() const { return dir_; }
  // "<bundle identifier>.log" ("Kalmora.log" without one).
  std::string currentLogFileName() const { return base_ + ".log"; }
  // Existing log files, newest first.
  std::vector<std::string> sortedLogFilePaths() const;
  unsigned maximumNumberOfLogFiles() const { return maxFiles_; }
  void setMaximumNumberOfLogFiles(unsigned n) { maxFiles_ = n; }
  const std::string& baseName() const { return base_; }

 private:
  std::string dir_, base_;
  unsigned maxFiles_ = 5;
};

class DDFileLogger : public DDLogger {
 public:
  explicit DDFileLogger(std::shared_ptr<DDLogFileManagerDefault> manager = nullptr);
  ~DDFileLogger() override;
  const std::shared_ptr<DDLogFileManagerDefault>& logFileManager() const { return manager_; }
  void setMaximumFileSize(uint64_t bytes);  // 0 = never roll by size; default 1 MiB
  uint64_t maximumFileSize() const { return maxSize_; }
  // Age-based rolling is not offered; the value is kept for callers that set it.
  void setRollingFrequency(double seconds) { rollingFrequency_ = seconds; }
  double rollingFrequency() const { return rollingFrequency_; }
  std::string currentLogFilePath() const;
  void logMessage(const DDLogMessage& message) override;
  void flush() override;
  struct Impl;

 private:
  void open();
  std::shared_ptr<DDLogFileManagerDefault> manager_;
  uint64_t maxSize_ = 1024 * 1024;
  double rollingFrequency_ = 24 * 3600;
  std::unique_ptr<Impl> impl_;
};

class DDLog {
 public:
  static void addLogger(std::shared_ptr<DDLogger> logger, unsigned level = DDLogLevelAll);
  static void removeLogger(const std::shared_ptr<DDLogger>& logger);
  static void removeAllLoggers();
  static std::vector<std::shared_ptr<DDLogger>> allLoggers();
  // Hands the message to every logger whose level shares a bit with `flag`.
  static void log(bool asynchronous, unsigned level, unsigned flag, long context, const char* file,
                  const char* function, unsigned line, const std::string& tag, const std::string& message);
  static void flush();
  static void resetForTests();
};
