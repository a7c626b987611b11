// Button shortcuts, and the enlarged touch area of every button.
//
//   hSetColor(button, UIColor::blackColor(), UIFont::systemFontOfSize(14), "保存");
//   hAddTarget(button, screen, &Screen::save);
//   UIButton_installTouchArea();     // once, at program start
//
// The touch area is the bounds grown evenly to at least 44 × 44 points.
#pragma once

#include "platform/ui/UIButton.h"

#include <memory>
#include <string>

UIColor::Ref titleColorNormal(const std::shared_ptr<UIButton>& button);
void setTitleColorNormal(const std::shared_ptr<UIButton>& button, UIColor::Ref color);
UIColor::Ref titleColorHightlight(const std::shared_ptr<UIButton>& button);
void setTitleColorHightlight(const std::shared_ptr<UIButton>& button, UIColor::Ref color);
UIColor::Ref titleColorSelected(const std::shared_ptr<UIButton>& button);
void setTitleColorSelected(const std::shared_ptr<UIButton>& button, UIColor::Ref color);
void hSetTitle(const std::shared_ptr<UIButton>& button, const std::string& title);
void hSetTitleColor(const std::shared_ptr<UIButton>& button, UIColor::Ref color);
void hSetFont(const std::shared_ptr<UIButton>& button, UIFont::Ref font);
void hSetColor(const std::shared_ptr<UIButton>& button, UIColor::Ref color, UIFont::Ref font, const std::string& title);
void hSetImage(const std::shared_ptr<UIButton>& button, std::shared_ptr<UIImage> image);
// For the touch-up-inside event.
template <class T>
void hAddTarget(const std::shared_ptr<UIButton>& button, const std::shared_ptr<T>& target, void (T::*action)()) {
  button->addTarget(target, action, UIControlEventTouchUpInside);
}
template <class T, class S>
void hAddTarget(const std::shared_ptr<UIButton>& button, const std::shared_ptr<T>& target, void (T::*action)(S*)) {
  button->addTarget(target, action, UIControlEventTouchUpInside);
}

// Whether the point (in the button's coordinates) lies in its touch area;
// the event is not consulted.
bool pointInside(UIButton& button, CGPoint point, UIEvent* event);
// Makes pointInside the hit test of every button in the process.
void UIButton_installTouchArea();
