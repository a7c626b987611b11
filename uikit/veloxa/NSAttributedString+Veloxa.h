// Styling shortcuts for attributed text. Each answers the receiver itself
// when its text is empty, else a new copy with the attribute over the whole
// text (other attributes stay, an earlier value of the same one is replaced).
//
//   auto title = NSAttributedString_colored(NSAttributedString_bolded(s), UIColor::redColor());
//   auto both = s + other;   // neither operand changes
#pragma once

#include "platform/graphics/NSAttributedString.h"

#include <memory>

using NSAttributedStringRef = std::shared_ptr<NSAttributedString>;

NSAttributedStringRef NSAttributedString_applying(const NSAttributedStringRef& string, const NSAttributes& attributes);
// The bold system font at the size of the font at position 0, else at the
// system font size (14).
NSAttributedStringRef NSAttributedString_bolded(const NSAttributedStringRef& string);
NSAttributedStringRef NSAttributedString_italicized(const NSAttributedStringRef& string);
NSAttributedStringRef NSAttributedString_underlined(const NSAttributedStringRef& string);
NSAttributedStringRef NSAttributedString_struckthrough(const NSAttributedStringRef& string);
NSAttributedStringRef NSAttributedString_colored(const NSAttributedStringRef& string, const UIColor::Ref& color);
// The attributes at position 0; empty for an empty text.
NSAttributes NSAttributedString_attributes(const NSAttributedString& string);

NSAttributedStringRef operator+(const NSAttributedStringRef& left, const NSAttributedStringRef& right);
NSAttributedStringRef& operator+=(NSAttributedStringRef& left, const NSAttributedStringRef& right);
