/*
 * Maps JSON text to a double field while a locale with a decimal comma is in force. The test skips
 * itself where no such locale is installed.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "platform/foundation/UserLocaleTesting.h"
#include "platform/services/KeyValueMapper.h"

namespace {

class Price : public RLMObject {
 public:
  std::string name;
  double amount = 0;
  static const RLMObjectSchema& sharedSchema() {
    static const RLMObjectSchema s{
        "LocalePrice", "name", {RLMMember("name", &Price::name), RLMMember("amount", &Price::amount)}, {},
        RLMFactory<Price>()};
    return s;
  }
  const RLMObjectSchema& objectSchema() const override { return sharedSchema(); }
};

// A server's "19.90" is a number with a decimal point, whatever LANG the user runs under.
TEST(KeyValueMapperLocale, DecimalTextReadsTheSameUnderADecimalCommaLocale) {
  const UserLocale comma = UserLocale::decimalComma();
  if (!comma.active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
  struct Case {
    const char* text;
    double amount;
  } cases[] = {{"19.90", 19.9}, {"0.5", 0.5}, {"-3.25", -3.25}, {"12", 12.0}};
  // A reader that follows the locale would stop at the point and give 19 for "19.90" and 0 for
  // "0.5". "12" has no point and reads the same either way.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto p = KeyValueMapper::objectWithKeyValues<Price>(nlohmann::json{{"name", "a"}, {"amount", c.text}});
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->amount, c.amount);
  }
}

}  // namespace
