#include "platform/ui/UILabel.h"

#include "platform/graphics/UIGraphics.h"

#include <cmath>

UILabel::UILabel(CGRect frame)
    : UIView(frame), font_(UIFont::systemFontOfSize(17)), textColor_(UIColor::blackColor()) {
  setUserInteractionEnabled(false);
  setOpaque(false);
  setContentMode(UIViewContentModeRedraw);
}

void UILabel::changed() {
  setNeedsDisplay();
  invalidateIntrinsicContentSize();
}

void UILabel::setText(const std::string& t) {
  // The same text again changes nothing (layoutSubviews often sets it).
  if (t == text_ && !attributed_) return;
  text_ = t;
  attributed_ = nullptr;
  changed();
}

std::shared_ptr<NSAttributedString> UILabel::attributedText() const {
  if (attributed_) return attributed_;
  if (text_.empty()) return nullptr;
  return std::make_shared<NSAttributedString>(shown(font_, lines_ != 1));
}

void UILabel::setAttributedText(std::shared_ptr<NSAttributedString> s) {
  attributed_ = std::move(s);
  text_ = attributed_ ? attributed_->string() : std::string();
  changed();
}

void UILabel::setFont(UIFont::Ref f) {
  if (f && font_ && f->fontName() == font_->fontName() && f->pointSize() == font_->pointSize()) return;
  font_ = f ? std::move(f) : UIFont::systemFontOfSize(17);
  changed();
}

void UILabel::setTextColor(UIColor::Ref c) {
  if (c && textColor_ && c->isEqual(textColor_)) return;
  textColor_ = c ? std::move(c) : UIColor::blackColor();
  setNeedsDisplay();
}

void UILabel::setTextAlignment(NSTextAlignment a) {
  alignment_ = a;
  setNeedsDisplay();
}

void UILabel::setNumberOfLines(NSInteger n) {
  lines_ = n < 0 ? 0 : n;
  changed();
}

void UILabel::setLineBreakMode(NSLineBreakMode m) {
  lineBreak_ = m;
  changed();
}

void UILabel::setShadowColor(UIColor::Ref c) {
  shadowColor_ = std::move(c);
  setNeedsDisplay();
}

void UILabel::setShadowOffset(CGSize s) {
  shadowOffset_ = s;
  setNeedsDisplay();
}

void UILabel::setEnabled(bool e) {
  enabled_ = e;
  setNeedsDisplay();
}

void UILabel::setPreferredMaxLayoutWidth(CGFloat w) {
  preferredWidth_ = w;
  changed();
}

void UILabel::setAdjustsFontSizeToFitWidth(bool a) {
  adjustsFont_ = a;
  setNeedsDisplay();
}

NSAttributedString UILabel::shown(UIFont::Ref font, bool wrap) const {
  auto style = std::make_shared<NSParagraphStyle>();
  style->alignment = alignment_;
  // Several lines wrap by words (or characters); truncation is for one line.
  style->lineBreakMode = !wrap ? lineBreak_
                         : lineBreak_ == NSLineBreakByCharWrapping ? NSLineBreakByCharWrapping
                                                                   : NSLineBreakByWordWrapping;
  NSAttributes base;
  base.font = font;
  base.foregroundColor = enabled_ ? textColor_ : UIColor::colorWithWhite(0.56, 1);
  base.paragraphStyle = style;
  if (shadowColor_) {
    auto sh = std::make_shared<NSShadow>();
    sh->shadowColor = shadowColor_;
    sh->shadowOffset = shadowOffset_;
    sh->shadowBlurRadius = 0;
    base.shadow = sh;
  }
  if (!attributed_) return NSAttributedString(text_, base);
  // Attributed text keeps its own attributes; the label fills what is missing.
  NSMutableAttributedString out;
  for (auto& run : attributed_->runs()) {
    NSAttributes a = run.attributes;
    if (!a.font) a.font = font;
    if (!a.foregroundColor) a.foregroundColor = base.foregroundColor;
    if (!a.paragraphStyle) {
      a.paragraphStyle = style;
    } else if (wrap) {
      auto copy = std::make_shared<NSParagraphStyle>(*a.paragraphStyle);
      if (copy->lineBreakMode != NSLineBreakByCharWrapping) copy->lineBreakMode = NSLineBreakByWordWrapping;
      a.paragraphStyle = copy;
    }
    if (!a.shadow) a.shadow = base.shadow;
    out.appendAttributedString(NSAttributedString(run.text, a));
  }
  return out;
}

CGSize UILabel::measure(CGFloat width, UIFont::Ref font) const {
  if (text_.empty()) return CGSizeZero;
  const bool wrap = lines_ != 1;
  NSAttributedString s = shown(font, wrap);
  // One line even when the text breaks lines: the height of the first.
  if (!wrap) return s.boundingRectWithSize({1e7, 0}, NSStringDrawingUsesLineFragmentOrigin).size;
  // The line limit counts lines: attributed runs may be larger than the
  // label's font and paragraph spacing adds to each line.
  const CGFloat w = width > 0 ? width : 1e7;
  CGFloat laidWidth = 0;
  const CGFloat height = NSAttributedString_heightOfLines(s, w, long(lines_), &laidWidth);
  return {laidWidth, height};
}

CGSize UILabel::sizeThatFits(CGSize size) const {
  const CGSize s = measure(lines_ != 1 ? size.width : 0, font_);
  return {std::ceil(s.width), std::ceil(s.height)};
}

CGSize UILabel::intrinsicContentSize() const {
  CGSize s = measure(lines_ != 1 ? preferredWidth_ : 0, font_);
  return {std::ceil(s.width), std::ceil(s.height)};
}

CGFloat UILabel::intrinsicHeightForWidth(CGFloat width) const {
  if (lines_ == 1 || width <= 0) return intrinsicContentSize().height;
  return std::ceil(measure(width, font_).height);
}

CGRect UILabel::textRectForBounds(CGRect bounds, NSInteger) const {
  const CGSize s = measure(lines_ != 1 ? bounds.size.width : 0, font_);
  const CGFloat h = std::min(s.height, bounds.size.height > 0 ? std::max(bounds.size.height, font_->lineHeight()) : s.height);
  return CGRectMake(bounds.origin.x, bounds.origin.y + (bounds.size.height - h) / 2, bounds.size.width, h);
}

void UILabel::drawTextInRect(CGRect rect) {
  if (text_.empty()) return;
  UIFont::Ref font = font_;
  if (adjustsFont_ && lines_ == 1) {
    // Shrink the font until the line fits, down to the minimum scale.
    const CGFloat w = measure(0, font).width;
    if (w > rect.size.width && w > 0) {
      const CGFloat smallest = font->pointSize() * (minScale_ > 0 ? minScale_ : 0.0);
      CGFloat size = std::max(smallest, font->pointSize() * rect.size.width / w);
      font = font->fontWithSize(size);
      // Widths do not scale exactly with the size (glyphs are sized in whole
      // pixels): step down until the line fits, or the smallest size is reached.
      const CGFloat floorSize = std::max<CGFloat>(smallest, 1);
      // Attributed runs with fonts of their own do not shrink with the label's.
      bool governs = !attributed_;
      if (attributed_)
        for (const auto& run : attributed_->runs()) governs = governs || !run.attributes.font;
      for (int i = 0; governs && i < 64 && size > floorSize && measure(0, font).width > rect.size.width; ++i) {
        size = std::max(floorSize, size - std::max<CGFloat>(0.25, size / 64));
        font = font->fontWithSize(size);
      }
    }
  }
  NSAttributedString s = shown(font, lines_ != 1);
  const CGSize sz = measure(lines_ != 1 ? rect.size.width : 0, font);
  const CGFloat h = std::min(sz.height, std::max(rect.size.height, font->lineHeight()));
  const CGRect r{{rect.origin.x, rect.origin.y + (rect.size.height - h) / 2}, {rect.size.width, h + 0.5}};
  // Wrapped text cut short ends its last line with "…", as a tail-truncating label does.
  const bool ellipsis = lines_ != 1 && lineBreak_ == NSLineBreakByTruncatingTail;
  s.drawWithRect(r, NSStringDrawingUsesLineFragmentOrigin | (ellipsis ? NSStringDrawingTruncatesLastVisibleLine : 0));
}

void UILabel::drawRect(CGRect) { drawTextInRect(bounds()); }
