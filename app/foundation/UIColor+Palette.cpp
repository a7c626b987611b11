/*
 * Builds colours from hexadecimal text, packed numbers and random bits, and inverts RGB colours.
 * Every text form ends in fromText, where the presence of an alpha argument decides which lengths
 * are accepted. For numbers, random colours and inversion the h_ functions do the work and the
 * plain ones forward to them. Unusable text gives the clear colour, whereas a failed inversion
 * gives nullptr, so callers must test for them differently.
 */
#include "app/foundation/UIColor+Palette.h"

#include "platform/foundation/NSString.h"

#include <cstdlib>
#include <optional>

namespace {

int hexDigit(uint16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The scanner's reading of a two-character piece: its leading hexadecimal digits.
unsigned pairValue(const std::u16string& units, size_t at) {
  // Reads units[at] and units[at + 1] unchecked; fromText has settled the length at six or eight
  // first. "F9" gives 15 * 16 + 9 = 249.
  unsigned v = 0;
  for (size_t i = at; i < at + 2; ++i) {
    int d = hexDigit(units[i]);
    if (d < 0) break;
    v = v * 16 + unsigned(d);
  }
  return v;
}

// `alpha` set: the alpha forms (six digits only); else six or eight digits.
UIColor::Ref fromText(const std::string& text, std::optional<float> alpha) {
  std::u16string s = NSString_utf16(NSString_uppercaseString(NSString_stringByTrimmingWhitespaceAndNewlines(text)));
  // Runs before the prefixes are dropped, so "#12345" passes here with six units and is refused by
  // the length check below with five.
  if (s.size() <= 5) return UIColor::clearColor();
  // The order counts: "0X#F9D436" loses both marks, while "#0XF9D436" loses only the "#".
  if (s.compare(0, 2, u"0X") == 0) s.erase(0, 2);
  if (!s.empty() && s[0] == u'#') s.erase(0, 1);
  const bool eight = !alpha && s.size() == 8;
  if (s.size() != 6 && !eight) return UIColor::clearColor();
  // A given alpha is used as it stands, without clamping; six digits without one give 255 / 255 =
  // 1.
  CGFloat a = alpha ? CGFloat(*alpha) : CGFloat(eight ? pairValue(s, 6) : 255) / 255.0;
  return UIColor::colorWithRed(pairValue(s, 0) / 255.0, pairValue(s, 2) / 255.0, pairValue(s, 4) / 255.0, a);
}

UIColor::Ref palette(const char* text) { return UIColor_h_colorWithString(text); }

}  // namespace

UIColor::Ref UIColor_h_colorWithString(const std::string& text) { return fromText(text, std::nullopt); }
UIColor::Ref UIColor_h_colorWithString(const std::string& text, float alpha) { return fromText(text, alpha); }

UIColor::Ref UIColor_h_colorWithHex(uint32_t hex) { return UIColor_h_colorWithHex(hex, 1.0); }
UIColor::Ref UIColor_h_colorWithHex(uint32_t hex, CGFloat alpha) {
  // Bits above the lowest 24 are masked off, so 0x80F9D436 and 0xF9D436 give the same colour.
  return UIColor::colorWithRed(((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0, alpha);
}

UIColor::Ref UIColor_h_random() {
  // Dividing by 256 keeps the largest component at 255 / 256, just short of 1.
  auto component = [] { return (arc4random() & 255) / 256.0; };
  CGFloat r = component(), g = component(), b = component();
  return UIColor::colorWithRed(r, g, b, 1.0);
}

UIColor::Ref h_revertColor(const UIColor::Ref& color) {
  CGFloat r, g, b, a;
  // The null test must come first, and the four components hold values only once getRed has
  // succeeded.
  if (!color || !color->isRGB() || !color->getRed(&r, &g, &b, &a)) return nullptr;
  return UIColor::colorWithRed(1 - r, 1 - g, 1 - b, a);
}

// Passing 1.0f instead of nullopt is what limits this form to six digits.
UIColor::Ref UIColor_colorWithString(const std::string& text) { return fromText(text, 1.0f); }
UIColor::Ref UIColor_colorWithString(const std::string& text, float alpha) { return fromText(text, alpha); }
UIColor::Ref UIColor_colorWithHex(uint32_t hex) { return UIColor_h_colorWithHex(hex); }
UIColor::Ref UIColor_colorWithHex(uint32_t hex, CGFloat alpha) { return UIColor_h_colorWithHex(hex, alpha); }
UIColor::Ref UIColor_random() { return UIColor_h_random(); }
UIColor::Ref revertColor(const UIColor::Ref& color) { return h_revertColor(color); }

// Palette text takes the same path as user text, so a mistyped entry shows up as the clear colour,
// not as an error.
UIColor::Ref UIColor_navigationBarColor() { return palette("fefefe"); }
UIColor::Ref UIColor_appViewBGClolor() { return palette("f2f2f2"); }
UIColor::Ref UIColor_appVCBGColor() { return palette("fefefe"); }
UIColor::Ref UIColor_appGrayTextColor() { return palette("777777"); }
UIColor::Ref UIColor_appDarkTextColor() { return palette("272727"); }
UIColor::Ref UIColor_themeColor() { return palette("f9d436"); }
