/*
 * Turns text into an opaque colour by trying two readings in turn: three separated decimal
 * components, then one hexadecimal number. Text with a comma or a space that fails the first
 * reading still goes on to the second, which refuses the separator, so it ends as nullptr.
 */
#include "app/foundation/UIColor+Kalmora.h"
#include "platform/foundation/NSString.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

// Keeps empty pieces: "1,,2" gives "1", "" and "2". Text without the separator comes back as one
// piece.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t at; (at = s.find(sep, start)) != std::string::npos; start = at + 1) out.push_back(s.substr(start, at - start));
  out.push_back(s.substr(start));
  return out;
}

// The whole piece as a floating-point number, no surrounding blanks.
std::optional<double> readDouble(const std::string& piece) {
  // A leading blank is refused by hand, because the end check below only catches characters left
  // over after the number.
  if (piece.empty() || std::isspace(static_cast<unsigned char>(piece[0]))) return std::nullopt;
  char* end = nullptr;
  // Written with a decimal point whatever the user's locale.
  double v = String_strtod(piece.c_str(), &end);
  if (end != piece.c_str() + piece.size()) return std::nullopt;
  return v;
}

// A signed 64-bit integer in base 16: optional sign, hexadecimal digits only.
std::optional<int64_t> readHex(const std::string& s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return std::nullopt;
  uint64_t magnitude = 0;
  // The negative range reaches one further, so "-8000000000000000" is accepted and the same digits
  // without the sign are not.
  const uint64_t limit = negative ? (uint64_t(1) << 63) : (uint64_t(1) << 63) - 1;
  for (; i < s.size(); ++i) {
    int d;
    char c = s[i];
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    // Tested before multiplying, so magnitude * 16 + d can never pass the limit.
    if (magnitude > (limit - uint64_t(d)) / 16) return std::nullopt;
    magnitude = magnitude * 16 + uint64_t(d);
  }
  // Negated while unsigned, since a magnitude of 2^63 has no positive int64_t form.
  return negative ? int64_t(0 - magnitude) : int64_t(magnitude);
}

}  // namespace

UIColor::Ref UIColor_color(const std::string& string) {
  char sep = 0;
  if (string.find(',') != std::string::npos) sep = ',';
  else if (string.find(' ') != std::string::npos) sep = ' ';
  if (sep) {
    std::vector<double> rgb;
    // Unreadable pieces are dropped rather than counted, so "255  0 0" with two spaces still
    // yields three components.
    for (const auto& piece : split(string, sep))
      if (auto v = readDouble(piece)) rgb.push_back(*v / 255.0);
    bool inRange = rgb.size() == 3;
    for (double q : rgb) inRange = inRange && q >= 0 && q <= 1;
    if (inRange) return UIColor::colorWithRed(rgb[0], rgb[1], rgb[2], 1);
  }
  std::string hex;
  for (char c : string)
    if (c != '#') hex += c;
  if (hex.empty()) return nullptr;
  auto value = readHex(hex);
  if (!value) return nullptr;
  // Bits above the lowest 24 are ignored and short text fills from the blue end: "FF" is pure
  // blue.
  const uint64_t bits = uint64_t(*value);
  return UIColor::colorWithRed(double((bits >> 16) & 0xFF) / 255.0, double((bits >> 8) & 0xFF) / 255.0,
                               double(bits & 0xFF) / 255.0, 1);
}
