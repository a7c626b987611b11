// NSDate: a moment as seconds since 1970 (UTC). NSDate::date() reads the one
// clock, so it is virtual under test (see Clock.h).
//
//   NSDate now = NSDate::date();
//   NSDate later = now.dateByAddingTimeInterval(86400);
//   double age = -then.timeIntervalSinceNow();
//
// Formatting, parsing and calendar arithmetic are in NSDateFormatter.h.
#pragma once

class NSDate {
 public:
  NSDate() = default;
  static NSDate date();
  static NSDate dateWithTimeIntervalSince1970(double seconds) { return NSDate(seconds); }
  double timeIntervalSince1970() const { return t_; }
  double timeIntervalSinceNow() const;
  double timeIntervalSinceDate(const NSDate& other) const { return t_ - other.t_; }
  NSDate dateByAddingTimeInterval(double seconds) const { return NSDate(t_ + seconds); }
  auto operator<=>(const NSDate&) const = default;

 private:
  explicit NSDate(double t) : t_(t) {}
  double t_ = 0;
};
