// The display: what the screen shows (windows and the status bar), fingers
// on it, the screen in a QRasterWindow with mouse and keyboard as touches
// and text, and the event loop of UIApplicationMain.
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/QtMainQueue.h"
#include "platform/graphics/CodecUse.h"
#include "platform/graphics/ContextPrivate.h"
#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/TextPrivate.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIAnimationPrivate.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIDisplay.h"
#include "platform/ui/UIEventInjection.h"
#include "platform/ui/UIKitPrivate.h"
#include "platform/ui/UIScrollView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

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

namespace {

// Where the status bar goes among the windows: before the first window
// above its level.
size_t statusBarSlot(const std::vector<std::shared_ptr<UIWindow>>& windows) {
  size_t i = 0;
  while (i < windows.size() && windows[i]->windowLevel() <= UIWindowLevelStatusBar) ++i;
  return i;
}

// True when the layer or one of its sublayers a few levels down paints all
// of `area` (its superlayer's points) with an opaque, upright, still fill.
bool coversOpaquely(const CALayer& layer, CGRect area, int depth) {
  if (layer.isHidden() || layer.opacity() < 1 || layer.mask() || layer.hasAnimations() ||
      !CGAffineTransformIsIdentity(layer.affineTransform()))
    return false;
  const CGRect f = layer.frame();
  if (!CGRectContainsRect(f, area)) return false;
  const CGColorRef bg = layer.backgroundColor();
  if (bg && bg->alpha() >= 1 && layer.cornerRadius() <= 0) return true;
  if (depth == 0) return false;
  const CGRect b = layer.bounds();
  const CGRect inside = CGRectOffset(area, b.origin.x - f.origin.x, b.origin.y - f.origin.y);
  for (const auto& s : layer.sublayers())
    if (coversOpaquely(*s, inside, depth - 1)) return true;
  return false;
}

// Draws what the screen shows into a context whose user space is the
// screen's points (y down).
void renderScreen(const CGContextRef& ctx) {
  auto app = UIApplication::sharedApplication();
  uikit::layoutAllWindows();
  const CGSize size = UIScreen::mainScreen()->bounds().size;
  const CGRect all = CGRectMake(0, 0, size.width, size.height);
  const auto windows = app->windows();
  // Black where no window paints (not under one that paints it all).
  bool covered = false;
  for (const auto& w : windows) covered = covered || coversOpaquely(*w->layer(), all, 2);
  if (!covered) {
    CGContextSetRGBFillColor(ctx, 0, 0, 0, 1);
    CGContextFillRect(ctx, all);
  }
  // The status bar sits above windows up to its own level.
  const size_t bar = statusBarSlot(windows);
  UIGraphicsPushContext(ctx);
  for (size_t i = 0; i <= windows.size(); ++i) {
    if (i == bar) drawStatusBar(ctx, *app);
    if (i == windows.size()) break;
    CGContextSaveGState(ctx);
    windows[i]->layer()->renderTreeInContext(ctx);
    CGContextRestoreGState(ctx);
  }
  UIGraphicsPopContext();
}

// A context drawing straight into 32-bit native ARGB pixels (Qt's RGB32),
// rows top first, in the screen's points.
CGContextRef screenContext(uint32_t* pixels, int width, int height, CGFloat scale) {
  auto ctx = CGBitmapContextCreate(pixels, size_t(width), size_t(height), 8, size_t(width) * 4,
                                   CGColorSpaceCreateDeviceRGB(), kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little);
  if (ctx) CGContextConcatCTM(ctx, CGAffineTransformMake(scale, 0, 0, -scale, 0, height));
  return ctx;
}

QSize screenPixels() {
  auto screen = UIScreen::mainScreen();
  const CGSize s = screen->bounds().size;
  return {int(std::ceil(s.width * screen->scale())), int(std::ceil(s.height * screen->scale()))};
}

// The screen's retained frame, drawn again only where its picture changed.
struct ScreenFrame {
  QImage image;  // RGB32: native ARGB, opaque
  CGContextRef ctx;
  CGFloat scale = 0;
  uint64_t walk = 0;
  bool full = true;
  // What decides the whole picture: the windows back to front and the bar.
  std::vector<std::weak_ptr<UIWindow>> windows;
  CGRect barFrame = CGRectNull;
  UIStatusBarStyle barStyle = UIStatusBarStyleDefault;
  size_t barSlot = 0;
};

ScreenFrame& screenFrame() {
  static ScreenFrame f;
  return f;
}

// Brings the frame up to date; answers the pixels drawn again.
CGRect updateScreen(ScreenFrame& f) {
  auto app = UIApplication::sharedApplication();
  uikit::layoutAllWindows();
  const QSize size = screenPixels();
  const CGFloat scale = UIScreen::mainScreen()->scale();
  if (f.image.size() != size || f.scale != scale || !f.ctx) {
    f.image = QImage(size, QImage::Format_RGB32);
    f.ctx = screenContext(reinterpret_cast<uint32_t*>(f.image.bits()), size.width(), size.height(), scale);
    f.scale = scale;
    f.full = true;
  }
  if (!f.ctx) return CGRectNull;
  const auto windows = app->windows();
  bool same = windows.size() == f.windows.size();
  for (size_t i = 0; same && i < windows.size(); ++i) same = f.windows[i].lock() == windows[i];
  const size_t slot = statusBarSlot(windows);
  if (!same || !(f.barFrame == app->statusBarFrame()) || f.barStyle != app->statusBarStyle() || f.barSlot != slot) {
    f.full = true;
    f.windows.assign(windows.begin(), windows.end());
    f.barFrame = app->statusBarFrame();
    f.barStyle = app->statusBarStyle();
    f.barSlot = slot;
  }
  CALayer::ScreenDamage d;
  d.frame = ++f.walk;
  CALayer::takeDetachedAreas(d.areas);
  for (auto& w : windows) w->layer()->collectScreenDamage(CGAffineTransformMakeScale(scale, scale), d);
  const CGRect all = CGRectMake(0, 0, size.width(), size.height());
  CGRect dirty = CGRectNull;
  if (f.full) {
    dirty = all;
  } else {
    for (const CGRect& a : d.areas) dirty = CGRectUnion(dirty, a);
    dirty = CGRectIntegral(CGRectIntersection(dirty, all));
  }
  f.full = false;
  if (CGRectIsNull(dirty) || CGRectIsEmpty(dirty)) return CGRectNull;
  auto& impl = f.ctx->impl();
  impl.surfaceLimit = QRect(int(dirty.origin.x), int(dirty.origin.y), int(dirty.size.width), int(dirty.size.height));
  CALayer::setScreenCull(f.ctx.get(), dirty, f.walk);
  renderScreen(f.ctx);
  CALayer::setScreenCull(nullptr, CGRectNull, 0);
  impl.surfaceLimit = QRect();
  return dirty;
}

}  // namespace

UIScreenFrame UIScreen_update() {
  ScreenFrame& f = screenFrame();
  UIScreenFrame out;
  out.redrawn = updateScreen(f);
  out.width = f.image.width();
  out.height = f.image.height();
  out.argb = reinterpret_cast<const uint32_t*>(f.image.constBits());
  return out;
}

void UIScreen_setNeedsFullRedraw() { screenFrame().full = true; }

std::shared_ptr<UIImage> UIScreen_renderImage() {
  auto screen = UIScreen::mainScreen();
  UIGraphicsBeginImageContextWithOptions(screen->bounds().size, true, screen->scale());
  if (CGContextRef ctx = UIGraphicsGetCurrentContext()) renderScreen(ctx);
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return image;
}

UIScreenPixels UIScreen_render() {
  UIScreenPixels px;
  const QSize size = screenPixels();
  px.width = size.width();
  px.height = size.height();
  px.argb.assign(size_t(px.width) * size_t(px.height), 0xFF000000u);
  if (auto ctx = screenContext(px.argb.data(), px.width, px.height, UIScreen::mainScreen()->scale())) renderScreen(ctx);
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

bool UIEventInjector::wheel(CGPoint screenPoint, CGVector points) {
  if (UIApplication::sharedApplication()->isIgnoringInteractionEvents()) return false;
  uikit::layoutAllWindows();
  CGPoint local;
  auto window = windowAt(screenPoint, &local);
  if (!window) return false;
  for (auto v = window->hitTest(local, nullptr); v; v = v->superview())
    if (auto scroll = std::dynamic_pointer_cast<UIScrollView>(v))
      if (scroll->scrollWheel(points)) return true;
  return false;
}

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

// ---- the window ----

namespace {

// Fingers of a pinch made with the mouse: this far either side of the centre.
constexpr double kPinchHalfSpread = 50;

// The centre of such a pinch about a point: moved in from the screen's sides
// so that both fingers land on the screen (off it they touch nothing).
CGPoint pinchCentre(CGPoint p) {
  const CGFloat w = UIScreen::mainScreen()->bounds().size.width;
  // (The screen's right edge, x = w, is already off it.)
  if (w < 2 * kPinchHalfSpread + 1) return p;
  return {std::clamp(p.x, CGFloat(kPinchHalfSpread), w - kPinchHalfSpread - 1), p.y};
}

// The monitor area tests fit the window into (0 x 0: the monitor's own).
QSize testMonitorArea;

class DisplayWindow : public QRasterWindow {
 public:
  DisplayWindow() {
    auto screen = UIScreen::mainScreen();
    const CGSize s = screen->bounds().size;
    // By default the window shows the screen at its scale: one screen pixel
    // a device pixel (text stays as sharp as it is drawn), shrunk to open
    // whole on a monitor too small for that.
    const char* z = std::getenv("KALMORA_WINDOW_ZOOM");
    const QScreen* monitor = QGuiApplication::primaryScreen();
    const double dpr = monitor && monitor->devicePixelRatio() > 0 ? monitor->devicePixelRatio() : 1.0;
    const double asked = z ? String_strtod(z, nullptr) : 0;  // read after Qt set the user's locale
    // Offscreen there is no monitor to open on.
    QSize area = testMonitorArea;
    if (area.isEmpty() && monitor && QGuiApplication::platformName() != QLatin1String("offscreen"))
      area = monitor->availableGeometry().size();
    zoom_ = asked > 0 ? asked : UIDisplay_openingZoom(s.width, s.height, screen->scale(), dpr, area.width(), area.height());
    resize(int(std::lround(s.width * zoom_)), int(std::lround(s.height * zoom_)));
    setTitle(QStringLiteral("Kalmora"));
  }

 protected:
  // The screen is drawn straight into the frame image, which goes onto the
  // window pixel for pixel when the window is at the screen's scale.
  void paintEvent(QPaintEvent*) override {
    ScreenFrame& frame = screenFrame();
    updateScreen(frame);
    const QSize size = frame.image.size();
    QPainter p(this);
    const qreal dpr = devicePixelRatio();
    const long dw = std::lround(width() * dpr) - size.width(), dh = std::lround(height() * dpr) - size.height();
    if (std::labs(dw) <= 1 && std::labs(dh) <= 1) {
      // Fractional desktop scales (1.5, …) round the window's device size a
      // pixel off the screen's; stretched, every pixel would be resampled and
      // text blurred. The screen goes on pixel for pixel, a spare row or
      // column black.
      const QRectF picture(0, 0, size.width() / dpr, size.height() / dpr);
      if (dw > 0) p.fillRect(QRectF(picture.right(), 0, width() - picture.width(), height()), Qt::black);
      if (dh > 0) p.fillRect(QRectF(0, picture.bottom(), width(), height() - picture.height()), Qt::black);
      p.drawImage(picture, frame.image);
    } else {
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawImage(QRectF(0, 0, width(), height()), frame.image);
    }
    // Keep painting while animations run.
    if (Clock::now() < uikit::animationsEndAt()) QTimer::singleShot(16, this, [this] { update(); });
  }

  // The screen is drawn stretched to the window: a new size is a new
  // picture (X sends no exposure when the window only shrinks).
  void resizeEvent(QResizeEvent* e) override {
    QRasterWindow::resizeEvent(e);
    update();
  }

  // Window pixels a screen point, across and down. The screen is drawn
  // stretched to the window, so once the window has been resized the mouse
  // maps by its size now, not by the zoom it opened with.
  CGSize zoom() const {
    const CGSize s = UIScreen::mainScreen()->bounds().size;
    if (s.width <= 0 || s.height <= 0 || width() <= 0 || height() <= 0) return {zoom_, zoom_};
    return {width() / s.width, height() / s.height};
  }
  CGPoint point(QPointF p) const {
    const CGSize z = zoom();
    return {p.x() / z.width, p.y() / z.height};
  }

  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    const CGPoint p = point(e->position());
    pinching_ = e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    press_ = p;
    centre_ = pinchCentre(p);
    if (pinching_)
      fingers_.begin({{centre_.x - kPinchHalfSpread, centre_.y}, {centre_.x + kPinchHalfSpread, centre_.y}});
    else
      fingers_.begin({p});
    settle();
  }

  void mouseMoveEvent(QMouseEvent* e) override {
    if (!fingers_.isDown()) return;
    const CGPoint p = point(e->position());
    if (pinching_) {
      // The second finger mirrors the first about the centre.
      const double dx = kPinchHalfSpread + (p.x - press_.x), dy = p.y - press_.y;
      fingers_.move({{centre_.x - dx, centre_.y - dy}, {centre_.x + dx, centre_.y + dy}});
    } else {
      fingers_.move({p});
    }
    settle();
  }

  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    fingers_.end();
    settle();
  }

  // The wheel scrolls what is under the pointer (Shift turns it sideways);
  // with Ctrl or Alt each notch is a small pinch about the pointer (moved in
  // from the screen's sides).
  void wheelEvent(QWheelEvent* e) override {
    if (fingers_.isDown()) return;
    const CGPoint at = point(e->position());
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) {
      const CGPoint c = pinchCentre(at);
      // High-resolution wheels and touchpads send a notch in small steps; a
      // pinch that small would never pass the pinch's start distance, so
      // steps add up to a whole notch first (and start again when turned back).
      const double step = (e->angleDelta().y() + e->angleDelta().x()) / 120.0;
      if (step == 0) return;
      if ((step > 0) != (pinchNotches_ > 0)) pinchNotches_ = 0;
      pinchNotches_ += step;
      if (std::fabs(pinchNotches_) < 1) return;
      const double notches = pinchNotches_;
      pinchNotches_ = 0;
      const double d = kPinchHalfSpread * std::pow(1.1, notches);
      UIEventInjector pinch;
      pinch.begin({{c.x - kPinchHalfSpread, c.y}, {c.x + kPinchHalfSpread, c.y}});
      pinch.move({{c.x - (kPinchHalfSpread + d) / 2, c.y}, {c.x + (kPinchHalfSpread + d) / 2, c.y}});
      pinch.move({{c.x - d, c.y}, {c.x + d, c.y}});
      pinch.end();
    } else {
      const CGSize z = zoom();
      CGVector v = !e->pixelDelta().isNull()
                       ? CGVector{e->pixelDelta().x() / z.width, e->pixelDelta().y() / z.height}
                       : CGVector{e->angleDelta().x() / 120.0 * UIWheelNotchPoints, e->angleDelta().y() / 120.0 * UIWheelNotchPoints};
      if (e->modifiers() & Qt::ShiftModifier) v = {v.dx + v.dy, 0};
      UIEventInjector::wheel(at, v);
    }
    settle();
  }

  // Text from an input method (Chinese, …) goes to the first responder as
  // typed text; what is being composed stays with the input method's own window.
  void inputMethodEvent(QInputMethodEvent* e) {
    if (!e->commitString().isEmpty()) UIApplication::sharedApplication()->insertText(e->commitString().toStdString());
    e->accept();
    settle();
  }

  // Focus and minimising stand for the phone's app switching; input-method
  // text and queries are answered here too.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::InputMethod) {
      inputMethodEvent(static_cast<QInputMethodEvent*>(e));
      return true;
    }
    if (e->type() == QEvent::InputMethodQuery) {
      auto* q = static_cast<QInputMethodQueryEvent*>(e);
      auto input = std::dynamic_pointer_cast<UIView>(UIResponder::currentFirstResponder());
      const bool typing = input && dynamic_cast<UIKeyInput*>(input.get());
      if (q->queries() & Qt::ImEnabled) q->setValue(Qt::ImEnabled, typing);
      if ((q->queries() & Qt::ImCursorRectangle) && typing) {
        const CGRect r = input->convertRectToView(input->bounds(), nullptr);
        const CGSize z = zoom();
        q->setValue(Qt::ImCursorRectangle, QRectF(r.origin.x * z.width, r.origin.y * z.height, r.size.width * z.width,
                                                 r.size.height * z.height));
      }
      if (q->queries() & Qt::ImHints) q->setValue(Qt::ImHints, int(Qt::ImhNone));
      q->accept();
      return true;
    }
    auto app = UIApplication::sharedApplication();
    if (e->type() == QEvent::WindowActivate) {
      app->enterForeground();
      app->becomeActive();
      settle();
    } else if (e->type() == QEvent::WindowDeactivate) {
      app->resignActive();
      settle();
    } else if (e->type() == QEvent::WindowStateChange && (windowStates() & Qt::WindowMinimized)) {
      app->enterBackground();
      settle();
    }
    return QRasterWindow::event(e);
  }

  void keyPressEvent(QKeyEvent* e) override {
    auto app = UIApplication::sharedApplication();
    if (e->matches(QKeySequence::Paste)) {
      const std::string text = pastedLine();
      if (!text.empty()) app->insertText(text);
      settle();
      return;
    }
    switch (e->key()) {
      case Qt::Key_Print: app->userDidTakeScreenshot(); break;
      case Qt::Key_Backspace: app->deleteBackward(); break;
      case Qt::Key_Return:
      case Qt::Key_Enter: app->returnKey(); break;
      default: {
        // The key's first character as a code point: one outside the Basic
        // Multilingual Plane (an emoji) comes as a surrogate pair, and a
        // lone half of one is no character.
        const QString t = e->text();
        char32_t c = t.isEmpty() ? 0 : t.at(0).unicode();
        if (t.size() > 1 && t.at(0).isHighSurrogate() && t.at(1).isLowSurrogate())
          c = QChar::surrogateToUcs4(t.at(0), t.at(1));
        if (!QChar::isSurrogate(c) && QChar::isPrint(c)) app->insertText(t.toStdString());
      }
    }
    settle();
  }

 private:
  // The clipboard's text for a one-line field: a line break (CR LF, CR or LF)
  // or a tab becomes a space, other control characters go.
  static std::string pastedLine() {
    QString t = QGuiApplication::clipboard()->text();
    t.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    QString out;
    out.reserve(t.size());
    for (const QChar c : t) {
      if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t'))
        out += QLatin1Char(' ');
      else if (c.category() != QChar::Other_Control)
        out += c;
    }
    return out.toStdString();
  }
  void settle() {
    dispatch_main_queue_drain();
    update();
    // The first responder may have changed: the input method asks again.
    if (auto* im = QGuiApplication::inputMethod()) im->update(Qt::ImEnabled | Qt::ImCursorRectangle);
  }
  double zoom_ = 1;
  double pinchNotches_ = 0;  // Ctrl + wheel steps not yet pinched
  bool pinching_ = false;
  CGPoint press_, centre_;  // a mouse pinch's pointer at the press, and its centre
  UIEventInjector fingers_;
};

}  // namespace

double UIDisplay_openingZoom(double width, double height, double scale, double dpr, int areaWidth, int areaHeight) {
  const double whole = scale / (dpr > 0 ? dpr : 1.0);
  if (width <= 0 || height <= 0 || areaWidth <= 0 || areaHeight <= 0) return whole;
  if (std::lround(width * whole) <= areaWidth && std::lround(height * whole) <= areaHeight) return whole;
  // Room for the window manager's title bar and borders, which the
  // available area does not leave out.
  constexpr int kFrameWidth = 16, kFrameHeight = 48;
  const int w = areaWidth > 2 * kFrameWidth ? areaWidth - kFrameWidth : areaWidth;
  const int h = areaHeight > 2 * kFrameHeight ? areaHeight - kFrameHeight : areaHeight;
  return std::min(whole, std::min(w / width, h / height));
}

void UIDisplay_setMonitorAreaForTests(int width, int height) {
  testMonitorArea = QSize(std::max(width, 0), std::max(height, 0));
}

std::unique_ptr<QWindow> UIDisplay_makeWindow() {
  gfx::ensureGui();
  return std::make_unique<DisplayWindow>();
}

int UIApplicationMain(int argc, char** argv, const std::function<std::shared_ptr<UIApplicationDelegate>()>& makeDelegate) {
  std::unique_ptr<QGuiApplication> own;
  if (!QGuiApplication::instance()) own = std::make_unique<QGuiApplication>(argc, argv);
  // One coalesced wake-up of the main queue from Qt's loop.
  Dispatch_attachToQtEventLoop();
  auto app = UIApplication::sharedApplication();
  auto delegate = makeDelegate ? makeDelegate() : nullptr;
  app->setDelegate(delegate);
  app->setApplicationState(UIApplicationStateInactive);  // launching
  if (delegate) delegate->didFinishLaunchingWithOptions(app.get(), Value());
  app->becomeActive();
  DisplayWindow window;
  uikit::setDisplayHook([&window] { window.update(); });
  window.show();
  dispatch_main_queue_drain();
  const int code = QGuiApplication::exec();
  if (delegate) delegate->applicationWillTerminate(app.get());
  uikit::setDisplayHook(nullptr);
  Dispatch_detachFromQtEventLoop();
  // The application made here goes as this returns: workers still drawing or
  // decoding finish first, and none starts after.
  if (own) gfx::codecGate().close();
  return code;
}
