#include "platform/foundation/NSPropertyList.h"
#include "platform/foundation/tests/FoundationTest.h"

#include <gtest/gtest.h>

#include <iomanip>

namespace {

using PropertyListRoundTrip = FoundationTest;

// The binary form holds a date as seconds from 2001 in a double: within the
// second either side of 2001 the sign of the fraction must survive.
TEST_F(PropertyListRoundTrip, DatesNextTo2001KeepTheirSide) {
  constexpr double k2001 = 978307200.0;
  for (double offset : {-0.5, -0.25, -0.999, -0.000001, 0.5, 0.000001, -1.5, 0.0}) {
    const double t = k2001 + offset;
    auto data = NSPropertyListSerialization::dataWithPropertyList(
        Value::Array{NSDate::dateWithTimeIntervalSince1970(t)}, NSPropertyListBinaryFormat_v1_0);
    ASSERT_TRUE(data) << offset;
    auto back = NSPropertyListSerialization::propertyListWithData(*data);
    ASSERT_TRUE(back && back->isArray() && back->array().size() == 1) << offset;
    EXPECT_NEAR(back->array()[0].date().timeIntervalSince1970() - k2001, offset, 1e-6) << std::setprecision(9) << offset;
  }
}

// A text or key with a zero byte inside cannot be written whole: it is
// refused rather than written cut short.
TEST_F(PropertyListRoundTrip, TextsWithAZeroByteAreRefusedNotCut) {
  const std::string zero = std::string("a") + '\0' + "b";
  struct Case {
    const char* what;
    Value plist;
  } cases[] = {
      {"a text in an array", Value::Array{zero}},
      {"a text as a dictionary's value", Value::Dictionary{{"k", zero}}},
      {"a dictionary's key", Value::Dictionary{{zero, 1}}},
      {"deep inside", Value::Dictionary{{"k", Value::Array{Value::Array{"ok", zero}}}}},
  };
  for (const Case& c : cases)
    for (auto format : {NSPropertyListBinaryFormat_v1_0, NSPropertyListXMLFormat_v1_0}) {
      SCOPED_TRACE(c.what);
      NSError error;
      EXPECT_FALSE(NSPropertyListSerialization::dataWithPropertyList(c.plist, format, &error)) << format;
      EXPECT_EQ(error.code, 3851) << format;
    }
  // Texts without one still write, as do data holding zero bytes.
  auto ok = NSPropertyListSerialization::dataWithPropertyList(
      Value::Dictionary{{"k", "ab"}, {"d", NSData{0, 1, 0}}}, NSPropertyListBinaryFormat_v1_0);
  ASSERT_TRUE(ok);
  auto back = NSPropertyListSerialization::propertyListWithData(*ok);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->objectForKey("k")->string(), "ab");
  EXPECT_EQ(back->objectForKey("d")->data(), (NSData{0, 1, 0}));
}

}  // namespace
