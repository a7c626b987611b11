/*
 * Sends objects through the archiver and back, then feeds the reader damaged, hostile and looping
 * input. An object writes named fields into an NSCoder, the archive stores them as JSON with the
 * class name under "$class", and the unarchiver looks that name up among the registered decoders
 * to rebuild the object. Registrations outlast the test that makes them, so the first test, which
 * expects Box to be unknown, has to run before the others. The later tests register what they need
 * themselves and can run alone.
 */
#include <gtest/gtest.h>

#include "platform/services/KeyedArchiver.h"
#include "platform/foundation/NSValue.h"

namespace {

// A link in a chain: inner lets the tests build nesting of any depth, and loops. The archived
// class name must equal the name passed to registerClass, or the reader finds no decoder.
class Box : public NSCoding {
 public:
  int64_t size = 0;
  std::shared_ptr<Box> inner;
  std::string archiveClassName() const override { return "Box"; }
  void encodeWithCoder(NSCoder& coder) const override {
    coder.encodeInt64(size, "size");
    // The cast selects the overload for archivable objects, where Tag and Holder below use the one
    // for a Value. A null inner is allowed and comes back null.
    coder.encodeObject(std::shared_ptr<const NSCoding>(inner), "inner");
  }
};

std::shared_ptr<NSCoding> decodeBox(const NSCoder& coder) {
  auto b = std::make_shared<Box>();
  b->size = coder.decodeInt64ForKey("size");
  // The cast gives null for a missing object and for one of another class, so a wrong inner is
  // dropped rather than misused.
  b->inner = std::dynamic_pointer_cast<Box>(coder.decodeObjectForKey("inner"));
  return b;
}

TEST(KeyedArchiver, NestedObjectsRoundTripWhenTheirClassIsKnown) {
  Box outer;
  // Minus 2 to the 50th does not fit in 32 bits, so a narrower step on the way would change it.
  outer.size = -(int64_t(1) << 50);
  outer.inner = std::make_shared<Box>();
  outer.inner->size = 7;
  NSData data = NSKeyedArchiver::archivedDataWithRootObject(outer);

  EXPECT_FALSE(NSKeyedUnarchiver::unarchiveObjectWithData(data));  // not registered yet
  NSKeyedUnarchiver::registerClass("Box", decodeBox);
  auto back = std::dynamic_pointer_cast<Box>(NSKeyedUnarchiver::unarchiveObjectWithData(data));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size, -(int64_t(1) << 50));
  ASSERT_TRUE(back->inner);
  EXPECT_EQ(back->inner->size, 7);
  EXPECT_FALSE(back->inner->inner);
}

TEST(KeyedArchiver, DataThatIsNoArchiveGivesNil) {
  NSKeyedUnarchiver::registerClass("Box", decodeBox);
  // In turn: no text, broken JSON, a list, a dictionary without a class, a class that is not a
  // string, and a class that nobody registered.
  for (std::string text : {"", "{", "[]", "{\"size\": 1}", "{\"$class\": 5}", "{\"$class\": \"Nope\"}"}) {
    EXPECT_FALSE(NSKeyedUnarchiver::unarchiveObjectWithData(NSData(text.begin(), text.end()))) << text;
  }
}

// Every cut-off prefix of a real archive is no archive; nothing of it is half rebuilt.
TEST(KeyedArchiver, CutOffArchivesGiveNil) {
  NSKeyedUnarchiver::registerClass("Box", decodeBox);
  Box outer;
  outer.size = 3;
  outer.inner = std::make_shared<Box>();
  const NSData whole = NSKeyedArchiver::archivedDataWithRootObject(outer);
  // The whole archive has to decode, or the prefixes below could fail for some other reason.
  ASSERT_TRUE(NSKeyedUnarchiver::unarchiveObjectWithData(whole));
  // The longest prefix lacks just the last byte.
  for (size_t n = 0; n < whole.size(); ++n)
    EXPECT_FALSE(NSKeyedUnarchiver::unarchiveObjectWithData(NSData(whole.begin(), whole.begin() + long(n)))) << n;
}

// Hostile archives: fields of other types than written, values past any integer, and nesting
// deeper than the reader takes. Each gives nil or an object with defaults, never a crash.
TEST(KeyedArchiver, HostileArchivesDecodeToNilOrDefaults) {
  NSKeyedUnarchiver::registerClass("Box", decodeBox);
  auto box = [](const std::string& text) {
    return std::dynamic_pointer_cast<Box>(NSKeyedUnarchiver::unarchiveObjectWithData(NSData(text.begin(), text.end())));
  };
  struct Case {
    const char* text;
    int64_t size;
    bool inner;
  };
  // A size of the wrong type reads as 0, while 1e300 and -1e300 stop at the largest and smallest
  // 64-bit integer. An inner that is a string, a list, or a dictionary without a usable class
  // becomes null, and the outer Box survives in each case. In the last case inner is a valid Box,
  // so it is kept although its own size is a boolean.
  for (const Case& c : {Case{R"({"$class": "Box", "size": "many", "inner": "a box"})", 0, false},
                        Case{R"({"$class": "Box", "size": 1e300, "inner": [{"$class": "Box"}]})", INT64_MAX, false},
                        Case{R"({"$class": "Box", "size": -1e300, "inner": {"$class": "Nope"}})", INT64_MIN, false},
                        Case{R"({"$class": "Box", "size": null, "inner": {"$class": "Box", "$class": 5}})", 0, false},
                        Case{R"({"$class": "Box", "size": [1], "inner": {"$class": "Box", "size": true}})", 0, true}}) {
    SCOPED_TRACE(c.text);
    auto b = box(c.text);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->size, c.size);
    EXPECT_EQ(bool(b->inner), c.inner);
  }
  // For depth 2 this gives a Box whose inner is a Box whose inner is null, with two closing
  // braces.
  auto nested = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += R"({"$class": "Box", "size": 1, "inner": )";
    text += "null";
    for (int i = 0; i < depth; ++i) text += "}";
    return text;
  };
  // The reader must take 200 levels and refuse 100000. The limit itself lies somewhere between and
  // is not fixed here.
  auto shallow = box(nested(200));
  ASSERT_TRUE(shallow);
  int depth = 0;
  // Counting the links shows that the chain came back whole and was not cut at some lower depth.
  for (auto b = shallow; b; b = b->inner) ++depth;
  EXPECT_EQ(depth, 200);
  EXPECT_FALSE(box(nested(100000)));
}

}  // namespace

namespace {

// An archivable object that can also sit in a Value.
class Tag : public NSObject, public NSCoding {
 public:
  std::string text;
  std::string archiveClassName() const override { return "Tag"; }
  void encodeWithCoder(NSCoder& coder) const override { coder.encodeObject(Value(text), "text"); }
};

TEST(KeyedArchiver, ObjectsHeldInValuesRoundTripInsideArraysAndDictionaries) {
  NSKeyedUnarchiver::registerClass("Tag", [](const NSCoder& c) {
    auto t = std::make_shared<Tag>();
    t->text = c.decodeValueForKey("text")->string();
    return t;
  });
  // 0.1 has no exact binary form, so writing it with too few digits would change its bytes. The
  // two d's in the type name two doubles, matching this array.
  const double xy[2] = {0.1, -3};
  auto tag = std::make_shared<Tag>();
  tag->text = "eye";
  // Used without a root object: entries() gives the bare fields, and a second coder is built from
  // them after the trip through text.
  NSCoder coder;
  coder.encodeObject(Value(NSValue::valueWithBytes(xy, "{CGPoint=dd}")), "point");
  coder.encodeObject(Value(Value::Array{Value(tag), Value(NSValue::valueWithBytes(xy, "{CGPoint=dd}")), 4}), "list");
  coder.encodeObject(Value(Value::Dictionary{{"inner", Value(tag)}}), "dict");
  coder.encodeObject(Value(std::make_shared<NSObject>()), "plain");  // not archivable

  // Through the archive's text, as it is stored.
  auto text = NSJSONSerialization::dataWithJSONObject(Value(coder.entries()));
  ASSERT_TRUE(text);
  NSCoder back(NSJSONSerialization::JSONObjectWithData(*text)->dictionary());

  auto point = back.decodeObjectValueForKey("point").objectAs<NSValue>();
  ASSERT_TRUE(point);
  EXPECT_EQ(point->objCType(), "{CGPoint=dd}");
  EXPECT_EQ(point->bytes(), NSValue::valueWithBytes(xy, "{CGPoint=dd}")->bytes());  // exact doubles
  Value list = back.decodeObjectValueForKey("list");
  ASSERT_EQ(list.count(), 3u);
  ASSERT_TRUE(list.array()[0].objectAs<Tag>());
  EXPECT_EQ(list.array()[0].objectAs<Tag>()->text, "eye");
  EXPECT_TRUE(list.array()[1].objectAs<NSValue>());
  EXPECT_EQ(list.array()[2], Value(4));
  EXPECT_EQ(back.decodeObjectValueForKey("dict")["inner"].objectAs<Tag>()->text, "eye");
  // An object that cannot be archived and a key that was never written both read as null, so a
  // reader cannot tell them apart.
  EXPECT_TRUE(back.decodeObjectValueForKey("plain").isNull());
  EXPECT_TRUE(back.decodeObjectValueForKey("missing").isNull());
}

TEST(KeyedArchiver, DamagedBoxedValuesDecodeAsNil) {
  // Each text has the right class but a missing, mistyped or unfitting field. For example, "AAAA"
  // is valid base64 for 3 bytes, while type d needs 8.
  for (const char* text : {R"({"$class": "NSValue"})", R"({"$class": "NSValue", "NS.objCType": "d", "NS.bytes": "AAAA"})",
                           R"({"$class": "NSValue", "NS.objCType": "v", "NS.bytes": ""})",
                           R"({"$class": "NSValue", "NS.objCType": "c", "NS.bytes": "!!"})",
                           R"({"$class": "NSValue", "NS.objCType": ["d"], "NS.bytes": "AAAAAAAAAAA="})",
                           R"({"$class": "NSValue", "NS.objCType": "d", "NS.bytes": 0})"}) {
    NSCoder coder(Value::Dictionary{{"v", *NSJSONSerialization::JSONObjectWithString(text)}});
    EXPECT_TRUE(coder.decodeObjectValueForKey("v").isNull()) << text;
  }
}

// Holds any value, objects too.
class Holder : public NSObject, public NSCoding {
 public:
  Value held;
  std::string archiveClassName() const override { return "Holder"; }
  void encodeWithCoder(NSCoder& coder) const override { coder.encodeObject(held, "held"); }
};

// Objects that hold each other: the archive cuts the loop where an object would hold one it is
// already inside of (nil there), instead of recursing until the stack runs out. An object held
// twice side by side is no loop and is written both times.
TEST(KeyedArchiver, ObjectsThatHoldEachOtherArchiveWithTheLoopCut) {
  NSKeyedUnarchiver::registerClass("Box", decodeBox);
  auto self = std::make_shared<Box>();
  self->size = 1;
  self->inner = self;
  auto a = std::make_shared<Box>(), b = std::make_shared<Box>();
  a->size = 2;
  b->size = 3;
  a->inner = b;
  b->inner = a;
  struct Case {
    std::shared_ptr<Box> root;
    std::vector<int64_t> sizes;  // down the rebuilt chain
  };
  // Starting at a, the archive writes 2, enters b and writes 3, then meets a again while still
  // inside it and puts nil there, giving {2, 3}. Starting at b gives {3, 2}, and the Box that
  // holds itself gives {1}.
  for (const Case& c : {Case{self, {1}}, Case{a, {2, 3}}, Case{b, {3, 2}}}) {
    SCOPED_TRACE(c.root->size);
    auto back = std::dynamic_pointer_cast<Box>(
        NSKeyedUnarchiver::unarchiveObjectWithData(NSKeyedArchiver::archivedDataWithRootObject(*c.root)));
    ASSERT_TRUE(back);
    std::vector<int64_t> sizes;
    for (auto x = back; x; x = x->inner) sizes.push_back(x->size);
    EXPECT_EQ(sizes, c.sizes);
  }
  // Shared pointers in a loop keep each other alive, so the loops are opened by hand. Clearing a's
  // link is enough to free both a and b.
  self->inner = nullptr;
  a->inner = nullptr;

  // A loop through values held in a list, next to an object held twice.
  auto holder = std::make_shared<Holder>();
  auto tag = std::make_shared<Tag>();
  tag->text = "twice";
  holder->held = Value(Value::Array{Value(tag), Value(holder), Value(tag)});
  // Looks at the archived value directly, so Holder needs no registered decoder.
  const Value archived = NSKeyedArchiver::archivedValue(*holder);
  // Opens the holder's loop; the archived value is separate and keeps its list.
  holder->held = Value();
  const Value* list = archived.objectForKey("held");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->count(), 3u);
  // Positions 0 and 2 hold the same tag, and both must carry its full text. Only the holder
  // itself, at position 1, is cut.
  for (size_t i : {0, 2}) {
    const Value* text = list->array()[i].objectForKey("text");
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, Value("twice"));
  }
  EXPECT_TRUE(list->array()[1].isNull());
}

}  // namespace
