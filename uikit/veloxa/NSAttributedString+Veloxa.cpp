/*
 * Restyles and joins attributed text without changing the text objects passed in. Each styling
 * function fills an attribute set with one value and passes it to NSAttributedString_applying,
 * which copies the text and lays the set over the copy. Bold and italic take one more step through
 * withSystemFont, which first reads the size from the existing font. The joining operators build a
 * new text, and a null operand adds nothing to it.
 */
#include "uikit/veloxa/NSAttributedString+Veloxa.h"

namespace {
constexpr CGFloat kSystemFontSize = 14;  // UIFont.systemFontSize

bool isEmpty(const NSAttributedStringRef& s) { return !s || s->length() == 0; }

std::shared_ptr<NSMutableAttributedString> mutableCopy(const NSAttributedString& s) {
  auto copy = std::make_shared<NSMutableAttributedString>();
  copy->appendAttributedString(s);
  return copy;
}
}  // namespace

// Null or empty text comes back as the same pointer, so a caller can't count on getting a separate
// object. Otherwise the range covers the full length of the copy, and the original stays as it was
// for its other holders.
NSAttributedStringRef NSAttributedString_applying(const NSAttributedStringRef& string, const NSAttributes& attributes) {
  if (isEmpty(string)) return string;
  auto copy = mutableCopy(*string);
  copy->addAttributes(attributes, NSRange{0, copy->length()});
  return copy;
}

// The font at position 0 sets the size of the restyled font.
static NSAttributedStringRef withSystemFont(const NSAttributedStringRef& string, UIFont::Ref (*make)(CGFloat)) {
  // Has to come before the lookup below, which dereferences the pointer and needs a character at
  // position 0.
  if (isEmpty(string)) return string;
  UIFont::Ref first = string->attributesAtIndex(0).font;
  NSAttributes a;
  // One size goes over the whole text: a run of 20 points followed by one of 12 ends up entirely
  // at 20. Bold and italic share this font attribute, so the later call replaces the earlier font
  // instead of combining with it.
  a.font = make(first ? first->pointSize() : kSystemFontSize);
  return NSAttributedString_applying(string, a);
}

NSAttributedStringRef NSAttributedString_bolded(const NSAttributedStringRef& string) {
  return withSystemFont(string, &UIFont::boldSystemFontOfSize);
}

NSAttributedStringRef NSAttributedString_italicized(const NSAttributedStringRef& string) {
  return withSystemFont(string, &UIFont::italicSystemFontOfSize);
}

NSAttributedStringRef NSAttributedString_underlined(const NSAttributedStringRef& string) {
  NSAttributes a;
  a.underlineStyle = 1;  // single line
  return NSAttributedString_applying(string, a);
}

NSAttributedStringRef NSAttributedString_struckthrough(const NSAttributedStringRef& string) {
  NSAttributes a;
  a.strikethroughStyle = 1;
  return NSAttributedString_applying(string, a);
}

NSAttributedStringRef NSAttributedString_colored(const NSAttributedStringRef& string, const UIColor::Ref& color) {
  NSAttributes a;
  a.foregroundColor = color;
  return NSAttributedString_applying(string, a);
}

NSAttributes NSAttributedString_attributes(const NSAttributedString& string) {
  if (string.length() < 1) return {};
  return string.attributesAtIndex(0);
}

NSAttributedStringRef operator+(const NSAttributedStringRef& left, const NSAttributedStringRef& right) {
  auto joined = std::make_shared<NSMutableAttributedString>();
  if (left) joined->appendAttributedString(*left);
  if (right) joined->appendAttributedString(*right);
  auto result = std::make_shared<NSAttributedString>();
  // Copies only the base part, so the result is a plain NSAttributedString and not the mutable
  // object used for joining.
  static_cast<NSAttributedString&>(*result) = *joined;
  return result;
}

NSAttributedStringRef& operator+=(NSAttributedStringRef& left, const NSAttributedStringRef& right) {
  auto joined = std::make_shared<NSMutableAttributedString>();
  if (left) joined->appendAttributedString(*left);
  if (right) joined->appendAttributedString(*right);
  // Only the pointer is rebound, after joining is finished. Other holders of the old text still
  // see it unchanged, and adding a text to itself works.
  left = joined;
  return left;
}
