/*
 * Decodes, filters, parses and measures UTF-8 text held in std::string. Both Base64 readers end in
 * utf8Text, so decoded bytes that are not valid UTF-8 count as failure. The emoji functions share
 * one range table and work on Unicode scalars, while the width functions share unitWidth and work
 * on UTF-16 units. The only state kept between calls is the compiled e-mail expression.
 */
#include "uikit/veloxa/String+Veloxa.h"

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSRegularExpression.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/Security.h"

#include <algorithm>
#include <limits>

namespace {

// Anchored at both ends, so an address inside a longer sentence does not match.
const char* const kEmailPattern =
    R"RE(^(?:[\p{L}0-9!#$%\&'*+/=?\^_`{|}~-]+(?:\.[\p{L}0-9!#$%\&'*+/=?\^_`{|}~-]+)*|"(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21\x23-\x5b\x5d-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])*")@(?:(?:[\p{L}0-9](?:[a-z0-9-]*[\p{L}0-9])?\.)+[\p{L}0-9](?:[\p{L}0-9-]*[\p{L}0-9])?|\[(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?|[\p{L}0-9-]*[\p{L}0-9]:(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21-\x5a\x53-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])+)\])$)RE";

struct ScalarRange {
  char32_t lo, hi;
};
// Both ends of a range are included. The ranges are unsorted and some overlap, which suits the
// linear scan in String_containEmoji but would not suit a binary search.
constexpr ScalarRange kEmojiRanges[] = {
    {0x1F600, 0x1F64F}, {0x1F300, 0x1F5FF}, {0x1F680, 0x1F6FF}, {0x1F1E6, 0x1F1FF},
    {0x2600, 0x26FF},   {0x2700, 0x27BF},   {0xE0020, 0xE007F}, {0xFE00, 0xFE0F},
    {0x1F900, 0x1F9FF}, {0x1F018, 0x1F270}, {0x238C, 0x2454},   {0x20D0, 0x20FF},
};

// Surrogates lie above 0x4E00 too, so one half of a pair already counts 2.
int unitWidth(char16_t unit) { return unit >= 0x4E00 ? 2 : 1; }

std::optional<std::string> utf8Text(const NSData& bytes) {
  std::string s(bytes.begin(), bytes.end());
  if (!String_isValidUTF8(s)) return std::nullopt;
  return s;
}

}  // namespace

std::string String_md5(const std::string& text) { return MD5_hexString(text, false); }

std::optional<std::string> String_base64Decoded(const std::string& text) {
  // The decoder skips line breaks and blanks, so only the alphabet (and any
  // "=") counts toward whole groups.
  auto inAlphabet = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
  };
  const size_t counted = size_t(std::count_if(text.begin(), text.end(), inAlphabet));
  std::string padded = text;
  // "YWI" counts 3, gains one "=" and decodes to "ab". With a line break after it the count is
  // still 3; counting the break would give 4 and leave the group without its padding.
  if (counted % 4 != 0) padded.append(4 - counted % 4, '=');
  auto bytes = NSData_initWithBase64EncodedString(padded, NSDataBase64DecodingIgnoreUnknownCharacters);
  if (!bytes) return std::nullopt;
  return utf8Text(*bytes);
}

std::optional<std::string> String_initBase64(const std::string& base64) {
  // No option is passed and no padding is added here, unlike in String_base64Decoded.
  auto bytes = NSData_initWithBase64EncodedString(base64);
  if (!bytes) return std::nullopt;
  return utf8Text(*bytes);
}

std::optional<std::string> String_base64Encoded(const std::string& text) {
  return NSData_base64EncodedString(NSData(text.begin(), text.end()));
}

std::optional<NSData> String_utf8Encoded(const std::string& text) { return NSData(text.begin(), text.end()); }

bool String_containEmoji(char32_t scalar) {
  for (const auto& r : kEmojiRanges)
    if (scalar >= r.lo && scalar <= r.hi) return true;
  return false;
}

bool String_isContainEmoji(const std::string& text) {
  auto scalars = String_unicodeScalars(text);
  // Text with a letter before the emoji therefore answers false, and so does empty text.
  return !scalars.empty() && String_containEmoji(scalars[0]);
}

// Works scalar by scalar, so a variation selector goes along with its symbol: "a", U+2600, U+FE0F,
// "b" becomes "ab".
std::string String_removeEmoji(const std::string& text) {
  std::vector<char32_t> kept;
  for (char32_t c : String_unicodeScalars(text))
    if (!String_containEmoji(c)) kept.push_back(c);
  return String_fromUnicodeScalars(kept);
}

bool String_isValidEmail(const std::string& text) {
  // Compiled on the first call and reused afterwards. If the pattern can't be compiled, every text
  // answers false.
  static const auto re = NSRegularExpression::regularExpressionWithPattern(kEmailPattern);
  return re && re->firstMatchInString(text).has_value();
}

std::optional<int64_t> String_int(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Rejects empty text and a sign with no digits after it.
  if (i == text.size()) return std::nullopt;
  // Accumulate as a negative number so the most negative value fits.
  int64_t value = 0;
  const int64_t lowest = std::numeric_limits<int64_t>::min();
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    // Tests before multiplying, since signed overflow is undefined. Division truncates toward
    // zero, which makes the limit exact: from -922337203685477580 the digit 8 is accepted and
    // reaches the lowest value, while 9 is refused.
    if (value < (lowest + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    // The lowest value has no positive counterpart, so "9223372036854775808" fails while the same
    // digits after "-" succeed.
    if (value == lowest) return std::nullopt;
    return -value;
  }
  return value;
}

std::optional<NSURL> String_netUrl(const std::string& text) { return NSURL::URLWithString(text); }

NSURL String_localURL(const std::string& text) { return NSURL::fileURLWithPath(text, true); }

std::optional<NSDate> String_toDate(const std::string& text, const std::string& format) {
  NSDateFormatter formatter;
  formatter.setDateFormat(format);
  return formatter.dateFromString(text);
}

long String_countOfChars(const std::string& text) {
  if (text.empty()) return 0;
  const std::u16string units = NSString_utf16(text);
  const size_t n = String_characterCount(text);
  long sum = 0;
  // Stopping at the character count keeps a lone emoji at 2: it is one character in two units, and
  // only the first is added.
  for (size_t j = 0; j < n && j < units.size(); ++j) sum += unitWidth(units[j]);
  return sum;
}

std::string String_subString(const std::string& text, long width) {
  std::string out;
  long sum = 0;
  for (const std::string& c : String_characters(text)) {
    // The first unit alone sets the width of a character, however many units it has, so a
    // surrogate pair adds 2.
    sum += unitWidth(NSString_utf16(c)[0]);
    // Stops at the first character that doesn't fit, even if a later one would: "ab中c" at width 3
    // gives "ab". A width of 0 or less gives an empty string.
    if (sum > width) break;
    out += c;
  }
  return out;
}
