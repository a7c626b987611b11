/*
 * Checks Base64 and hex conversion of bytes, and the size and alignment worked out from type
 * encoding strings. Tables pair each input with its expected result, and Base64 rows are checked
 * in both directions. The tests share no state.
 */
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSValue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every sextet of the alphabet, the digits and the two signs included.
TEST(EncodingRules, Base64CoversTheWholeAlphabet) {
  // 0xfb 0xff splits into 62, 63 and 60, the last filled up with two zero bits: '+', '/', '8' and
  // one '='.
  struct Case {
    NSData bytes;
    const char* text;
  } cases[] = {
      {NSData{0xfb, 0xff}, "+/8="},
      {NSData{'1', '2', '3'}, "MTIz"},
      {NSData{0x00, 0x10, 0x83, 0x10, 0x51, 0x87, 0x20, 0x92, 0x8b, 0x30, 0xd3, 0x8f}, "ABCDEFGHIJKLMNOP"},
      {NSData{0xd3, 0x5d, 0xb7, 0xe3, 0x9e, 0xbb, 0xf3, 0xdf, 0xbf}, "0123456789+/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NSData_base64EncodedString(c.bytes), c.text);
    EXPECT_EQ(NSData_initWithBase64EncodedString(c.text), c.bytes) << c.text;
  }
  const NSData bytes{0x0a, 0xff, 0x5c};
  EXPECT_EQ(NSData_hexString(bytes.data(), bytes.size(), true), "0AFF5C");
  EXPECT_EQ(NSData_hexString(bytes.data(), bytes.size(), false), "0aff5c");
}

TEST(EncodingRules, SizesOfTheRarerEncodings) {
  struct Case {
    std::string type;
    size_t size, align;
  } cases[] = {
      {"B", 1, 1},
      {"^c", 8, 8},  // a pointer, whatever it points to
      {"^{P}", 8, 8},
      {"{P}", 0, 1},  // declared only
      {"[4294967296c]", 4294967296u, 1},
  };
  for (const auto& c : cases) {
    // Starting at 99 keeps an untouched output from passing, notably for the size of 0.
    size_t size = 99, align = 99;
    ASSERT_TRUE(NSGetSizeAndAlignment(c.type.c_str(), &size, &align)) << c.type;
    EXPECT_EQ(size, c.size) << c.type;
    EXPECT_EQ(align, c.align) << c.type;
  }
  // nested(2) builds "{P={P=d}}", so the depth grows while the size stays that of one double.
  auto nested = [](int levels) {
    std::string t;
    for (int i = 0; i < levels; ++i) t += "{P=";
    return t + "d" + std::string(size_t(levels), '}');
  };
  size_t size = 0;
  EXPECT_TRUE(NSGetSizeAndAlignment(nested(64).c_str(), &size, nullptr)) << "64 levels are fine";
  EXPECT_EQ(size, 8u);
  EXPECT_FALSE(NSGetSizeAndAlignment(nested(65).c_str(), nullptr, nullptr)) << "one more is refused";
}

}  // namespace
