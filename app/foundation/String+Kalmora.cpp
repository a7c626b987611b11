/*
 * Regex, date, URL, file and character-index helpers over UTF-8 strings. The regex functions
 * compile their pattern on each call and get match ranges in UTF-16 units, which are converted
 * before bytes are cut. The subscript functions split the text into characters, check the range
 * with inside and join the pieces again; their index and start/length forms first become a
 * StringRange through spanning. No state is kept between calls.
 */
#include "app/foundation/String+Kalmora.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSString.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

std::shared_ptr<NSRegularExpression> compile(const std::string& pattern, NSError* error) {
  return NSRegularExpression::regularExpressionWithPattern(pattern, NSRegularExpressionDotMatchesLineSeparators, error);
}

std::string join(const std::vector<std::string>& chars, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to && i < chars.size(); ++i) out += chars[i];
  return out;
}

// The characters of a range inside a text of `count` characters, or nothing.
std::optional<std::pair<size_t, size_t>> inside(StringRange r, size_t count) {
  // Testing the lower bound and the order first proves both ends non-negative, so the casts to
  // size_t keep their values. With count 3, {3, 3} passes as the empty range at the end and {3, 4}
  // does not.
  if (r.lowerBound < 0 || r.upperBound < r.lowerBound || size_t(r.upperBound) > count) return std::nullopt;
  return std::make_pair(size_t(r.lowerBound), size_t(r.upperBound));
}

// From start over length characters; an end past the range of long lies
// outside any text (start + length would overflow).
StringRange spanning(long start, long length) {
  long end;
  // For start LONG_MAX and length 1 the end becomes LONG_MAX, which inside then rejects as greater
  // than the count. A negative length puts the end before the start and is rejected too.
  if (__builtin_add_overflow(start, length, &end)) end = length > 0 ? LONG_MAX : LONG_MIN;
  return StringRange{start, end};
}

}  // namespace

std::optional<std::vector<RegexMatch>> String_regexMatches(const std::string& text, const std::string& pattern,
                                                           NSError* error) {
  auto re = compile(pattern, error);
  if (!re) return std::nullopt;
  std::vector<RegexMatch> out;
  for (const auto& m : re->matchesInString(text)) out.emplace_back(NSString_substringWithRange(text, m.range), m);
  return out;
}

void String_replaceRegexMatches(std::string& text, const std::string& pattern, const std::string& replacement) {
  auto re = compile(pattern, nullptr);
  if (!re) return;
  // Splice by the matched ranges, from the end so earlier offsets stay valid:
  // a text equal to a match but not matched itself stays as it is.
  // Bytes that are not UTF-8 read as U+FFFD, which is longer than they are:
  // work on that reading, or the match offsets would run past the text.
  const std::string source = String_isValidUTF8(text) ? text : NSString_fromUTF16(NSString_utf16(text));
  auto matches = re->matchesInString(source);
  std::string out = source;
  for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
    // Offsets are looked up in source, which stays as matched, while out takes the splices. For
    // "a1b2" with "\d" and "--", the 2 goes first, giving "a1b--", then the 1, giving "a--b--".
    size_t from = NSString_utf8OffsetOfUTF16Index(source, it->range.location);
    size_t to = NSString_utf8OffsetOfUTF16Index(source, it->range.max());
    // This is a plain string splice, so a "$1" in the replacement is inserted as written; an empty
    // match removes nothing and only inserts.
    out.replace(from, to - from, replacement);
  }
  text = std::move(out);
}

std::string String_removingRegexMatches(const std::string& text, const std::string& pattern) {
  if (text.empty()) return text;
  std::string copy = text;
  String_replaceRegexMatches(copy, pattern, "");
  return copy;
}

std::optional<std::string> String_firstRegexMatch(const std::string& text, const std::string& pattern, NSError* error) {
  auto re = compile(pattern, error);
  if (!re) return std::nullopt;
  auto m = re->firstMatchInString(text);
  if (!m) return std::nullopt;
  return NSString_substringWithRange(text, m->range);
}

bool String_containsRegexMatch(const std::string& text, const std::string& pattern, NSError* error) {
  auto re = compile(pattern, error);
  if (!re) return false;
  auto m = re->firstMatchInString(text);
  // Only the first match is measured: "a*" on "ba" matches emptily before the b, so the answer is
  // false.
  return m && m->range.length >= 1;
}

bool String_isDigitsOnly(const std::string& text) {
  if (text.empty()) return false;
  auto first = String_firstRegexMatch(text, "\\d+");
  // The first run of digits must be the whole text: "12a3" yields "12" and fails.
  return first && *first == text;
}

std::optional<NSDate> String_parsedDate(const std::string& text, const std::optional<std::string>& format) {
  auto parse = [&](const std::string& f) {
    NSDateFormatter formatter;
    formatter.setLocale(NSLocale::currentLocale());
    formatter.setTimeZone(NSTimeZone::localTimeZone());
    formatter.setDateFormat(f);
    return formatter.dateFromString(text);
  };
  if (auto d = parse(format.value_or(""))) return d;
  // The fallbacks serve the one format "yyyy-MM-dd": first a date with time, then digits read as
  // seconds since 1970. With another format, or none, a failed parse is final.
  if (format != "yyyy-MM-dd") return std::nullopt;
  if (auto d = parse("yyyy-MM-dd HH:mm:ss")) return d;
  if (!String_isDigitsOnly(text)) return std::nullopt;
  char* end = nullptr;
  double seconds = std::strtod(text.c_str(), &end);
  // \d also matches digits outside ASCII, at which strtod stops; the end check refuses such a
  // text.
  if (end == text.c_str() || *end != '\0' || seconds < 0) return std::nullopt;
  return NSDate::dateWithTimeIntervalSince1970(seconds);
}

std::optional<std::map<std::string, std::string>> String_queryParameters(const std::string& text) {
  auto url = NSURL::URLWithString(text);
  if (!url) return std::nullopt;
  auto query = url->query();
  if (!query) return std::nullopt;
  // A query without "&" is one key=value pair and is read like the others.
  std::map<std::string, std::string> out;
  // Splitting comes before decoding, so an encoded "%26" or "%3D" stays part of its key or value.
  for (const auto& piece : NSString_componentsSeparatedByString(*query, "&")) {
    auto parts = NSString_componentsSeparatedByString(piece, "=");
    // Exactly one "=" is required, so "b" and "c=1=2" are skipped, while "d=" is kept with an
    // empty value.
    if (parts.size() != 2) continue;
    auto key = NSString_stringByRemovingPercentEncoding(parts[0]);
    auto value = NSString_stringByRemovingPercentEncoding(parts[1]);
    if (!key || !value) continue;
    // A repeated key keeps its last value: "a=1&a=3" gives a = 3.
    out[*key] = *value;
  }
  return out;
}

std::optional<std::string> String_queryValue(const std::string& text, const std::string& key) {
  if (key.empty()) return std::nullopt;
  auto params = String_queryParameters(text);
  if (!params) return std::nullopt;
  auto it = params->find(key);
  if (it == params->end()) return std::nullopt;
  return it->second;
}

std::optional<NSURL> String_url(const std::string& text) { return NSURL::URLWithString(text); }

bool String_fileExists(const std::string& text) { return NSFileManager::defaultManager()->fileExistsAtPath(text); }

bool String_pathExists(const std::string& text) {
  bool isDirectory = false;
  // isDirectory is not looked at, so a folder counts as well as a file.
  return NSFileManager::defaultManager()->fileExistsAtPath(text, &isDirectory);
}

std::optional<std::string> String_bundleResourcePath(const std::string& text) {
  std::string path = NSBundle::mainBundle()->pathForResource(text, "");
  if (path.empty()) return std::nullopt;
  return path;
}

std::shared_ptr<UIImage> String_namedImage(const std::string& text) { return UIImage::imageNamed(text); }

std::optional<std::string> String_subscript(const std::string& text, long index) {
  return String_subscript(text, spanning(index, 1));
}

void String_setSubscript(std::string& text, long index, const std::optional<std::string>& character) {
  // Without this check a longer text would widen the string and an empty one would delete the
  // character.
  if (!character || String_characterCount(*character) != 1) return;
  String_setSubscript(text, spanning(index, 1), character);
}

std::optional<std::string> String_subscript(const std::string& text, StringRange range) {
  auto chars = String_characters(text);
  auto r = inside(range, chars.size());
  if (!r) return std::nullopt;
  return join(chars, r->first, r->second);
}

void String_setSubscript(std::string& text, StringRange range, const std::optional<std::string>& replacement) {
  if (!replacement) return;
  auto chars = String_characters(text);
  auto r = inside(range, chars.size());
  if (!r) return;
  // An empty replacement deletes the range, and an empty range inserts at its position: {1, 1}
  // with "x" turns "ab" into "axb".
  text = join(chars, 0, r->first) + *replacement + join(chars, r->second, chars.size());
}

std::optional<std::string> String_subscript(const std::string& text, long start, long length) {
  return String_subscript(text, spanning(start, length));
}

void String_setSubscript(std::string& text, long start, long length, const std::optional<std::string>& replacement) {
  String_setSubscript(text, spanning(start, length), replacement);
}

std::optional<std::vector<std::string>> String_componentsIfSeparated(const std::string& text,
                                                                    const std::string& separator) {
  if (separator.empty() || text.find(separator) == std::string::npos) return std::nullopt;
  return NSString_componentsSeparatedByString(text, separator);
}

std::string String_repeated(const std::string& text, long times) {
  if (text.empty()) return text;
  std::string out;
  // Zero or negative times gives an empty string.
  for (long i = 0; i < times; ++i) out += text;
  return out;
}

std::string String_pinyinInitial(const std::string& text) {
  if (text.empty()) return "";
  unsigned char c = static_cast<unsigned char>(text[0]);
  // One byte is enough to test, since in UTF-8 the bytes of a non-ASCII character are 0x80 or
  // above. The letter keeps its case.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return text.substr(0, 1);
  auto latin = NSString_applyingTransform(text, NSStringTransformMandarinToLatin);
  if (!latin) return "";
  // Stripping the tone marks makes the initial a bare letter: "爱" becomes "ài", then "ai", giving
  // "a".
  auto plain = NSString_applyingTransform(*latin, NSStringTransformStripDiacritics);
  if (!plain) return "";
  auto chars = String_characters(*plain);
  return chars.empty() ? "" : chars[0];
}
