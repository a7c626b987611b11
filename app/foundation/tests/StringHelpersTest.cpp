/*
 * Pins down what the String_ helpers answer for ordinary, malformed and extreme text, from regex
 * searches and dates to URL queries, files, character subscripts and pinyin initials. Many of them
 * return an optional, so the checks keep "no answer" apart from an empty string or a zero date.
 * Before each test the fixture resets Foundation, keeps the home path it gets back and sets the
 * time zone to UTC. Most tests walk a table of cases and stream the input into the failure
 * message, so a failing row can be told from its neighbours.
 */
#include "app/foundation/String+Kalmora.h"

#include "platform/foundation/FoundationTesting.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/UIGraphics.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>

namespace {

class StringHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file and bundle tests build their paths under this directory, so the reset has to come
    // first.
    home_ = Foundation_resetForTests();
    // The C library takes its zone from TZ when tzset runs, so the order matters. The epoch values
    // expected in ParsedDate hold only in UTC.
    setenv("TZ", "UTC", 1);
    tzset();
  }
  std::string home_;
};

TEST_F(StringHelpers, RegexMatchesAndFailures) {
  // The search carries on past the line break: "1" is found before it and "22" after it.
  auto m = String_regexMatches("a1\nb22", "\\d+");
  ASSERT_TRUE(m);
  ASSERT_EQ(m->size(), 2u);
  EXPECT_EQ((*m)[0].first, "1");
  EXPECT_EQ((*m)[1].first, "22");
  EXPECT_EQ(String_firstRegexMatch("x\ny", "x.y"), "x\ny");  // "." matches line breaks

  NSError err;
  EXPECT_FALSE(String_regexMatches("abc", "(", &err));
  EXPECT_EQ(err.code, 2048);
  // Cleared so that the second 2048 can only come from the second call.
  err = {};
  EXPECT_FALSE(String_firstRegexMatch("abc", "[", &err));
  EXPECT_EQ(err.code, 2048);
  EXPECT_FALSE(String_containsRegexMatch("abc", "(", &err));

  // No match answers none, while "x*" matches zero characters at the start of "abc" and so answers
  // an empty string.
  EXPECT_FALSE(String_firstRegexMatch("abc", "\\d"));
  EXPECT_EQ(String_firstRegexMatch("abc", "x*"), "");
  EXPECT_FALSE(String_containsRegexMatch("abc", "x*"));  // an empty match counts as none
  EXPECT_TRUE(String_containsRegexMatch("中文", "\\p{Han}"));
}

TEST_F(StringHelpers, ReplacementTouchesOnlyWhatMatched) {
  struct Case {
    std::string text, pattern, replacement, expected;
  } cases[] = {
      {"abac", "a(?=b)", "-", "-bac"},   // the second "a" is not followed by "b"
      {"a1b22c", "\\d+", "#", "a#b#c"},
      {"中😀文😀", "😀", "", "中文"},
      {"price 5", "\\d", "$0", "price $0"},  // the replacement is literal
      {"abc", "(", "x", "abc"},              // a bad pattern leaves the text
  };
  for (const auto& c : cases) {
    // The helper edits its argument in place, so each row works on a copy and the original stays
    // available for the message.
    std::string t = c.text;
    String_replaceRegexMatches(t, c.pattern, c.replacement);
    EXPECT_EQ(t, c.expected) << c.text << " / " << c.pattern;
  }
  EXPECT_EQ(String_removingRegexMatches("a1b2", "\\d"), "ab");
  // Empty text comes back empty even when the pattern does not compile.
  EXPECT_EQ(String_removingRegexMatches("", "("), "");
}

TEST_F(StringHelpers, DigitsOnly) {
  struct Case {
    const char* text;
    // The whole text must be digits and there must be at least one: a letter at either end or a
    // leading space is enough to fail it.
    bool digits;
  } cases[] = {{"123", true}, {"", false}, {"12a", false}, {"a12", false}, {" 12", false}, {"0", true}};
  for (const auto& c : cases) EXPECT_EQ(String_isDigitsOnly(c.text), c.digits) << c.text;
}

TEST_F(StringHelpers, ParsedDate) {
  auto day = String_parsedDate("2024-02-29", "yyyy-MM-dd");
  ASSERT_TRUE(day);
  // Midnight UTC of the leap day: 19782 days after 1970 began, times 86400 seconds.
  EXPECT_EQ(day->timeIntervalSince1970(), 1709164800);
  // A date with a time of day falls back to the longer format.
  auto withTime = String_parsedDate("2024-02-29 10:20:30", "yyyy-MM-dd");
  ASSERT_TRUE(withTime);
  // The time adds 36000 + 1200 + 30 = 37230 seconds to that midnight.
  EXPECT_EQ(withTime->timeIntervalSince1970(), 1709164800 + 10 * 3600 + 20 * 60 + 30);
  // Digits only: seconds since 1970.
  auto seconds = String_parsedDate("1700000000", "yyyy-MM-dd");
  ASSERT_TRUE(seconds);
  EXPECT_EQ(seconds->timeIntervalSince1970(), 1700000000);
  EXPECT_EQ(String_parsedDate("0", "yyyy-MM-dd")->timeIntervalSince1970(), 0);  // 1970 itself
  // Both fallbacks, to the longer format and to plain seconds, worked above with the dashed
  // format. The same texts give none when the format has slashes.
  EXPECT_FALSE(String_parsedDate("1700000000", "yyyy/MM/dd"));
  EXPECT_FALSE(String_parsedDate("2024-02-29 10:20:30", "yyyy/MM/dd"));
  EXPECT_FALSE(String_parsedDate("soon", "yyyy-MM-dd"));
  // Seconds only from digits: a number in another form is no date.
  for (const char* notDigits : {"12.5", "1e3", "+5", "-5"}) EXPECT_FALSE(String_parsedDate(notDigits, "yyyy-MM-dd")) << notDigits;
  // Without a format there is no date, even for text that parsed above.
  EXPECT_FALSE(String_parsedDate("2024-02-29", std::nullopt));
}

// Digits past any date: the reading still answers a date or none, never a
// fault, and the date shows.
TEST_F(StringHelpers, ParsedDateOfHugeDigitTexts) {
  // Twenty nines no longer fit in 64 bits, and 400 nines are beyond the largest double, so the
  // sizes overflow integer and floating-point readings alike.
  for (size_t n : {size_t(20), size_t(400), size_t(100000)}) {
    const std::string digits(n, '9');
    auto d = String_parsedDate(digits, "yyyy-MM-dd");
    // A date and none are both accepted, but a date must lie after 1970, which catches a value
    // that wrapped round to a negative one.
    if (d) {
      EXPECT_GT(d->timeIntervalSince1970(), 0) << n;
    }
  }
  // The explicit length 5 keeps the zero byte and what follows it. The literal is split because
  // "\034" would be read as one octal escape.
  EXPECT_FALSE(String_parsedDate(std::string("12\0" "34", 5), "yyyy-MM-dd")) << "a zero byte is no digit";
  EXPECT_FALSE(String_parsedDate("\xff\xfe", "yyyy-MM-dd"));
}

// Text that is not UTF-8, empty or huge reaches every helper without a fault;
// queries and substrings answer none or what they can read.
TEST_F(StringHelpers, TextThatIsNotUTF8) {
  // In order: a byte UTF-8 never uses, a lead byte with nothing after it, a three-byte character
  // cut short, an encoded surrogate, a zero byte inside the text, and empty text.
  const std::string bad[] = {"\xff", "\xc3", "a\xe4\xb8", "\xed\xa0\x80", std::string("a\0b", 3), ""};
  // The results are thrown away: the loop only asks that every call returns.
  for (const std::string& t : bad) {
    (void)String_subscript(t, 0);
    (void)String_subscript(t, StringRange{0, 1});
    std::string copy = t;
    String_setSubscript(copy, 0, std::string("x"));
    (void)String_pinyinInitial(t);
    (void)String_queryParameters(t);
    (void)String_componentsIfSeparated(t, ",");
    (void)String_isDigitsOnly(t);
    (void)String_regexMatches(t, "a");
    std::string r = t;
    String_replaceRegexMatches(r, ".", "-");
  }
  // Replacing reads the bad bytes as U+FFFD and splices at the matches.
  std::string mixed = "\xff" "ab\xc3" "b";
  // The pieces of the literal are split because a hex escape swallows all hex digits after it, and
  // "a" and "b" are hex digits.
  String_replaceRegexMatches(mixed, "b", "-");
  EXPECT_EQ(mixed, "\uFFFD" "a-\uFFFD" "-");
  const std::string huge(1 << 20, 'a');
  // The text has 1048576 characters, so 1048575 is the last valid index and the next one answers
  // none.
  EXPECT_EQ(String_subscript(huge, (1 << 20) - 1), "a");
  EXPECT_FALSE(String_subscript(huge, 1 << 20));
  EXPECT_EQ(String_pinyinInitial(huge), "a");
  EXPECT_EQ(String_repeated("ab", 100000).size(), 200000u);
}

TEST_F(StringHelpers, QueryParameters) {
  using Map = std::map<std::string, std::string>;
  // A URL without a query gives none rather than an empty map. Within a query the last of two
  // equal keys wins, and a piece with no "=" or with two of them is dropped while its neighbours
  // stay.
  struct Case {
    std::string url;
    std::optional<Map> expected;
  } cases[] = {
      {"https://x.org/p?a=1&b=%E4%B8%AD", Map{{"a", "1"}, {"b", "中"}}},
      {"https://x.org/p?a=1&a=2", Map{{"a", "2"}}},
      {"https://x.org/p?flag&x=1=2&y=3", Map{{"y", "3"}}},
      {"https://x.org/p?a=1", Map{{"a", "1"}}},  // one pair is a pair
      {"https://x.org/p?a=%E4%B8&b=2", Map{{"b", "2"}}},  // bad escapes are skipped
      {"https://x.org/p?%E4%B8=1&b=2", Map{{"b", "2"}}},  // in keys too
      {"https://x.org/p?a%20b=1", Map{{"a b", "1"}}},     // keys are decoded as values are
      {"https://x.org/p", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(String_queryParameters(c.url), c.expected) << c.url;

  EXPECT_EQ(String_queryValue("https://x.org/p?a=1&b=2", "b"), "2");
  EXPECT_EQ(String_queryValue("https://x.org/p?a=1", "a"), "1");
  EXPECT_FALSE(String_queryValue("https://x.org/p?a=1&b=2", "c"));
  EXPECT_FALSE(String_queryValue("https://x.org/p?a=1&b=2", ""));
  EXPECT_FALSE(String_queryValue("https://x.org/p?=1&b=2", ""));  // an empty key is never asked
  EXPECT_FALSE(String_queryValue("https://x.org/p", "a"));
}

TEST_F(StringHelpers, FilesAndURLs) {
  EXPECT_TRUE(String_url("https://x.org/a"));
  EXPECT_FALSE(String_url("a b"));
  const std::string file = home_ + "/f.txt";
  NSFileManager::defaultManager()->createFileAtPath(file, NSData{'x'});
  // The second path is a directory: both checks accept it, so neither tells a file from a folder.
  for (const std::string& p : {file, home_}) {
    EXPECT_TRUE(String_fileExists(p)) << p;
    EXPECT_TRUE(String_pathExists(p)) << p;
  }
  EXPECT_FALSE(String_fileExists(home_ + "/missing"));
  EXPECT_FALSE(String_pathExists(home_ + "/missing"));
  EXPECT_FALSE(String_bundleResourcePath("no-such-resource.json"));
}

TEST_F(StringHelpers, BundleResourcesAndImages) {
  const std::string bundle = home_ + "/bundle";
  NSFileManager::defaultManager()->createDirectoryAtPath(bundle, true);
  // The image has to be taken between begin and end, while the context is still current. At scale
  // 1 the 3 by 2 points give the width of 3 checked below.
  UIGraphicsBeginImageContextWithOptions({3, 2}, false, 1);
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  NSFileManager::defaultManager()->createFileAtPath(bundle + "/dot.png", UIImagePNGRepresentation(image));
  NSBundle::setMainBundlePathForTests(bundle);

  // A resource path needs the full file name, extension included, while the image lookup finds the
  // same file by "dot" alone.
  EXPECT_EQ(String_bundleResourcePath("dot.png"), bundle + "/dot.png");
  EXPECT_FALSE(String_bundleResourcePath("dot"));
  auto named = String_namedImage("dot");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->size().width, 3);
  EXPECT_FALSE(String_namedImage("missing"));
  // The main bundle is shared by the whole process, so the path set above is undone here.
  NSBundle::resetForTests();
}

TEST_F(StringHelpers, CharacterSubscripts) {
  const std::string emoji = "😀😃";
  // Indexes count characters, not bytes: each emoji takes four bytes, yet the second one is at
  // index 1.
  EXPECT_EQ(String_subscript(emoji, 1), "😃");
  EXPECT_FALSE(String_subscript(emoji, 2));
  EXPECT_FALSE(String_subscript(emoji, -1));
  EXPECT_EQ(String_subscript("e\u0301x", 0), "e\u0301");  // a letter with its accent is one character

  // The upper bound is excluded, so {1, 3} takes characters 1 and 2 of the three. An empty range
  // at the very end is valid and answers "", but a range that is reversed or leaves the text
  // answers none.
  struct RangeCase {
    long lo, hi;
    std::optional<std::string> expected;
  } ranges[] = {{0, 2, "中文"}, {1, 3, "文😀"}, {3, 3, ""}, {2, 4, std::nullopt}, {2, 1, std::nullopt},
                {-1, 1, std::nullopt}};
  for (const auto& r : ranges)
    EXPECT_EQ(String_subscript("中文😀", StringRange{r.lo, r.hi}), r.expected) << r.lo << ".." << r.hi;
  // With two numbers the second is a length, not an end: (1, 2) reaches the end of the text, and
  // (2, 2) would end at 4, past its three characters.
  EXPECT_EQ(String_subscript("中文😀", 1, 2), "文😀");
  EXPECT_FALSE(String_subscript("中文😀", 2, 2));

  // Setting one character takes exactly one character in return: "ab" or none leaves the text
  // alone. Index 3, just past the end, does not append.
  struct SetCase {
    long index;
    std::optional<std::string> with;
    std::string expected;
  } sets[] = {{1, "字", "中字😀"}, {2, "👍", "中文👍"}, {1, "ab", "中文😀"}, {1, std::nullopt, "中文😀"},
              {3, "x", "中文😀"}, {-1, "x", "中文😀"}};
  for (const auto& s : sets) {
    std::string t = "中文😀";
    String_setSubscript(t, s.index, s.with);
    EXPECT_EQ(t, s.expected) << s.index;
  }
  std::string t = "中文😀";
  // A range, unlike a single index, may be replaced by text of another length: two characters
  // become three here.
  String_setSubscript(t, StringRange{0, 2}, "abc");
  EXPECT_EQ(t, "abc😀");
  String_setSubscript(t, StringRange{3, 5}, "x");  // ends after the text
  EXPECT_EQ(t, "abc😀");
  // Start 1 and length 1 with empty text deletes the "b".
  String_setSubscript(t, 1, 1, "");
  EXPECT_EQ(t, "ac😀");

  // Ends past the range of long ("all the rest" written as LONG_MAX) lie
  // outside the text, like any end after it.
  struct FarCase {
    // Start plus length overflows long in every row, so a plain sum could wrap round into a range
    // that looks valid.
    long start, length;
  } far[] = {{1, LONG_MAX}, {LONG_MAX, 1}, {LONG_MAX, LONG_MAX}, {-1, LONG_MIN}, {LONG_MIN, -1}};
  for (const auto& f : far) {
    EXPECT_FALSE(String_subscript("中文😀", f.start, f.length)) << f.start << " + " << f.length;
    std::string u = "中文😀";
    String_setSubscript(u, f.start, f.length, "x");
    EXPECT_EQ(u, "中文😀") << f.start << " + " << f.length;
  }
  EXPECT_FALSE(String_subscript("中文😀", LONG_MAX));
  String_setSubscript(t, LONG_MAX, "x");
  EXPECT_EQ(t, "ac😀");
}

TEST_F(StringHelpers, PiecesAndRepeats) {
  // Two commas in a row keep the empty piece between them. Text without the separator answers
  // none, not a list of one.
  EXPECT_EQ(String_componentsIfSeparated("a,b,,c", ","), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_FALSE(String_componentsIfSeparated("abc", ","));
  EXPECT_FALSE(String_componentsIfSeparated("abc", ""));

  struct Case {
    std::string text;
    long times;
    std::string expected;
  } cases[] = {{"ab", 3, "ababab"}, {"ab", 0, ""}, {"ab", -1, ""}, {"", 5, ""}, {"中", 2, "中中"}};
  for (const auto& c : cases) EXPECT_EQ(String_repeated(c.text, c.times), c.expected) << c.text << c.times;
}

TEST_F(StringHelpers, PinyinInitial) {
  // Only the first character counts. Latin letters keep their case and a digit answers itself.
  struct Case {
    std::string text, initial;
  } cases[] = {{"护照", "h"}, {"一寸", "y"}, {"张三", "z"}, {"Visa", "V"}, {"visa", "v"}, {"", ""}, {"1寸", "1"},
               // Pinyin that starts with a marked vowel (ā, ēn, ōu) answers the plain letter.
               {"阿姨", "a"}, {"恩", "e"}, {"欧洲", "o"}};
  for (const auto& c : cases) EXPECT_EQ(String_pinyinInitial(c.text), c.initial) << c.text;
}

}  // namespace
