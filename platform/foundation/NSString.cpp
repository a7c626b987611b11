/*
 * Implements text operations on UTF-8 strings, moving to another form only where the result
 * depends on it. Functions that take or return UTF-16 positions convert the whole text to an ICU
 * string and back, so calling them in a loop over a long text is costly. Grapheme functions use an
 * ICU break iterator with the root locale, and trimming works on code points. Prefix, split,
 * replace and percent functions work directly on bytes. The only shared state is the
 * transliterator cache, guarded by its mutex, and the "C" locale object, created once.
 */
#include "platform/foundation/NSString.h"

#include "platform/foundation/IcuText.h"

#include <unicode/brkiter.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>
#include <locale.h>
#include <map>
#include <memory>
#include <mutex>

std::u16string NSString_utf16(const std::string& text) {
  icu::UnicodeString u = toICU(text);
  // The length is passed explicitly because an ICU buffer need not end in a zero unit. The units
  // are copied out before u is destroyed.
  return std::u16string(reinterpret_cast<const char16_t*>(u.getBuffer()), size_t(u.length()));
}

std::string NSString_fromUTF16(const std::u16string& units) {
  return fromICU(icu::UnicodeString(units.data(), int32_t(units.size())));
}

NSUInteger NSString_length(const std::string& text) { return NSUInteger(toICU(text).length()); }

uint16_t NSString_characterAtIndex(const std::string& text, NSUInteger index) {
  icu::UnicodeString u = toICU(text);
  return index < NSUInteger(u.length()) ? uint16_t(u.charAt(int32_t(index))) : 0;
}

std::string NSString_substringWithRange(const std::string& text, NSRange range) {
  icu::UnicodeString u = toICU(text);
  NSUInteger len = NSUInteger(u.length());
  // Checking the location first keeps len - range.location from wrapping below zero, and location
  // + length is not computed because it could overflow. For "a中😀" (4 units), {1, 9} gives n =
  // min(9, 3) = 3, which is "中😀".
  if (range.location >= len) return "";
  NSUInteger n = std::min(range.length, len - range.location);
  return fromICU(u.tempSubString(int32_t(range.location), int32_t(n)));
}

NSRange NSString_rangeOfString(const std::string& text, const std::string& part) {
  if (part.empty()) return {NSNotFound, 0};
  icu::UnicodeString u = toICU(text), p = toICU(part);
  int32_t at = u.indexOf(p);
  if (at < 0) return {NSNotFound, 0};
  return {NSUInteger(at), NSUInteger(p.length())};
}

NSRange NSString_rangeOfComposedCharacterSequenceAtIndex(const std::string& text, NSUInteger index) {
  icu::UnicodeString u = toICU(text);
  // At or past the end there is no character to report, so the answer is an empty range at that
  // index.
  if (index >= NSUInteger(u.length())) return {index, 0};
  UErrorCode st = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> bi(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), st));
  if (U_FAILURE(st)) return {index, 1};
  bi->setText(u);
  // following finds the first boundary after the index, and previous then steps back to the one at
  // or before it; the order matters, as previous starts from where following stopped. For "a😀" and
  // index 2, inside the surrogate pair, they give 3 and 1, so the range is {1, 2}.
  int32_t end = bi->following(int32_t(index));
  int32_t start = bi->previous();
  return {NSUInteger(start), NSUInteger(end - start)};
}

size_t NSString_utf8OffsetOfUTF16Index(const std::string& text, NSUInteger index) {
  icu::UnicodeString u = toICU(text);
  if (index >= NSUInteger(u.length())) return text.size();
  // Measures the UTF-8 size of everything before the index. For "a中😀", index 2 gives "a中", which
  // is 1 + 3 = 4 bytes.
  return fromICU(u.tempSubString(0, int32_t(index))).size();
}

std::vector<char32_t> String_unicodeScalars(const std::string& text) {
  std::vector<char32_t> out;
  int32_t i = 0, n = int32_t(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  while (i < n) {
    UChar32 c;
    // U8_NEXT moves i past at least one byte, so the loop ends even on malformed input, which it
    // reports as a negative c.
    U8_NEXT(s, i, n, c);
    out.push_back(c < 0 ? char32_t(0xFFFD) : char32_t(c));
  }
  return out;
}

std::string String_fromUnicodeScalars(const std::vector<char32_t>& scalars) {
  icu::UnicodeString u;
  for (char32_t c : scalars) u.append(UChar32(c));
  return fromICU(u);
}

std::vector<std::string> String_characters(const std::string& text) {
  std::vector<std::string> out;
  icu::UnicodeString u = toICU(text);
  UErrorCode st = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> bi(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), st));
  if (U_FAILURE(st)) return out;
  bi->setText(u);
  int32_t start = bi->first();
  // Each pair of neighbouring boundaries encloses one character. For an empty text next answers
  // DONE at once and the list stays empty.
  for (int32_t end = bi->next(); end != icu::BreakIterator::DONE; start = end, end = bi->next())
    out.push_back(fromICU(u.tempSubString(start, end - start)));
  return out;
}

size_t String_characterCount(const std::string& text) { return String_characters(text).size(); }

bool NSCharacterSet_isWhitespaceOrNewline(char32_t c) {
  // These are control characters in Unicode, so the category test below would miss them. That test
  // covers separators such as U+00A0 and U+3000.
  if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
  int8_t t = u_charType(UChar32(c));
  return t == U_SPACE_SEPARATOR || t == U_LINE_SEPARATOR || t == U_PARAGRAPH_SEPARATOR;
}

std::string NSString_stringByTrimmingWhitespaceAndNewlines(const std::string& text) {
  auto sc = String_unicodeScalars(text);
  // The kept part is the half-open span [b, e). For a text of blanks alone b reaches e, the second
  // loop does not run and the result is empty.
  size_t b = 0, e = sc.size();
  while (b < e && NSCharacterSet_isWhitespaceOrNewline(sc[b])) ++b;
  while (e > b && NSCharacterSet_isWhitespaceOrNewline(sc[e - 1])) --e;
  return String_fromUnicodeScalars(std::vector<char32_t>(sc.begin() + long(b), sc.begin() + long(e)));
}

// The root locale keeps the result independent of the user's language, so "I" becomes "i" even in
// a Turkish session.
std::string NSString_lowercaseString(const std::string& text) { return fromICU(toICU(text).toLower(icu::Locale::getRoot())); }
std::string NSString_uppercaseString(const std::string& text) { return fromICU(toICU(text).toUpper(icu::Locale::getRoot())); }

bool NSString_hasPrefix(const std::string& text, const std::string& prefix) {
  // An empty prefix answers false, unlike std::string::starts_with. compare stops at the end of a
  // shorter text, so no size check is needed.
  return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
}
bool NSString_hasSuffix(const std::string& text, const std::string& suffix) {
  // The size test must come first, or the subtraction below would wrap for a text shorter than the
  // suffix.
  return !suffix.empty() && text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::vector<std::string> NSString_componentsSeparatedByString(const std::string& text, const std::string& separator) {
  if (separator.empty()) return {text};
  std::vector<std::string> out;
  size_t start = 0;
  // Empty pieces are kept, so n separators give n + 1 pieces: "a,,b" split at "," gives "a", ""
  // and "b".
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size())
    out.push_back(text.substr(start, at - start));
  out.push_back(text.substr(start));
  return out;
}

std::string NSString_stringByReplacingOccurrencesOfString(const std::string& text, const std::string& target,
                                                          const std::string& replacement) {
  if (target.empty()) return text;
  std::string out;
  size_t start = 0;
  // The search resumes behind the target in the original text, so inserted text is not searched
  // again and replacing "a" with "aa" ends.
  for (size_t at; (at = text.find(target, start)) != std::string::npos; start = at + target.size()) {
    out.append(text, start, at - start);
    out += replacement;
  }
  out.append(text, start, std::string::npos);
  return out;
}

std::optional<std::string> NSString_applyingTransform(const std::string& text, const char* transform, bool reverse) {
  if (!transform) return std::nullopt;
  // Building a transliterator takes long (Han-Latin loads its tables), so
  // each one is built once and cloned for every use. The cache is never
  // destroyed: jobs still running at exit may use it.
  static auto& cacheMutex = *new std::mutex;
  static auto& cache = *new std::map<std::pair<std::string, bool>, std::unique_ptr<icu::Transliterator>>;
  std::unique_ptr<icu::Transliterator> t;
  {
    std::lock_guard<std::mutex> lock(cacheMutex);
    // The direction is part of the key, since forward and reverse need different transliterators.
    // A failed build leaves the slot empty, so the next call tries again.
    auto& slot = cache[{transform, reverse}];
    if (!slot) {
      UErrorCode st = U_ZERO_ERROR;
      slot.reset(icu::Transliterator::createInstance(icu::UnicodeString::fromUTF8(transform),
                                                     reverse ? UTRANS_REVERSE : UTRANS_FORWARD, st));
      if (U_FAILURE(st)) slot.reset();
    }
    // Cloning happens under the lock, while the conversion below runs on the private clone without
    // it, so long texts do not hold up other threads.
    if (slot) t.reset(slot->clone());
  }
  if (!t) return std::nullopt;
  icu::UnicodeString u = toICU(text);
  t->transliterate(u);
  return fromICU(u);
}

std::string NSString_stringByAddingPercentEncoding(const std::string& text, const char* allowed) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // The zero test is needed because strchr also finds the terminator of allowed. A null allowed
    // escapes every byte.
    if (c < 0x80 && c != 0 && allowed && std::strchr(allowed, c)) {
      out += char(c);
    } else {
      out += '%';
      // The high four bits come first, so a blank, 0x20, becomes "%20".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

double String_strtod(const char* text, char** end) {
  // A static local is initialised once, even when several threads arrive together, and the locale
  // is kept for the life of the process.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return strtod_l(text, end, c);
}

bool String_isValidUTF8(const std::string& text) {
  int32_t i = 0, n = int32_t(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  while (i < n) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

std::optional<std::string> NSString_stringByRemovingPercentEncoding(const std::string& text) {
  auto hexValue = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: for "%4", 0 + 2 >= 2 and the text is refused. "%41"
    // gives 4 * 16 + 1 = 65, "A".
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += char(hi * 16 + lo);
    i += 2;
  }
  // Checked once all escapes are resolved, because one character may span several: "%E4%B8%AD" is
  // valid as a whole, while "%E4" alone is refused.
  if (!String_isValidUTF8(out)) return std::nullopt;
  return out;
}
