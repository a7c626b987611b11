#include "platform/foundation/NSPropertyList.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/UserLocaleTesting.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/tests/FoundationTest.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// Qt's start-up sets the C library's locale from LANG; a user under de_DE or fr_FR has a
// decimal comma there. The fixture switches to such a locale and puts the old one back.
class NumberTextLocale : public FoundationTest {
 protected:
  void SetUp() override {
    FoundationTest::SetUp();
    if (!comma_.active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
  }
  UserLocale comma_ = UserLocale::decimalComma();
};

// Texts that hold numbers are data: they read the same whatever the user's locale.
TEST_F(NumberTextLocale, TextsReadAsNumbersIgnoreTheDecimalComma) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"1.5", 1.5}, {"  0.25kg", 0.25}, {"-2.75", -2.75}, {"1e-3", 0.001},
               // A comma ends the number, as it does in the C locale.
               {"1,5", 1.0}, {"3", 3.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(Value(std::string(c.text)).doubleValue(), c.value);
  }
  auto defaults = NSUserDefaults::standardUserDefaults();
  defaults->setObject(Value(std::string("0.75")), "ratio");
  EXPECT_DOUBLE_EQ(defaults->doubleForKey("ratio"), 0.75);
}

TEST_F(NumberTextLocale, PropertyListRealsRoundTripInBothForms) {
  const Value plist = Value::Dictionary{{"alpha", 0.5}, {"scale", -12.125}, {"big", 1.0e300}};
  for (auto format : {NSPropertyListXMLFormat_v1_0, NSPropertyListBinaryFormat_v1_0}) {
    SCOPED_TRACE(int(format));
    auto data = NSPropertyListSerialization::dataWithPropertyList(plist, format);
    ASSERT_TRUE(data);
    if (format == NSPropertyListXMLFormat_v1_0) {
      const std::string text(reinterpret_cast<const char*>(data->data()), data->size());
      EXPECT_EQ(text.find("0,5"), std::string::npos) << text;
    }
    auto back = NSPropertyListSerialization::propertyListWithData(*data);
    ASSERT_TRUE(back && back->isDictionary());
    EXPECT_DOUBLE_EQ(back->dictionary().at("alpha").doubleValue(), 0.5);
    EXPECT_DOUBLE_EQ(back->dictionary().at("scale").doubleValue(), -12.125);
    EXPECT_DOUBLE_EQ(back->dictionary().at("big").doubleValue(), 1.0e300);
  }
}

TEST_F(NumberTextLocale, NumbersWrittenAsTextUseAPoint) {
  EXPECT_EQ(Value(0.5).stringValue(), "0.5");
  EXPECT_EQ(Value(-1.25).stringValue(), "-1.25");
  auto json = NSJSONSerialization::stringWithJSONObject(Value::Dictionary{{"w", 0.5}});
  ASSERT_TRUE(json);
  EXPECT_EQ(*json, R"({"w":0.5})");
  auto back = NSJSONSerialization::JSONObjectWithString(R"({"w":2.5,"h":[1.25e2]})");
  ASSERT_TRUE(back && back->isDictionary());
  EXPECT_DOUBLE_EQ(back->dictionary().at("w").doubleValue(), 2.5);
  EXPECT_DOUBLE_EQ(back->dictionary().at("h").array().at(0).doubleValue(), 125.0);
}

}  // namespace
