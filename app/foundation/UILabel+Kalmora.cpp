/*
 * Styles labels and measures text with line spacing. setText and the height functions build their
 * attributed string and measure it through the same two functions, so a height computed ahead
 * equals the one setText gives the label for the same font, spacing and width.
 */
#include "app/foundation/UILabel+Kalmora.h"

#include <algorithm>

void hSetColor(const std::shared_ptr<UILabel>& label, UIColor::Ref color, UIFont::Ref font, const std::string& text) {
  label->setText(text);
  label->setTextColor(std::move(color));
  label->setFont(std::move(font));
}

std::shared_ptr<NSAttributedString> UILabel_getAttributedStringWithText(const std::optional<std::string>& text,
                                                                        UIFont::Ref font, CGFloat lineSpace) {
  if (!text) return nullptr;
  NSAttributes a;
  a.font = std::move(font);
  auto style = std::make_shared<NSMutableParagraphStyle>();
  // A negative spacing becomes 0: -3 gives 0, 4 stays 4.
  style->lineSpacing = std::max<CGFloat>(lineSpace, 0);
  a.paragraphStyle = style;
  return std::make_shared<NSAttributedString>(*text, a);
}

CGSize UILabel_getSizeWithAttributedString(const std::shared_ptr<NSAttributedString>& text, CGFloat width) {
  if (!text) return CGSizeZero;
  // Without the line-fragment option the text would be measured as a single line.
  return text->boundingRectWithSize({width, 2000}, NSStringDrawingUsesLineFragmentOrigin).size;
}

CGFloat UILabel_getTextHeightWith(const std::optional<std::string>& text, UIFont::Ref font, CGFloat lineSpace,
                                  CGFloat width) {
  // Only an absent text stops here; an empty string is still measured.
  if (!text) return 0;
  return UILabel_getSizeWithAttributedString(UILabel_getAttributedStringWithText(text, std::move(font), lineSpace),
                                             width)
      .height;
}

CGFloat UILabel_hGetTextHeightWith(const std::optional<std::string>& text, UIFont::Ref font, CGFloat lineSpace,
                                   CGFloat width) {
  return UILabel_getTextHeightWith(text, std::move(font), lineSpace, width);
}

void setText(const std::shared_ptr<UILabel>& label, const std::optional<std::string>& text, CGFloat lineSpace) {
  // Takes the font the label has now, so set the font before calling; a later change does not
  // refit the height.
  auto attributed = UILabel_getAttributedStringWithText(text, label->font(), lineSpace);
  // Leaves before any setter runs, so the label keeps its old text and frame.
  if (!attributed) return;
  label->setNumberOfLines(0);
  label->setLineBreakMode(NSLineBreakByCharWrapping);
  label->setAttributedText(attributed);
  CGRect f = label->frame();
  // The current width bounds the measurement, so the label needs its final width beforehand.
  f.size.height = UILabel_getSizeWithAttributedString(attributed, f.size.width).height;
  label->setFrame(f);
}

void hSetText(const std::shared_ptr<UILabel>& label, const std::optional<std::string>& text, CGFloat lineSpace) {
  setText(label, text, lineSpace);
}
