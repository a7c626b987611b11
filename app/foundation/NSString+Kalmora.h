// Text helpers of the Foundation extension set. The text itself answers
// stringValue, jsonString and serialization, so those need no function.
//
//   NSString_stringByTrim("  x\n") == "x";   NSString_isNotBlank(" ") == false
//   NSString_encode("a b&c") == "a%20b%26c";  NSString_decode("a+b") == "a b"
#pragma once

#include "platform/foundation/Value.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIFont.h"

#include <cstdint>
#include <optional>
#include <string>

std::optional<Value> NSString_JSONValue(const std::string& text);
// NSString longLongValue: leading blanks, optional sign, digits.
int64_t NSString_longValue(const std::string& text);
int8_t NSString_charValue(const std::string& text);
std::string NSString_trim(const std::string& text);
std::string NSString_stringByTrim(const std::string& text);
bool NSString_isNotBlank(const std::string& text);
// MD5 of the UTF-8 bytes up to a zero character, 32 upper-case digits.
std::string NSString_md5(const std::string& text);
// Percent-escaped for a URL query: only letters, digits and "-._~" stay.
std::string NSString_encode(const std::string& text);
// "+" as blank, then percent escapes; nothing when they are not UTF-8.
std::optional<std::string> NSString_decode(const std::string& text);
// Size of the text in the font alone: wrapped within the bound, or on one line.
CGSize NSString_hSizeWithFont(const std::string& text, const UIFont::Ref& font, CGSize constrainedToSize);
CGSize NSString_hSizeWithFont(const std::string& text, const UIFont::Ref& font);
// Whether a composed character starts in U+2100–U+27BF or is a pictograph
// of U+1D000–U+1F9FF.
bool NSString_stringContainsEmoji(const std::string& text);
