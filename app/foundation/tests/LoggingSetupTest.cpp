/*
 * Runs the logging set-up and its formatter against the fresh home that the base fixture prepares
 * before each test. Some tests log through RQLogUtils and read the text back from the log file,
 * which covers the level filter, the formatter and the file logger in one pass. Others inspect the
 * registered loggers and the log folder, or call the formatter directly with a hand-built message
 * or queue label.
 */
#include "app/foundation/RQLogUtils.h"
#include "app/foundation/tests/LogFixture.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FoundationTesting.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

class LoggingSetup : public LogTest {
 protected:
  // Flushes first, so that messages still queued reach the file before it is read.
  std::string logText() {
    DDLog::flush();
    return text(RQLogUtils::logFileLocation());
  }
};

// Nothing here sets logging up before the first query, so the two loggers come from that use. The
// mask 7 is error 1, warning 2 and info 4 together.
TEST_F(LoggingSetup, SetsUpOnFirstUse) {
  EXPECT_EQ(RQLogUtils::levelMask(), 7u);
  EXPECT_EQ(DDLog::allLoggers().size(), 2u);
  RQLogUtils::setupLoggers();  // once only
  EXPECT_EQ(DDLog::allLoggers().size(), 2u);
  EXPECT_EQ(RQLogUtils::logFolder(), home_ + "/Library/__RQLogFolder");
  // rfind with position 0 matches only at the start, so this is a prefix test that leaves the
  // file's own name open.
  EXPECT_EQ(RQLogUtils::logFileLocation().rfind(home_ + "/Library/__RQLogFolder/", 0), 0u);
}

TEST_F(LoggingSetup, TheFileLoggerRollsBySizeOnlyAndItsFolderIsKeptOutOfBackups) {
  RQLogUtils::initialize();
  std::shared_ptr<DDFileLogger> files;
  int formatted = 0;
  for (const auto& logger : DDLog::allLoggers()) {
    if (auto f = std::dynamic_pointer_cast<DDFileLogger>(logger)) files = f;
    formatted += std::dynamic_pointer_cast<RQLogFormatter>(logger->logFormatter()) ? 1 : 0;
  }
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(files->maximumFileSize(), 1024u * 1024u);
  EXPECT_EQ(files->rollingFrequency(), 0.0) << "no rolling by age";
  EXPECT_EQ(formatted, 2) << "the console and the file each have one";
  EXPECT_TRUE(NSURL_isExcludedFromBackup(home_ + "/Library/__RQLogFolder"));
}

TEST_F(LoggingSetup, AFileInTheWayIsReplacedByTheFolder) {
  const std::string folder = home_ + "/Library/__RQLogFolder";
  // The parent folder has to exist before a plain file can be put where the log folder belongs.
  NSFileManager::defaultManager()->createDirectoryAtPath(home_ + "/Library", true);
  NSFileManager::defaultManager()->createFileAtPath(folder, NSData{'x'});
  RQLogUtils::setupLoggers();
  bool isDirectory = false;
  EXPECT_TRUE(NSFileManager::defaultManager()->fileExistsAtPath(folder, &isDirectory));
  // Existence alone would also hold for the old plain file; only this flag shows the replacement.
  EXPECT_TRUE(isDirectory);
}

TEST_F(LoggingSetup, MaskAndSingleFlags) {
  RQLogUtils::log(DDLogFlagDebug, "/src/Foo.m", 1, "m", "debug %d", 1);
  // 3 is error and warning at once. Both bits lie inside the mask 7, yet the message is dropped: a
  // message needs exactly one known flag.
  RQLogUtils::log(3, "/src/Foo.m", 2, "m", "three %d", 3);
  RQLogUtils::log(DDLogFlagVerbose, "/src/Foo.m", 3, "m", "verbose");
  RQLogUtils::log(DDLogFlagWarning, "/src/Foo.m", 4, "m", "warn %s", "x");
  RQLogUtils::log(DDLogFlagWarning, "/src/Foo.m", 5, "m", "!");  // one character is a message too
  const std::string text = logText();
  EXPECT_EQ(text.find("debug"), std::string::npos);
  EXPECT_EQ(text.find("three"), std::string::npos);
  EXPECT_EQ(text.find("verbose"), std::string::npos);
  // These two lines also prove that the file was written, without which the three absences above
  // would hold for an empty text.
  EXPECT_NE(text.find("[W] Main-Thread -[Foo:4]: warn x"), std::string::npos) << text;
  EXPECT_NE(text.find("[W] Main-Thread -[Foo:5]: !"), std::string::npos) << text;
  EXPECT_EQ(RQLogUtils::logFilesPaths().size(), 1u);
}

TEST_F(LoggingSetup, LineOfAnErrorOnTheMainQueue) {
  RQLogUtils::log(DDLogFlagError, "/src/app/Foo.m", 42, "-[Foo bar]", "hello");
  const std::string text = logText();
  std::smatch m;
  // The time varies, so only its shape is matched. The path is cut to Foo, and the method name
  // passed in does not appear.
  EXPECT_TRUE(std::regex_search(text, m, std::regex(R"(^\[\d\d-\d\d \d\d:\d\d:\d\d:\d\d\d\]\[E\] Main-Thread -\[Foo:42\]: hello\n)")))
      << text;
}

TEST_F(LoggingSetup, FormatterWithoutDates) {
  // Without a date formatter the layout differs too: no queue name, and the file keeps its
  // extension after a star.
  RQLogFormatter plain(nullptr);
  DDLogMessage m;
  m.flag = DDLogFlagInfo;
  m.file = "/src/app/Foo.m";
  m.line = 7;
  m.message = "hi";
  EXPECT_EQ(plain.formatLogMessage(m), "[I] *Foo.m:7: hi");
  struct Case {
    unsigned flag;
    const char* line;
  } cases[] = {{DDLogFlagError, "[E] *Foo.m:7: hi"},   {DDLogFlagWarning, "[W] *Foo.m:7: hi"},
               {DDLogFlagDebug, "[D] *Foo.m:7: hi"},   {DDLogFlagVerbose, "[V] *Foo.m:7: hi"},
               {3, "[] *Foo.m:7: hi"},                 {32, "[] *Foo.m:7: hi"}};
  // Combined flags (3) and a bit above verbose (32) give empty brackets, not the nearest letter.
  for (const auto& c : cases) {
    m.flag = c.flag;
    EXPECT_EQ(plain.formatLogMessage(m), c.line) << c.flag;
  }
}

TEST_F(LoggingSetup, QueueShortNames) {
  RQLogFormatter f;
  struct Case {
    const char* label;
    const char* shortName;
  } cases[] = {
      {"com.apple.main-thread", "Main-Thread"},
      {"com.apple.main-thread.x", "com.apple.main-thread.x"},
      {"com.apple.root.maintenance-qos", "Background-GCD"},
      {"com.apple.root.background-qos", "Background-GCD"},
      {"com.apple.root.utility-qos", "Low-GCD"},
      {"com.apple.root.default-qos.overcommit", "Default-GCD"},
      {"com.apple.root.initiated-qos", "High-GCD"},
      {"com.apple.root.interactive-qos", "VeryHigh-GCD"},
      {"org.kalmora.reachability", "org.kalmora.reachability"},
  };
  // The main thread's label must match whole, while a root queue is still recognised with a suffix
  // such as ".overcommit". Unknown labels come back unchanged.
  for (const auto& c : cases) EXPECT_EQ(f.p_GCDShortName(c.label), c.shortName) << c.label;
  // Ties the table to the label a real global queue carries.
  EXPECT_EQ(f.p_GCDShortName(dispatch_queue_get_label(dispatch_get_global_queue(QOS_CLASS_DEFAULT, 0))), "Default-GCD");
}

TEST_F(LoggingSetup, ShortPaths) {
  EXPECT_EQ(RQLogUtils::shortPathString(nullptr), "");
  EXPECT_EQ(RQLogUtils::shortPathString("/a/b/Foo.m"), "Foo.m");
}

}  // namespace
