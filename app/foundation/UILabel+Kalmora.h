// Label text with line spacing, and text height measurement.
//
//   setText(label, "请上传正面免冠照片", 4);         // wraps, and the label's height fits the text
//   CGFloat h = UILabel_getTextHeightWith("…", font, 4, 300);
//
// A nil text (std::nullopt) gives no attributed text, height 0, and changes
// no label.
#pragma once

#include "platform/graphics/NSAttributedString.h"
#include "platform/ui/UILabel.h"

#include <memory>
#include <optional>
#include <string>

void hSetColor(const std::shared_ptr<UILabel>& label, UIColor::Ref color, UIFont::Ref font, const std::string& text);
// The font over the whole text with a paragraph style of that line spacing
// (0 when the spacing is 0 or less).
std::shared_ptr<NSAttributedString> UILabel_getAttributedStringWithText(const std::optional<std::string>& text,
                                                                        UIFont::Ref font, CGFloat lineSpace);
// Bounded by the width and 2000 points, lines from their fragment origins.
CGSize UILabel_getSizeWithAttributedString(const std::shared_ptr<NSAttributedString>& text, CGFloat width);
CGFloat UILabel_getTextHeightWith(const std::optional<std::string>& text, UIFont::Ref font, CGFloat lineSpace,
                                  CGFloat width);
CGFloat UILabel_hGetTextHeightWith(const std::optional<std::string>& text, UIFont::Ref font, CGFloat lineSpace,
                                   CGFloat width);
// Unlimited lines wrapped by character, the attributed text in the label's
// font, and the label's height set to the measured height at its width.
void setText(const std::shared_ptr<UILabel>& label, const std::optional<std::string>& text, CGFloat lineSpace);
void hSetText(const std::shared_ptr<UILabel>& label, const std::optional<std::string>& text, CGFloat lineSpace);
