// One background choice: a pair of colour texts painted as a vertical
// gradient, top to bottom. Texts are read by UIColor_color; one that is no
// colour counts as white.
//
//   KVRBGColor c{"438edb", "c4e0ff"};
//   auto swatch = c.gradientImage({30, 30});   // at the main screen's scale
#pragma once

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"

#include <memory>
#include <optional>
#include <string>

struct KVRBGColor {
  std::optional<std::string> colorStrUp;
  std::optional<std::string> colorStrDown;

  // nullptr when no drawing context can be made (an empty size).
  std::shared_ptr<UIImage> gradientImage(CGSize size) const;
  UIColor::Ref upColor() const;
  UIColor::Ref downColor() const;

  // By the colours the texts make, never by the texts.
  bool operator==(const KVRBGColor& other) const;
};
