// Byte helpers of NSData: Base64 and hexadecimal text.
//
//   std::string b64 = NSData_base64EncodedString(bytes);                 // "=" padded, no line breaks
//   std::optional<NSData> d = NSData_initWithBase64EncodedString(text);  // strict
//   NSData_initWithBase64EncodedString(text, NSDataBase64DecodingIgnoreUnknownCharacters);
#pragma once

#include "platform/foundation/NSObject.h"

#include <optional>
#include <string>

enum NSDataBase64DecodingOptions : unsigned { NSDataBase64DecodingIgnoreUnknownCharacters = 1 };

std::string NSData_base64EncodedString(const NSData& data);
// Nothing unless the (filtered) text is whole groups of four with at most
// two "=" at its end.
std::optional<NSData> NSData_initWithBase64EncodedString(const std::string& text, unsigned options = 0);
// Two digits per byte ("%02x", or "%02X" in upper case).
std::string NSData_hexString(const uint8_t* bytes, size_t length, bool upperCase = false);
inline std::string NSData_hexString(const NSData& data, bool upperCase = false) {
  return NSData_hexString(data.data(), data.size(), upperCase);
}
