// The colour value of the HSB picker: hue, saturation, brightness and alpha,
// each 0 to 1 (nothing clamps them). Conversions go through UIColor, so the
// platform's HSB rules hold.
//
//   HVPColor c{0, 0, 0.5, 1};
//   c.hexString();                       // "#7f7f7f": components truncate
//   HVPColor::fromText("0.5,1.0,1.0");   // alpha 1
#pragma once

#include "platform/graphics/UIColor.h"

#include <array>
#include <optional>
#include <string>

struct HVPColor {
  double h = 0, s = 0, b = 0, a = 0;

  // The colour's HSB reading; (0, 0, 0, 0) when it has none.
  static HVPColor fromColor(const UIColor::Ref& color);
  // "h,s,b[,a]", pieces untrimmed; fewer than three numbers: none.
  static std::optional<HVPColor> fromText(const std::string& text);

  UIColor::Ref uiColor() const;
  std::string description() const;
  std::string hexString() const;
  std::array<double, 4> rgba() const;
  double luma() const;  // 0.299 r + 0.587 g + 0.114 b
  bool isLight() const;
  UIColor::Ref contrastTextColor() const;

  bool operator==(const HVPColor& o) const { return h == o.h && s == o.s && b == o.b && a == o.a; }
};
