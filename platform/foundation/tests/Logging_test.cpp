/*
 * Tests logging from the log call to what a logger receives or writes to disk. Messages go through
 * the static DDLog to the loggers added to it, and the tests flush before they look at results, so
 * that messages still on their way have arrived. Recorder keeps the records in memory, while
 * DDFileLogger sends them through a formatter into a folder run by its file manager. The fixture
 * resets the shared state around each test and supplies home_, under which the log folders lie.
 */
#include "platform/foundation/DDLog.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/tests/FoundationTest.h"
#include "platform/foundation/NSFileManager.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

class Recorder : public DDLogger {
 public:
  void logMessage(const DDLogMessage& m) override {
    // The lock allows for calls from a thread other than the test's. The test reads messages
    // without it and so depends on the flush that comes first.
    std::lock_guard<std::mutex> lock(mu);
    messages.push_back(m);
  }
  std::mutex mu;
  std::vector<DDLogMessage> messages;
};

class LineFormatter : public DDLogFormatter {
 public:
  std::optional<std::string> formatLogMessage(const DDLogMessage& m) override {
    // nullopt discards the message: "drop" reaches neither the file nor toldLines.
    if (m.message == "drop") return std::nullopt;
    return "[" + m.fileName + ":" + std::to_string(m.line) + "] " + m.message;
  }
  // Receives the line as it goes to the file, newline included.
  void writeToFileMessage(const std::string& line) override { toldLines.push_back(line); }
  std::vector<std::string> toldLines;
};

using LoggingTest = FoundationTest;

}  // namespace

TEST_F(LoggingTest, RecordsCarryTheSourceAndQueueAndPassTheLevel) {
  auto rec = std::make_shared<Recorder>();
  DDLog::addLogger(rec, DDLogLevelInfo);
  DDLog::log(true, DDLogLevelInfo, DDLogFlagError, 0, "/src/app/Foo.mm", "-[Foo bar]", 42, "", "hello");
  // Debug is finer than Info, the level given both here and to addLogger, so this message must not
  // be recorded.
  DDLog::log(true, DDLogLevelInfo, DDLogFlagDebug, 0, "/src/app/Foo.mm", "-[Foo bar]", 43, "", "too fine");
  auto q = dispatch_queue_create("org.kalmora.worker", DISPATCH_QUEUE_SERIAL);
  // The record must carry the label of the queue that made the call. dispatch_sync returns only
  // after the block has run, so the message is logged before the flush.
  dispatch_sync(q, [] { DDLog::log(false, DDLogLevelInfo, DDLogFlagWarning, 0, "b.cpp", "f", 1, "", "from q"); });
  DDLog::flush();
  ASSERT_EQ(rec->messages.size(), 2u);
  const auto& m = rec->messages[0];
  // Both the folder and the extension are cut off: "/src/app/Foo.mm" gives "Foo".
  EXPECT_EQ(m.fileName, "Foo");
  EXPECT_EQ(m.line, 42u);
  EXPECT_EQ(m.message, "hello");
  EXPECT_EQ(m.queueLabel, "com.apple.main-thread");
  EXPECT_EQ(rec->messages[1].queueLabel, "org.kalmora.worker");
}

TEST_F(LoggingTest, FileLoggerWritesFormattedLinesAndRollsAtItsSize) {
  const std::string dir = home_ + "/Library/__RQLogFolder";
  auto files = std::make_shared<DDFileLogger>(std::make_shared<DDLogFileManagerDefault>(dir));
  files->setMaximumFileSize(1024);
  // Zero turns off rolling by age, which leaves the size as the only reason to start a new file.
  files->setRollingFrequency(0);
  auto fmt = std::make_shared<LineFormatter>();
  files->setLogFormatter(fmt);
  DDLog::addLogger(files);
  DDLog::log(true, 0, DDLogFlagInfo, 0, "x/Foo.m", "f", 7, "", "first");
  DDLog::log(true, 0, DDLogFlagInfo, 0, "x/Foo.m", "f", 8, "", "drop");
  DDLog::flush();
  EXPECT_EQ(files->currentLogFilePath(), dir + "/" + files->logFileManager()->currentLogFileName());
  EXPECT_EQ(*NSString_stringWithContentsOfFile(files->currentLogFilePath()), "[Foo:7] first\n");
  EXPECT_EQ(fmt->toldLines, (std::vector<std::string>{"[Foo:7] first\n"}));

  for (int i = 0; i < 100; ++i) DDLog::log(true, 0, DDLogFlagInfo, 0, "Foo.m", "f", unsigned(i), "", std::string(40, 'x'));
  DDLog::flush();
  auto paths = files->logFileManager()->sortedLogFilePaths();
  ASSERT_GE(paths.size(), 2u);
  EXPECT_EQ(paths[0], files->currentLogFilePath());
  EXPECT_LE(paths.size(), 5u);
  // The limit is strict: the line that causes a roll may not first push the old file past 1024
  // bytes.
  for (const auto& p : paths)
    EXPECT_LE(NSFileManager::defaultManager()->attributesOfItemAtPath(p)->objectForKey(NSFileSize)->integerValue(), 1024);
}

TEST_F(LoggingTest, UnwritableFolderDropsMessagesQuietly) {
  // A plain file takes the place of the parent folder, so the logs folder below it cannot be
  // created.
  NSString_writeToFile("x", home_ + "/blocked", false);
  auto files = std::make_shared<DDFileLogger>(std::make_shared<DDLogFileManagerDefault>(home_ + "/blocked/logs"));
  DDLog::addLogger(files);
  DDLog::log(false, 0, DDLogFlagError, 0, "a.c", "f", 1, "", "lost");
  DDLog::flush();
  EXPECT_TRUE(files->logFileManager()->sortedLogFilePaths().empty());
}

// The logs folder is the user's to fill: only "<base>.log" and
// "<base>.<n>.log" are log files, in the order of their numbers, and no
// other name stops the listing.
TEST_F(LoggingTest, LogFileListSkipsNamesThatAreNoLogFiles) {
  const std::string dir = home_ + "/logs";
  auto manager = std::make_shared<DDLogFileManagerDefault>(dir);
  const std::string base = manager->baseName();
  NSFileManager::defaultManager()->createDirectoryAtPath(dir, true);
  for (const std::string& name : {base + ".log", base + ".10.log", base + ".2.log", base + ".99999999999999999999999.log",
                                  base + ".x.log", base + "..log", base + ".3.txt", std::string("other.1.log")})
    ASSERT_TRUE(NSString_writeToFile("x", dir + "/" + name, false)) << name;
  // Numbers sort by value, so 2 comes before 10 although text order would reverse them. The five
  // names left out have a number too large for 64 bits, no number, an empty one, another extension
  // or another base.
  EXPECT_EQ(manager->sortedLogFilePaths(),
            (std::vector<std::string>{dir + "/" + base + ".log", dir + "/" + base + ".2.log", dir + "/" + base + ".10.log"}));
}
