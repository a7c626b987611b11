/*
 * Checks Value and NSJSONSerialization at their limits: conversions near 2^63 and past the
 * doubles, equality across kinds of number, the writer's escapes and options, and the reader's
 * depth limit. Each test is a table or a few direct calls and shares no state with the others.
 */
#include "platform/foundation/Value.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Conversions at the edges: 2^63 itself, infinities, text past the doubles
// and dates.
TEST(ValueRules, ConversionsAtTheEdges) {
  // 2^63 is one more than the largest integer, so it clamps to kMax, while infinity gives 0.
  // "1e999" is 1 as an integer because reading stops at the "e", but 0 as a double.
  struct Case {
    const char* what;
    Value v;
    int64_t integer;
    double dbl;
  } cases[] = {
      {"2^63 clamps to the largest integer", Value(9223372036854775808.0), kMax, 9223372036854775808.0},
      {"infinity is no integer", Value(kInf), 0, kInf},
      {"text past the doubles reads as 0", Value("1e999"), 1, 0.0},
      {"a date counts seconds since 1970", Value(NSDate::dateWithTimeIntervalSince1970(1.5)), 0, 1.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.v.integerValue(), c.integer);
    EXPECT_EQ(c.v.doubleValue(), c.dbl);
  }
}

// Numbers compare by value; a double on either side compares as doubles.
TEST(ValueRules, NumbersOfMixedKindsCompareByValue) {
  // Turning 1.5 into an integer first would make it equal to 1, and 0.5 equal to false. Both
  // orders of 1 and 1.5 are listed because the result must not depend on the side.
  struct Case {
    Value a, b;
    bool equal;
  } cases[] = {
      {Value(1), Value(1.5), false}, {Value(1.5), Value(1), false}, {Value(true), Value(0.5), false},
      {Value(2), Value(2.0), true},  {Value(false), Value(0.0), true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.a == c.b, c.equal) << c.a.description() << " " << c.b.description();
}

TEST(ValueRules, WriterEscapesAndFragments) {
  struct Case {
    const char* what;
    Value v;
    unsigned options;
    std::optional<std::string> want;
  } cases[] = {
      {"a lone double needs fragments", Value(1.5), 0, std::nullopt},
      {"a lone double with fragments", Value(1.5), NSJSONWritingFragmentsAllowed, "1.5"},
      {"the last control character", Value::Array{"\x1f"}, 0, "[\"\\u001f\"]"},
      {"named escapes", Value::Array{"\b\f\r\t"}, 0, "[\"\\b\\f\\r\\t\"]"},
      {"slashes kept when asked", Value::Array{"a/b"}, NSJSONWritingWithoutEscapingSlashes, "[\"a/b\"]"},
  };
  for (const auto& c : cases) EXPECT_EQ(NSJSONSerialization::stringWithJSONObject(c.v, c.options), c.want) << c.what;
}

TEST(ValueRules, ReaderLimits) {
  // Builds n arrays one inside the other, so nested(2) is "[[]]" and n is the depth the reader
  // meets.
  auto nested = [](int n) { return std::string(size_t(n), '[') + std::string(size_t(n), ']'); };
  EXPECT_TRUE(NSJSONSerialization::JSONObjectWithString(nested(512))) << "512 levels are fine";
  EXPECT_FALSE(NSJSONSerialization::JSONObjectWithString(nested(513))) << "one more is refused";
  // brackets after an escaped quote are still inside the text
  EXPECT_TRUE(NSJSONSerialization::JSONObjectWithString("[\"\\\"" + std::string(600, '[') + "\"]"));
  // This number has no exact double: the nearest is 2^63, one too high. The kind is checked as
  // well as the value, since a double of 2^63 would clamp back to kMax and hide the loss.
  auto largest = NSJSONSerialization::JSONObjectWithString("[9223372036854775807]");
  ASSERT_TRUE(largest);
  EXPECT_TRUE(largest->array()[0].isInteger()) << "the largest integer stays one";
  EXPECT_EQ(largest->array()[0].integerValue(), kMax);
}

}  // namespace
