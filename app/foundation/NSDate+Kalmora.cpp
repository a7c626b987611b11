/*
 * Turns dates into text and back, shifts times in seconds since 1970 by days or months, and builds
 * errors. Reading and writing text share one formatter set-up and differ only in the pattern used
 * for style 3. A day is a fixed 86400 seconds, while a month goes through the calendar because
 * months differ in length.
 */
#include "app/foundation/NSDate+Kalmora.h"

#include "platform/foundation/NSDateFormatter.h"

#include <cmath>

namespace {

std::string formatFor(int style, bool parsing) {
  if (style == 1) return "yyyy-MM-dd";
  // Formatting in style 3 gives a text like "03-09"; parsing falls through to the full pattern, so
  // such a text is not read back.
  if (style == 3 && !parsing) return "MM-dd";
  return "yyyy-MM-dd HH:mm:ss";
}

void configure(NSDateFormatter& f, int style, bool parsing) {
  f.setLocale(NSLocale::systemLocale());
  f.setTimeZone(NSTimeZone::localTimeZone());
  f.setDateFormat(formatFor(style, parsing));
}

}  // namespace

std::optional<NSDate> NSDate_dateWithString(const std::optional<std::string>& text, int style) {
  if (!text) return std::nullopt;
  NSDateFormatter f;
  configure(f, style, true);
  return f.dateFromString(*text);
}

std::optional<NSDate> NSDate_dateWithString(const std::optional<std::string>& text) {
  return NSDate_dateWithString(text, 0);
}

std::string NSDate_displayDescWithStyle(const NSDate& date, int style) {
  NSDateFormatter f;
  configure(f, style, false);
  return f.stringFromDate(date);
}

std::string NSDate_displayDesc(const NSDate& date) { return NSDate_displayDescWithStyle(date, 0); }

// 64-bit arithmetic that wraps past the range, as the device's does, instead
// of overflowing.
int64_t NSDate_timeAfterNDays(long n, int64_t orignal) {
  // A negative n works through the wrap: with n = -1 and orignal = 100000 the sum is 13600, one
  // day earlier.
  return int64_t(uint64_t(orignal) + uint64_t(int64_t(n)) * 86400u);
}

int64_t NSDate_timeAfterNMonth(long n, int64_t orignal) {
  NSDateComponents c;
  c.month = int(n);
  auto d = NSCalendar::currentCalendar().dateByAddingComponents(c, NSDate::dateWithTimeIntervalSince1970(double(orignal)));
  // When the calendar finds no date the time comes back unshifted, which looks the same as n = 0.
  if (!d) return orignal;
  return int64_t(std::trunc(d->timeIntervalSince1970()));
}

NSError NSError_errorWithDomain(const std::optional<std::string>& domain, long code) {
  return NSError{domain.value_or(""), code, ""};
}

NSError NSError_errorWithDomain(const std::optional<std::string>& domain, long code,
                                const std::optional<std::string>& description) {
  return NSError{domain.value_or(""), code, description.value_or("")};
}

NSError NSError_errorWithDomain(const std::optional<std::string>& domain, long code,
                                const std::optional<std::string>& description,
                                const std::optional<std::string>& reason) {
  (void)reason;
  return NSError_errorWithDomain(domain, code, description);
}
