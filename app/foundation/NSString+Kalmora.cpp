/*
 * Small text helpers without state, mostly thin calls into the platform's Foundation functions.
 * Encoding and decoding undo each other, and the emoji test works on composed characters rather
 * than bytes.
 */
#include "app/foundation/NSString+Kalmora.h"

#include "platform/foundation/NSString.h"
#include "platform/foundation/Security.h"

#include <cstring>

std::optional<Value> NSString_JSONValue(const std::string& text) {
  return NSJSONSerialization::JSONObjectWithString(text, 0);
}

int64_t NSString_longValue(const std::string& text) { return Value(text).integerValue(); }

// Keeps the low 8 bits only: "200" gives -56.
int8_t NSString_charValue(const std::string& text) { return int8_t(Value(text).intValue()); }

std::string NSString_trim(const std::string& text) { return NSString_stringByTrimmingWhitespaceAndNewlines(text); }

std::string NSString_stringByTrim(const std::string& text) { return NSString_trim(text); }

bool NSString_isNotBlank(const std::string& text) {
  for (char32_t c : String_unicodeScalars(text))
    if (!NSCharacterSet_isWhitespaceOrNewline(c)) return true;
  return false;
}

std::string NSString_md5(const std::string& text) {
  // The length stops at the first zero character, so "ab\0c" has the digest of "ab"; using
  // text.size() would change such digests.
  return MD5_hexString(text.data(), std::strlen(text.c_str()), true);
}

std::string NSString_encode(const std::string& text) {
  return NSString_stringByAddingPercentEncoding(text, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");
}

std::optional<std::string> NSString_decode(const std::string& text) {
  // "+" must be replaced before unescaping, or an escaped plus would turn into a blank: "a%2Bb+c"
  // gives "a+b c".
  return NSString_stringByRemovingPercentEncoding(NSString_stringByReplacingOccurrencesOfString(text, "+", " "));
}

bool NSString_stringContainsEmoji(const std::string& text) {
  for (const std::string& seq : String_characters(text)) {
    const std::u16string units = NSString_utf16(seq);
    if (units.empty()) continue;
    char16_t hs = units[0];
    if (hs >= 0x2100 && hs <= 0x27BF) return true;
    if (hs >= 0xD800 && hs <= 0xDBFF && units.size() > 1) {
      char16_t ls = units[1];
      if (ls >= 0xDC00 && ls <= 0xDFFF) {
        // Joins the surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // U+1F600, which lies in the range.
        char32_t cp = 0x10000 + ((char32_t(hs) - 0xD800) << 10) + (char32_t(ls) - 0xDC00);
        if (cp >= 0x1D000 && cp <= 0x1F9FF) return true;
      }
    }
  }
  return false;
}
