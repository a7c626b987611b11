// Kind checks of the safe accessors, one row per class a caller can ask for.
#include <gtest/gtest.h>

#include "app/foundation/QVL_Safe.h"
#include "platform/foundation/NSDate.h"

namespace {

TEST(SafeAccessorKinds, EachClassTakesOnlyItsOwnKindOfValue) {
  const Value values[] = {Value("text"), Value(5),
                          Value(Value::Array{1}), Value(Value::Dictionary{{"k", 1}}),
                          Value(NSData{1}), Value(NSDate::dateWithTimeIntervalSince1970(0)), Value()};
  // Which of the values above each class takes, in their order.
  const struct {
    QVLClass cls;
    const char* takes;
  } cases[] = {
      {QVLClass::NSString, "1000000"},     {QVLClass::NSNumber, "0100000"}, {QVLClass::NSArray, "0010000"},
      {QVLClass::NSDictionary, "0001000"}, {QVLClass::NSData, "0000100"},   {QVLClass::NSDate, "0000010"},
      {QVLClass::NSNull, "0000001"},       {QVLClass::NSObject, "1111111"},
  };
  for (const auto& c : cases) {
    std::string takes;
    for (const Value& v : values) takes += QVLClass_isKindOf(v, c.cls) ? '1' : '0';
    EXPECT_EQ(takes, c.takes) << int(c.cls);
    // The dictionary accessor answers by the same rule.
    NSDictionary d;
    for (size_t i = 0; i < std::size(values); ++i) d[std::to_string(i)] = values[i];
    for (size_t i = 0; i < std::size(values); ++i)
      EXPECT_EQ(NSDictionary_c_safeObjectForKey(d, std::to_string(i), c.cls) != nullptr, c.takes[i] == '1')
          << int(c.cls) << " " << i;
  }
}

}  // namespace
