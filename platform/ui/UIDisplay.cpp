// The display: the screen in a QRasterWindow, mouse and keyboard as touches
// and text, and the event loop of UIApplicationMain.
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/UIAnimationPrivate.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEventInjection.h"
#include "platform/ui/UIKitPrivate.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

// Fingers of a pinch made with the mouse: this far either side of the centre.
constexpr double kPinchHalfSpread = 50;

class DisplayWindow : public QRasterWindow {
 public:
  DisplayWindow() {
    auto screen = UIScreen::mainScreen();
    const CGSize s = screen->bounds().size;
    const char* z = std::getenv("KALMORA_WINDOW_ZOOM");
    zoom_ = z && std::atof(z) > 0 ? std::atof(z) : 1.0;
    resize(int(std::lround(s.width * zoom_)), int(std::lround(s.height * zoom_)));
    setTitle(QStringLiteral("Kalmora"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    UIScreenPixels px = UIScreen_render();
    QPainter p(this);
    if (px.width > 0) {
      QImage img(reinterpret_cast<const uchar*>(px.argb.data()), px.width, px.height, QImage::Format_RGB32);
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawImage(QRectF(0, 0, width(), height()), img);
    }
    // Keep painting while animations run.
    if (Clock::now() < uikit::animationsEndAt()) QTimer::singleShot(16, this, [this] { update(); });
  }

  CGPoint point(QPointF p) const { return {p.x() / zoom_, p.y() / zoom_}; }

  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    const CGPoint p = point(e->position());
    pinching_ = e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    start_ = p;
    if (pinching_)
      fingers_.begin({{p.x - kPinchHalfSpread, p.y}, {p.x + kPinchHalfSpread, p.y}});
    else
      fingers_.begin({p});
    settle();
  }

  void mouseMoveEvent(QMouseEvent* e) override {
    if (!fingers_.isDown()) return;
    const CGPoint p = point(e->position());
    if (pinching_) {
      // The second finger mirrors the first about the centre.
      const double dx = kPinchHalfSpread + (p.x - start_.x), dy = p.y - start_.y;
      fingers_.move({{start_.x - dx, start_.y - dy}, {start_.x + dx, start_.y + dy}});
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

  void wheelEvent(QWheelEvent* e) override {
    const double notches = e->angleDelta().y() / 120.0;
    if (notches == 0 || fingers_.isDown()) return;
    const CGPoint c = point(e->position());
    const double d = kPinchHalfSpread * std::pow(1.1, notches);
    UIEventInjector pinch;
    pinch.begin({{c.x - kPinchHalfSpread, c.y}, {c.x + kPinchHalfSpread, c.y}});
    pinch.move({{c.x - (kPinchHalfSpread + d) / 2, c.y}, {c.x + (kPinchHalfSpread + d) / 2, c.y}});
    pinch.move({{c.x - d, c.y}, {c.x + d, c.y}});
    pinch.end();
    settle();
  }

  void keyPressEvent(QKeyEvent* e) override {
    auto app = UIApplication::sharedApplication();
    switch (e->key()) {
      case Qt::Key_Backspace: app->deleteBackward(); break;
      case Qt::Key_Return:
      case Qt::Key_Enter: app->returnKey(); break;
      default:
        if (!e->text().isEmpty() && e->text().at(0).isPrint()) app->insertText(e->text().toStdString());
    }
    settle();
  }

 private:
  void settle() {
    dispatch_main_queue_drain();
    update();
  }
  double zoom_ = 1;
  bool pinching_ = false;
  CGPoint start_;
  UIEventInjector fingers_;
};

}  // namespace

int UIApplicationMain(int argc, char** argv, const std::function<std::shared_ptr<UIApplicationDelegate>()>& makeDelegate) {
  std::unique_ptr<QGuiApplication> own;
  if (!QGuiApplication::instance()) own = std::make_unique<QGuiApplication>(argc, argv);
  dispatch_main_queue_set_wakeup([] {
    if (auto* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, [] { dispatch_main_queue_drain(); }, Qt::QueuedConnection);
  });
  auto app = UIApplication::sharedApplication();
  auto delegate = makeDelegate ? makeDelegate() : nullptr;
  app->setDelegate(delegate);
  if (delegate) {
    delegate->didFinishLaunchingWithOptions(app.get(), Value());
    delegate->applicationDidBecomeActive(app.get());
  }
  DisplayWindow window;
  uikit::setDisplayHook([&window] { window.update(); });
  window.show();
  dispatch_main_queue_drain();
  const int code = QGuiApplication::exec();
  if (delegate) delegate->applicationWillTerminate(app.get());
  uikit::setDisplayHook(nullptr);
  dispatch_main_queue_set_wakeup(nullptr);
  return code;
}
