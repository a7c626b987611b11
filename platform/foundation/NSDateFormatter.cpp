/*
 * Formats and parses dates through ICU, and does calendar arithmetic with ICU's Gregorian
 * calendar. A formatter keeps its pattern, locale, zone and leniency as plain values and builds a
 * new ICU object from them after each change; formatting and parsing then use that object. NSDate
 * counts seconds and ICU counts milliseconds, so values are multiplied or divided by 1000 at each
 * crossing.
 */
#include "platform/foundation/NSDateFormatter.h"

#include "platform/foundation/IcuText.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {


std::unique_ptr<icu::TimeZone> makeZone(const NSTimeZone& z) {
  // An empty name, which timeZoneWithName answers for an unknown zone, means ICU's default zone
  // here.
  if (z.name.empty()) return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
  return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(toICU(z.name)));
}

icu::Locale makeLocale(const NSLocale& l) {
  return l.localeIdentifier.empty() ? icu::Locale::getRoot() : icu::Locale::createFromName(l.localeIdentifier.c_str());
}

}  // namespace

NSLocale NSLocale::currentLocale() { return {icu::Locale::getDefault().getName()}; }

NSTimeZone NSTimeZone::localTimeZone() {
  std::unique_ptr<icu::TimeZone> z(icu::TimeZone::detectHostTimeZone());
  icu::UnicodeString id;
  z->getID(id);
  return {fromICU(id)};
}

NSTimeZone NSTimeZone::timeZoneWithName(const std::string& name) {
  std::unique_ptr<icu::TimeZone> z(icu::TimeZone::createTimeZone(toICU(name)));
  // ICU answers its "unknown" zone instead of failing for a name it cannot place, so the result
  // has to be compared with that zone.
  if (!z || *z == icu::TimeZone::getUnknown()) return {""};
  return {name};
}

NSTimeZone NSTimeZone::timeZoneForSecondsFromGMT(long seconds) {
  long a = std::labs(seconds);
  char buf[32];
  // The sign is written apart from the absolute value: -19800 gives 19800 / 3600 = 5 and 330 % 60
  // = 30, so "GMT-05:30". Seconds beyond whole minutes are dropped.
  std::snprintf(buf, sizeof buf, "GMT%c%02ld:%02ld", seconds < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
  return {buf};
}

long NSTimeZone::secondsFromGMTForDate(const NSDate& date) const {
  auto z = makeZone(*this);
  int32_t raw = 0, dst = 0;
  UErrorCode st = U_ZERO_ERROR;
  // The false says that the time given is UTC, not local wall time. Both offsets come back in
  // milliseconds, and their sum includes daylight saving on that date.
  z->getOffset(date.timeIntervalSince1970() * 1000.0, false, raw, dst, st);
  return U_SUCCESS(st) ? long(raw + dst) / 1000 : 0;
}

struct NSDateFormatter::Impl {
  std::unique_ptr<icu::SimpleDateFormat> fmt;
};

NSDateFormatter::NSDateFormatter() : locale_(NSLocale::currentLocale()), zone_(NSTimeZone::localTimeZone()) { rebuild(); }
NSDateFormatter::~NSDateFormatter() = default;

void NSDateFormatter::setDateFormat(std::string pattern) {
  format_ = std::move(pattern);
  rebuild();
}
void NSDateFormatter::setLocale(NSLocale locale) {
  locale_ = std::move(locale);
  rebuild();
}
void NSDateFormatter::setTimeZone(NSTimeZone zone) {
  zone_ = std::move(zone);
  rebuild();
}
void NSDateFormatter::setLenient(bool lenient) {
  lenient_ = lenient;
  rebuild();
}

void NSDateFormatter::rebuild() {
  // The old ICU object goes first. If ICU refuses the pattern, fmt stays empty, and until a later
  // setter succeeds stringFromDate answers "" and dateFromString nothing.
  impl_ = std::make_unique<Impl>();
  UErrorCode st = U_ZERO_ERROR;
  auto fmt = std::make_unique<icu::SimpleDateFormat>(toICU(format_), makeLocale(locale_), st);
  if (U_FAILURE(st)) return;
  // ICU takes ownership of the zone, hence the release().
  fmt->adoptTimeZone(makeZone(zone_).release());
  fmt->setLenient(lenient_);
  impl_->fmt = std::move(fmt);
}

std::string NSDateFormatter::stringFromDate(const NSDate& date) const {
  if (!impl_ || !impl_->fmt) return "";
  icu::UnicodeString out;
  impl_->fmt->format(UDate(date.timeIntervalSince1970() * 1000.0), out);
  return fromICU(out);
}

std::optional<NSDate> NSDateFormatter::dateFromString(const std::string& text) const {
  if (!impl_ || !impl_->fmt || text.empty()) return std::nullopt;
  icu::UnicodeString u = toICU(text);
  icu::ParsePosition pos(0);
  UDate d = impl_->fmt->parse(u, pos);
  // ICU stops quietly at the first character it cannot use. For "2024-02-29x" with "yyyy-MM-dd" it
  // stops at 10 of 11, so the text is refused.
  if (pos.getErrorIndex() >= 0 || pos.getIndex() != u.length()) return std::nullopt;
  return NSDate::dateWithTimeIntervalSince1970(d / 1000.0);
}

NSCalendar NSCalendar::currentCalendar() { return NSCalendar(NSTimeZone::localTimeZone()); }

std::optional<NSDate> NSCalendar::dateByAddingComponents(const NSDateComponents& c, const NSDate& date) const {
  UErrorCode st = U_ZERO_ERROR;
  icu::GregorianCalendar cal(makeZone(zone_).release(), icu::Locale::getRoot(), st);
  if (U_FAILURE(st)) return std::nullopt;
  cal.setTime(date.timeIntervalSince1970() * 1000.0, st);
  // The order matters because ICU pins the day to the month's length after each step. 30 January
  // 2024 plus one month and one day goes to 29 February, then 1 March; adding the day first would
  // end on 29 February.
  const std::pair<UCalendarDateFields, int> fields[] = {{UCAL_YEAR, c.year},     {UCAL_MONTH, c.month},
                                                        {UCAL_DATE, c.day},      {UCAL_HOUR_OF_DAY, c.hour},
                                                        {UCAL_MINUTE, c.minute}, {UCAL_SECOND, c.second}};
  for (auto [f, v] : fields)
    if (v) cal.add(f, v, st);
  UDate out = cal.getTime(st);
  if (U_FAILURE(st)) return std::nullopt;
  return NSDate::dateWithTimeIntervalSince1970(out / 1000.0);
}

NSDateComponents NSCalendar::components(const NSDate& date) const {
  UErrorCode st = U_ZERO_ERROR;
  icu::GregorianCalendar cal(makeZone(zone_).release(), icu::Locale::getRoot(), st);
  NSDateComponents c;
  // A calendar that cannot be made gives components that are all 0.
  if (U_FAILURE(st)) return c;
  cal.setTime(date.timeIntervalSince1970() * 1000.0, st);
  c.year = cal.get(UCAL_YEAR, st);
  // ICU counts months from 0, so January becomes 1 here.
  c.month = cal.get(UCAL_MONTH, st) + 1;
  c.day = cal.get(UCAL_DATE, st);
  c.hour = cal.get(UCAL_HOUR_OF_DAY, st);
  c.minute = cal.get(UCAL_MINUTE, st);
  c.second = cal.get(UCAL_SECOND, st);
  return c;
}
