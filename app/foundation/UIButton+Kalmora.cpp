/*
 * Shortcuts for a button's title, colours, font and image, plus a wider touch area. hSetColor goes
 * through the smaller setters in turn. The button pointer is dereferenced unchecked, so it must
 * not be null. The touch area is separate: UIButton_installTouchArea has to hook pointInside in.
 */
#include "app/foundation/UIButton+Kalmora.h"

#include <algorithm>

UIColor::Ref titleColorNormal(const std::shared_ptr<UIButton>& button) {
  return button->titleColorForState(UIControlStateNormal);
}
void setTitleColorNormal(const std::shared_ptr<UIButton>& button, UIColor::Ref color) {
  button->setTitleColor(std::move(color), UIControlStateNormal);
}
UIColor::Ref titleColorHightlight(const std::shared_ptr<UIButton>& button) {
  return button->titleColorForState(UIControlStateHighlighted);
}
void setTitleColorHightlight(const std::shared_ptr<UIButton>& button, UIColor::Ref color) {
  button->setTitleColor(std::move(color), UIControlStateHighlighted);
}
UIColor::Ref titleColorSelected(const std::shared_ptr<UIButton>& button) {
  return button->titleColorForState(UIControlStateSelected);
}
void setTitleColorSelected(const std::shared_ptr<UIButton>& button, UIColor::Ref color) {
  button->setTitleColor(std::move(color), UIControlStateSelected);
}
// UIKit falls back to the normal title for states without one of their own, so this text shows
// there too.
void hSetTitle(const std::shared_ptr<UIButton>& button, const std::string& title) {
  button->setTitle(title, UIControlStateNormal);
}
void hSetTitleColor(const std::shared_ptr<UIButton>& button, UIColor::Ref color) {
  setTitleColorNormal(button, std::move(color));
}
// The font belongs to the label, not to a control state, so it holds across states.
void hSetFont(const std::shared_ptr<UIButton>& button, UIFont::Ref font) { button->titleLabel()->setFont(std::move(font)); }
void hSetColor(const std::shared_ptr<UIButton>& button, UIColor::Ref color, UIFont::Ref font, const std::string& title) {
  hSetTitle(button, title);
  hSetTitleColor(button, std::move(color));
  hSetFont(button, std::move(font));
}
void hSetImage(const std::shared_ptr<UIButton>& button, std::shared_ptr<UIImage> image) {
  button->setImage(std::move(image), UIControlStateNormal);
}

bool pointInside(UIButton& button, CGPoint point, UIEvent*) {
  const CGRect b = button.bounds();
  const CGFloat dx = std::max<CGFloat>(44 - b.size.width, 0) / 2;
  const CGFloat dy = std::max<CGFloat>(44 - b.size.height, 0) / 2;
  // A negative inset grows the rectangle about its centre: a 30 by 20 button has dx 7 and dy 12,
  // giving 44 by 44. A side of 44 or more gets 0 and keeps its length.
  return CGRectContainsPoint(CGRectInset(b, -dx, -dy), point);
}

void UIButton_installTouchArea() { UIButton_setPointInsideHook(pointInside); }
