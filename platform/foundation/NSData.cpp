/*
 * Turns bytes into Base64 or hexadecimal text and Base64 back into bytes. Encoding packs three
 * bytes into a 24-bit number and cuts it into four 6-bit digits; decoding checks the length and
 * padding first, then reverses this group by group.
 */
#include "platform/foundation/NSData.h"

namespace {
const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string NSData_base64EncodedString(const NSData& data) {
  std::string out;
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((data.size() + 2) / 3 * 4);
  for (size_t i = 0; i < data.size(); i += 3) {
    uint32_t n = uint32_t(data[i]) << 16;
    if (i + 1 < data.size()) n |= uint32_t(data[i + 1]) << 8;
    if (i + 2 < data.size()) n |= data[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < data.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < data.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

std::optional<NSData> NSData_initWithBase64EncodedString(const std::string& text, unsigned options) {
  std::string s;
  for (char c : text) {
    // "=" is kept even when unknown characters are skipped, because the padding checks below count
    // it.
    if (sextet(c) >= 0 || c == '=')
      s += c;
    else if (!(options & NSDataBase64DecodingIgnoreUnknownCharacters))
      return std::nullopt;
  }
  if (s.size() % 4) return std::nullopt;
  size_t pad = 0;
  while (pad < s.size() && s[s.size() - 1 - pad] == '=') ++pad;
  if (pad > 2) return std::nullopt;
  NSData out;
  for (size_t i = 0; i < s.size(); i += 4) {
    uint32_t n = 0;
    int valid = 0;
    for (size_t j = 0; j < 4; ++j) {
      char c = s[i + j];
      if (c == '=') {
        if (i + j < s.size() - pad) return std::nullopt;  // "=" only at the very end
        n <<= 6;
      } else {
        n = (n << 6) | uint32_t(sextet(c));
        ++valid;
      }
    }
    // With at most two "=" a group has at least two digits, so the first byte is always there.
    // "TQ==" gives 19 and 16, n = 0x4D0000, valid = 2, and the single byte 0x4D.
    out.push_back(uint8_t(n >> 16));
    if (valid > 2) out.push_back(uint8_t(n >> 8));
    if (valid > 3) out.push_back(uint8_t(n));
  }
  return out;
}

std::string NSData_hexString(const uint8_t* bytes, size_t length, bool upperCase) {
  const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    uint8_t b = bytes[i];
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}
