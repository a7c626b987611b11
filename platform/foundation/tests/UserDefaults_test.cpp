/*
 * Checks what NSUserDefaults keeps in its JSON file and how it reads values back. Most tests
 * follow one path: set values on the standard object, drop it with resetForTests, then ask for the
 * standard object again, which has to load the file as a restarted app would. Values pass through
 * JSON on the way, so data and dates take the marker forms "$data" and "$date". Values without a
 * form in the file are refused one by one, and a file that cannot be read counts as empty.
 */
#include "platform/foundation/tests/FoundationTest.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
using UserDefaultsTest = FoundationTest;
}  // namespace

TEST_F(UserDefaultsTest, ValuesSurviveARestart) {
  auto d = NSUserDefaults::standardUserDefaults();
  // rfind with position 0 can match only at the start, so a result of 0 means that the path begins
  // with this folder.
  EXPECT_EQ(d->filePath().rfind(home_ + "/Library/Preferences/", 0), 0u);
  d->setObject("1", "FeedType");
  d->setInteger(42, "count");
  d->setBool(true, "flag");
  d->setDouble(2.5, "ratio");
  d->setObject(NSData{0, 1, 0xff}, "blob");
  d->setObject(NSDate::dateWithTimeIntervalSince1970(12.5), "when");
  // The null inside the array has to survive as an element; dropping it would change the array's
  // length and fail the comparison below.
  d->setObject(Value::Dictionary{{"a", Value::Array{1, Value()}}}, "nested");
  d->setObject("gone", "temp");
  d->removeObjectForKey("temp");

  NSUserDefaults::resetForTests();
  auto e = NSUserDefaults::standardUserDefaults();
  // The old object is still held by d, so the new one cannot reuse its address and the comparison
  // is a real proof of a fresh load.
  ASSERT_NE(d, e);
  EXPECT_EQ(e->stringForKey("FeedType"), "1");
  EXPECT_EQ(e->integerForKey("count"), 42);
  EXPECT_TRUE(e->boolForKey("flag"));
  EXPECT_DOUBLE_EQ(e->doubleForKey("ratio"), 2.5);
  EXPECT_EQ(e->dataForKey("blob"), (NSData{0, 1, 0xff}));
  EXPECT_DOUBLE_EQ(e->objectForKey("when")->date().timeIntervalSince1970(), 12.5);
  EXPECT_EQ(*e->objectForKey("nested"), (Value(Value::Dictionary{{"a", Value::Array{1, Value()}}})));
  EXPECT_FALSE(e->objectForKey("temp"));
}

TEST_F(UserDefaultsTest, MissingWrongTypedAndRegisteredValues) {
  auto d = NSUserDefaults::standardUserDefaults();
  EXPECT_FALSE(d->objectForKey("none"));
  EXPECT_EQ(d->integerForKey("none"), 0);
  EXPECT_FALSE(d->stringForKey("none"));
  d->setObject(Value::Array{1}, "list");
  // A stored value of the wrong kind reads like a missing one, as 0 or nothing, and is no error.
  EXPECT_EQ(d->integerForKey("list"), 0);
  EXPECT_FALSE(d->stringForKey("list"));
  EXPECT_FALSE(d->dataForKey("list"));
  d->registerDefaults({{"speed", 3}, {"list", 9}});
  EXPECT_EQ(d->integerForKey("speed"), 3);
  EXPECT_TRUE(d->objectForKey("list")->isArray()) << "a stored value wins over a registered one";
  NSUserDefaults::resetForTests();
  EXPECT_FALSE(NSUserDefaults::standardUserDefaults()->objectForKey("speed")) << "registered values are not stored";
}

// Text and numbers read as one another, as NSUserDefaults does; a marker
// whose value has the wrong type is left a dictionary.
TEST_F(UserDefaultsTest, TextAndNumbersReadAsEachOther) {
  auto d = NSUserDefaults::standardUserDefaults();
  // Each stored value is read in four ways. 2.5 gives the integer 2, cut and not rounded; "YES" is
  // true as a flag yet 0 as a number; true reads as the text "1"; data has no text and no number.
  struct Case {
    Value stored;
    std::optional<std::string> text;
    long integer;
    double number;
    bool flag;
  } cases[] = {
      {Value("42"), "42", 42, 42.0, true},   {Value(5), "5", 5, 5.0, true},   {Value(2.5), "2.5", 2, 2.5, true},
      {Value("YES"), "YES", 0, 0.0, true},   {Value("0"), "0", 0, 0.0, false}, {Value(true), "1", 1, 1.0, true},
      {Value(NSData{1}), std::nullopt, 0, 0.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.description());
    d->setObject(c.stored, "k");
    EXPECT_EQ(d->stringForKey("k"), c.text);
    EXPECT_EQ(d->integerForKey("k"), c.integer);
    EXPECT_EQ(d->doubleForKey("k"), c.number);
    EXPECT_EQ(d->boolForKey("k"), c.flag);
  }
  const std::string path = d->filePath();
  NSUserDefaults::resetForTests();
  // Written by hand after the reset, so that the next standard object loads exactly this text.
  // "noon" is no number, so "d" stays a dictionary, while 12.5 becomes a date and "0aff" the two
  // bytes 0x0a and 0xff.
  NSString_writeToFile(R"({"d": {"$date": "noon"}, "n": {"$date": 12.5}, "x": {"$data": "0aff"}})", path, false);
  auto e = NSUserDefaults::standardUserDefaults();
  EXPECT_TRUE(e->objectForKey("d")->isDictionary());
  EXPECT_EQ(e->objectForKey("n")->date().timeIntervalSince1970(), 12.5);
  EXPECT_EQ(e->dataForKey("x"), (NSData{0x0a, 0xff}));
}

TEST_F(UserDefaultsTest, BrokenFileReadsAsEmptyAndIsReplaced) {
  std::string path = NSUserDefaults::standardUserDefaults()->filePath();
  NSUserDefaults::resetForTests();
  // Three ways to be broken: no JSON at all, JSON whose top level is an array and not a
  // dictionary, and a data marker whose text "zz" is not hex.
  for (const char* bad : {"{not json", "[1,2]", "{\"b\":{\"$data\":\"zz\"}}"}) {
    // No value has been set yet in the first round, so the folder may still have to be made before
    // the file can be put there.
    NSFileManager::defaultManager()->createDirectoryAtPath(path.substr(0, path.rfind('/')), true);
    NSString_writeToFile(bad, path, false);
    auto d = NSUserDefaults::standardUserDefaults();
    EXPECT_EQ(d->dictionaryRepresentation().count(), 0u) << bad;
    d->setInteger(1, "k");
    NSUserDefaults::resetForTests();
    // Only the file can supply this 1 after the reset, so the broken text was replaced by a
    // readable one.
    EXPECT_EQ(NSUserDefaults::standardUserDefaults()->integerForKey("k"), 1) << bad;
    NSUserDefaults::resetForTests();
  }
}

TEST_F(UserDefaultsTest, ObjectsAreNoPropertyListValues) {
  auto d = NSUserDefaults::standardUserDefaults();
  d->setObject("kept", "k");
  d->setObject(Value(std::make_shared<NSObject>()), "k");
  // The object is one level down here, and the array around it is refused with it: the key "list"
  // never comes into being.
  d->setObject(Value::Array{Value(std::make_shared<NSObject>())}, "list");
  EXPECT_EQ(d->stringForKey("k"), "kept");
  EXPECT_FALSE(d->objectForKey("list"));
  d->setObject("later", "other");  // still written
  NSUserDefaults::resetForTests();
  EXPECT_EQ(NSUserDefaults::standardUserDefaults()->stringForKey("other"), "later");
}

// One value the JSON file has no form for must not cost the values stored
// beside it, nor the writes that come after it.
TEST_F(UserDefaultsTest, AValueTheFileCannotHoldCostsNoOtherValue) {
  // The first case ends in two bytes of a three-byte character, which come back as one U+FFFD, the
  // bytes ef bf bd. The marker cases turn on the exact shape: "$data" alone with a text is
  // refused, but with a second key, or with 5 in place of the text, it is an ordinary dictionary.
  struct Case {
    const char* what;
    Value value;
    std::optional<Value> readBack;  // nothing: refused, the key keeps what it had
  } cases[] = {
      {"text cut inside a character", std::string("张\xe4\xb8"), Value("张\xef\xbf\xbd")},
      {"not a number", std::nan(""), std::nullopt},
      {"an infinite ratio", Value::Array{1.0, std::numeric_limits<double>::infinity()}, std::nullopt},
      {"a date at no time", NSDate::dateWithTimeIntervalSince1970(std::nan("")), std::nullopt},
      // The file's own forms of data and dates: read back they would be data
      // or a date, or, not being hex, cost the whole file.
      {"a dictionary shaped like stored data", Value::Dictionary{{"$data", "zz"}}, std::nullopt},
      {"a dictionary shaped like a stored date", Value::Array{Value::Dictionary{{"$date", 5}}}, std::nullopt},
      {"a dictionary with more keys", Value::Dictionary{{"$data", "zz"}, {"x", 1}},
       Value(Value::Dictionary{{"$data", "zz"}, {"x", 1}})},
      // Not the file's forms (no text of data, no number of a date): kept as given.
      {"a dictionary of data that is no text", Value::Dictionary{{"$data", 5}}, Value(Value::Dictionary{{"$data", 5}})},
      {"a dictionary of a date that is no number", Value::Dictionary{{"$date", "soon"}},
       Value(Value::Dictionary{{"$date", "soon"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = NSUserDefaults::standardUserDefaults();
    d->setObject("kept", "before");
    // Gives a refused value something to leave in place; the check below expects "old" when
    // readBack is empty.
    d->setObject("old", "k");
    d->setObject(c.value, "k");
    d->setObject("written", "after");
    EXPECT_TRUE(d->synchronize());
    NSUserDefaults::resetForTests();
    auto e = NSUserDefaults::standardUserDefaults();
    EXPECT_EQ(e->stringForKey("before"), "kept");
    EXPECT_EQ(e->stringForKey("after"), "written");
    EXPECT_EQ(*e->objectForKey("k"), c.readBack.value_or(Value("old")));
    // Only "k" has to go, since the next round sets "before" and "after" to the same values again.
    e->removeObjectForKey("k");
    NSUserDefaults::resetForTests();
  }
}
