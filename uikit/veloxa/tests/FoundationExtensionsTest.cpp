/*
 * Checks the free functions that extend numbers, byte data, dictionaries and class names. The
 * tests share no state: each builds its inputs in place and compares results. The weight is on the
 * edges, such as unrepresentable doubles, undecodable bytes, absent keys and values that JSON
 * cannot hold.
 */
#include "uikit/veloxa/Foundation+Veloxa.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace {

TEST(VeloxaValues, Numbers) {
  EXPECT_EQ(Double_vx_abs(-2.5), 2.5);
  struct Trunc {
    double value;
    int64_t expected;
  } truncs[] = {{-2.7, -2}, {2.7, 2}, {0.0, 0}, {NAN, 0}, {INFINITY, 0}, {1e30, INT64_MAX}, {-1e30, INT64_MIN},
                  // 2^63 itself is past the top; -2^63 is the bottom exactly.
                  {9223372036854775808.0, INT64_MAX}, {-9223372036854775808.0, INT64_MIN}};
  // Finite values outside the range clamp to the nearest end, so 1e30 gives INT64_MAX, but NaN and
  // both infinities give 0.
  for (const auto& t : truncs) EXPECT_EQ(Double_int(t.value), t.expected) << t.value;
  EXPECT_EQ(Int_string(-12), "-12");
  EXPECT_EQ(Int_string(0), "0");
  for (int i = 0; i < 200; ++i) {
    // A negative bound counts by its magnitude: -7 draws from 0 to 6, as 7 would.
    int64_t a = Int_random(-7), b = Int_random(10);
    EXPECT_TRUE(a >= 0 && a <= 6) << a;
    EXPECT_TRUE(b >= 0 && b <= 9) << b;
  }
  EXPECT_EQ(Int_random(0), 0);
  // Every remainder comes up, the top one too.
  for (int64_t m : {10, -7}) {
    std::vector<bool> seen(size_t(std::abs(m)), false);
    // With even draws, the chance that 2000 of them miss a given one of ten values is 0.9^2000,
    // practically nil.
    for (int i = 0; i < 2000; ++i)
      if (const int64_t r = Int_random(m); r >= 0 && r < std::abs(m)) seen[size_t(r)] = true;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), std::abs(m)) << m;
  }
}

TEST(VeloxaValues, Bytes) {
  EXPECT_EQ(Data_string(NSData{0xE4, 0xB8, 0xAD}, StringEncoding::utf8), "中");
  EXPECT_FALSE(Data_string(NSData{0xFF}, StringEncoding::utf8));
  EXPECT_FALSE(Data_string(NSData{0xC3, 0xA9}, StringEncoding::ascii));
  EXPECT_EQ(Data_string(NSData{'a', 0x7F}, StringEncoding::ascii), "a\x7F");  // DEL is the last ASCII byte
  EXPECT_FALSE(Data_string(NSData{0x80}, StringEncoding::ascii));
  EXPECT_EQ(Data_string(NSData{0xE9}, StringEncoding::isoLatin1), "é");
  NSError err;
  EXPECT_FALSE(Data_jsonObject(NSData{'{'}, 0, &err));
  EXPECT_NE(err.code, 0);
  EXPECT_EQ(Data_jsonObject(NSData{'[', '1', ']'}, 0)->count(), 1u);
}

TEST(VeloxaValues, Dictionaries) {
  std::map<std::string, int> d{{"a", 1}, {"b", 2}, {"c", 3}};
  EXPECT_TRUE(Dictionary_has(d, "a"));
  EXPECT_FALSE(Dictionary_has(d, "z"));
  // The absent "z" is passed over without stopping the removal of "c" after it.
  Dictionary_removeAll(d, std::vector<std::string>{"a", "z", "c"});
  EXPECT_EQ(d, (std::map<std::string, int>{{"b", 2}}));
  // One entry is left, so the random pick can only be "b" and its value 2.
  EXPECT_EQ(Dictionary_removeValueForRandomKey(d), 2);
  EXPECT_TRUE(d.empty());
  EXPECT_FALSE(Dictionary_removeValueForRandomKey(d));

  EXPECT_EQ(Dictionary_toJson({{"a", 1}}, false), "{\"a\":1}");
  EXPECT_EQ(Dictionary_toJson({{"a", 1}}, true), "{\n  \"a\" : 1\n}");
  EXPECT_FALSE(Dictionary_toJson({{"when", NSDate::dateWithTimeIntervalSince1970(0)}}, false));
  EXPECT_FALSE(Dictionary_toData({{"bytes", NSData{1}}}, false));
}

TEST(VeloxaValues, BareClassNames) {
  EXPECT_EQ(NSObject_named("Module.Screen"), "Screen");
  EXPECT_EQ(NSObject_named("A.B.Screen"), "Screen");
  EXPECT_EQ(NSObject_named("Screen"), "Screen");
  struct Probe : NSObject {};
  EXPECT_EQ(NSObject_named(Probe()), "Probe");
}

}  // namespace
