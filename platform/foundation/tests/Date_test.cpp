/*
 * Checks date formatting and parsing, time zone offsets, calendar arithmetic and the current time
 * under a virtual clock. Expected values are fixed instants with zone and locale set explicitly,
 * so results do not hang on the machine's settings. The last test switches the shared clock and
 * therefore resets the foundation state before and after.
 */
#include "platform/foundation/Clock.h"
#include "platform/foundation/FoundationTesting.h"
#include "platform/foundation/NSDateFormatter.h"

#include <gtest/gtest.h>

namespace {
// Sets up the caller's formatter and returns that same object; the POSIX locale keeps the output
// independent of the user's.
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
  // In UTC this is 2023-11-14 22:13:20, so eight hours more fall on the next day. The quarter
  // second is missing from the first pattern, which is why parsing gives back a whole second.
  NSDate d = NSDate::dateWithTimeIntervalSince1970(1700000000.25);
  EXPECT_EQ(f.stringFromDate(d), "2023-11-15 06:13:20");
  auto back = f.dateFromString("2023-11-15 06:13:20");
  ASSERT_TRUE(back);
  EXPECT_DOUBLE_EQ(back->timeIntervalSince1970(), 1700000000.0);

  // Changing the pattern keeps the zone; the .25 now appears as 250 milliseconds.
  f.setDateFormat("MM-dd HH:mm:ss:SSS");
  EXPECT_EQ(f.stringFromDate(d), "11-15 06:13:20:250");

  f.setDateFormat("yyyy-MM-dd");
  struct Case {
    const char* text;
    // 2024 is a leap year, so the 29th of February parses and the 30th does not. Text left over
    // after the pattern also fails.
    bool parses;
  } cases[] = {{"2024-02-29", true}, {"2024-02-30", false}, {"2024-02-29 10:00:00", false}, {"x", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(f.dateFromString(c.text).has_value(), c.parses) << c.text;
  // Lenient parsing accepts the 30th; which day it becomes is not checked.
  f.setLenient(true);
  EXPECT_TRUE(f.dateFromString("2024-02-30"));
}

TEST(Dates, TimeZonesAndCalendar) {
  // An unknown zone is recognized by its empty name.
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

// Offsets include daylight saving; names of fixed offsets carry hours and minutes.
TEST(Dates, OffsetsFollowDaylightSavingAndFixedOffsetsNameTheirMinutes) {
  struct Offset {
    const char* zone;
    double when;
    long seconds;
  } offsets[] = {
      {"America/New_York", 1705276800, -5 * 3600},  // 2024-01-15, standard time
      {"America/New_York", 1719792000, -4 * 3600},  // 2024-07-01, daylight time
      {"Europe/London", 1719792000, 3600},
      {"Asia/Kolkata", 1719792000, 5 * 3600 + 1800},
  };
  for (const auto& o : offsets)
    EXPECT_EQ(NSTimeZone::timeZoneWithName(o.zone).secondsFromGMTForDate(NSDate::dateWithTimeIntervalSince1970(o.when)),
              o.seconds)
        << o.zone << " " << o.when;
  // The sign belongs to the whole offset: -5400 seconds are minus one hour thirty, "GMT-01:30".
  // 45900 is 12 hours and 2700 seconds, hence "GMT+12:45".
  struct Named {
    long seconds;
    const char* name;
  } names[] = {{0, "GMT+00:00"}, {19800, "GMT+05:30"}, {-3600, "GMT-01:00"}, {-5400, "GMT-01:30"}, {45900, "GMT+12:45"}};
  for (const auto& n : names) EXPECT_EQ(NSTimeZone::timeZoneForSecondsFromGMT(n.seconds).name, n.name) << n.seconds;
}

// Each component adds to its own field and carries over into the larger ones.
TEST(Dates, CalendarAddsEachComponentToItsField) {
  NSCalendar cal(NSTimeZone::timeZoneWithName("UTC"));
  // Half a minute before a leap day, so small additions carry through minute, hour and day at
  // once.
  const NSDate start = NSDate::dateWithTimeIntervalSince1970(1709164770);  // 2024-02-28 23:59:30 UTC
  const NSDateComponents at = cal.components(start);
  EXPECT_EQ((std::vector<int>{at.year, at.month, at.day, at.hour, at.minute, at.second}),
            (std::vector<int>{2024, 2, 28, 23, 59, 30}));
  // Adding 45 seconds to 23:59:30 gives 00:00:15 on the 29th. The case with a year and a day fixes
  // the order: the year first gives 2025-02-28 and the day then March 1, whereas the day first
  // would reach the 29th and be clamped back to February 28.
  struct Case {
    NSDateComponents add;
    std::vector<int> want;  // year, month, day, hour, minute, second
  } cases[] = {
      {{.second = 45}, {2024, 2, 29, 0, 0, 15}},  {{.minute = 1}, {2024, 2, 29, 0, 0, 30}},
      {{.hour = 1}, {2024, 2, 29, 0, 59, 30}},    {{.day = 1}, {2024, 2, 29, 23, 59, 30}},
      {{.day = 2}, {2024, 3, 1, 23, 59, 30}},     {{.month = 12}, {2025, 2, 28, 23, 59, 30}},
      {{.year = 1, .day = 1}, {2025, 3, 1, 23, 59, 30}}, {{.hour = -24}, {2024, 2, 27, 23, 59, 30}},
  };
  for (const auto& c : cases) {
    auto d = cal.dateByAddingComponents(c.add, start);
    ASSERT_TRUE(d);
    const NSDateComponents got = cal.components(*d);
    EXPECT_EQ((std::vector<int>{got.year, got.month, got.day, got.hour, got.minute, got.second}), c.want)
        << c.add.year << "y " << c.add.month << "m " << c.add.day << "d " << c.add.hour << "h " << c.add.minute << "min "
        << c.add.second << "s";
  }
}

TEST(Dates, NowFollowsTheVirtualClock) {
  Foundation_resetForTests();
  Clock::useVirtual(1000.0);
  NSDate a = NSDate::date();
  EXPECT_DOUBLE_EQ(a.timeIntervalSince1970(), 1000.0);
  Clock::advance(2.5);
  // The date keeps the instant it was made at, 1000, while the clock has moved to 1002.5; a past
  // date gives a negative interval.
  EXPECT_DOUBLE_EQ(a.timeIntervalSinceNow(), -2.5);
  Foundation_resetForTests();
}
