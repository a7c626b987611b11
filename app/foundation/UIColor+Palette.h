// Colours from hexadecimal text and numbers, and the app's fixed palette, in
// the plain family and the h_ family.
//
//   UIColor_h_colorWithString(" #f9d436 ")     // opaque; "f9d43680" has alpha 128/255
//   UIColor_colorWithString("f9d43680")        // clear: the plain family takes six digits only
//   UIColor_themeColor()                       // "f9d436", the slider's thumb and track
//
// Text is trimmed and upper-cased; five characters or fewer give the clear
// colour; a leading "0X" and then a leading "#" are dropped. A pair of
// characters reads as many hexadecimal digits as it starts with (so "1G"
// is 1); a pair that starts with none gives 0 for its component.
#pragma once

#include "platform/graphics/UIColor.h"

#include <cstdint>
#include <string>

// Six digits (alpha 1) or eight (the last pair is alpha).
UIColor::Ref UIColor_h_colorWithString(const std::string& text);
// Six digits only, with the alpha given.
UIColor::Ref UIColor_h_colorWithString(const std::string& text, float alpha);
UIColor::Ref UIColor_h_colorWithHex(uint32_t hex);
UIColor::Ref UIColor_h_colorWithHex(uint32_t hex, CGFloat alpha);
// Each of red, green and blue (r AND 255) / 256 from a fresh random number.
UIColor::Ref UIColor_h_random();
// (1 − r, 1 − g, 1 − b, a) for an RGB colour; nullptr for any other colour space.
UIColor::Ref h_revertColor(const UIColor::Ref& color);

// The plain family; colorWithString takes six digits only.
UIColor::Ref UIColor_colorWithString(const std::string& text);
UIColor::Ref UIColor_colorWithString(const std::string& text, float alpha);
UIColor::Ref UIColor_colorWithHex(uint32_t hex);
UIColor::Ref UIColor_colorWithHex(uint32_t hex, CGFloat alpha);
UIColor::Ref UIColor_random();
UIColor::Ref revertColor(const UIColor::Ref& color);

// The palette.
UIColor::Ref UIColor_navigationBarColor();  // "fefefe"
UIColor::Ref UIColor_appViewBGClolor();     // "f2f2f2", the web page screen
UIColor::Ref UIColor_appVCBGColor();        // "fefefe"
UIColor::Ref UIColor_appGrayTextColor();    // "777777"
UIColor::Ref UIColor_appDarkTextColor();    // "272727"
UIColor::Ref UIColor_themeColor();          // "f9d436", the centre-marked slider
