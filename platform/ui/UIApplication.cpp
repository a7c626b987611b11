#include "platform/ui/UIApplication.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FoundationTesting.h"
#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIDevice.h"
#include "platform/ui/UIEventInjection.h"
#include "platform/ui/UIKitPrivate.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIViewController.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

std::shared_ptr<UIApplication>& appSlot() {
  static std::shared_ptr<UIApplication> a;
  return a;
}

std::atomic<bool> gDisplayScheduled{false};
std::function<void()> gDisplayHook;

}  // namespace

namespace uikit {

void setDisplayHook(std::function<void()> hook) { gDisplayHook = std::move(hook); }

void scheduleDisplay() {
  if (gDisplayScheduled.exchange(true)) return;
  dispatch_async(dispatch_get_main_queue(), [] {
    gDisplayScheduled = false;
    layoutAllWindows();
    if (gDisplayHook) gDisplayHook();
  });
}

void layoutAllWindows() {
  if (!appSlot()) return;
  for (auto& w : appSlot()->windows()) w->layoutIfNeeded();
}

void viewDidLeaveWindow(UIView* view) {
  auto fr = UIResponder::currentFirstResponder();
  if (auto v = std::dynamic_pointer_cast<UIView>(fr))
    if (v->isDescendantOfView(view)) v->resignFirstResponder();
}

}  // namespace uikit

std::shared_ptr<UIApplication> UIApplication::sharedApplication() {
  auto& a = appSlot();
  if (!a) {
    a = std::make_shared<UIApplication>();
    CALayer::setChangeHook([] { uikit::scheduleDisplay(); });
  }
  return a;
}

std::vector<std::shared_ptr<UIWindow>> UIApplication::windows() const {
  std::vector<std::shared_ptr<UIWindow>> out;
  for (auto& w : windows_)
    if (auto s = w.lock())
      if (!s->isHidden()) out.push_back(s);
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    if (a->windowLevel() != b->windowLevel()) return a->windowLevel() < b->windowLevel();
    return a->order_ < b->order_;
  });
  return out;
}

void UIApplication::windowBecameVisible(UIWindow* w, bool visible) {
  auto sp = std::static_pointer_cast<UIWindow>(w->shared_from_this());
  windows_.erase(std::remove_if(windows_.begin(), windows_.end(), [&](auto& x) { return x.expired() || x.lock() == sp; }),
                 windows_.end());
  if (visible) {
    w->order_ = nextOrder_++;
    windows_.push_back(sp);
  } else if (keyWindow_.lock() == sp) {
    keyWindow_.reset();
    auto rest = windows();
    if (!rest.empty()) keyWindow_ = rest.back();
  }
  uikit::scheduleDisplay();
}

void UIApplication::windowBecameKey(UIWindow* w) {
  keyWindow_ = std::static_pointer_cast<UIWindow>(w->shared_from_this());
}

void UIApplication::setStatusBarHidden(bool h) {
  statusBarHidden_ = h;
  uikit::scheduleDisplay();
}

void UIApplication::setStatusBarStyle(UIStatusBarStyle s) {
  statusBarStyle_ = s;
  uikit::scheduleDisplay();
}

CGRect UIApplication::statusBarFrame() const {
  if (statusBarHidden_) return CGRectZero;
  auto s = UIScreen::mainScreen();
  return CGRectMake(0, 0, s->bounds().size.width, s->safeAreaInsets().top > 0 ? s->safeAreaInsets().top : 20);
}

void UIApplication::openURL(const std::string& url, const std::function<void(bool)>& completion) {
  openedURLs_.push_back(url);
  if (completion) dispatch_async(dispatch_get_main_queue(), [completion] { completion(true); });
}

namespace {
std::shared_ptr<UIKeyInput> keyInput(std::shared_ptr<UIResponder>* holder) {
  *holder = UIResponder::currentFirstResponder();
  return std::dynamic_pointer_cast<UIKeyInput>(*holder);
}
}  // namespace

void UIApplication::insertText(const std::string& text) {
  std::shared_ptr<UIResponder> r;
  if (auto k = keyInput(&r)) k->insertText(text);
}

void UIApplication::deleteBackward() {
  std::shared_ptr<UIResponder> r;
  if (auto k = keyInput(&r)) k->deleteBackward();
}

void UIApplication::returnKey() {
  if (auto f = std::dynamic_pointer_cast<UITextField>(UIResponder::currentFirstResponder())) f->returnKeyPressed();
}

void UIApplication::resetForTests() { appSlot() = nullptr; }

void UIKit_resetForTests() {
  if (auto fr = UIResponder::currentFirstResponder()) fr->resignFirstResponder();
  Foundation_resetForTests();
  gDisplayScheduled = false;
  gDisplayHook = nullptr;
  UIApplication::resetForTests();
  UIScreen::resetForTests();
  UIDevice::resetForTests();
  UIView::setAnimationsEnabled(true);
  UIScreen::mainScreen();
}

// ---- rendering the screen ----

namespace {

void drawStatusBar(const CGContextRef& ctx, const UIApplication& app) {
  const CGRect bar = app.statusBarFrame();
  if (bar.size.height <= 0) return;
  const bool light = app.statusBarStyle() == UIStatusBarStyleLightContent;
  auto ink = light ? UIColor::whiteColor() : UIColor::blackColor();
  NSAttributes a;
  a.font = UIFont::systemFontOfSize(15, UIFontWeightSemibold);
  a.foregroundColor = ink;
  const CGFloat mid = bar.size.height > 30 ? bar.size.height / 2 + 3 : bar.size.height / 2;
  const CGFloat lh = a.font->lineHeight();
  NSString_drawInRect("9:41", CGRectMake(28, mid - lh / 2, 60, lh), a);
  // The battery: an outline with a filled body.
  const CGFloat w = 25, h = 12, x = bar.size.width - 28 - w, y = mid - h / 2;
  CGContextSetStrokeColorWithColor(ctx, ink->colorWithAlphaComponent(0.4)->CGColor());
  CGContextSetLineWidth(ctx, 1);
  CGContextStrokeRect(ctx, CGRectMake(x + 0.5, y + 0.5, w - 1, h - 1));
  CGContextSetFillColorWithColor(ctx, ink->CGColor());
  CGContextFillRect(ctx, CGRectMake(x + 2, y + 2, w - 4, h - 4));
  CGContextFillRect(ctx, CGRectMake(x + w + 1, y + 4, 1.5, h - 8));
}

}  // namespace

std::shared_ptr<UIImage> UIScreen_renderImage() {
  auto screen = UIScreen::mainScreen();
  auto app = UIApplication::sharedApplication();
  uikit::layoutAllWindows();
  const CGSize size = screen->bounds().size;
  UIGraphicsBeginImageContextWithOptions(size, true, screen->scale());
  CGContextRef ctx = UIGraphicsGetCurrentContext();
  if (ctx) {
    CGContextSetRGBFillColor(ctx, 0, 0, 0, 1);
    CGContextFillRect(ctx, CGRectMake(0, 0, size.width, size.height));
    // The status bar sits above windows up to its own level.
    bool barDrawn = false;
    for (auto& w : app->windows()) {
      if (!barDrawn && w->windowLevel() > UIWindowLevelStatusBar) {
        drawStatusBar(ctx, *app);
        barDrawn = true;
      }
      CGContextSaveGState(ctx);
      w->layer()->renderTreeInContext(ctx);
      CGContextRestoreGState(ctx);
    }
    if (!barDrawn) drawStatusBar(ctx, *app);
  }
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return image;
}

UIScreenPixels UIScreen_render() {
  UIScreenPixels px;
  auto image = UIScreen_renderImage();
  if (!image || !image->CGImage()) return px;
  const CGImageRef& cg = image->CGImage();
  px.width = int(CGImageGetWidth(cg));
  px.height = int(CGImageGetHeight(cg));
  NSData bytes = CGDataProviderCopyData(CGImageGetDataProvider(cg));
  const size_t bpr = CGImageGetBytesPerRow(cg);
  px.argb.resize(size_t(px.width) * size_t(px.height));
  for (int y = 0; y < px.height; ++y)
    for (int x = 0; x < px.width; ++x) {
      const uint8_t* p = bytes.data() + size_t(y) * bpr + size_t(x) * 4;  // B, G, R, A/X
      px.argb[size_t(y) * size_t(px.width) + size_t(x)] =
          0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[0]);
    }
  return px;
}

// ---- touches ----

namespace {
struct LastTap {
  double t = -1e9;
  CGPoint p;
  NSUInteger count = 0;
} gLastTap;

std::shared_ptr<UIWindow> windowAt(CGPoint screenPoint, CGPoint* local) {
  auto ws = UIApplication::sharedApplication()->windows();
  for (auto it = ws.rbegin(); it != ws.rend(); ++it) {
    const CGRect f = (*it)->frame();
    const CGPoint p{screenPoint.x - f.origin.x, screenPoint.y - f.origin.y};
    if ((*it)->hitTest(p, nullptr)) {
      *local = p;
      return *it;
    }
  }
  return nullptr;
}
}  // namespace

void UIEventInjector::begin(const std::vector<CGPoint>& points) {
  if (!touches_.empty()) end();
  if (points.empty() || UIApplication::sharedApplication()->isIgnoringInteractionEvents()) return;
  uikit::layoutAllWindows();
  CGPoint local;
  window_ = windowAt(points.front(), &local);
  if (!window_) return;
  const double now = Clock::now();
  NSUInteger taps = 1;
  if (now - gLastTap.t <= 0.35 && std::hypot(points.front().x - gLastTap.p.x, points.front().y - gLastTap.p.y) <= 45)
    taps = gLastTap.count + 1;
  for (size_t i = 0; i < points.size(); ++i) {
    auto t = std::make_shared<UITouch>();
    const CGRect f = window_->frame();
    t->windowLocation_ = t->previousWindowLocation_ = {points[i].x - f.origin.x, points[i].y - f.origin.y};
    t->tapCount_ = taps;
    touches_.push_back(t);
  }
  send(UITouchPhaseBegan, nullptr);
}

void UIEventInjector::move(const std::vector<CGPoint>& points) {
  if (touches_.empty() || !window_) return;
  send(UITouchPhaseMoved, &points);
}

void UIEventInjector::end() {
  if (touches_.empty() || !window_) return;
  const CGRect f = window_->frame();
  const CGPoint p = touches_.front()->windowLocation_;
  const NSUInteger taps = touches_.front()->tapCount();
  send(UITouchPhaseEnded, nullptr);
  gLastTap = {Clock::now(), {p.x + f.origin.x, p.y + f.origin.y}, taps};
  touches_.clear();
  window_ = nullptr;
}

void UIEventInjector::cancel() {
  if (touches_.empty() || !window_) return;
  send(UITouchPhaseCancelled, nullptr);
  touches_.clear();
  window_ = nullptr;
}

void UIEventInjector::send(UITouchPhase phase, const std::vector<CGPoint>* points) {
  auto window = window_;
  const CGRect f = window->frame();
  const double now = Clock::now();
  UIEvent event;
  event.timestamp_ = now;
  for (size_t i = 0; i < touches_.size(); ++i) {
    auto& t = touches_[i];
    t->previousWindowLocation_ = t->windowLocation_;
    if (points && i < points->size()) t->windowLocation_ = {(*points)[i].x - f.origin.x, (*points)[i].y - f.origin.y};
    t->phase_ = phase;
    t->timestamp_ = now;
  }
  event.touches_ = touches_;
  window->sendEvent(&event);
}
