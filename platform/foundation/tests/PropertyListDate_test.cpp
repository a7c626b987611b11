// A binary list holds a date as a double of seconds from 2001. One more
// than 68 years away still reads as itself; one that is no time (NaN,
// infinite) makes the list unreadable, as other malformed lists are.
#include "platform/foundation/NSPropertyList.h"
#include "platform/foundation/tests/FoundationTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using PropertyListDate = FoundationTest;

// bplist00 holding one date: the marker, the big-endian double, the offset
// table and the trailer.
NSData binaryDate(double seconds) {
  uint64_t bits = 0;
  std::memcpy(&bits, &seconds, sizeof bits);
  NSData d = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0x33};
  for (int i = 7; i >= 0; --i) d.push_back(uint8_t(bits >> (8 * i)));
  d.push_back(8);
  const uint8_t trailer[32] = {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1,
                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 17};
  d.insert(d.end(), trailer, trailer + sizeof trailer);
  return d;
}

TEST_F(PropertyListDate, FarDatesReadWholeAndNoTimeIsRefused) {
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    NSError error;
    EXPECT_FALSE(NSPropertyListSerialization::propertyListWithData(binaryDate(bad), &error)) << bad;
    EXPECT_EQ(error.code, 3840) << bad;
  }
  for (double good : {0.0, -0.25, 700000000.5, -3e9, 3e9, -2147483648.0, 1e12}) {
    auto v = NSPropertyListSerialization::propertyListWithData(binaryDate(good));
    ASSERT_TRUE(v && v->kind() == Value::Kind::Date) << good;
    EXPECT_NEAR(v->date().timeIntervalSince1970() - 978307200.0, good, 1e-6) << good;
  }
}

// The library writes whole seconds as an int32: a date past them is refused
// rather than written as 1932.
TEST_F(PropertyListDate, FarDatesAreRefusedOnWriting) {
  for (double t : {-2208988800.0, 4102444800.0 + 3e9, std::numeric_limits<double>::quiet_NaN()}) {
    for (auto format : {NSPropertyListBinaryFormat_v1_0, NSPropertyListXMLFormat_v1_0}) {
      NSError error;
      EXPECT_FALSE(NSPropertyListSerialization::dataWithPropertyList(
          Value::Array{NSDate::dateWithTimeIntervalSince1970(t)}, format, &error))
          << t << " " << format;
      EXPECT_EQ(error.code, 3851);
    }
  }
  EXPECT_TRUE(NSPropertyListSerialization::dataWithPropertyList(
      Value::Array{NSDate::dateWithTimeIntervalSince1970(-1000000000.0)}, NSPropertyListBinaryFormat_v1_0))
      << "1938 is within reach";
}

}  // namespace
