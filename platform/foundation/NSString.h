// Text helpers for UTF-8 std::string where the platform's NSString counts
// UTF-16 code units (NSRange, length, characterAtIndex), plus user-visible
// characters (grapheme clusters), trimming, transforms and case.
//
//   NSString_length("a中😀") == 4                        // UTF-16 units
//   NSString_substringWithRange("a中😀", {1, 1}) == "中"
//   String_characters("a😀")  == {"a", "😀"}             // what the user sees
//   NSString_applyingTransform("张三", NSStringTransformMandarinToLatin)  -> "zhāng sān"
//   NSString_stringByTrimmingWhitespaceAndNewlines("  x\n") == "x"
//
// Invalid UTF-8 is read with U+FFFD in place of the bad bytes.
#pragma once

#include "platform/foundation/NSObject.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr NSUInteger NSNotFound = NSUInteger(long(~0ul >> 1));

struct NSRange {
  NSUInteger location = 0;
  NSUInteger length = 0;
  NSUInteger max() const { return location + length; }
  bool operator==(const NSRange&) const = default;
};
inline NSRange NSMakeRange(NSUInteger loc, NSUInteger len) { return {loc, len}; }

// UTF-8 <-> UTF-16.
std::u16string NSString_utf16(const std::string& text);
std::string NSString_fromUTF16(const std::u16string& units);
// Length in UTF-16 units.
NSUInteger NSString_length(const std::string& text);
// UTF-16 unit at an index (0 outside the text).
uint16_t NSString_characterAtIndex(const std::string& text, NSUInteger index);
// The UTF-8 text of a UTF-16 range; the range is clipped to the text.
std::string NSString_substringWithRange(const std::string& text, NSRange range);
// UTF-16 range of the first literal occurrence; {NSNotFound, 0} when absent.
NSRange NSString_rangeOfString(const std::string& text, const std::string& part);
// Range of the composed character sequence (grapheme) holding the UTF-16 index.
NSRange NSString_rangeOfComposedCharacterSequenceAtIndex(const std::string& text, NSUInteger index);
// Byte offset in the UTF-8 text of a UTF-16 index (the end for indexes past it).
size_t NSString_utf8OffsetOfUTF16Index(const std::string& text, NSUInteger index);

// Unicode scalars (code points) of the text.
std::vector<char32_t> String_unicodeScalars(const std::string& text);
std::string String_fromUnicodeScalars(const std::vector<char32_t>& scalars);
// User-visible characters (extended grapheme clusters), in order.
std::vector<std::string> String_characters(const std::string& text);
size_t String_characterCount(const std::string& text);

// NSCharacterSet whitespaceAndNewlineCharacterSet: Unicode Z* separators,
// U+0009–U+000D and U+0085.
bool NSCharacterSet_isWhitespaceOrNewline(char32_t c);
std::string NSString_stringByTrimmingWhitespaceAndNewlines(const std::string& text);
std::string NSString_lowercaseString(const std::string& text);
std::string NSString_uppercaseString(const std::string& text);
bool NSString_hasPrefix(const std::string& text, const std::string& prefix);
bool NSString_hasSuffix(const std::string& text, const std::string& suffix);
std::vector<std::string> NSString_componentsSeparatedByString(const std::string& text, const std::string& separator);
std::string NSString_stringByReplacingOccurrencesOfString(const std::string& text, const std::string& target,
                                                          const std::string& replacement);

// String transforms (NSStringTransform… / CFStringTransform). Answers nothing
// when the transform is unknown or fails.
inline constexpr const char* NSStringTransformMandarinToLatin = "Han-Latin";
inline constexpr const char* NSStringTransformToLatin = "Any-Latin";
inline constexpr const char* NSStringTransformStripDiacritics = "NFD; [:Nonspacing Mark:] Remove; NFC";
inline constexpr const char* NSStringTransformStripCombiningMarks = "NFD; [:Mn:] Remove; NFC";
inline constexpr const char* NSStringTransformFullwidthToHalfwidth = "Fullwidth-Halfwidth";
std::optional<std::string> NSString_applyingTransform(const std::string& text, const char* transform, bool reverse = false);

// Percent escapes (stringByAddingPercentEncodingWithAllowedCharacters /
// stringByRemovingPercentEncoding). `allowed` lists the ASCII characters kept
// as they are; every other byte of the UTF-8 text is escaped as %XX.
inline constexpr const char* NSCharacterSet_URLQueryAllowed =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$&'()*+,;=:@/?";
inline constexpr const char* NSCharacterSet_Alphanumeric =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
std::string NSString_stringByAddingPercentEncoding(const std::string& text, const char* allowed);
// Nothing when an escape is malformed or the bytes are not UTF-8.
std::optional<std::string> NSString_stringByRemovingPercentEncoding(const std::string& text);
bool String_isValidUTF8(const std::string& text);
// Numbers and names that are data, not text for the user: read and cased as
// the "C" locale does, whatever locale the user's session set (a decimal
// comma, Turkish i). String_strtod is strtod in the "C" locale.
double String_strtod(const char* text, char** end);
inline char String_asciiUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
inline char String_asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
