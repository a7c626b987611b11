/*
 * Drives the interface as a user would: finds views in the visible tree, turns them into screen
 * points, and plays finger, wheel and keyboard input against the application. Gestures first let
 * pending work settle, then step the clock between finger events, and settle again so that the
 * caller sees the result. Finders read the tree as it stands, without settling it. Screenshots
 * settle first and then render either the screen or a single view's layer tree.
 */
#include "platform/ui/testing/UITestDriver.h"

#include "platform/foundation/Clock.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIKitPrivate.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITextField.h"

#include <cmath>
#include <functional>

// Lists a view before its subviews, and the last subview, which is drawn on top, before its
// siblings. Windows are also walked from last to first, so finders return the match from the later
// window. A hidden view drops its whole subtree.
std::vector<UIView::Ref> UITestDriver::allViews() const {
  std::vector<UIView::Ref> out;
  std::function<void(const UIView::Ref&)> walk = [&](const UIView::Ref& v) {
    if (v->isHidden()) return;
    out.push_back(v);
    auto& subs = v->subviews();
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) walk(*it);
  };
  auto ws = UIApplication::sharedApplication()->windows();
  for (auto it = ws.rbegin(); it != ws.rend(); ++it) walk(*it);
  return out;
}

UIView::Ref UITestDriver::findById(const std::string& id) const {
  for (auto& v : allViews())
    if (v->accessibilityIdentifier() == id) return v;
  return nullptr;
}

// The first match in allViews() order wins. The placeholder matches only while the field is empty;
// once it has text, only that text finds it.
UIView::Ref UITestDriver::findByLabel(const std::string& text) const {
  for (auto& v : allViews()) {
    if (auto b = std::dynamic_pointer_cast<UIButton>(v))
      if (b->currentTitle() == text) return b;
    if (auto l = std::dynamic_pointer_cast<UILabel>(v)) {
      // A button's own title label answers as the button.
      if (l->text() == text && !dynamic_cast<UIButton*>(l->superviewPtr())) return l;
    }
    if (auto f = std::dynamic_pointer_cast<UITextField>(v))
      if (f->text() == text || (f->text().empty() && f->placeholder() == text)) return f;
    if (!v->accessibilityLabel().empty() && v->accessibilityLabel() == text) return v;
  }
  return nullptr;
}

CGPoint UITestDriver::screenCenterOf(const UIView::Ref& view) const {
  if (!view) return CGPointZero;
  const CGRect b = view->bounds();
  const CGPoint mid{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
  // Converting to a null view gives window coordinates, and the window's origin then makes them
  // screen coordinates. In a window at (0, 100), a centre of (50, 20) becomes (50, 120).
  CGPoint p = view->convertPointToView(mid, nullptr);
  if (auto w = view->window()) {
    p.x += w->frame().origin.x;
    p.y += w->frame().origin.y;
  }
  return p;
}

// False means that no finger went down at the point. True says only that the press and release
// were played, not that a view reacted.
bool UITestDriver::tap(CGPoint p) {
  runUntilIdle();
  fingers_.begin({p});
  if (!fingers_.isDown()) return false;
  advance(0.05);
  fingers_.end();
  runUntilIdle();
  return true;
}

bool UITestDriver::tap(const UIView::Ref& view) {
  if (!view) return false;
  // Settles before measuring, since running animations or pending layout could still move the
  // view's centre.
  runUntilIdle();
  return tap(screenCenterOf(view));
}

void UITestDriver::longPress(CGPoint p, double seconds) {
  runUntilIdle();
  fingers_.begin({p});
  advance(seconds);
  fingers_.end();
  runUntilIdle();
}

void UITestDriver::drag(const std::vector<CGPoint>& path, double seconds, int steps) {
  if (path.empty()) return;
  runUntilIdle();
  fingers_.begin({path.front()});
  if (!fingers_.isDown()) return;
  steps = std::max(1, steps);
  // A one-point path counts as one segment, which keeps the division below from being by zero. The
  // loop then makes no moves, leaving a press and release in place.
  const size_t segments = path.size() > 1 ? path.size() - 1 : 1;
  // Time is shared evenly between moves whatever the segment lengths: three points, 10 steps and 1
  // second give 2 segments and 0.05 seconds a move.
  const double dt = seconds / double(segments * size_t(steps));
  for (size_t s = 0; s + 1 < path.size(); ++s)
    for (int i = 1; i <= steps; ++i) {
      // f starts at 1/steps because the finger is already at the segment's start, and it reaches 1
      // on the last step, so every corner of the path is touched.
      const double f = double(i) / steps;
      advance(dt);
      fingers_.move({{path[s].x + (path[s + 1].x - path[s].x) * f, path[s].y + (path[s + 1].y - path[s].y) * f}});
    }
  fingers_.end();
  runUntilIdle();
}

void UITestDriver::pinch(CGPoint c, double from, double to, double seconds, int steps) {
  runUntilIdle();
  // Places two fingers on a horizontal line, d apart around c: with c.x = 100 and d = 40 they are
  // at x = 80 and x = 120.
  auto at = [&](double d) { return std::vector<CGPoint>{{c.x - d / 2, c.y}, {c.x + d / 2, c.y}}; };
  fingers_.begin(at(from));
  if (!fingers_.isDown()) return;
  steps = std::max(1, steps);
  for (int i = 1; i <= steps; ++i) {
    advance(seconds / steps);
    fingers_.move(at(from + (to - from) * double(i) / steps));
  }
  fingers_.end();
  runUntilIdle();
}

bool UITestDriver::scrollWheel(CGPoint p, double down, double right) {
  runUntilIdle();
  // Arguments count notches, and the sign is flipped: a positive down gives a negative y delta.
  const bool moved = UIEventInjector::wheel(p, {-right * UIWheelNotchPoints, -down * UIWheelNotchPoints});
  runUntilIdle();
  return moved;
}

void UITestDriver::typeText(const std::string& text) {
  // One character (code point) at a time, as a keyboard types.
  auto app = UIApplication::sharedApplication();
  for (size_t i = 0; i < text.size();) {
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    // The lead byte of a UTF-8 sequence gives its length: 0xC3 >> 5 is 6, so 2 bytes; 0xE2 >> 4 is
    // 14, so 3. If the text ends early, substr returns just the bytes left.
    const size_t len = ch < 0x80 ? 1 : (ch >> 5) == 6 ? 2 : (ch >> 4) == 14 ? 3 : 4;
    app->insertText(text.substr(i, len));
    i += len;
  }
  runUntilIdle();
}

void UITestDriver::pressDelete(int times) {
  for (int i = 0; i < times; ++i) UIApplication::sharedApplication()->deleteBackward();
  runUntilIdle();
}

void UITestDriver::pressReturn() {
  UIApplication::sharedApplication()->returnKey();
  runUntilIdle();
}

void UITestDriver::advance(double seconds) { Clock::advance(seconds); }

void UITestDriver::runUntilIdle() {
  Clock::runUntilIdle();
  // Layout comes after the clock's work, so it takes in changes which that work made to the views.
  uikit::layoutAllWindows();
}

std::shared_ptr<UIImage> UITestDriver::screenshotImage() {
  runUntilIdle();
  return UIScreen_renderImage();
}

bool UITestDriver::screenshot(const std::string& path) { return writePNG(screenshotImage(), path); }

std::shared_ptr<UIImage> UITestDriver::snapshotImage(const UIView::Ref& view) {
  if (!view) return nullptr;
  runUntilIdle();
  const CGRect b = view->bounds();
  // A non-opaque context leaves areas the view doesn't paint transparent, and the screen's scale
  // sets the pixel density. The context goes on a stack, so the End call below has to run even
  // when drawing is skipped.
  UIGraphicsBeginImageContextWithOptions(b.size, false, UIScreen::mainScreen()->scale());
  if (CGContextRef ctx = UIGraphicsGetCurrentContext()) {
    // The view in its own coordinates: undo its placement in the superview.
    CGContextConcatCTM(ctx, CGAffineTransformInvert(view->layer()->presentationLayer()->transformToSuperlayer()));
    view->layer()->renderTreeInContext(ctx);
  }
  auto img = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return img;
}

bool UITestDriver::screenshotView(const UIView::Ref& view, const std::string& path) {
  return writePNG(snapshotImage(view), path);
}
