// Regular expressions with ICU syntax (\p{L}, look-ahead, …), as the
// platform's NSRegularExpression. Ranges count UTF-16 units like NSString;
// NSString_substringWithRange turns them back into text.
//
//   NSError err;
//   auto re = NSRegularExpression::regularExpressionWithPattern("\\p{L}+", NSRegularExpressionDotMatchesLineSeparators, &err);
//   if (!re) { /* err.code == 2048 */ }
//   for (const auto& m : re->matchesInString(text)) NSString_substringWithRange(text, m.range);
//   std::string out = re->stringByReplacingMatchesInString(text, "[$0]");
#pragma once

#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSString.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

enum NSRegularExpressionOptions : unsigned {
  NSRegularExpressionCaseInsensitive = 1 << 0,
  NSRegularExpressionAllowCommentsAndWhitespace = 1 << 1,
  NSRegularExpressionIgnoreMetacharacters = 1 << 2,
  NSRegularExpressionDotMatchesLineSeparators = 1 << 3,
  NSRegularExpressionAnchorsMatchLines = 1 << 4,
  NSRegularExpressionUseUnixLineSeparators = 1 << 5,
  NSRegularExpressionUseUnicodeWordBoundaries = 1 << 6,
};

struct NSTextCheckingResult {
  NSRange range;               // the whole match
  std::vector<NSRange> ranges;  // [0] = whole match, then each group ({NSNotFound, 0} when it took no part)
  NSRange rangeAtIndex(size_t i) const { return i < ranges.size() ? ranges[i] : NSRange{NSNotFound, 0}; }
  size_t numberOfRanges() const { return ranges.size(); }
};

class NSRegularExpression : public NSObject {
 public:
  // nullptr and NSCocoaErrorDomain 2048 when the pattern does not compile.
  static std::shared_ptr<NSRegularExpression> regularExpressionWithPattern(const std::string& pattern,
                                                                            unsigned options = 0,
                                                                            NSError* error = nullptr);
  ~NSRegularExpression() override;

  const std::string& pattern() const { return pattern_; }
  unsigned options() const { return options_; }

  // Whole text when `range` is not given.
  std::vector<NSTextCheckingResult> matchesInString(const std::string& text, std::optional<NSRange> range = {}) const;
  std::optional<NSTextCheckingResult> firstMatchInString(const std::string& text, std::optional<NSRange> range = {}) const;
  size_t numberOfMatchesInString(const std::string& text, std::optional<NSRange> range = {}) const;
  NSRange rangeOfFirstMatchInString(const std::string& text, std::optional<NSRange> range = {}) const;
  // Template: $0…$9 groups, \ escapes the next character.
  std::string stringByReplacingMatchesInString(const std::string& text, const std::string& templ,
                                               std::optional<NSRange> range = {}) const;
  static std::string escapedPatternForString(const std::string& text);

  struct Impl;
  explicit NSRegularExpression(std::unique_ptr<Impl> impl, std::string pattern, unsigned options);

 private:
  std::unique_ptr<Impl> impl_;
  std::string pattern_;
  unsigned options_;
};
