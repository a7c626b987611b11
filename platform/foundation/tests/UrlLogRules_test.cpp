/*
 * Checks how NSURL reports a port and how the file logger ends its lines and limits its files. The
 * logger tests work in the home folder of FoundationTest: each puts a DDFileLogger on a
 * DDLogFileManagerDefault, adds it to DDLog and writes through DDLog::log. They call DDLog::flush
 * before they look at the files, so that the lines logged so far are counted.
 */
#include "platform/foundation/DDLog.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/tests/FoundationTest.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlRules, PortOnlyWhenGiven) {
  // The port is optional so that a written 0 and no port stay apart: ":0" gives 0, no port gives
  // nothing. A written 443 is reported even though it is what https uses anyway.
  struct Case {
    const char* text;
    std::optional<int> port;
  } cases[] = {{"http://x.org/a", std::nullopt}, {"http://x.org:0/a", 0}, {"https://x.org:443/", 443}};
  for (const auto& c : cases) EXPECT_EQ(NSURL::URLWithString(c.text)->port(), c.port) << c.text;
  EXPECT_FALSE(NSURL::URLWithString("http://x.org/ ")) << "a trailing blank";
}

using LogRules = FoundationTest;

// A message that ends its own line gets no second line break.
TEST_F(LogRules, FileLinesEndInOneLineBreak) {
  auto files = std::make_shared<DDFileLogger>(std::make_shared<DDLogFileManagerDefault>(home_ + "/logs"));
  DDLog::addLogger(files);
  DDLog::log(false, 0, DDLogFlagInfo, 0, "a.m", "f", 1, "", "one\n");
  DDLog::log(false, 0, DDLogFlagInfo, 0, "a.m", "f", 2, "", "two");
  DDLog::flush();
  EXPECT_EQ(*NSString_stringWithContentsOfFile(files->currentLogFilePath()), "one\ntwo\n");
}

// The number of log files kept counts the current one.
TEST_F(LogRules, RollingKeepsTheNumberOfFilesAskedFor) {
  auto manager = std::make_shared<DDLogFileManagerDefault>(home_ + "/logs");
  manager->setMaximumNumberOfLogFiles(2);
  auto files = std::make_shared<DDFileLogger>(manager);
  files->setMaximumFileSize(100);
  DDLog::addLogger(files);
  for (int i = 0; i < 20; ++i) DDLog::log(false, 0, DDLogFlagInfo, 0, "a.m", "f", 1, "", std::string(40, 'x'));
  DDLog::flush();
  EXPECT_EQ(manager->sortedLogFilePaths().size(), 2u);
}

// One file kept means the current one only: a full file starts over.
TEST_F(LogRules, RollingKeepsOneOrSeveralFiles) {
  for (unsigned wanted : {1u, 3u}) {
    const std::string folder = home_ + "/logs" + std::to_string(wanted);
    auto manager = std::make_shared<DDLogFileManagerDefault>(folder);
    manager->setMaximumNumberOfLogFiles(wanted);
    auto files = std::make_shared<DDFileLogger>(manager);
    files->setMaximumFileSize(100);
    DDLog::addLogger(files);
    // A line is 40 characters and a break, 41 bytes. Two make 82 and a third would make 123, past
    // the limit of 100, so 21 lines fill ten files and leave one line in the next, where "last"
    // joins it.
    for (int i = 0; i < 21; ++i) DDLog::log(false, 0, DDLogFlagInfo, 0, "a.m", "f", 1, "", std::string(40, 'x'));
    DDLog::log(false, 0, DDLogFlagInfo, 0, "a.m", "f", 1, "", "last");
    DDLog::flush();
    // Without this the logger of the first round would still get the lines of the second.
    DDLog::removeLogger(files);
    EXPECT_EQ(manager->sortedLogFilePaths().size(), wanted) << wanted;
    EXPECT_EQ(*NSString_stringWithContentsOfFile(files->currentLogFilePath()), std::string(40, 'x') + "\nlast\n")
        << wanted;
  }
}

}  // namespace
