#include <gtest/gtest.h>

#include <clocale>
#include <string>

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

// Puts the C library's locale back as it was.
struct LocaleRestorer {
  std::string saved = std::setlocale(LC_ALL, nullptr);
  ~LocaleRestorer() { std::setlocale(LC_ALL, saved.c_str()); }
};

// A server's "19.90" is a number with a decimal point, whatever LANG the user runs under.
TEST(KeyValueMapperLocale, DecimalTextReadsTheSameUnderADecimalCommaLocale) {
  const LocaleRestorer restore;
  bool comma = false;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
    if (std::setlocale(LC_ALL, name) && *std::localeconv()->decimal_point == ',') {
      comma = true;
      break;
    }
  if (!comma) GTEST_SKIP() << "no locale with a decimal comma is installed";
  struct Case {
    const char* text;
    double amount;
  } cases[] = {{"19.90", 19.9}, {"0.5", 0.5}, {"-3.25", -3.25}, {"12", 12.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto p = KeyValueMapper::objectWithKeyValues<Price>(nlohmann::json{{"name", "a"}, {"amount", c.text}});
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->amount, c.amount);
  }
}

}  // namespace
