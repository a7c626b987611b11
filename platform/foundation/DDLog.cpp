/*
 * Carries log messages from the calling thread to the registered loggers. DDLog::log fills in a
 * message where it is called, then hands it to one serial queue, where each logger whose level
 * mask matches the message's flag receives it. The loggers turn it into a line, which a formatter
 * may change or suppress, and write it through spdlog, to stderr or to a rotating file. Flushing
 * and removing loggers pass through the same queue, so they take effect after the messages queued
 * before them.
 */
#include "platform/foundation/DDLog.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/ProcessInstance.h"

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <mutex>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The pattern is the bare text and the end-of-line string is empty, so spdlog adds nothing of its
// own; callers supply the line break. The trace level lets everything through, because filtering
// has already been done by DDLog's level masks.
std::shared_ptr<spdlog::logger> plainLogger(const std::string& name, spdlog::sink_ptr sink) {
  auto l = std::make_shared<spdlog::logger>(name, std::move(sink));
  l->set_formatter(std::make_unique<spdlog::pattern_formatter>("%v", spdlog::pattern_time_type::local, ""));
  l->set_level(spdlog::level::trace);
  return l;
}

// Adds a break only where one is lacking: "a" and "a\n" both give "a\n", and an empty message
// gives a blank line.
std::string withLineBreak(std::string s) {
  if (s.empty() || s.back() != '\n') s += '\n';
  return s;
}

// The mutex guards the logger list, in which each logger is paired with its level mask. It is held
// only to read or change the list, not while a logger writes.
struct Registry {
  std::mutex m;
  std::vector<std::pair<std::shared_ptr<DDLogger>, unsigned>> loggers;
  dispatch_queue_t queue = dispatch_queue_create("cocoa.lumberjack", DISPATCH_QUEUE_SERIAL);
  static Registry& get() {
    static Registry* r = new Registry();  // used from the logging queue until exit
    return *r;
  }
};

}  // namespace

// An empty optional from the formatter means that this logger skips the message; other loggers
// still get it.
std::optional<std::string> DDLogger::lineFor(const DDLogMessage& m) const {
  if (formatter_) return formatter_->formatLogMessage(m);
  return m.message;
}

struct DDTTYLogger::Impl {
  std::shared_ptr<spdlog::logger> out = plainLogger("tty", std::make_shared<spdlog::sinks::stderr_sink_mt>());
};

DDTTYLogger::DDTTYLogger() : impl_(std::make_shared<Impl>()) {}

// Held in ProcessInstance rather than in a local static, so that resetForTests can reset it.
std::shared_ptr<DDTTYLogger> DDTTYLogger::sharedInstance() {
  return ProcessInstance<DDTTYLogger>::shared().get([] { return std::make_shared<DDTTYLogger>(); });
}

void DDTTYLogger::logMessage(const DDLogMessage& message) {
  auto line = lineFor(message);
  // The line is passed as an argument, not as the format string, so braces in a message are
  // printed as they stand.
  if (line) impl_->out->info("{}", withLineBreak(*line));
}

void DDTTYLogger::flush() { impl_->out->flush(); }

DDLogFileManagerDefault::DDLogFileManagerDefault(std::string logsDirectory) : dir_(std::move(logsDirectory)) {
  if (dir_.empty())
    dir_ = NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true)[0] + "/Logs";
  base_ = NSBundle::mainBundle()->bundleIdentifier();
  if (base_.empty()) base_ = "Kalmora";
}

// Lists the current file first, as number 0, then the rotated ones by rising number, which is
// newest first because spdlog moves each file up by one when it rotates. Sorting by number puts 2
// before 10, which sorting by name would not.
std::vector<std::string> DDLogFileManagerDefault::sortedLogFilePaths() const {
  std::vector<std::pair<long, std::string>> found;
  for (const auto& name : NSFileManager::defaultManager()->contentsOfDirectoryAtPath(dir_)) {
    if (name == base_ + ".log") {
      found.emplace_back(0, dir_ + "/" + name);
      continue;
    }
    // "<base>.<n>.log"
    const std::string prefix = base_ + ".";
    // The length test demands at least one character between prefix and suffix, which also keeps
    // the length computed for substr from wrapping. With base "app", "app.12.log" has 10
    // characters, less 4 and 4, leaving "12".
    if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".log") != 0)
      continue;
    std::string n = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    // Checking for digits is needed because from_chars would accept "-1" and would read "1a" as 1.
    if (n.empty() || !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    // A number too long for a long is no file of ours (and would throw).
    long index = 0;
    if (std::from_chars(n.data(), n.data() + n.size(), index).ec != std::errc()) continue;
    found.emplace_back(index, dir_ + "/" + name);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> out;
  for (auto& [n, p] : found) out.push_back(std::move(p));
  return out;
}

struct DDFileLogger::Impl {
  std::shared_ptr<spdlog::logger> out;
};

// No file is opened here. The spdlog logger stays null until the first message that has a line to
// write.
DDFileLogger::DDFileLogger(std::shared_ptr<DDLogFileManagerDefault> manager)
    : manager_(manager ? std::move(manager) : std::make_shared<DDLogFileManagerDefault>()),
      impl_(std::make_unique<Impl>()) {}

DDFileLogger::~DDFileLogger() {
  if (impl_->out) impl_->out->flush();
}

void DDFileLogger::setMaximumFileSize(uint64_t bytes) {
  maxSize_ = bytes;
  impl_->out.reset();  // reopened with the new size at the next message
}

std::string DDFileLogger::currentLogFilePath() const {
  return manager_->logsDirectory() + "/" + manager_->currentLogFileName();
}

// A maximum size of 0 means no limit and becomes a bound no real file reaches. For a maximum of 5
// files spdlog is told to keep 4 older ones; 0 and 1 both give none, as the lower bound of 1 stops
// the subtraction from wrapping.
void DDFileLogger::open() {
  NSFileManager::defaultManager()->createDirectoryAtPath(manager_->logsDirectory(), true);
  size_t size = maxSize_ == 0 ? std::numeric_limits<size_t>::max() / 2 : size_t(maxSize_);
  // The current file counts: keeping one means no older file, and a full file starts over.
  size_t keep = std::max<size_t>(1, manager_->maximumNumberOfLogFiles()) - 1;
  // spdlog throws when it cannot open the file. The logger then stays null, and as logMessage
  // calls open whenever it is null, the next message tries again.
  try {
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(currentLogFilePath(), size, keep);
    impl_->out = plainLogger("file", std::move(sink));
  } catch (const std::exception&) {
    impl_->out.reset();  // the folder cannot be written; messages are dropped
  }
}

void DDFileLogger::logMessage(const DDLogMessage& message) {
  auto line = lineFor(message);
  // Returning before open means that suppressed messages create no folder or file.
  if (!line) return;
  std::string text = withLineBreak(*line);
  if (formatter_) formatter_->writeToFileMessage(text);
  if (!impl_->out) open();
  if (impl_->out) impl_->out->info("{}", text);
}

void DDFileLogger::flush() {
  if (impl_->out) impl_->out->flush();
}

// The level is a bit mask. The list is read at delivery, so a logger added now also gets matching
// messages that are still queued, and one added twice gets them twice.
void DDLog::addLogger(std::shared_ptr<DDLogger> logger, unsigned level) {
  if (!logger) return;
  auto& r = Registry::get();
  std::lock_guard<std::mutex> lock(r.m);
  r.loggers.emplace_back(std::move(logger), level);
}

void DDLog::removeLogger(const std::shared_ptr<DDLogger>& logger) {
  auto& r = Registry::get();
  // Flush before taking the lock: its block on the queue calls allLoggers, which needs the same
  // mutex, so holding it here would deadlock. It also lets messages already queued reach the
  // logger before it goes.
  flush();
  std::lock_guard<std::mutex> lock(r.m);
  r.loggers.erase(std::remove_if(r.loggers.begin(), r.loggers.end(), [&](const auto& p) { return p.first == logger; }),
                  r.loggers.end());
}

void DDLog::removeAllLoggers() {
  auto& r = Registry::get();
  flush();
  std::lock_guard<std::mutex> lock(r.m);
  r.loggers.clear();
}

std::vector<std::shared_ptr<DDLogger>> DDLog::allLoggers() {
  auto& r = Registry::get();
  std::lock_guard<std::mutex> lock(r.m);
  std::vector<std::shared_ptr<DDLogger>> out;
  for (const auto& p : r.loggers) out.push_back(p.first);
  return out;
}

void DDLog::log(bool asynchronous, unsigned level, unsigned flag, long context, const char* file, const char* function,
                unsigned line, const std::string& tag, const std::string& message) {
  // Time, thread id and queue label must be read here, on the caller's thread; inside deliver they
  // would describe the logging queue.
  DDLogMessage m;
  m.message = message;
  m.level = level;
  m.flag = flag;
  m.context = context;
  m.file = file ? file : "";
  m.fileName = NSString_stringByDeletingPathExtension(NSString_lastPathComponent(m.file));
  m.function = function ? function : "";
  m.line = line;
  m.tag = tag;
  m.timestamp = NSDate::date();
  m.threadID = std::to_string(long(syscall(SYS_gettid)));
  m.queueLabel = dispatch_queue_get_label(DISPATCH_CURRENT_QUEUE_LABEL);
  auto& r = Registry::get();
  auto deliver = [m = std::move(m)] {
    // Works on a copy of the list, so a logger may itself add or list loggers without blocking on
    // the mutex. A mask of 3 accepts flags 1 and 2 but not 4.
    std::vector<std::pair<std::shared_ptr<DDLogger>, unsigned>> loggers;
    {
      auto& reg = Registry::get();
      std::lock_guard<std::mutex> lock(reg.m);
      loggers = reg.loggers;
    }
    for (const auto& [logger, lvl] : loggers)
      if (m.flag & lvl) logger->logMessage(m);
  };
  // The synchronous path returns only after the loggers have handled this message and those queued
  // before it.
  if (asynchronous)
    dispatch_async(r.queue, std::move(deliver));
  else
    dispatch_sync(r.queue, deliver);
}

void DDLog::flush() {
  dispatch_sync(Registry::get().queue, [] {
    for (const auto& l : allLoggers()) l->flush();
  });
}

void DDLog::resetForTests() {
  // Removing the loggers first drains the queue, so earlier messages are delivered before the
  // shared terminal logger is reset.
  removeAllLoggers();
  ProcessInstance<DDTTYLogger>::shared().reset();
}
