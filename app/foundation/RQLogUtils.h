// The app's own log on the logging framework: a console logger and a
// rolling file logger in "<Library>/__RQLogFolder", passing error, warning
// and info. Every class operation first sets the loggers up, once.
//
//   RQLogUtils::log(DDLogFlagError, __FILE__, __LINE__, __func__, "saved %d", n);
#pragma once

#include "platform/foundation/DDLog.h"
#include "platform/foundation/NSDateFormatter.h"

#include <memory>
#include <string>
#include <vector>

class RQLogUtils {
 public:
  static void initialize();
  static void setupLoggers();
  static void log(unsigned flag, const char* filename, int lineNumber, const char* method, const char* messageFormat,
                  ...) __attribute__((format(printf, 5, 6)));
  static std::string logFileLocation();
  static std::vector<std::string> logFilesPaths();
  // The last path component of the text; "" for a null pointer.
  static std::string shortPathString(const char* path);
  static void onlineLogWithMessage(const std::string& message);

  // The folder, made (or put back in place of a file) when missing.
  static std::string logFolder();
  static unsigned levelMask();
  static void resetForTests();
};

class RQLogFormatter : public DDLogFormatter {
 public:
  // Time stamps as "MM-dd HH:mm:ss:SSS".
  RQLogFormatter();
  explicit RQLogFormatter(std::shared_ptr<NSDateFormatter> dateFormatter);

  const std::shared_ptr<NSDateFormatter>& dateFormatter() const { return dateFormatter_; }
  std::optional<std::string> formatLogMessage(const DDLogMessage& message) override;
  void writeToFileMessage(const std::string& line) override;
  std::string p_GCDShortName(const std::string& label) const;

 private:
  std::shared_ptr<NSDateFormatter> dateFormatter_;
};
