// Text members of the library: digest, Base64, emoji, e-mail test, numbers,
// URLs, dates and display widths in which CJK characters count double.
//
//   String_md5("abc")               // "900150983cd24fb0d6963f7d28e17f72"
//   String_int("+42") == 42;  String_int("42.0") == std::nullopt
//   String_countOfChars("a中") == 3;  String_subString("ab中", 3) == "ab"
#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSURL.h"

#include <cstdint>
#include <optional>
#include <string>

// Lower-case MD5 of the UTF-8 bytes, 32 digits.
std::string String_md5(const std::string& text);
// Padded with "=" to whole groups, characters outside Base64 ignored.
std::optional<std::string> String_base64Decoded(const std::string& text);
// Strict Base64 (the failable initialiser).
std::optional<std::string> String_initBase64(const std::string& base64);
std::optional<std::string> String_base64Encoded(const std::string& text);
std::optional<NSData> String_utf8Encoded(const std::string& text);

bool String_containEmoji(char32_t scalar);
// Looks at the first scalar only.
bool String_isContainEmoji(const std::string& text);
std::string String_removeEmoji(const std::string& text);
bool String_isValidEmail(const std::string& text);

// The whole text as a signed 64-bit decimal number ("+"/"-", digits only).
std::optional<int64_t> String_int(const std::string& text);
std::optional<NSURL> String_netUrl(const std::string& text);
// A directory file URL for the text as a path.
NSURL String_localURL(const std::string& text);
// Parsed with the device's locale and time zone.
std::optional<NSDate> String_toDate(const std::string& text, const std::string& format);

// Display width: a UTF-16 unit of U+4E00 or above counts 2, others 1, taken
// over as many leading units as the text has characters.
long String_countOfChars(const std::string& text);
// The longest leading run of characters whose width fits.
std::string String_subString(const std::string& text, long width);
