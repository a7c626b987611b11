// A button's title above, below, left or right of its image, with a
// spacing, through the button's three edge insets only (so its ordinary
// layout stays). The button must have its final frame and image first.
//
//   setWithImage(button.get(), UIImage::imageNamed("闪光灯"), "闪光灯", Position::bottom, 30, UIControlStateNormal);
//   arrangeWithTitleSize(button.get(), {40, 16}, {0, 0, 24, 24}, Position::bottom, 30);
//
// Every call replaces all three insets; none adds to what was there.
#pragma once
#include "platform/graphics/NSAttributedString.h"
#include "platform/ui/UIButton.h"

#include <memory>
#include <optional>
#include <string>

enum class Position : int { top = 0, bottom = 1, left = 2, right = 3 };

// Nothing for a raw value outside 0…3.
std::optional<Position> Position_fromRawValue(int raw);

void setWithImage(UIButton* button, const std::shared_ptr<UIImage>& image, const std::string& title,
                  Position titlePosition, CGFloat additionalSpacing, UIControlState state);
void setWithImage(UIButton* button, const std::shared_ptr<UIImage>& image,
                  const std::shared_ptr<NSAttributedString>& attributedTitle, Position at, CGFloat width,
                  UIControlState state);
// Measures with the title label's font (the system font when it has none).
void adjustWithTitle(UIButton* button, const std::string& title, Position at, CGFloat with);
void adjustWithAttributedTitle(UIButton* button, const std::shared_ptr<NSAttributedString>& title, Position at,
                               CGFloat with);
void arrangeWithTitleSize(UIButton* button, CGSize titleSize, CGRect imageRect, Position atPosition,
                          CGFloat withSpacing);
