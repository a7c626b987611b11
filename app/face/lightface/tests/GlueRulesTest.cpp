// Rules of the library's glue that its own tests leave open: the timing
// log measures each line from its own Start, in milliseconds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/face/lightface/TimeLogger.h"

namespace qvlf {
namespace {

double millisecondsOf(const std::string& text, const std::string& label) {
  const size_t at = text.find("> " + label + ": ");
  if (at == std::string::npos) return -1;
  return std::atof(text.c_str() + at + label.size() + 4);
}

TEST(TimeLoggerRules, EachLineTimesItsOwnStartInMilliseconds) {
  setenv("QVLF_CPP_MIN_VLOG_LEVEL", "1", 1);
  TimeLogger logger;
  unsetenv("QVLF_CPP_MIN_VLOG_LEVEL");
  FILE* f = std::tmpfile();
  ASSERT_TRUE(f);
  logger.setStream(f);
  logger.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  logger.Start();
  logger.Stop("inner");
  logger.Stop("outer");
  std::rewind(f);
  std::string text;
  char buf[256];
  while (std::fgets(buf, sizeof buf, f)) text += buf;
  std::fclose(f);
  const double inner = millisecondsOf(text, "inner"), outer = millisecondsOf(text, "outer");
  EXPECT_GE(inner, 0) << text;
  EXPECT_LT(inner, 50) << text;  // started after the sleep
  EXPECT_GE(outer, 100) << text;
  EXPECT_LT(outer, 1000) << text;  // milliseconds, not tenths of them
}

}  // namespace
}  // namespace qvlf
