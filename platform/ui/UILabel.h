// UILabel: plain or attributed text in one font and colour, aligned, on a
// number of lines, with an optional shadow.
//
//   auto l = std::make_shared<UILabel>();
//   l->setText("标准照片"); l->setFont(UIFont::systemFontOfSize(14, UIFontWeightSemibold));
//   l->setTextColor(UIColor_hex…); l->setNumberOfLines(0);
//   l->sizeToFit();
//
// As on the platform: no touches by default, the text block centred
// vertically in the bounds, one line truncated at the tail by default;
// numberOfLines 0 wraps without limit (words, then characters). Sizes from
// sizeThatFits and the intrinsic size are rounded up to whole points.
#pragma once

#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIView.h"

#include <memory>
#include <string>

class UILabel : public UIView {
 public:
  explicit UILabel(CGRect frame = CGRectZero);

  const std::string& text() const { return text_; }
  void setText(const std::string& t);
  // Replaces the text; nullptr goes back to plain text.
  std::shared_ptr<NSAttributedString> attributedText() const;
  void setAttributedText(std::shared_ptr<NSAttributedString> s);
  UIFont::Ref font() const { return font_; }
  void setFont(UIFont::Ref f);
  UIColor::Ref textColor() const { return textColor_; }
  void setTextColor(UIColor::Ref c);
  NSTextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(NSTextAlignment a);
  NSInteger numberOfLines() const { return lines_; }
  void setNumberOfLines(NSInteger n);
  NSLineBreakMode lineBreakMode() const { return lineBreak_; }
  void setLineBreakMode(NSLineBreakMode m);
  UIColor::Ref shadowColor() const { return shadowColor_; }
  void setShadowColor(UIColor::Ref c);
  CGSize shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(CGSize s);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e);
  CGFloat preferredMaxLayoutWidth() const { return preferredWidth_; }
  void setPreferredMaxLayoutWidth(CGFloat w);
  bool adjustsFontSizeToFitWidth() const { return adjustsFont_; }
  void setAdjustsFontSizeToFitWidth(bool a);
  CGFloat minimumScaleFactor() const { return minScale_; }
  void setMinimumScaleFactor(CGFloat s) { minScale_ = s; setNeedsDisplay(); }

  CGSize sizeThatFits(CGSize size) const override;
  CGSize intrinsicContentSize() const override;
  CGFloat intrinsicHeightForWidth(CGFloat width) const override;
  virtual CGRect textRectForBounds(CGRect bounds, NSInteger numberOfLines) const;
  virtual void drawTextInRect(CGRect rect);
  void drawRect(CGRect rect) override;

 private:
  // The text as drawn: attributes filled from the label's properties.
  NSAttributedString shown(UIFont::Ref font, bool wrap) const;
  CGSize measure(CGFloat width, UIFont::Ref font) const;
  void changed();
  std::string text_;
  std::shared_ptr<NSAttributedString> attributed_;
  UIFont::Ref font_;
  UIColor::Ref textColor_;
  NSTextAlignment alignment_ = NSTextAlignmentNatural;
  NSInteger lines_ = 1;
  NSLineBreakMode lineBreak_ = NSLineBreakByTruncatingTail;
  UIColor::Ref shadowColor_;
  CGSize shadowOffset_{0, -1};
  bool enabled_ = true;
  CGFloat preferredWidth_ = 0;
  bool adjustsFont_ = false;
  CGFloat minScale_ = 0;
};
