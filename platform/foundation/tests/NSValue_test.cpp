/*
 * Tests how type encodings are measured and how NSValue keeps raw bytes under such a type.
 * NSGetSizeAndAlignment reads one type from the front of a text, reports its size and alignment
 * and returns the text after it, or null if it cannot. The NSValue factories refuse types that
 * fail this and data too short for the type.
 */
#include "platform/foundation/NSValue.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(NSValue, SizesOfTypeEncodings) {
  struct Case {
    const char* type;
    size_t size, align;
    const char* rest;
  } cases[] = {
      {"c", 1, 1, ""},
      {"s", 2, 2, ""},
      {"f", 4, 4, ""},
      {"q", 8, 8, ""},
      {"d", 8, 8, ""},
      {"@\"NSArray\"", 8, 8, ""},
      {"@?", 8, 8, ""},
      {"^v", 8, 8, ""},
      {"{CGPoint=dd}", 16, 8, ""},
      {"{CGRect={CGPoint=dd}{CGSize=dd}}", 32, 8, ""},
      {"{Mixed=cdi}", 24, 8, ""},  // padded between and at the end
      {"(Either=cq)", 8, 8, ""},
      {"[3s]", 6, 2, ""},
      {"rn{P=\"x\"d\"y\"d}q", 16, 8, "q"},  // qualifiers and member names skipped; the text after
  };
  for (const auto& c : cases) {
    // No case expects 99, so an output that is never written fails the comparison.
    size_t size = 99, align = 99;
    const char* rest = NSGetSizeAndAlignment(c.type, &size, &align);
    ASSERT_TRUE(rest) << c.type;
    EXPECT_EQ(size, c.size) << c.type;
    EXPECT_EQ(align, c.align) << c.type;
    EXPECT_STREQ(rest, c.rest) << c.type;
  }
  std::string deep;  // well formed, but nested past any real structure
  for (int i = 0; i < 200; ++i) deep += "{P=";
  deep += "d" + std::string(200, '}');
  // 4294967296 is 2^32. In the last text each member is 2^32 times 2^27 times 8 bytes, or 2^62,
  // which fits; only the sum of four overflows, so adding up members needs a check as much as
  // multiplying does.
  const char* tooLarge[] = {"[4294967296[4294967296c]]",                  // 2^64 bytes, which wrapped to 0
                            "{S=[4294967296[4294967296c]]c}",             // and to 1
                            "{S=[4294967296[134217728q]][4294967296[134217728q]]"
                            "[4294967296[134217728q]][4294967296[134217728q]]}"};  // 2^64 in quarters
  for (const char* t : tooLarge) {
    EXPECT_FALSE(NSGetSizeAndAlignment(t, nullptr, nullptr)) << t;
    EXPECT_FALSE(NSValue::valueWithData(NSData(), t)) << t;
  }
  for (const char* bad : {"", "v", "?", "b3", "{P=dd", "[x]", "{P=d?}", "@\"NSArray", deep.c_str()})
    EXPECT_FALSE(NSGetSizeAndAlignment(bad, nullptr, nullptr)) << bad;
}

TEST(NSValue, HoldsBytesUnderTheirTypeAndComparesBoth) {
  const double pair[2] = {1.5, -2};
  auto a = NSValue::valueWithBytes(pair, "{Pair=dd}");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->objCType(), "{Pair=dd}");
  double back[2] = {};
  a->getValue(back, sizeof back);
  EXPECT_EQ(back[0], 1.5);
  EXPECT_EQ(back[1], -2);
  char small[4] = {9, 9, 9, 9};
  // Only the first two bytes may be written, so small[2] must keep its 9.
  a->getValue(small, 2);  // no more than asked for
  EXPECT_EQ(small[2], 9);

  EXPECT_TRUE(a->isEqualToValue(*NSValue::valueWithBytes(pair, "{Pair=dd}")));
  EXPECT_FALSE(a->isEqualToValue(*NSValue::valueWithBytes(pair, "{Other=dd}")));
  const double other[2] = {1.5, 2};
  EXPECT_FALSE(a->isEqualToValue(*NSValue::valueWithBytes(other, "{Pair=dd}")));

  // Measuring alone would accept this and return " trailing" as the rest. A value needs a type
  // that uses up the whole text.
  EXPECT_FALSE(NSValue::valueWithBytes(pair, "{Pair=dd} trailing"));
  // A "d" needs eight bytes, so a null source is refused.
  EXPECT_FALSE(NSValue::valueWithBytes(nullptr, "d"));
  EXPECT_TRUE(NSValue::valueWithData(a->bytes(), "{Pair=dd}"));
  EXPECT_FALSE(NSValue::valueWithData(NSData(15), "{Pair=dd}"));  // one byte short
}

TEST(NSValue, IsAClassOfTheRuntime) {
  auto v = NSValue::valueWithBytes("x", "c");
  EXPECT_EQ(Value_class(Value(v)), NSValue_class());
  EXPECT_EQ(class_getName(NSValue_class()), "NSValue");
  // The type is also readable by key, where it arrives as a string value.
  EXPECT_EQ(NSObject_valueForKey(*v, "objCType"), Value("c"));
  EXPECT_FALSE(class_createInstance(NSValue_class()));  // only made from bytes
}
