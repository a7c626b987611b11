/*
 * Builds the one shared screen on first request, from environment settings or defaults, and lets
 * windows show a controller's view on it. A window swaps root views with their appearance calls
 * and reports visibility and key status to the shared application. Safe-area insets are worked out
 * from the overlap of window and screen frames. For touches, the window settles the target view
 * and recognisers when they begin, then hands every changed touch on for delivery.
 */
#include "platform/ui/UIWindow.h"
#include "platform/foundation/NSString.h"

#include "platform/foundation/Clock.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIKitPrivate.h"
#include "platform/ui/UIViewController.h"

#include <cmath>
#include <cstdlib>
#include <string>

// ---- screen ----

namespace {

// The whole string has to parse: "12px" leaves text after the number and gives the fallback, as do
// negative and infinite values. Zero is accepted, which suits insets but not sizes.
double envNumber(const char* name, double fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  const double d = String_strtod(v, &end);  // a decimal point whatever the locale
  return end && *end == 0 && std::isfinite(d) && d >= 0 ? d : fallback;
}

std::shared_ptr<UIScreen>& screenSlot() {
  static std::shared_ptr<UIScreen> s;
  return s;
}

}  // namespace

std::shared_ptr<UIScreen> UIScreen::mainScreen() {
  auto& s = screenSlot();
  if (!s) {
    s = std::make_shared<UIScreen>();
    const double w = envNumber("KALMORA_SCREEN_WIDTH", 375), h = envNumber("KALMORA_SCREEN_HEIGHT", 812);
    // Zero gets through envNumber, so width, height and scale are checked again here, while a zero
    // inset stands.
    s->bounds_ = CGRectMake(0, 0, w > 0 ? w : 375, h > 0 ? h : 812);
    const double scale = envNumber("KALMORA_SCREEN_SCALE", 2);
    s->scale_ = scale > 0 ? scale : 2;
    s->safeArea_ = UIEdgeInsetsMake(envNumber("KALMORA_SAFE_TOP", 44), 0, envNumber("KALMORA_SAFE_BOTTOM", 34), 0);
    UIGraphics_setMainScreenScale(s->scale_);
  }
  return s;
}

// Going through mainScreen() first lets the environment be read and then overwritten, so later
// calls find these values.
void UIScreen::configure(CGSize size, CGFloat scale, UIEdgeInsets safeArea) {
  auto s = mainScreen();
  s->bounds_ = CGRectMake(0, 0, size.width, size.height);
  s->scale_ = scale > 0 ? scale : 2;
  s->safeArea_ = safeArea;
  UIGraphics_setMainScreenScale(s->scale_);
}

// Empties only the slot: whoever still holds the old screen keeps it, and the next mainScreen()
// reads the environment again.
void UIScreen::resetForTests() { screenSlot() = nullptr; }

// ---- window ----

UIWindow::UIWindow(CGRect frame) : UIView(frame) { UIView::setHidden(true); }

UIWindow::~UIWindow() = default;

void UIWindow::setWindowLevel(UIWindowLevel l) {
  windowLevel_ = l;
  uikit::scheduleDisplay();
}

void UIWindow::setRootViewController(const std::shared_ptr<UIViewController>& vc) {
  // The old view is taken out only while it still sits directly in this window. viewIfLoaded
  // avoids creating a view just to remove it.
  if (root_ && root_->isViewLoaded() && root_->viewIfLoaded()->superviewPtr() == this) {
    root_->viewWillDisappear(false);
    root_->viewIfLoaded()->removeFromSuperview();
    root_->viewDidDisappear(false);
  }
  root_ = vc;
  if (!vc) return;
  auto v = vc->view();
  // The view is sized before it is added, so viewWillAppear already sees the window's bounds.
  v->setFrame(bounds());
  vc->viewWillAppear(false);
  addSubview(v);
  vc->viewDidAppear(false);
  vc->setNeedsStatusBarAppearanceUpdate();
}

bool UIWindow::isKeyWindow() const {
  auto key = UIApplication::sharedApplication()->keyWindow();
  return key.get() == this;
}

void UIWindow::makeKeyWindow() {
  UIApplication::sharedApplication()->windowBecameKey(this);
  if (root_) root_->setNeedsStatusBarAppearanceUpdate();
}

void UIWindow::makeKeyAndVisible() {
  setHidden(false);
  makeKeyWindow();
}

void UIWindow::setHidden(bool h) {
  UIView::setHidden(h);
  // A window not owned by a shared_ptr, as during construction, changes its own flag without
  // telling the application.
  if (!weak_from_this().expired()) UIApplication::sharedApplication()->windowBecameVisible(this, !h);
}

UIEdgeInsets UIWindow::windowSafeAreaInsets() const {
  // The screen's insets where the window overlaps them.
  auto screen = UIScreen::mainScreen();
  const CGRect s = screen->bounds(), f = frame();
  const UIEdgeInsets si = screen->safeAreaInsets();
  UIEdgeInsets in;
  in.top = std::max(0.0, s.origin.y + si.top - f.origin.y);
  in.left = std::max(0.0, s.origin.x + si.left - f.origin.x);
  // On an 812-point screen with a bottom inset of 34, a full-height window gets 812 - (812 - 34) =
  // 34. One ending at y = 300 gets 300 - 778, clamped to 0.
  in.bottom = std::max(0.0, f.origin.y + f.size.height - (s.origin.y + s.size.height - si.bottom));
  in.right = std::max(0.0, f.origin.x + f.size.width - (s.origin.x + s.size.width - si.right));
  return in;
}

std::shared_ptr<UIResponder> UIWindow::nextResponder() const { return UIApplication::sharedApplication(); }

void UIWindow::sendEvent(UIEvent* event) {
  if (!event || event->touches_.empty()) return;
  // Holds the window until delivery ends, even if a handler drops the last outside reference.
  auto keep = std::static_pointer_cast<UIWindow>(shared_from_this());
  UITouchSet changed;
  for (auto& t : event->touches_)
    if (t->phase() != UITouchPhaseStationary) changed.push_back(t);
  if (changed.empty()) return;
  if (changed.front()->phase() == UITouchPhaseBegan) {
    // Pending layout is done first so that hit testing works on current frames.
    layoutIfNeeded();
    for (auto& t : changed) {
      t->window_ = keep;
      UIView::Ref hit = hitTest(t->windowLocation_, event);
      t->view_ = hit;
      t->recognizers_.clear();
      // Walks from the hit view up to the root, so inner views' recognisers come first in the
      // list. Later phases skip this block and keep using the list made here.
      for (UIView* v = hit.get(); v; v = v->superviewPtr())
        for (auto& g : v->gestureRecognizers()) {
          if (!g->isEnabled()) continue;
          if (auto d = g->delegate())
            if (!d->gestureRecognizerShouldReceiveTouch(g.get(), t.get())) continue;
          t->recognizers_.push_back(g);
        }
    }
  }
  uikit::deliverTouches(event, changed);
}
