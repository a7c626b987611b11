#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "qvdnn/utils/logging.h"

namespace qvd {
namespace {

// The level names are ASCII words; under tr_TR the C library leaves 'i' as it is when
// asked for upper case, and "info" must still be INFO.
TEST(LoggingLocaleTest, LevelNamesUnderTurkish) {
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "tr_TR.UTF-8") && !std::setlocale(LC_ALL, "tr_TR.utf8")) GTEST_SKIP() << "no Turkish locale";
  struct Case {
    const char* text;
    int32_t level;
  } cases[] = {{"i", 1}, {"info", 1}, {"warning", 2}, {"error", 3}, {"fatal", 4}};
  int32_t got[std::size(cases)];
  for (size_t k = 0; k < std::size(cases); ++k) got[k] = parse_log_level(cases[k].text);
  std::setlocale(LC_ALL, saved.c_str());
  for (size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(got[k], cases[k].level) << cases[k].text;
}

}  // namespace
}  // namespace qvd
