/*
 * Feeds parsed JSON to KeyValueMapper and checks the fields of the objects it returns. Two small
 * model classes describe their fields through schemas, and the suite registers the element class
 * of one array before the first test. The tests then go through matching keys, values of other
 * JSON types, numbers at the edge of the integer range and the forms a Bool can take.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/services/KeyValueMapper.h"

namespace {

using nlohmann::json;

class Swatch : public RLMObject {
 public:
  std::string name;
  std::string colour;
  // A function-local static, built on the first call; later calls return the same schema object.
  static const RLMObjectSchema& sharedSchema() {
    static const RLMObjectSchema s{
        "Swatch", "name", {RLMMember("name", &Swatch::name), RLMMember("colour", &Swatch::colour)}, {},
        RLMFactory<Swatch>()};
    return s;
  }
  const RLMObjectSchema& objectSchema() const override { return sharedSchema(); }
};

class Card : public RLMObject {
 public:
  std::string name;
  int64_t size = 0;
  double ratio = 0;
  bool round = false;
  std::vector<std::shared_ptr<Swatch>> swatches;
  // Has the same element type as swatches but is left out of the suite's array setup, so the
  // mapper has no class to build its elements from and it stays empty.
  std::vector<std::shared_ptr<Swatch>> unregistered;
  static const RLMObjectSchema& sharedSchema() {
    static const RLMObjectSchema s{"Card",
                                   "name",
                                   {RLMMember("name", &Card::name), RLMMember("size", &Card::size),
                                    RLMMember("ratio", &Card::ratio), RLMMember("round", &Card::round),
                                    RLMMember("swatches", &Card::swatches),
                                    RLMMember("unregistered", &Card::unregistered)},
                                   {},
                                   RLMFactory<Card>()};
    return s;
  }
  const RLMObjectSchema& objectSchema() const override { return sharedSchema(); }
};

class KeyValueMapperTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KeyValueMapper::registerClass(Swatch::sharedSchema());
    // Ties the array field to its element class by the schema names, "Card" and "Swatch", not by
    // the C++ types.
    KeyValueMapper::setupObjectClassInArray("Card", {{"swatches", "Swatch"}});
  }
};

TEST_F(KeyValueMapperTest, KeysFillFieldsOfTheSameName) {
  auto card = KeyValueMapper::objectWithKeyValues<Card>(json::parse(R"({
    "name": "one", "size": 9000000000, "ratio": 0.75, "round": true, "unknown": 1,
    "swatches": [{"name": "white", "colour": 16777215}, "not an object", {"name": "red", "colour": "16711680"}],
    "unregistered": [{"name": "x"}]})"));
  ASSERT_TRUE(card);
  EXPECT_EQ(card->name, "one");
  // 9000000000 does not fit in 32 bits, so the value must stay 64 bits wide all the way.
  EXPECT_EQ(card->size, 9000000000);
  EXPECT_EQ(card->ratio, 0.75);
  EXPECT_TRUE(card->round);
  // The plain string between the two objects is dropped without leaving a gap, so red is at index
  // 1. White's numeric colour becomes decimal text, while red's was text already.
  ASSERT_EQ(card->swatches.size(), 2u);
  EXPECT_EQ(card->swatches[0]->colour, "16777215");
  EXPECT_EQ(card->swatches[1]->colour, "16711680");
  EXPECT_TRUE(card->unregistered.empty());
}

TEST_F(KeyValueMapperTest, ValuesOfAnotherJsonTypeAreConvertedOrSkipped) {
  struct Case {
    const char* json;
    int64_t size;
    std::string name;
  };
  // A key that is absent, null or of a type that cannot be converted leaves the default, 0 or
  // empty. 12.9 loses its fraction, and false becomes the text "0". The two long names are the
  // unsigned 64-bit maximum and the signed minimum, whose digits must all survive.
  const Case cases[] = {
      {R"({"size": "42px"})", 42, ""},          {R"({"size": 12.9})", 12, ""},
      {R"({"size": null, "name": 7})", 0, "7"}, {R"({"size": [1], "name": {}})", 0, ""},
      {R"({"size": true, "name": false})", 1, "0"},
      {R"({"name": 18446744073709551615})", 0, "18446744073709551615"},
      {R"({"name": -9223372036854775808})", 0, "-9223372036854775808"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto card = KeyValueMapper::objectWithKeyValues<Card>(json::parse(c.json));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->size, c.size);
    EXPECT_EQ(card->name, c.name);
  }
  // Only a JSON object can be mapped; an array or a text at the top gives no object at all.
  EXPECT_FALSE(KeyValueMapper::objectWithKeyValues<Card>(json::array()));
  EXPECT_FALSE(KeyValueMapper::objectWithKeyValues<Card>(json("text")));
}

// Numbers past the integer range clamp to its ends; text gives its leading
// number; any non-zero number is true.
TEST_F(KeyValueMapperTest, NumbersClampAndConvertToEachFieldType) {
  // 9223372036854775808 is one past the signed maximum and still an integer in JSON, while 1e19
  // and 9.25e18 arrive as floating point; both routes must clamp.
  struct Case {
    const char* json;
    int64_t size;
    double ratio;
    bool round;
  } cases[] = {
      {R"({"size": 1e19})", std::numeric_limits<int64_t>::max(), 0, false},
      {R"({"size": 9.25e18})", std::numeric_limits<int64_t>::max(), 0, false},
      {R"({"size": -1e19})", std::numeric_limits<int64_t>::min(), 0, false},
      {R"({"size": 9223372036854775808})", std::numeric_limits<int64_t>::max(), 0, false},
      {R"({"ratio": "2.5cm"})", 0, 2.5, false},
      {R"({"ratio": 3})", 0, 3.0, false},
      {R"({"ratio": "x"})", 0, 0, false},
      {R"({"round": -1})", 0, 0, true},
      {R"({"round": 2})", 0, 0, true},
      {R"({"round": 0})", 0, 0, false},
      {R"({"round": "1"})", 0, 0, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto card = KeyValueMapper::objectWithKeyValues<Card>(json::parse(c.json));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->size, c.size);
    // Exact comparison works because 2.5 and 3 have exact binary forms.
    EXPECT_EQ(card->ratio, c.ratio);
    EXPECT_EQ(card->round, c.round);
  }
}

// A Bool field reads the words of JSON written by hand, in any case, and a
// number, given as such or as text, by its whole value.
TEST_F(KeyValueMapperTest, BoolFieldsReadWordsAndNumbersByTheirValue) {
  // 0.5 is true although its integer part is 0, so the value must not be cut to an integer first.
  // Spaces around a word are ignored, and text that is neither a known word nor a number, such as
  // "maybe", is false.
  struct Case {
    const char* json;
    bool round;
  } cases[] = {
      {R"({"round": "true"})", true},  {R"({"round": "YES"})", true},   {R"({"round": " Yes "})", true},
      {R"({"round": "false"})", false}, {R"({"round": "No"})", false},   {R"({"round": "0.5"})", true},
      {R"({"round": 0.5})", true},      {R"({"round": "0"})", false},    {R"({"round": "-2"})", true},
      {R"({"round": ""})", false},      {R"({"round": "maybe"})", false}, {R"({"round": null})", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto card = KeyValueMapper::objectWithKeyValues<Card>(json::parse(c.json));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->round, c.round);
  }
}

}  // namespace
