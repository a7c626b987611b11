// Toasts: a short message in a rounded box over a view that fades in, stays
// for a while and fades out by itself.
//
//   makeToast(view, "保存成功");                                    // the shared duration, position and style
//   makeToast(view, "抱歉出错了，请重试", 1.0, window->center());    // centred on a point of the view
//   ToastStyle s; s.backgroundColor = UIColor::redColor();
//   makeToast(view, "网络错误", 2.0, ToastPositionTop, "", s, [](bool) { … });
//
// The box holds an optional title above the message, each wrapped on as many
// lines as the style allows, at most maxWidthPercentage of the view's width
// (and maxHeightPercentage of its height) wide. A point is the box's centre
// in the view's coordinates; the top and bottom positions keep the padding
// and the view's safe area from the edge. The toast takes no touches.
// One toast shows in a view at a time: a toast asked for while another shows
// in that view waits and shows when the earlier one has gone (queued, in
// order). Times run on the clock; the completion gets false (the toast was
// not tapped) once the toast has gone.
#pragma once

#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIView.h"

#include <functional>
#include <memory>
#include <string>

class UILabel;

enum ToastPosition { ToastPositionTop, ToastPositionCenter, ToastPositionBottom };

struct ToastStyle {
  UIColor::Ref backgroundColor = UIColor::colorWithWhite(0, 0.8);
  UIColor::Ref titleColor = UIColor::whiteColor();
  UIColor::Ref messageColor = UIColor::whiteColor();
  CGFloat maxWidthPercentage = 0.8;
  CGFloat maxHeightPercentage = 0.8;
  CGFloat horizontalPadding = 10;
  CGFloat verticalPadding = 10;
  CGFloat cornerRadius = 10;
  UIFont::Ref titleFont = UIFont::boldSystemFontOfSize(16);
  UIFont::Ref messageFont = UIFont::systemFontOfSize(16);
  NSTextAlignment titleAlignment = NSTextAlignmentLeft;
  NSTextAlignment messageAlignment = NSTextAlignmentLeft;
  NSInteger titleNumberOfLines = 0;  // 0: as many as fit
  NSInteger messageNumberOfLines = 0;
  double fadeDuration = 0.2;
};

// The shared defaults.
class ToastManager {
 public:
  static ToastManager& shared();
  ToastStyle style;
  double duration = 3.0;
  ToastPosition position = ToastPositionBottom;
};

// The box itself (accessibility identifier "toast").
class ToastView : public UIView {
 public:
  ToastView(const std::string& message, const std::string& title, const ToastStyle& style, CGSize within);
  const std::shared_ptr<UILabel>& messageLabel() const { return message_; }
  const std::shared_ptr<UILabel>& titleLabel() const { return title_; }

 private:
  std::shared_ptr<UILabel> message_, title_;
};

using ToastCompletion = std::function<void(bool didTap)>;

void makeToast(const UIView::Ref& view, const std::string& message);
void makeToast(const UIView::Ref& view, const std::string& message, double duration, CGPoint center,
               const std::string& title = "", const ToastStyle& style = ToastManager::shared().style,
               ToastCompletion completion = nullptr);
void makeToast(const UIView::Ref& view, const std::string& message, double duration, ToastPosition position,
               const std::string& title = "", const ToastStyle& style = ToastManager::shared().style,
               ToastCompletion completion = nullptr);
// The toast showing in the view, or nil.
std::shared_ptr<ToastView> activeToast(const UIView::Ref& view);
// Removes the showing toast and every waiting one of the view (their
// completions are not called).
void hideAllToasts(const UIView::Ref& view);
