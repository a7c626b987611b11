// Texts that are no UTF-8 (as a damaged binary list hands the reader, whose
// one-byte strings may hold any byte) cannot be written as they are: the
// binary writer changed them or wrote a list that could not be read back.
#include "platform/foundation/NSPropertyList.h"
#include "platform/foundation/tests/FoundationTest.h"

#include <gtest/gtest.h>

namespace {

using PropertyListUtf8 = FoundationTest;

TEST_F(PropertyListUtf8, TextsThatAreNoUtf8AreRefusedNotChanged) {
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"a lone high byte", "\xff"},
      {"a Latin-1 letter", "caf\xe9"},
      {"a surrogate", "\xed\xa0\x80"},
      {"an overlong zero", "\xc0\x80"},
      {"a sequence cut short", "\xe4\xb8"},
  };
  for (const auto& c : cases) {
    for (auto format : {NSPropertyListBinaryFormat_v1_0, NSPropertyListXMLFormat_v1_0}) {
      SCOPED_TRACE(std::string(c.what) + (format == NSPropertyListBinaryFormat_v1_0 ? ", binary" : ", XML"));
      NSError error;
      EXPECT_FALSE(NSPropertyListSerialization::dataWithPropertyList(Value::Array{Value(c.text)}, format, &error))
          << "as a text";
      EXPECT_EQ(error.code, 3851);
      EXPECT_FALSE(NSPropertyListSerialization::dataWithPropertyList(Value::Dictionary{{c.text, Value("x")}}, format))
          << "as a key";
    }
  }
}

TEST_F(PropertyListUtf8, Utf8TextsStillRoundTrip) {
  const Value plist = Value::Dictionary{{"一寸", Value("照片 \xf0\x9f\x98\x80")}, {"caf\xc3\xa9", Value("")}};
  for (auto format : {NSPropertyListBinaryFormat_v1_0, NSPropertyListXMLFormat_v1_0}) {
    auto data = NSPropertyListSerialization::dataWithPropertyList(plist, format);
    ASSERT_TRUE(data) << format;
    auto back = NSPropertyListSerialization::propertyListWithData(*data);
    ASSERT_TRUE(back) << format;
    EXPECT_EQ(*back, plist) << format;
  }
}

// What the reader gives for such a list still reads; only writing it back
// is refused.
TEST_F(PropertyListUtf8, ABinaryListWithAHighByteKeyReadsButIsNotWrittenBack) {
  // bplist00, {"\xe9": "x"}: a dictionary of one, a one-byte string each.
  const uint8_t bytes[] = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xD1, 0x01, 0x02, 0x51, 0xE9, 0x51, 'x',
                           0x08, 0x0B, 0x0D,
                           0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0,
                           0, 0, 0, 0, 0, 0, 0, 15};
  auto plist = NSPropertyListSerialization::propertyListWithData(NSData(bytes, bytes + sizeof bytes));
  ASSERT_TRUE(plist && plist->isDictionary());
  ASSERT_EQ(plist->dictionary().size(), 1u);
  EXPECT_EQ(plist->dictionary().begin()->first, "\xe9");
  EXPECT_FALSE(NSPropertyListSerialization::dataWithPropertyList(*plist, NSPropertyListBinaryFormat_v1_0));
}

}  // namespace
