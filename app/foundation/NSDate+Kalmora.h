// Date texts in the system locale and the current time zone, day and month
// arithmetic on seconds since 1970, and error construction.
//
// Styles: 1 "yyyy-MM-dd", 3 "MM-dd" (formatting only), any other value
// "yyyy-MM-dd HH:mm:ss".
#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSObject.h"

#include <cstdint>
#include <optional>
#include <string>

std::optional<NSDate> NSDate_dateWithString(const std::optional<std::string>& text, int style);
std::optional<NSDate> NSDate_dateWithString(const std::optional<std::string>& text);
std::string NSDate_displayDescWithStyle(const NSDate& date, int style);
std::string NSDate_displayDesc(const NSDate& date);
int64_t NSDate_timeAfterNDays(long n, int64_t orignal);
// n calendar months after t in the current calendar, whole seconds cut toward zero.
int64_t NSDate_timeAfterNMonth(long n, int64_t orignal);

// A missing domain becomes "".
NSError NSError_errorWithDomain(const std::optional<std::string>& domain, long code);
NSError NSError_errorWithDomain(const std::optional<std::string>& domain, long code,
                                const std::optional<std::string>& description);
// The platform's error has only a description; the reason has no slot to go to.
NSError NSError_errorWithDomain(const std::optional<std::string>& domain, long code,
                                const std::optional<std::string>& description,
                                const std::optional<std::string>& reason);
