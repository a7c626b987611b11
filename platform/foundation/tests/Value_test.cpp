/*
 * Checks Value, the variant that holds null, numbers, text, arrays and dictionaries, together with
 * the JSON writer and reader built on it. Round trips go from a Value to text and back and compare
 * the two, while other tests pin the exact text written, the error codes, and the input that is
 * refused. The rest covers conversions between numbers and text and the access methods, which
 * answer a wrong kind or a missing key with an empty result. Most tests are tables whose cases do
 * not depend on one another.
 */
#include "platform/foundation/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(Value, JsonRoundTripKeepsNullNestingAndKinds) {
  Value v = Value::Dictionary{
      {"name", "一寸"},
      {"width_px", 295},
      {"ratio", 0.5},
      {"ok", true},
      {"none", Value()},
      {"list", Value::Array{1, "two", Value::Array{}, Value::Dictionary{{"deep", Value()}}}},
  };
  // Both layouts have to read back to the same value, so blanks and line breaks must carry no
  // meaning.
  for (unsigned opts : {0u, unsigned(NSJSONWritingPrettyPrinted)}) {
    auto text = NSJSONSerialization::stringWithJSONObject(v, opts);
    ASSERT_TRUE(text);
    auto back = NSJSONSerialization::JSONObjectWithString(*text);
    ASSERT_TRUE(back) << *text;
    EXPECT_EQ(*back, v) << *text;
    // A missing key would give a null pointer here, so this also shows that a key holding null is
    // kept.
    EXPECT_TRUE(back->objectForKey("none")->isNull());
    // The kinds need checks of their own: equality compares numbers by value, so an integer that
    // came back as a double would pass the comparison above.
    EXPECT_TRUE(back->objectForKey("width_px")->isInteger());
    EXPECT_TRUE(back->objectForKey("ratio")->isDouble());
    EXPECT_TRUE(back->objectForKey("ok")->isBool());
  }
}

TEST(Value, WriterForms) {
  Value v = Value::Dictionary{{"a", 1}};
  EXPECT_EQ(*NSJSONSerialization::stringWithJSONObject(v), "{\"a\":1}");
  // The pretty form indents by two blanks and puts one on each side of the colon. The slash in the
  // case after it is escaped in the output, because the option to keep slashes is not given.
  EXPECT_EQ(*NSJSONSerialization::stringWithJSONObject(v, NSJSONWritingPrettyPrinted), "{\n  \"a\" : 1\n}");
  Value nested = Value::Dictionary{{"l", Value::Array{1, 2}}, {"u", "a/b"}};
  EXPECT_EQ(*NSJSONSerialization::stringWithJSONObject(nested, NSJSONWritingPrettyPrinted),
            "{\n  \"l\" : [\n    1,\n    2\n  ],\n  \"u\" : \"a\\/b\"\n}");
  // 2.0 is written as "2", without a fraction.
  EXPECT_EQ(*NSJSONSerialization::stringWithJSONObject(Value::Array{1.5, 2.0, "q\"\n"}), "[1.5,2,\"q\\\"\\n\"]");
}

TEST(Value, WriterRejectsWhatJsonCannotHold) {
  // The cases share this error; its code is checked once, after the loop.
  NSError err;
  struct Case {
    const char* what;
    Value v;
  } cases[] = {
      {"date", Value::Dictionary{{"d", NSDate::dateWithTimeIntervalSince1970(1)}}},
      {"data", Value::Array{NSData{1, 2}}},
      {"nan", Value::Array{std::nan("")}},
      {"infinity", Value::Array{std::numeric_limits<double>::infinity()}},
      {"fragment", Value(3)},
      {"top-level null", Value()},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(NSJSONSerialization::isValidJSONObject(c.v)) << c.what;
    EXPECT_FALSE(NSJSONSerialization::dataWithJSONObject(c.v, 0, &err)) << c.what;
  }
  EXPECT_EQ(err.code, 3851);
  // The same 3 that was refused in the table is written once fragments are allowed, so the top
  // level was the only objection.
  EXPECT_EQ(*NSJSONSerialization::stringWithJSONObject(Value(3), NSJSONWritingFragmentsAllowed), "3");
}

TEST(Value, ReaderErrorsAndFragments) {
  NSError err;
  EXPECT_FALSE(NSJSONSerialization::JSONObjectWithString("{\"a\":", 0, &err));
  EXPECT_EQ(err.domain, NSCocoaErrorDomain);
  EXPECT_EQ(err.code, 3840);
  // A number on its own is not accepted as a document without the fragments option, and empty text
  // is not either.
  EXPECT_FALSE(NSJSONSerialization::JSONObjectWithString("12"));
  EXPECT_FALSE(NSJSONSerialization::JSONObjectWithString(""));
  auto frag = NSJSONSerialization::JSONObjectWithString("12", NSJSONReadingAllowFragments);
  ASSERT_TRUE(frag);
  EXPECT_EQ(frag->integerValue(), 12);
  NSError deep;
  // Text this deep has to come back as an ordinary error; a reader that calls itself for each
  // level could run out of stack on it.
  EXPECT_FALSE(NSJSONSerialization::JSONObjectWithString(std::string(100000, '[') + std::string(100000, ']'), 0, &deep));
  EXPECT_EQ(deep.code, 3840);
  EXPECT_TRUE(NSJSONSerialization::JSONObjectWithString(std::string(100, '[') + std::string(100, ']')));
  EXPECT_TRUE(NSJSONSerialization::JSONObjectWithString("[\"[[[[\\\"\"]")) << "brackets inside text do not count";
  // This is 2^64 - 1, above the largest signed 64-bit integer, so it is kept as a double and not
  // wrapped to -1.
  auto big = NSJSONSerialization::JSONObjectWithString("[18446744073709551615]");
  ASSERT_TRUE(big);
  EXPECT_TRUE(big->array()[0].isDouble());
  // A number beyond the doubles would read as infinity, which cannot be
  // written back; the text is refused instead.
  for (const char* text : {"[1e999]", "{\"a\":[-1e400]}", "1e309"}) {
    // A fresh error for each text, so that a code left by an earlier one cannot satisfy the check.
    NSError beyond;
    EXPECT_FALSE(NSJSONSerialization::JSONObjectWithString(text, NSJSONReadingAllowFragments, &beyond)) << text;
    EXPECT_EQ(beyond.code, 3840) << text;
  }
  // The largest finite double marks the other side of that limit: it is read, and can be written
  // again.
  auto largest = NSJSONSerialization::JSONObjectWithString("[1.7976931348623157e308]");
  ASSERT_TRUE(largest);
  EXPECT_TRUE(NSJSONSerialization::stringWithJSONObject(*largest));
}

TEST(Value, NumberAndTextConversions) {
  // Fractions are cut toward zero, so -2.7 gives -2. Text is read as far as it forms a number:
  // "12abc" gives 12, and " 3.5" skips its blank. "yes" is true though its number is 0, and null
  // and arrays give zero, false and empty text.
  struct Case {
    Value v;
    int64_t integer;
    double dbl;
    bool b;
    std::string text;
  } cases[] = {
      {Value(true), 1, 1.0, true, "1"},
      {Value(42), 42, 42.0, true, "42"},
      {Value(-2.7), -2, -2.7, true, "-2.7"},
      {Value("12abc"), 12, 12.0, true, "12abc"},
      {Value(" 3.5"), 3, 3.5, true, " 3.5"},
      {Value("yes"), 0, 0.0, true, "yes"},
      {Value("0"), 0, 0.0, false, "0"},
      {Value(), 0, 0.0, false, ""},
      {Value(Value::Array{1}), 0, 0.0, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v.description());
    EXPECT_EQ(c.v.integerValue(), c.integer);
    EXPECT_DOUBLE_EQ(c.v.doubleValue(), c.dbl);
    EXPECT_EQ(c.v.boolValue(), c.b);
    EXPECT_EQ(c.v.stringValue(), c.text);
  }
  // The value is 2^32 + 5; intValue keeps the low 32 bits, which are 5, and does not clamp.
  EXPECT_EQ(Value(int64_t(1) << 32 | 5).intValue(), 5);
  EXPECT_EQ(Value(1), Value(1.0));
  EXPECT_EQ(Value(true), Value(1));
  // Text and numbers convert into each other but are never equal here, even when they look alike.
  EXPECT_NE(Value("1"), Value(1));
}

// NSString's boolValue and integerValue rules on text, and doubles past the
// integer range, which clamp instead of overflowing.
TEST(Value, TextAndLargeNumbersFollowNSStringAndNSNumberRules) {
  // For the flag, blanks, a sign and leading zeros are passed over and the next character decides:
  // "007" reaches 7 and is true, "+0" and " -" reach nothing and are false. 9.25e18 lies just
  // above 2^63, about 9.22e18, so it clamps like 1e19.
  struct Case {
    Value v;
    bool b;
    int64_t integer;
  } cases[] = {
      {Value("-1"), true, -1},   {Value("+0"), false, 0},  {Value("007"), true, 7},  {Value("t"), true, 0},
      {Value("T"), true, 0},     {Value("Y"), true, 0},    {Value("y"), true, 0},    {Value("N"), false, 0},
      {Value("\t 9"), true, 9},  {Value("\n-3x"), true, -3}, {Value("000"), false, 0}, {Value(" -"), false, 0},
      {Value(1e19), true, std::numeric_limits<int64_t>::max()},
      {Value(9.25e18), true, std::numeric_limits<int64_t>::max()},
      {Value(-1e19), true, std::numeric_limits<int64_t>::min()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v.description());
    EXPECT_EQ(c.v.boolValue(), c.b);
    EXPECT_EQ(c.v.integerValue(), c.integer);
  }
}

TEST(Value, DictionaryAndArrayAccess) {
  // A new Value is null. Looking up a key in it gives a null pointer, and the first assignment by
  // key turns it into a dictionary.
  Value v;
  EXPECT_EQ(v.objectForKey("x"), nullptr);
  v["x"] = 1;
  v.setObject("s", "y");
  EXPECT_TRUE(v.isDictionary());
  EXPECT_EQ(v.count(), 2u);
  EXPECT_EQ(v.objectForKey("y")->string(), "s");
  v.removeObjectForKey("x");
  EXPECT_EQ(v.objectForKey("x"), nullptr);
  Value a;
  // Adding to a null Value makes it an array in the same way. An index past the end gives a null
  // pointer.
  a.addObject(1);
  EXPECT_EQ(a.objectAtIndex(0)->integerValue(), 1);
  EXPECT_EQ(a.objectAtIndex(1), nullptr);
  // Asking a number for its text or dictionary gives an empty one, so callers that need to tell
  // the kinds apart must ask for the kind first.
  EXPECT_TRUE(Value(3).string().empty());
  EXPECT_TRUE(Value(3).dictionary().empty());
}

// Text cut inside a character (or other bytes that are no UTF-8) still makes
// JSON that reads back, with U+FFFD in place of the bad bytes.
TEST(Value, WriterKeepsTextThatIsNoUTF8Readable) {
  // The literal with the stray byte is split because a hex escape takes every hex digit that
  // follows, and "b" is one: "\xffb" would be a single escape too large for a char.
  struct Case {
    const char* what;
    std::string text, readBack;
  } cases[] = {
      {"cut inside a character", "name\xe4\xb8", "name\xef\xbf\xbd"},
      {"a stray byte", "a\xff" "b", "a\xef\xbf\xbd" "b"},
      {"valid text stays as it is", "证件照 /x", "证件照 /x"},
  };
  for (const auto& c : cases) {
    for (unsigned opts : {0u, unsigned(NSJSONWritingPrettyPrinted)}) {
      // The text serves as a value and as a key, since bad bytes in either would make the document
      // unreadable. The key therefore has to be looked up in its repaired form.
      Value v = Value::Dictionary{{"v", c.text}, {c.text, 1}};
      auto text = NSJSONSerialization::stringWithJSONObject(v, opts);
      ASSERT_TRUE(text) << c.what;
      auto back = NSJSONSerialization::JSONObjectWithString(*text);
      ASSERT_TRUE(back) << c.what << ": " << *text;
      EXPECT_EQ((*back)["v"], Value(c.readBack)) << c.what;
      EXPECT_TRUE(back->objectForKey(c.readBack)) << c.what;
    }
  }
}
