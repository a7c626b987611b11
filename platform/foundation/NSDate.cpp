/*
 * Both functions read Clock::wallNow(), so dates and intervals agree.
 */
#include "platform/foundation/NSDate.h"

#include "platform/foundation/Clock.h"

NSDate NSDate::date() { return NSDate(Clock::wallNow()); }

double NSDate::timeIntervalSinceNow() const { return t_ - Clock::wallNow(); }
