#include "platform/foundation/Clock.h"
#include "platform/foundation/FoundationTesting.h"
#include "platform/foundation/NSDateFormatter.h"

#include <gtest/gtest.h>

namespace {
NSDateFormatter& shanghai(NSDateFormatter& f, const char* pattern) {
  f.setLocale(NSLocale::localeWithLocaleIdentifier("en_US_POSIX"));
  f.setTimeZone(NSTimeZone::timeZoneWithName("Asia/Shanghai"));
  f.setDateFormat(pattern);
  return f;
}
}  // namespace

TEST(Dates, FormatAndParseWithPatterns) {
  NSDateFormatter f;
  shanghai(f, "yyyy-MM-dd HH:mm:ss");
  NSDate d = NSDate::dateWithTimeIntervalSince1970(1700000000.25);
  EXPECT_EQ(f.stringFromDate(d), "2023-11-15 06:13:20");
  auto back = f.dateFromString("2023-11-15 06:13:20");
  ASSERT_TRUE(back);
  EXPECT_DOUBLE_EQ(back->timeIntervalSince1970(), 1700000000.0);

  f.setDateFormat("MM-dd HH:mm:ss:SSS");
  EXPECT_EQ(f.stringFromDate(d), "11-15 06:13:20:250");

  f.setDateFormat("yyyy-MM-dd");
  struct Case {
    const char* text;
    bool parses;
  } cases[] = {{"2024-02-29", true}, {"2024-02-30", false}, {"2024-02-29 10:00:00", false}, {"x", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(f.dateFromString(c.text).has_value(), c.parses) << c.text;
  f.setLenient(true);
  EXPECT_TRUE(f.dateFromString("2024-02-30"));
}

TEST(Dates, TimeZonesAndCalendar) {
  EXPECT_EQ(NSTimeZone::timeZoneWithName("No/Where").name, "");
  EXPECT_EQ(NSTimeZone::timeZoneWithName("Asia/Shanghai").secondsFromGMTForDate(NSDate()), 8 * 3600);
  EXPECT_EQ(NSTimeZone::timeZoneForSecondsFromGMT(-5400).name, "GMT-01:30");
  NSCalendar cal(NSTimeZone::timeZoneWithName("UTC"));
  NSDate jan31 = NSDate::dateWithTimeIntervalSince1970(1706659200);  // 2024-01-31 00:00 UTC
  auto feb = cal.dateByAddingComponents({.month = 1}, jan31);
  ASSERT_TRUE(feb);
  auto c = cal.components(*feb);
  EXPECT_EQ(c.year, 2024);
  EXPECT_EQ(c.month, 2);
  EXPECT_EQ(c.day, 29);  // clamped to the month's end
}

TEST(Dates, NowFollowsTheVirtualClock) {
  Foundation_resetForTests();
  Clock::useVirtual(1000.0);
  NSDate a = NSDate::date();
  EXPECT_DOUBLE_EQ(a.timeIntervalSince1970(), 1000.0);
  Clock::advance(2.5);
  EXPECT_DOUBLE_EQ(a.timeIntervalSinceNow(), -2.5);
  Foundation_resetForTests();
}
