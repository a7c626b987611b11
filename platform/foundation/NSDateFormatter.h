// Date formatting and parsing with ICU patterns ("yyyy-MM-dd HH:mm:ss",
// "MM-dd HH:mm:ss:SSS"), and calendar arithmetic.
//
//   NSDateFormatter f;                                    // current locale and time zone
//   f.setDateFormat("yyyy-MM-dd");
//   std::string s = f.stringFromDate(NSDate::date());
//   std::optional<NSDate> d = f.dateFromString("2024-02-29");   // the whole text must fit
//   f.setTimeZone(NSTimeZone::timeZoneWithName("Asia/Shanghai"));
//   NSDate next = NSCalendar::currentCalendar().dateByAddingComponents({.month = 1}, d);
//
// The current locale comes from the environment (LANG / LC_ALL via ICU), the
// current time zone from TZ or the system; tests set both explicitly.
#pragma once

#include "platform/foundation/NSDate.h"

#include <memory>
#include <optional>
#include <string>

struct NSLocale {
  std::string localeIdentifier;  // "" is the root locale
  static NSLocale currentLocale();
  static NSLocale systemLocale() { return {""}; }
  static NSLocale localeWithLocaleIdentifier(std::string id) { return {std::move(id)}; }
};

struct NSTimeZone {
  std::string name;  // an Olson name or "GMT+hh:mm"
  static NSTimeZone localTimeZone();
  static NSTimeZone systemTimeZone() { return localTimeZone(); }
  // Empty name when the zone is unknown.
  static NSTimeZone timeZoneWithName(const std::string& name);
  static NSTimeZone timeZoneForSecondsFromGMT(long seconds);
  long secondsFromGMTForDate(const NSDate& date) const;
};

class NSDateFormatter {
 public:
  NSDateFormatter();
  ~NSDateFormatter();
  NSDateFormatter(const NSDateFormatter&) = delete;
  NSDateFormatter& operator=(const NSDateFormatter&) = delete;

  void setDateFormat(std::string pattern);
  const std::string& dateFormat() const { return format_; }
  void setLocale(NSLocale locale);
  const NSLocale& locale() const { return locale_; }
  void setTimeZone(NSTimeZone zone);
  const NSTimeZone& timeZone() const { return zone_; }
  // Lenient parsing accepts near misses ("2024-2-30"); off by default.
  void setLenient(bool lenient);

  std::string stringFromDate(const NSDate& date) const;
  // Nothing when the text does not fit the pattern as a whole.
  std::optional<NSDate> dateFromString(const std::string& text) const;

 private:
  struct Impl;
  void rebuild();
  std::string format_;
  NSLocale locale_;
  NSTimeZone zone_;
  bool lenient_ = false;
  std::unique_ptr<Impl> impl_;
};

struct NSDateComponents {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

class NSCalendar {
 public:
  static NSCalendar currentCalendar();  // Gregorian in the local time zone
  explicit NSCalendar(NSTimeZone zone) : zone_(std::move(zone)) {}
  // Adds the components field by field (years first); nothing on failure.
  std::optional<NSDate> dateByAddingComponents(const NSDateComponents& c, const NSDate& date) const;
  // Year, month, day, hour, minute, second of a date in the calendar's zone.
  NSDateComponents components(const NSDate& date) const;

 private:
  NSTimeZone zone_;
};
