/*
 * Shows short messages as toasts: the view and screen functions place one in the middle of the
 * view's own bounds with the shared style, while the global ones pass the text on to Veloxa.
 */
#include "uikit/veloxa/VXToastConfigure.h"

#include "uikit/veloxa/UIKit+Veloxa.h"
#include "uikit/veloxa/Veloxa.h"

#include "platform/ui/UIApplication.h"

namespace {
constexpr double kToastSeconds = 1.0;

// The toast's point is in the view's own coordinates: its middle is that of
// its bounds, not its centre (which is in its superview's).
CGPoint middle(const UIView* view) {
  // Bounds at (0, 0) of 320 by 480 give (160, 240); if the view is scrolled down by 100, its
  // bounds start at y = 100 and the middle becomes (160, 340).
  const CGRect b = view->bounds();
  return {CGRectGetMidX(b), CGRectGetMidY(b)};
}

void show(UIView* view, const std::string& message, CGPoint center) {
  if (!view) return;
  makeToast(view->self<UIView>(), message, kToastSeconds, center, "", VXToastConfigure::shared().style(), nullptr);
}
}  // namespace

VXToastConfigure& VXToastConfigure::shared() {
  // Made on first use and never deleted, so it can still be read while the process exits.
  static VXToastConfigure* shared = new VXToastConfigure;
  return *shared;
}

ToastStyle VXToastConfigure::style() const {
  ToastStyle s;
  const VXToastConfigure& c = shared();
  s.backgroundColor = c.backgroundColor();
  s.titleColor = c.textColor();
  s.messageColor = c.textColor();
  s.titleFont = UIFont_sc_semibold(20);
  s.messageFont = UIFont_sc_semibold(20);
  s.titleAlignment = NSTextAlignmentCenter;
  s.messageAlignment = NSTextAlignmentCenter;
  return s;
}

void UIView_toast(UIView* view, const std::string& message, double) {
  if (view) show(view, message, middle(view));
}

void UIViewController_toast(UIViewController* vc, const std::string& message, double) {
  auto view = vc->view();
  if (view) show(view.get(), message, middle(view.get()));
}

void UIViewController_globalToast(UIViewController*, const std::string& message) { Veloxa::toast(message); }

void UIView_globalToast(UIView*, const std::string& message) { Veloxa::toast(message); }
