// Colours from text: "255,0,0" or "255 0 0" (0–255 each), else hexadecimal
// with or without "#" ("2D2D2D"; the lowest 24 bits are red, green, blue).
#pragma once

#include "platform/graphics/UIColor.h"

#include <string>

// nullptr when the text reads neither way.
UIColor::Ref UIColor_color(const std::string& string);
