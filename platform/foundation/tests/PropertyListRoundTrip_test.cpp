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

}  // namespace
