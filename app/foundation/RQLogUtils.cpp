/*
 * Renders printf-style messages and passes them to DDLog, whose console and file loggers lay them
 * out with RQLogFormatter. Logging and the path queries call initialize first, so callers need no
 * setup of their own. gMutex guards the setup flag, the level mask and the file logger, which
 * setupLoggers fills and the query methods read.
 */
#include "app/foundation/RQLogUtils.h"

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSString.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

namespace {

std::mutex gMutex;
bool gSetUp = false;
unsigned gLevelMask = 0;
std::shared_ptr<DDFileLogger> gFileLogger;
// Replaced (and the spent one freed) by resetForTests.
std::unique_ptr<std::once_flag> gOnce = std::make_unique<std::once_flag>();

std::string libraryFolder() {
  auto paths = NSSearchPathForDirectoriesInDomains(NSLibraryDirectory, NSUserDomainMask, true);
  return paths.empty() ? std::string() : paths[0];
}

std::string levelLetter(unsigned flag) {
  switch (flag) {
    case DDLogFlagError: return "E";
    case DDLogFlagWarning: return "W";
    case DDLogFlagInfo: return "I";
    case DDLogFlagDebug: return "D";
    case DDLogFlagVerbose: return "V";
    default: return "";
  }
}

}  // namespace

// setupLoggers takes gMutex itself, so this must be called without holding it; the accessors below
// lock only afterwards.
void RQLogUtils::initialize() { std::call_once(*gOnce, [] { setupLoggers(); }); }

std::string RQLogUtils::logFolder() {
  const std::string path = libraryFolder() + "/__RQLogFolder";
  auto fm = NSFileManager::defaultManager();
  bool isDirectory = false;
  if (fm->fileExistsAtPath(path, &isDirectory)) {
    if (isDirectory) return path;
    // A plain file in the folder's place would make the creation below fail, so it goes first.
    fm->removeItemAtPath(path);
  }
  if (fm->createDirectoryAtPath(path, true)) NSURL_setExcludedFromBackup(path, true);
  return path;
}

// Must not reach initialize or log, directly or through logFolder: the once-flag and gMutex may
// both be held here, and a thread cannot enter either twice.
void RQLogUtils::setupLoggers() {
  std::lock_guard<std::mutex> lock(gMutex);
  // A direct call may come before initialize; the flag keeps the loggers from being added twice.
  if (gSetUp) return;
  auto console = DDTTYLogger::sharedInstance();
  console->setLogFormatter(std::make_shared<RQLogFormatter>());
  DDLog::addLogger(console);
  auto files = std::make_shared<DDFileLogger>(std::make_shared<DDLogFileManagerDefault>(logFolder()));
  // Zero turns off rolling by age, leaving size to decide: 0x100000 is 1,048,576 bytes.
  files->setRollingFrequency(0);
  files->setMaximumFileSize(0x100000);
  files->setLogFormatter(std::make_shared<RQLogFormatter>());
  DDLog::addLogger(files);
  gFileLogger = files;
  gLevelMask = DDLogLevelInfo;
  gSetUp = true;
}

unsigned RQLogUtils::levelMask() {
  initialize();
  std::lock_guard<std::mutex> lock(gMutex);
  return gLevelMask;
}

void RQLogUtils::log(unsigned flag, const char* filename, int lineNumber, const char* method, const char* messageFormat,
                     ...) {
  const unsigned mask = levelMask();
  if ((flag & mask) == 0) return;
  std::string message;
  if (messageFormat) {
    va_list args;
    va_start(args, messageFormat);
    // The measuring pass uses up its va_list, so it gets a copy and args stays fresh for the
    // second pass.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, messageFormat, copy);
    va_end(copy);
    if (n > 0) {
      // vsnprintf also writes a terminating NUL: "saved 7" gives n = 7, needs 8 bytes and is cut
      // back to 7 below. A zero or negative n leaves the message empty.
      message.resize(size_t(n) + 1);
      std::vsnprintf(message.data(), message.size(), messageFormat, args);
      message.resize(size_t(n));
    }
    va_end(args);
  }
  switch (flag) {
    case DDLogFlagError:
    case DDLogFlagWarning:
    case DDLogFlagInfo:
    case DDLogFlagDebug:
    case DDLogFlagVerbose:
      DDLog::log(true, mask, flag, 0, filename, method, unsigned(lineNumber), "", message);
      break;
    default: break;  // not a single known flag
  }
}

std::string RQLogUtils::logFileLocation() {
  initialize();
  std::lock_guard<std::mutex> lock(gMutex);
  return gFileLogger ? gFileLogger->currentLogFilePath() : std::string();
}

std::vector<std::string> RQLogUtils::logFilesPaths() {
  initialize();
  std::lock_guard<std::mutex> lock(gMutex);
  return gFileLogger ? gFileLogger->logFileManager()->sortedLogFilePaths() : std::vector<std::string>{};
}

std::string RQLogUtils::shortPathString(const char* path) {
  initialize();
  if (!path) return "";
  return NSString_lastPathComponent(path);
}

void RQLogUtils::onlineLogWithMessage(const std::string& message) {
  initialize();
  (void)message;
}

void RQLogUtils::resetForTests() {
  std::lock_guard<std::mutex> lock(gMutex);
  gSetUp = false;
  gLevelMask = 0;
  gFileLogger.reset();
  // A once_flag cannot be rearmed, so a new one lets the next initialize run setupLoggers again.
  // initialize reads gOnce without gMutex, so no other thread may be logging meanwhile.
  gOnce = std::make_unique<std::once_flag>();
}

RQLogFormatter::RQLogFormatter() : RQLogFormatter([] {
  auto f = std::make_shared<NSDateFormatter>();
  f->setDateFormat("MM-dd HH:mm:ss:SSS");
  return f;
}()) {}

RQLogFormatter::RQLogFormatter(std::shared_ptr<NSDateFormatter> dateFormatter)
    : dateFormatter_(std::move(dateFormatter)) {}

// With a date formatter a line reads like "[01-31 09:05:07:123][I] Main-Thread -[name:12]: saved
// 7"; a null one selects the short form, "[I] *main.cpp:12: saved 7".
std::optional<std::string> RQLogFormatter::formatLogMessage(const DDLogMessage& m) {
  const std::string letter = levelLetter(m.flag);
  if (dateFormatter_) {
    return "[" + dateFormatter_->stringFromDate(m.timestamp) + "][" + letter + "] " + p_GCDShortName(m.queueLabel) +
           " -[" + m.fileName + ":" + std::to_string(m.line) + "]: " + m.message;
  }
  return "[" + letter + "] *" + NSString_lastPathComponent(m.file) + ":" + std::to_string(m.line) + ": " + m.message;
}

void RQLogFormatter::writeToFileMessage(const std::string& line) { RQLogUtils::onlineLogWithMessage(line); }

// Prefixes are compared because the system's root queue labels carry endings, as in
// "com.apple.root.default-qos"; a label that matches nothing comes back unchanged.
std::string RQLogFormatter::p_GCDShortName(const std::string& label) const {
  if (label == "com.apple.main-thread") return "Main-Thread";
  if (NSString_hasPrefix(label, "com.apple.root.maintenance") || NSString_hasPrefix(label, "com.apple.root.background"))
    return "Background-GCD";
  if (NSString_hasPrefix(label, "com.apple.root.utility")) return "Low-GCD";
  if (NSString_hasPrefix(label, "com.apple.root.default")) return "Default-GCD";
  if (NSString_hasPrefix(label, "com.apple.root.initiated")) return "High-GCD";
  if (NSString_hasPrefix(label, "com.apple.root.interactive")) return "VeryHigh-GCD";
  return label;
}
