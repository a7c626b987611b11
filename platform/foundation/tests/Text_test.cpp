/*
 * Pins the text helpers, the regular expression wrapper, MD5 and the random sources to literal
 * inputs and results. Texts are UTF-8 strings, while indexes and ranges count UTF-16 units, so a
 * range from a match is turned back into text by NSString_substringWithRange and not by
 * std::string's byte offsets. The tests share no state and can run in any order.
 */
#include "platform/foundation/NSRegularExpression.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/Security.h"

#include <gtest/gtest.h>

#include <set>

TEST(Text, Utf16RangesAndCharacters) {
  // In UTF-16 units: a is 0, 中 is 1, the emoji 2 and 3, e 4 and its accent 5, hence a length of 6
  // for four visible characters.
  const std::string s = "a中😀e\u0301";  // a, 中, a surrogate pair, e + combining acute
  EXPECT_EQ(NSString_length(s), 6u);
  EXPECT_EQ(NSString_characterAtIndex(s, 1), 0x4E2D);
  EXPECT_EQ(NSString_characterAtIndex(s, 2), 0xD83D);
  EXPECT_EQ(NSString_characterAtIndex(s, 99), 0);
  EXPECT_EQ(NSString_substringWithRange(s, {1, 3}), "中😀");
  // A range reaching past the end is clipped to it, and one starting past the end gives an empty
  // text.
  EXPECT_EQ(NSString_substringWithRange(s, {4, 100}), "e\u0301");
  EXPECT_EQ(NSString_substringWithRange(s, {100, 1}), "");
  // Index 3 is the second half of the surrogate pair, so the range must widen backwards to 2.
  EXPECT_EQ(NSString_rangeOfComposedCharacterSequenceAtIndex(s, 3), (NSRange{2, 2}));
  EXPECT_EQ(NSString_rangeOfString(s, "😀"), (NSRange{2, 2}));
  EXPECT_EQ(NSString_rangeOfString(s, "x").location, NSNotFound);
  // One byte for a and three for 中 come before unit 2.
  EXPECT_EQ(NSString_utf8OffsetOfUTF16Index(s, 2), 4u);
  EXPECT_EQ(String_characters(s), (std::vector<std::string>{"a", "中", "😀", "e\u0301"}));
  EXPECT_EQ(String_characterCount("😀😀"), 2u);
  EXPECT_EQ(NSString_fromUTF16(NSString_utf16(s)), s);
  // A byte that is no UTF-8 becomes the replacement character; it is not dropped.
  EXPECT_EQ(String_unicodeScalars("a\xff"), (std::vector<char32_t>{U'a', 0xFFFD}));
}

TEST(Text, TrimCaseSplitReplace) {
  EXPECT_EQ(NSString_stringByTrimmingWhitespaceAndNewlines("\u3000 \t x y\n\u2028"), "x y");
  EXPECT_EQ(NSString_stringByTrimmingWhitespaceAndNewlines(" \n "), "");
  // One letter becomes two here, so case mapping can change a text's length.
  EXPECT_EQ(NSString_uppercaseString("straße"), "STRASSE");
  EXPECT_EQ(NSString_lowercaseString("ÀB"), "àb");
  EXPECT_EQ(NSString_componentsSeparatedByString("a,,b", ","), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(NSString_componentsSeparatedByString("ab", ","), (std::vector<std::string>{"ab"}));
  EXPECT_EQ(NSString_stringByReplacingOccurrencesOfString("a+b+c", "+", " "), "a b c");
  EXPECT_TRUE(NSString_hasPrefix("com.apple.root.default-qos", "com.apple.root.default"));
  // An empty prefix never matches, unlike in std::string comparisons.
  EXPECT_FALSE(NSString_hasPrefix("abc", ""));
}

TEST(Text, PercentEscapes) {
  // 中 is a letter but is still escaped, byte by byte: the set lets only ASCII through.
  EXPECT_EQ(NSString_stringByAddingPercentEncoding("中 a&b", NSCharacterSet_Alphanumeric), "%E4%B8%AD%20a%26b");
  EXPECT_EQ(*NSString_stringByRemovingPercentEncoding("%E4%B8%AD%20x"), "中 x");
  // These are the first two of the three bytes of 中.
  EXPECT_FALSE(NSString_stringByRemovingPercentEncoding("%E4%B8"));  // not UTF-8
  EXPECT_FALSE(NSString_stringByRemovingPercentEncoding("%4"));
  EXPECT_FALSE(NSString_stringByRemovingPercentEncoding("%zz"));
}

// The edge rules of the small text helpers: whole separators and targets are
// stepped over, an empty suffix never matches, every control blank is trimmed,
// and escapes decode in either case and encode any byte outside the set.
TEST(Text, SeparatorsSuffixesBlanksAndEscapesAtTheirEdges) {
  struct Split {
    const char* text;
    const char* separator;
    std::vector<std::string> parts;
  } splits[] = {{"a::b::::c", "::", {"a", "b", "", "c"}}, {"::", "::", {"", ""}}, {"a:b", "::", {"a:b"}}};
  for (const auto& s : splits) EXPECT_EQ(NSString_componentsSeparatedByString(s.text, s.separator), s.parts) << s.text;
  EXPECT_EQ(NSString_stringByReplacingOccurrencesOfString("a<br>b<br><br>", "<br>", "\n"), "a\nb\n\n");
  // The search resumes after the replaced target, so the four letters hold two matches, not three
  // overlapping ones.
  EXPECT_EQ(NSString_stringByReplacingOccurrencesOfString("aaaa", "aa", "b"), "bb");

  struct Suffix {
    const char* text;
    const char* suffix;
    bool has;
  } suffixes[] = {{"a.png", ".png", true}, {"png", ".png", false}, {"a.png", "", false}, {"", "", false}, {".png", ".png", true}};
  for (const auto& s : suffixes) EXPECT_EQ(NSString_hasSuffix(s.text, s.suffix), s.has) << s.text << " / " << s.suffix;

  // The last three are U+0085, U+00A0 and U+2029, two or three bytes each, so trimming has to go
  // by characters, not bytes. The failure message prints a number because the blank itself would
  // not show.
  for (const char* blank : {"\r", "\x0B", "\f", "\xC2\x85", "\xC2\xA0", "\xE2\x80\xA9"})
    EXPECT_EQ(NSString_stringByTrimmingWhitespaceAndNewlines(std::string(blank) + "x" + blank), "x") << int(blank[0]);

  EXPECT_EQ(*NSString_stringByRemovingPercentEncoding("%e4%b8%ad%2f%2F"), "中//");
  EXPECT_EQ(*NSString_stringByRemovingPercentEncoding("100%25"), "100%");
  // The explicit length keeps the zero byte, at which a plain literal would end.
  EXPECT_EQ(NSString_stringByAddingPercentEncoding(std::string("a\0b", 3), NSCharacterSet_Alphanumeric), "a%00b");
}

TEST(Text, MandarinToLatinGivesThePinyinInitial) {
  auto latin = NSString_applyingTransform("张三", NSStringTransformMandarinToLatin);
  ASSERT_TRUE(latin);
  EXPECT_EQ(*latin, "zhāng sān");
  auto plain = NSString_applyingTransform(*latin, NSStringTransformStripDiacritics);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, "zhang san");
  // Taking one byte is enough because the initial is an ASCII letter.
  EXPECT_EQ(NSString_applyingTransform("护照", NSStringTransformMandarinToLatin)->substr(0, 1), "h");
  EXPECT_FALSE(NSString_applyingTransform("x", "No-Such-Transform"));
}

TEST(Regex, UnicodeClassesGroupsAndOptions) {
  auto re = NSRegularExpression::regularExpressionWithPattern("\\p{L}+");
  ASSERT_TRUE(re);
  const std::string text = "证件照 ID-photo 1寸";
  std::vector<std::string> words;
  for (const auto& m : re->matchesInString(text)) words.push_back(NSString_substringWithRange(text, m.range));
  EXPECT_EQ(words, (std::vector<std::string>{"证件照", "ID", "photo", "寸"}));

  auto groups = NSRegularExpression::regularExpressionWithPattern("(\\d+)x(\\d+)?");
  auto m = groups->firstMatchInString("size 295x");
  ASSERT_TRUE(m);
  // The whole match and both groups count, even though the optional second group took no part and
  // has no location.
  EXPECT_EQ(m->numberOfRanges(), 3u);
  EXPECT_EQ(m->rangeAtIndex(1), (NSRange{5, 3}));
  EXPECT_EQ(m->rangeAtIndex(2).location, NSNotFound);

  auto dot = NSRegularExpression::regularExpressionWithPattern("a.b");
  auto dotAll = NSRegularExpression::regularExpressionWithPattern("a.b", NSRegularExpressionDotMatchesLineSeparators);
  EXPECT_EQ(dot->numberOfMatchesInString("a\nb"), 0u);
  EXPECT_EQ(dotAll->numberOfMatchesInString("a\nb"), 1u);
  auto ci = NSRegularExpression::regularExpressionWithPattern("abc", NSRegularExpressionCaseInsensitive);
  EXPECT_EQ(ci->rangeOfFirstMatchInString("xABC"), (NSRange{1, 3}));
  // The range covers only "BC", so the A before it cannot start a match.
  EXPECT_EQ(ci->rangeOfFirstMatchInString("ABC", NSRange{1, 2}).location, NSNotFound) << "search stays in the range";
}

// Each option changes only its own rule; the same pattern without it differs.
TEST(Regex, EachOptionChangesItsOwnRule) {
  struct Case {
    const char* pattern;
    unsigned options;
    const char* text;
    // For instance, with Unix separators only \n ends a line, so the dot matches the \r in "a\rb"
    // but not the \n in "a\nb": 1 with the option, 0 without.
    NSUInteger with, without;  // matches with the option and with none
  } cases[] = {
      {"^b$", NSRegularExpressionAnchorsMatchLines, "a\nb\nc", 1, 0},
      {"a.b", NSRegularExpressionDotMatchesLineSeparators, "a\nb a\rb", 2, 0},
      {"a.b", NSRegularExpressionUseUnixLineSeparators, "a\rb a\nb", 1, 0},
      {"a.b", NSRegularExpressionIgnoreMetacharacters, "a.b axb", 1, 2},
      {"a b  # words", NSRegularExpressionAllowCommentsAndWhitespace, "ab", 1, 0},
      {"AB", NSRegularExpressionCaseInsensitive, "ab Ab", 2, 0},
  };
  for (const auto& c : cases) {
    auto with = NSRegularExpression::regularExpressionWithPattern(c.pattern, c.options);
    auto without = NSRegularExpression::regularExpressionWithPattern(c.pattern);
    ASSERT_TRUE(with && without) << c.pattern;
    EXPECT_EQ(with->numberOfMatchesInString(c.text), c.with) << c.pattern << " " << c.options;
    EXPECT_EQ(without->numberOfMatchesInString(c.text), c.without) << c.pattern;
  }
}

TEST(Regex, ReplacementAndBadPatterns) {
  // The lookahead requires the b without consuming it, so the b stays in the result.
  auto re = NSRegularExpression::regularExpressionWithPattern("a(?=b)");
  EXPECT_EQ(re->stringByReplacingMatchesInString("abac", "-"), "-bac");
  auto swap = NSRegularExpression::regularExpressionWithPattern("(\\w)(\\w)");
  EXPECT_EQ(swap->stringByReplacingMatchesInString("ab cd", "$2$1"), "ba dc");
  // The template is \$1: the escaped dollar is written literally, once for each of the two
  // matches.
  EXPECT_EQ(swap->stringByReplacingMatchesInString("ab cd", "\\$1"), "$1 $1");
  auto empty = NSRegularExpression::regularExpressionWithPattern("x*");
  // Empty matches at 0, 1 and the end, 2; the search must step on after each or it would never
  // finish.
  EXPECT_EQ(empty->numberOfMatchesInString("ab"), 3u);
  NSError err;
  EXPECT_EQ(NSRegularExpression::regularExpressionWithPattern("(unclosed", 0, &err), nullptr);
  EXPECT_EQ(err.code, 2048);
  EXPECT_EQ(NSRegularExpression::escapedPatternForString("a.b*"), "a\\.b\\*");
}

TEST(Digest, Md5MatchesRfc1321) {
  struct Case {
    std::string in, hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MD5_hexString(c.in, false), c.hex);
    std::string upper = c.hex;
    // The cast matters because toupper is undefined for negative char values.
    for (auto& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(MD5_hexString(c.in, true), upper);
  }
  // The two differ only after the zero byte, so a digest that stopped there would make them equal.
  NSData withZero{'a', 0, 'b'}, other{'a', 0, 'c'};
  EXPECT_NE(MD5_hexString(withZero, false), MD5_hexString(other, false));
}

TEST(Random, SecureBytesAndBoundedNumbers) {
  std::vector<uint8_t> a(32), b(32);
  ASSERT_EQ(SecRandomCopyBytes(kSecRandomDefault, a.size(), a.data()), errSecSuccess);
  ASSERT_EQ(SecRandomCopyBytes(kSecRandomDefault, b.size(), b.data()), errSecSuccess);
  EXPECT_NE(a, b);
  std::set<uint32_t> seen;
  for (int i = 0; i < 500; ++i) {
    uint32_t r = arc4random_uniform(10);
    ASSERT_LT(r, 10u);
    seen.insert(r);
  }
  // With 500 draws, the chance of missing one of ten values is about 10 × 0.9^500, or 1 in 10^21,
  // so a failure points to the generator and not to luck.
  EXPECT_EQ(seen.size(), 10u);
}
