#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPropertyList.h"
#include "platform/foundation/tests/FoundationTest.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

class PropertyList : public FoundationTest {
 protected:
  std::string write(const std::string& name, const NSData& data) {
    std::string path = home_ + "/" + name;
    EXPECT_TRUE(NSData_writeToFile(data, path, true));
    return path;
  }
  std::string write(const std::string& name, const std::string& text) {
    return write(name, NSData(text.begin(), text.end()));
  }
};

// A binary property list of the given objects (marker and payload bytes
// each, their references as wide as the list's: one byte up to 250 objects,
// else three); object 0 is the top.
NSData binaryPlist(const std::vector<NSData>& objects) {
  const bool wide = objects.size() > 250;
  const unsigned refSize = wide ? 3 : 1, offsetSize = 4;
  NSData d = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  std::vector<size_t> offsets;
  for (const auto& o : objects) {
    offsets.push_back(d.size());
    d.insert(d.end(), o.begin(), o.end());
  }
  auto be = [&](uint64_t v, unsigned n) {
    for (unsigned i = n; i-- > 0;) d.push_back(uint8_t(v >> (8 * i)));
  };
  const size_t table = d.size();
  for (size_t o : offsets) be(o, offsetSize);
  d.insert(d.end(), 6, 0);
  d.push_back(uint8_t(offsetSize));
  d.push_back(uint8_t(refSize));
  be(objects.size(), 8);
  be(0, 8);
  be(table, 8);
  return d;
}

const char* kColorXML = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>rq_beauty_bottom</key><string>0x999999</string>
  <key>size</key><integer>-12</integer>
  <key>scale</key><real>1.5</real>
  <key>on</key><true/>
  <key>list</key><array><string>a</string><dict/></array>
  <key>bytes</key><data>AAEC</data>
  <key>when</key><date>2001-01-01T00:01:00Z</date>
</dict>
</plist>
)";

TEST_F(PropertyList, ReadsXMLIntoValues) {
  auto d = NSDictionary_dictionaryWithContentsOfFile(write("color.plist", kColorXML));
  ASSERT_TRUE(d);
  Value v(*d);
  EXPECT_EQ(v["rq_beauty_bottom"], Value("0x999999"));
  EXPECT_EQ(v["size"], Value(-12));
  EXPECT_EQ(v["scale"], Value(1.5));
  EXPECT_TRUE(v["on"].isBool());
  EXPECT_EQ(v["list"], Value(Value::Array{"a", Value::Dictionary{}}));
  EXPECT_EQ(v["bytes"].data(), (NSData{0, 1, 2}));
  EXPECT_DOUBLE_EQ(v["when"].date().timeIntervalSince1970(), 978307260.0);
}

TEST_F(PropertyList, BinaryAndXMLWriteAndReadBack) {
  Value plist = Value::Dictionary{{"familyName", "Noto Sans CJK SC"}, {"largeSize", 18}, {"ratio", 0.25},
                                  {"nested", Value::Dictionary{{"n", Value::Array{1, 2, -3}}}}};
  for (auto format : {NSPropertyListBinaryFormat_v1_0, NSPropertyListXMLFormat_v1_0}) {
    auto data = NSPropertyListSerialization::dataWithPropertyList(plist, format);
    ASSERT_TRUE(data);
    if (format == NSPropertyListBinaryFormat_v1_0) {
      EXPECT_EQ(std::string(data->begin(), data->begin() + 6), "bplist");
    }
    auto back = NSPropertyListSerialization::propertyListWithData(*data);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, plist);
  }
  EXPECT_FALSE(NSPropertyListSerialization::dataWithPropertyList(Value::Array{Value()}, NSPropertyListXMLFormat_v1_0))
      << "null is no property-list value";
}

// Dates count from 2001 in the file: fractions survive the binary form,
// dates before 2001 (negative there) included.
TEST_F(PropertyList, DatesKeepTheirFractionsOnBothSidesOf2001) {
  for (double t : {978307200.25, 978307198.5, 946684800.25, 978307199.0, 0.0, 1700000000.1, 978307200.0}) {
    Value plist = Value::Dictionary{{"when", NSDate::dateWithTimeIntervalSince1970(t)}};
    auto data = NSPropertyListSerialization::dataWithPropertyList(plist, NSPropertyListBinaryFormat_v1_0);
    ASSERT_TRUE(data) << t;
    auto back = NSPropertyListSerialization::propertyListWithData(*data);
    ASSERT_TRUE(back && back->objectForKey("when")) << t;
    EXPECT_NEAR(back->objectForKey("when")->date().timeIntervalSince1970(), t, 1e-6) << std::fixed << t;
  }
  auto xml = NSPropertyListSerialization::dataWithPropertyList(
      Value::Dictionary{{"when", NSDate::dateWithTimeIntervalSince1970(978307199)}}, NSPropertyListXMLFormat_v1_0);
  ASSERT_TRUE(xml);
  EXPECT_NE(std::string(xml->begin(), xml->end()).find("2000-12-31T23:59:59Z"), std::string::npos);
}

TEST_F(PropertyList, FilesThatHoldNoDictionaryGiveNothing) {
  auto array = NSPropertyListSerialization::dataWithPropertyList(Value::Array{1}, NSPropertyListBinaryFormat_v1_0);
  ASSERT_TRUE(array);
  struct Case {
    const char* what;
    std::string path;
  } cases[] = {
      {"missing", home_ + "/none.plist"},
      {"empty", write("empty.plist", std::string())},
      {"garbage", write("garbage.plist", std::string("not a list at all \x01\x02", 20))},
      {"cut short", write("short.plist", std::string(kColorXML).substr(0, 200))},
      {"broken binary", write("broken.plist", std::string("bplist00\xff\xff\xff", 11))},
      {"an array", write("array.plist", *array)},
      {"a folder", home_},
  };
  for (const auto& c : cases) EXPECT_FALSE(NSDictionary_dictionaryWithContentsOfFile(c.path)) << c.what;
  NSError error;
  EXPECT_FALSE(NSPropertyListSerialization::propertyListWithData(NSData{'x'}, &error));
  EXPECT_EQ(error.code, 3840);
}

}  // namespace

// A zero byte inside a text (which a broken or hostile file may hold) is no
// reason to end the program: the list reads, or fails, as any other.
TEST_F(PropertyList, ATextWithAZeroByteIsNoCrash) {
  const std::string xml = std::string("<plist><array><string>a") + '\0' + "b</string></array></plist>";
  struct Case {
    const char* what;
    NSData plist;
  } cases[] = {
      {"binary ASCII", binaryPlist({{0xA1, 1}, {0x53, 'a', 0, 'b'}})},
      {"binary UTF-16", binaryPlist({{0xA1, 1}, {0x63, 0, 'a', 0, 0, 0, 'b'}})},
      {"XML", NSData(xml.begin(), xml.end())},
  };
  for (const auto& c : cases) {
    auto v = NSPropertyListSerialization::propertyListWithData(c.plist);
    if (!v) continue;
    ASSERT_TRUE(v->isArray()) << c.what;
    EXPECT_EQ(v->array()[0].string().substr(0, 1), "a") << c.what << ": " << v->description();
  }
}

// An object may start anywhere before the offset table, the header's eight
// bytes too: a key placed at offset 3 reads "ist00…" as UTF-16 and here runs
// into the zero bytes of the value's data. It is refused, not an assertion
// in the list library; the same list with the key where it belongs reads.
TEST_F(PropertyList, AKeyInsideTheHeaderHoldingAZeroIsRefused) {
  NSData plist = binaryPlist({{0xD1, 1, 2}, {0x51, 'k'}, {0x48, 0, 0, 0, 0, 0, 0, 0, 0}});
  auto v = NSPropertyListSerialization::propertyListWithData(plist);
  ASSERT_TRUE(v && v->isDictionary());
  EXPECT_TRUE(v->objectForKey("k"));
  const size_t table = plist.size() - 32 - 3 * 4;
  ASSERT_EQ(plist[table + 4 + 3], 11);  // the key's offset, big-endian
  plist[table + 4 + 3] = 3;
  NSError error;
  EXPECT_FALSE(NSPropertyListSerialization::propertyListWithData(plist, &error));
  EXPECT_EQ(error.code, 3840);
}

// Arrays nested `levels` deep, each holding the next `fanOut` times; with a
// fan-out above one the paths multiply while the objects do not.
NSData nestedBinaryPlist(size_t levels, size_t fanOut = 1) {
  std::vector<NSData> objects;
  const bool wide = levels + 1 > 250;
  for (size_t i = 0; i < levels; ++i) {
    NSData o = {uint8_t(0xA0 | fanOut)};
    for (size_t k = 0; k < fanOut; ++k) {
      const size_t next = i + 1;
      if (wide) o.insert(o.end(), {uint8_t(next >> 16), uint8_t(next >> 8)});
      o.push_back(uint8_t(next));
    }
    objects.push_back(o);
  }
  objects.push_back({0xA0});
  return binaryPlist(objects);
}

NSData nestedXMLPlist(size_t levels) {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
  for (size_t i = 0; i < levels; ++i) x += "<array>";
  x += "<dict/><array/>";
  for (size_t i = 0; i < levels; ++i) x += "</array>";
  x += "</plist>";
  return NSData(x.begin(), x.end());
}

// Nesting too deep to be a real list (a few megabytes of brackets) is refused
// before it can exhaust the stack, and so is a small binary list whose shared
// arrays would copy into more nodes than memory holds; lists of ordinary
// depth and sharing still read.
TEST_F(PropertyList, DeepNestingIsRefusedNotACrash) {
  struct Case {
    const char* what;
    NSData plist;
    bool reads;
  } cases[] = {
      {"binary, a few levels", nestedBinaryPlist(20), true},
      {"binary, shared levels", nestedBinaryPlist(10, 2), true},  // 2^11 - 1 nodes
      {"binary, shared past memory", nestedBinaryPlist(40, 2), false},  // 2^41 - 1 nodes from 41 objects
      {"binary, 510 levels", nestedBinaryPlist(510), true},
      {"binary, 514 levels", nestedBinaryPlist(514), false},
      {"binary, 600 levels", nestedBinaryPlist(600), false},
      {"binary, 300000 levels", nestedBinaryPlist(300000), false},
      {"binary, a cycle", binaryPlist({{0xA1, 1}, {0xA1, 0}}), false},
      {"XML, a few levels", nestedXMLPlist(20), true},
      {"XML, 510 levels", nestedXMLPlist(510), true},
      {"XML, 514 levels", nestedXMLPlist(514), false},
      {"XML, 600 levels", nestedXMLPlist(600), false},
      {"XML, 2000000 levels", nestedXMLPlist(2000000), false},
  };
  for (const auto& c : cases) {
    NSError error;
    auto v = NSPropertyListSerialization::propertyListWithData(c.plist, &error);
    EXPECT_EQ(bool(v), c.reads) << c.what;
    if (!v) {
      EXPECT_EQ(error.code, 3840) << c.what;
    }
  }
}

// A key holding a zero character is refused, in either text form, wherever
// the dictionary sits; other keys read.
TEST_F(PropertyList, AKeyWithAZeroCharacterIsRefusedNotACrash) {
  const NSData value = {0x51, 'v'};
  struct Case {
    const char* what;
    NSData plist;
    bool reads;
  } cases[] = {
      {"ASCII key", binaryPlist({{0xD1, 1, 2}, {0x53, 'a', 0, 'b'}, value}), false},
      {"UTF-16 key", binaryPlist({{0xD1, 1, 2}, {0x63, 0, 'a', 0, 0, 0, 'b'}, value}), false},
      {"in a nested dictionary", binaryPlist({{0xA1, 1}, {0xD1, 2, 3}, {0x52, 'a', 0}, value}), false},
      {"a plain key", binaryPlist({{0xD1, 1, 2}, {0x53, 'a', 'x', 'b'}, value}), true},
      {"a zero in a value only", binaryPlist({{0xD1, 1, 2}, {0x51, 'k'}, {0x52, 'v', 0}}), true},
  };
  for (const auto& c : cases) EXPECT_EQ(bool(NSPropertyListSerialization::propertyListWithData(c.plist)), c.reads) << c.what;
}

// A large list reads in time proportional to its size: a binary array of
// 200000 elements (a 200 KB file) took minutes.
TEST_F(PropertyList, LargeListsReadQuickly) {
  Value::Array elements(200000, Value("x"));
  Value::Dictionary entries;
  for (int i = 0; i < 50000; ++i) entries["k" + std::to_string(i)] = i;
  const Value plist = Value::Dictionary{{"elements", Value(std::move(elements))}, {"entries", Value(std::move(entries))}};
  for (auto format : {NSPropertyListBinaryFormat_v1_0, NSPropertyListXMLFormat_v1_0}) {
    auto data = NSPropertyListSerialization::dataWithPropertyList(plist, format);
    ASSERT_TRUE(data);
    const auto start = std::chrono::steady_clock::now();
    auto back = NSPropertyListSerialization::propertyListWithData(*data);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(back) << format;
    EXPECT_EQ(*back, plist) << format;
    EXPECT_LT(seconds, 5.0) << format;
  }
}
