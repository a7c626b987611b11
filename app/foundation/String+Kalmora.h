// Text helpers of the app's toolkit (extensions of the text type). Positions
// and lengths count user-visible characters (grapheme clusters).
//
//   String_queryParameters("https://x.org/p?a=1&b=%E4%B8%AD")   // {a: 1, b: 中}
//   String_pinyinInitial("护照") == "h"
//   String_subscript("😀😀", 1) == "😀"
//   String_replaceRegexMatches(text, "a(?=b)", "-");             // only what matched
#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSRegularExpression.h"
#include "platform/foundation/NSURL.h"
#include "platform/graphics/UIImage.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Regular expressions: "." matches line separators, the whole text is searched.
// The throwing members fill `error` and answer nothing when the pattern does
// not compile.
using RegexMatch = std::pair<std::string, NSTextCheckingResult>;
std::optional<std::vector<RegexMatch>> String_regexMatches(const std::string& text, const std::string& pattern,
                                                           NSError* error = nullptr);
// Replaces each match with the literal replacement; a bad pattern leaves the text.
void String_replaceRegexMatches(std::string& text, const std::string& pattern, const std::string& replacement);
std::string String_removingRegexMatches(const std::string& text, const std::string& pattern);
// The first match's text; nothing when nothing matches (or the pattern fails, with `error`).
std::optional<std::string> String_firstRegexMatch(const std::string& text, const std::string& pattern,
                                                  NSError* error = nullptr);
// An empty first match counts as none.
bool String_containsRegexMatch(const std::string& text, const std::string& pattern, NSError* error = nullptr);
bool String_isDigitsOnly(const std::string& text);

// Dates, URLs and files.
std::optional<NSDate> String_parsedDate(const std::string& text, const std::optional<std::string>& format);
std::optional<std::string> String_queryValue(const std::string& text, const std::string& key);
std::optional<std::map<std::string, std::string>> String_queryParameters(const std::string& text);
std::optional<NSURL> String_url(const std::string& text);
bool String_fileExists(const std::string& text);
bool String_pathExists(const std::string& text);
// Path of the main bundle's resource of that name; nothing when missing.
std::optional<std::string> String_bundleResourcePath(const std::string& text);
// The app's image of that name; nullptr when there is none.
std::shared_ptr<UIImage> String_namedImage(const std::string& text);

// Pieces by character index. Negative indexes, and ranges whose start lies
// after their end, are outside the text.
struct StringRange {
  long lowerBound = 0;
  long upperBound = 0;  // half-open
};
std::optional<std::string> String_subscript(const std::string& text, long index);
// Only a text of exactly one character replaces the character at the index.
void String_setSubscript(std::string& text, long index, const std::optional<std::string>& character);
std::optional<std::string> String_subscript(const std::string& text, StringRange range);
void String_setSubscript(std::string& text, StringRange range, const std::optional<std::string>& replacement);
std::optional<std::string> String_subscript(const std::string& text, long start, long length);
void String_setSubscript(std::string& text, long start, long length, const std::optional<std::string>& replacement);

// Nothing when the separator does not occur.
std::optional<std::vector<std::string>> String_componentsIfSeparated(const std::string& text, const std::string& separator);
std::string String_repeated(const std::string& text, long times);
// First letter as typed for Latin text, else the first letter of the pinyin.
std::string String_pinyinInitial(const std::string& text);
