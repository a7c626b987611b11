#include "app/screens/HVPColor.h"
#include "platform/foundation/NSString.h"

#include <cctype>
#include <cmath>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
// A whole piece as a double, as a strict decimal parser reads it: no blanks.
std::optional<double> parseDouble(const std::string& piece) {
  if (piece.empty() || std::isspace(static_cast<unsigned char>(piece[0]))) return std::nullopt;
  char* end = nullptr;
  const double v = String_strtod(piece.c_str(), &end);  // a decimal point whatever the locale
  if (end != piece.c_str() + piece.size()) return std::nullopt;
  return v;
}

std::string shortest(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  if (s.find_first_of(".eEin") == std::string::npos) s += ".0";
  return s;
}
}  // namespace

HVPColor HVPColor::fromColor(const UIColor::Ref& color) {
  HVPColor c;
  if (!color || !color->getHue(&c.h, &c.s, &c.b, &c.a)) return HVPColor{};
  return c;
}

std::optional<HVPColor> HVPColor::fromText(const std::string& text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    pieces.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (pieces.size() < 3) return std::nullopt;
  auto h = parseDouble(pieces[0]), s = parseDouble(pieces[1]), b = parseDouble(pieces[2]);
  if (!h || !s || !b) return std::nullopt;
  double a = 1.0;
  if (pieces.size() == 4)
    if (auto v = parseDouble(pieces[3])) a = *v;
  return HVPColor{*h, *s, *b, a};
}

UIColor::Ref HVPColor::uiColor() const {
  // The hue is wrapped into 0…1, which needs a finite number; a component
  // that is no number at all counts as 0.
  const auto number = [](double v) { return std::isnan(v) ? 0.0 : v; };
  return UIColor::colorWithHue(std::isfinite(h) ? h : 0.0, number(s), number(b), number(a));
}

std::string HVPColor::description() const {
  return shortest(h) + "," + shortest(s) + "," + shortest(b) + "," + shortest(a);
}

std::array<double, 4> HVPColor::rgba() const {
  std::array<double, 4> v{0, 0, 0, 0};
  uiColor()->getRed(&v[0], &v[1], &v[2], &v[3]);
  return v;
}

std::string HVPColor::hexString() const {
  const auto c = rgba();
  // Levels truncate, but a level the conversion through HSB brings back a
  // rounding error below its whole value (4.9999… for 5) stays that level.
  const auto level = [](double v) { return int(v * 255 + 1e-9); };
  const int r = level(c[0]), g = level(c[1]), bl = level(c[2]);
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%06x", (r << 16) | (g << 8) | bl);
  return buf;
}

double HVPColor::luma() const {
  const auto c = rgba();
  return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
}

bool HVPColor::isLight() const { return 1 - luma() < 0.1; }

UIColor::Ref HVPColor::contrastTextColor() const {
  return 1 - luma() < 0.5 ? UIColor::blackColor() : UIColor::whiteColor();
}
