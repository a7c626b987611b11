// A value of a structure without members (which an archive read from disk
// may name) holds no bytes; reading it copies nothing and reads nowhere.
#include "platform/foundation/NSValue.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(NSValueEmpty, AValueWithoutBytesCopiesNothing) {
  struct Case {
    const char* what;
    std::shared_ptr<NSValue> value;
  } cases[] = {
      {"from no bytes", NSValue::valueWithBytes(nullptr, "{Empty=}")},
      {"from empty data", NSValue::valueWithData(NSData(), "{CGPIIIdd}")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.value);
    EXPECT_TRUE(c.value->bytes().empty());
    unsigned char out[8];
    std::memset(out, 0xAB, sizeof out);
    c.value->getValue(out, sizeof out);
    for (unsigned char b : out) EXPECT_EQ(b, 0xAB);
  }
}

}  // namespace
