/*
 * Compiles patterns with ICU and runs them over UTF-8 text. The text is converted to UTF-16 on
 * each call, so reported ranges count UTF-16 units. The match queries go through forEachMatch,
 * which clips the range, walks the matches and hands each one to a callback that may stop the
 * walk. Replacement runs its own loop, because it needs the matcher's append calls. An object
 * exists only after its pattern compiled, so the methods use impl_->pattern without a null check.
 */
#include "platform/foundation/NSRegularExpression.h"

#include "platform/foundation/IcuText.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>

struct NSRegularExpression::Impl {
  std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {


// Translates the option bits one by one, since their values differ from ICU's flags. Bits without
// a counterpart here are dropped silently, so a new option needs a line of its own.
uint32_t icuFlags(unsigned o) {
  uint32_t f = 0;
  if (o & NSRegularExpressionCaseInsensitive) f |= UREGEX_CASE_INSENSITIVE;
  if (o & NSRegularExpressionAllowCommentsAndWhitespace) f |= UREGEX_COMMENTS;
  if (o & NSRegularExpressionIgnoreMetacharacters) f |= UREGEX_LITERAL;
  if (o & NSRegularExpressionDotMatchesLineSeparators) f |= UREGEX_DOTALL;
  if (o & NSRegularExpressionAnchorsMatchLines) f |= UREGEX_MULTILINE;
  if (o & NSRegularExpressionUseUnixLineSeparators) f |= UREGEX_UNIX_LINES;
  if (o & NSRegularExpressionUseUnicodeWordBoundaries) f |= UREGEX_UWORD;
  return f;
}

// Clips an optional range to the text; the whole text when absent.
std::pair<int32_t, int32_t> region(const icu::UnicodeString& u, const std::optional<NSRange>& r) {
  int32_t len = u.length();
  if (!r) return {0, len};
  // The start is clipped first, then the length is capped at the text length before the addition,
  // so a huge length cannot overflow. With 5 units, {3, 10} gives start 3 and end min(3 + 5, 5) =
  // 5.
  int64_t start = std::min<int64_t>(int64_t(r->location), len);
  int64_t end = std::min<int64_t>(start + int64_t(std::min<NSUInteger>(r->length, NSUInteger(len))), len);
  return {int32_t(start), int32_t(end)};
}

// Calls f for each match from left to right until f returns false. The matcher refers to u without
// copying it, so u must outlive the walk; a temporary passed by the caller lives until this call
// returns.
template <class F>
void forEachMatch(const icu::RegexPattern& p, const icu::UnicodeString& u, const std::optional<NSRange>& r, F&& f) {
  UErrorCode st = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(p.matcher(u, st));
  if (U_FAILURE(st)) return;
  auto [start, end] = region(u, r);
  m->region(start, end, st);
  // The status is checked again after find, because a search can fail midway. Matches already
  // handed to f then stand and the walk just ends.
  while (U_SUCCESS(st) && m->find(st) && U_SUCCESS(st)) {
    NSTextCheckingResult res;
    // groupCount leaves out group 0, hence the <=. For (a)|(b) on "b" the ranges are {0, 1},
    // {NSNotFound, 0} and {0, 1}, because ICU reports start -1 for a group that took no part.
    for (int32_t g = 0; g <= m->groupCount(); ++g) {
      int32_t s = m->start(g, st), e = m->end(g, st);
      res.ranges.push_back(s < 0 ? NSRange{NSNotFound, 0} : NSRange{NSUInteger(s), NSUInteger(e - s)});
    }
    res.range = res.ranges[0];
    if (!f(res, *m)) return;
  }
}

}  // namespace

NSRegularExpression::NSRegularExpression(std::unique_ptr<Impl> impl, std::string pattern, unsigned options)
    : impl_(std::move(impl)), pattern_(std::move(pattern)), options_(options) {}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
NSRegularExpression::~NSRegularExpression() = default;

std::shared_ptr<NSRegularExpression> NSRegularExpression::regularExpressionWithPattern(const std::string& pattern,
                                                                                      unsigned options, NSError* error) {
  UErrorCode st = U_ZERO_ERROR;
  UParseError pe{};
  auto impl = std::make_unique<Impl>();
  impl->pattern.reset(icu::RegexPattern::compile(toICU(pattern), icuFlags(options), pe, st));
  if (U_FAILURE(st) || !impl->pattern) {
    NSError::set(error, NSCocoaErrorDomain, 2048,
                 "The value \"" + pattern + "\" is invalid (" + u_errorName(st) + " at offset " +
                     std::to_string(pe.offset) + ").");
    return nullptr;
  }
  return std::make_shared<NSRegularExpression>(std::move(impl), pattern, options);
}

std::vector<NSTextCheckingResult> NSRegularExpression::matchesInString(const std::string& text,
                                                                       std::optional<NSRange> range) const {
  std::vector<NSTextCheckingResult> out;
  forEachMatch(*impl_->pattern, toICU(text), range, [&](const NSTextCheckingResult& r, icu::RegexMatcher&) {
    out.push_back(r);
    return true;
  });
  return out;
}

std::optional<NSTextCheckingResult> NSRegularExpression::firstMatchInString(const std::string& text,
                                                                            std::optional<NSRange> range) const {
  std::optional<NSTextCheckingResult> out;
  forEachMatch(*impl_->pattern, toICU(text), range, [&](const NSTextCheckingResult& r, icu::RegexMatcher&) {
    out = r;
    // Returning false ends the walk after the first match, so the rest of the text is not
    // searched.
    return false;
  });
  return out;
}

size_t NSRegularExpression::numberOfMatchesInString(const std::string& text, std::optional<NSRange> range) const {
  return matchesInString(text, range).size();
}

NSRange NSRegularExpression::rangeOfFirstMatchInString(const std::string& text, std::optional<NSRange> range) const {
  auto m = firstMatchInString(text, range);
  return m ? m->range : NSRange{NSNotFound, 0};
}

std::string NSRegularExpression::stringByReplacingMatchesInString(const std::string& text, const std::string& templ,
                                                                  std::optional<NSRange> range) const {
  icu::UnicodeString u = toICU(text), repl = toICU(templ), out;
  UErrorCode st = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(u, st));
  if (U_FAILURE(st)) return text;
  auto [start, end] = region(u, range);
  // The region limits the search, not the output: appendReplacement also copies the text before
  // each match, beginning at the start of the text, and appendTail adds what follows the last
  // match, even beyond the region.
  m->region(start, end, st);
  while (U_SUCCESS(st) && m->find(st) && U_SUCCESS(st)) m->appendReplacement(out, repl, st);
  // A failure midway gives back the whole input instead of a half-replaced text.
  if (U_FAILURE(st)) return text;
  m->appendTail(out);
  return fromICU(out);
}

std::string NSRegularExpression::escapedPatternForString(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Testing single bytes works for UTF-8, since the listed characters are ASCII and the bytes of
    // longer sequences are 0x80 or above. "a.b" becomes "a\.b".
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}
