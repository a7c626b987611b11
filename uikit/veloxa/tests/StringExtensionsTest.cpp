#include "uikit/veloxa/String+Veloxa.h"

#include "platform/foundation/FoundationTesting.h"
#include "platform/foundation/NSString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

TEST(VeloxaString, Md5AndBase64) {
  struct Md5 {
    const char* text;
    const char* digest;
  } digests[] = {{"", "d41d8cd98f00b204e9800998ecf8427e"},
                 {"abc", "900150983cd24fb0d6963f7d28e17f72"},
                 {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"}};
  for (const auto& d : digests) EXPECT_EQ(String_md5(d.text), d.digest) << d.text;

  EXPECT_EQ(String_base64Decoded("YQ"), "a");  // padded to "YQ=="
  EXPECT_EQ(String_base64Decoded("5Lit5paH"), "中文");
  EXPECT_FALSE(String_base64Decoded("/w=="));  // 0xFF is not UTF-8
  EXPECT_FALSE(String_initBase64("YQ"));
  EXPECT_EQ(String_initBase64("YQ=="), "a");
  // Line breaks are outside the alphabet: skipped by the lenient decoder,
  // refused by the strict one.
  EXPECT_EQ(String_base64Decoded("5Lit\r\n5paH\r\n"), "中文");
  EXPECT_FALSE(String_initBase64("5Lit\r\n5paH\r\n"));
  // Whatever number of skipped characters: the padding counts the alphabet only.
  struct Lenient {
    const char* text;
    std::optional<std::string> decoded;
  } lenient[] = {{"YWJj\n", "abc"},     {"YW Jj", "abc"},  {"YQ\n", "a"},     {"YQ==\n", "a"},
                 {"YWJjZA\r\n", "abcd"}, {"\tYQ=", "a"},   {"中YQ", "a"},      {" \n", ""},
                 {"Y\n", std::nullopt},  {"YQ===\n", std::nullopt}, {"Pz8/Pw\n", "????"}};  // "/" counts too
  for (const auto& c : lenient) EXPECT_EQ(String_base64Decoded(c.text), c.decoded) << c.text;
  EXPECT_EQ(String_base64Encoded(""), "");
  EXPECT_EQ(String_base64Encoded("中文"), "5Lit5paH");
  EXPECT_EQ(String_utf8Encoded("中"), (NSData{0xE4, 0xB8, 0xAD}));
}

TEST(VeloxaString, Emoji) {
  struct Case {
    std::string text;
    bool startsWithEmoji;
    std::string removed;
  } cases[] = {
      {"\U0001F600", true, ""},
      {"a\U0001F600b", false, "ab"},
      {"\u2600 sun", true, " sun"},
      {"\U0001F1E8\U0001F1F3中", true, "中"},          // a flag is two regional indicators
      {"\u2764\uFE0F!", true, "!"},                    // heart with its variation selector
      {"中文 text", false, "中文 text"},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(String_isContainEmoji(c.text), c.startsWithEmoji) << c.text;
    EXPECT_EQ(String_removeEmoji(c.text), c.removed) << c.text;
  }
  EXPECT_TRUE(String_containEmoji(0x1F9FF));
  EXPECT_FALSE(String_containEmoji(0x1FA00));
  EXPECT_TRUE(String_containEmoji(0x20D0));
}

TEST(VeloxaString, EmojiRangeEndsAreClosed) {
  // Both ends of every range count; the scalar just past an end does unless a
  // neighbouring range takes it.
  const char32_t inside[] = {0x1F600, 0x1F64F, 0x1F300, 0x1F5FF, 0x1F680, 0x1F6FF, 0x1F1E6, 0x1F1FF,
                             0x2600,  0x26FF,  0x2700,  0x27BF,  0xE0020, 0xE007F, 0xFE00,  0xFE0F,
                             0x1F900, 0x1F9FF, 0x1F018, 0x1F270, 0x238C,  0x2454,  0x20D0,  0x20FF};
  const char32_t outside[] = {0x1F650, 0x1F2FF, 0x1F67F, 0x1F700, 0x25FF, 0x27C0, 0xE001F, 0xE0080, 0xFDFF,
                              0xFE10,  0x1F8FF, 0x1FA00, 0x1F017, 0x1F271, 0x238B, 0x2455, 0x20CF,  0x2100};
  for (char32_t c : inside) EXPECT_TRUE(String_containEmoji(c)) << std::hex << uint32_t(c);
  for (char32_t c : outside) EXPECT_FALSE(String_containEmoji(c)) << std::hex << uint32_t(c);
}

TEST(VeloxaString, Email) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"john.doe+tag@example.com", true},
      {"a@Example.com", true},   // upper case at a label's start
      {"a@example.COM", true},   // anywhere in the last label
      {"a@exAmple.com", false},  // inside an earlier label
      {"a@localhost", false},
      {"用户@例子.中国", true},
      {"a@[127.0.0.1]", true},
      {"no at sign", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(String_isValidEmail(c.text), c.valid) << c.text;
}

TEST(VeloxaString, IntegerText) {
  struct Case {
    const char* text;
    std::optional<int64_t> value;
  } cases[] = {
      {"42", 42},   {"+42", 42},           {"042", 42},          {"-42", -42},
      {"", {}},     {"+", {}},             {" 42", {}},          {"4 2", {}},
      {"42.0", {}}, {"9223372036854775808", {}}, {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN}, {"-9223372036854775809", {}}, {"0", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(String_int(c.text), c.value) << c.text;
}

TEST(VeloxaString, UrlsAndDates) {
  EXPECT_TRUE(String_netUrl("https://x.org/a?b=1"));
  EXPECT_FALSE(String_netUrl("not a url"));
  EXPECT_EQ(String_localURL("/tmp/x").absoluteString(), "file:///tmp/x/");
  Foundation_resetForTests();
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(String_toDate("2024-02-29", "yyyy-MM-dd")->timeIntervalSince1970(), 1709164800);
  EXPECT_FALSE(String_toDate("2024/02/29", "yyyy-MM-dd"));
}

TEST(VeloxaString, DisplayWidths) {
  struct Count {
    std::string text;
    long width;
  } counts[] = {{"", 0}, {"ab", 2}, {"中文", 4}, {"a中", 3}, {"\U0001F600", 2}, {"\U0001F600a", 4},
                {"한글", 4}, {"e\u0301", 1},
                // The double width starts exactly at U+4E00; kana and ䷿ (U+4DFF) lie below it.
                {"\u4E00", 2}, {"\u4DFF", 1}, {"\u3042", 1}, {"\u00E9", 1}};
  for (const auto& c : counts) EXPECT_EQ(String_countOfChars(c.text), c.width) << c.text;

  struct Cut {
    std::string text;
    long width;
    std::string kept;
  } cuts[] = {{"中文字", 3, "中"}, {"ab中", 3, "ab"}, {"ab中", 4, "ab中"}, {"abc", 0, ""}, {"abc", -1, ""},
              {"", 5, ""},         {"\U0001F600x", 2, "\U0001F600"}, {"中\U0001F600", 3, "中"}};
  for (const auto& c : cuts) EXPECT_EQ(String_subString(c.text, c.width), c.kept) << c.text << " " << c.width;
}

// Bytes that are not UTF-8 read as U+FFFD (which counts 2, as every unit from
// U+4E00 on), and no member fails on them, on the empty text or a huge one.
TEST(VeloxaString, TextThatIsNotUTF8) {
  const std::string bad[] = {"\xff", "\xc3", "a\xe4\xb8", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                             std::string("a\0b", 3), ""};
  for (const std::string& t : bad) {
    EXPECT_FALSE(String_isContainEmoji(t));
    EXPECT_GE(String_countOfChars(t), 0);
    EXPECT_LE(String_subString(t, 100).size(), 3 * t.size() + 3);
    EXPECT_TRUE(String_subString(t, 0).empty());
    (void)String_removeEmoji(t);
    EXPECT_FALSE(String_isValidEmail(t));
    EXPECT_FALSE(String_int(t));
    (void)String_netUrl(t);
    (void)String_toDate(t, "yyyy-MM-dd");
    EXPECT_EQ(String_md5(t).size(), 32u);
    EXPECT_EQ(String_initBase64(*String_base64Encoded(t)), String_isValidUTF8(t) ? std::optional(t) : std::nullopt);
  }
  EXPECT_EQ(String_countOfChars("\xff" "a"), 3);
  EXPECT_EQ(String_removeEmoji("a\U0001F600\xff"), "a\uFFFD");
  const std::string huge(1 << 20, 'a');
  EXPECT_EQ(String_countOfChars(huge), 1 << 20);
  EXPECT_EQ(String_subString(huge, 5), "aaaaa");
  EXPECT_EQ(String_md5(huge).size(), 32u);
}

}  // namespace
