// Frame times of the UI layer beside the floor it sits on.
//
//   build/bench/ui_frame_bench [cards|golden|gl] [--scale=N] [--no-floor] [--frames=N] [--png=DIR]
//   (QT_QPA_PLATFORM=offscreen when headless; the options narrow a run for a
//   profiler; --png writes each scene's frame after its scroll steps, to look at)
//
// For each scene and screen scale (2 and 3): the median of 50 full frames
// (the whole screen drawn again into the display's frame) and of 50 scroll
// steps (an offset change, then the display's next frame, which draws again
// only what changed), beside the same picture drawn by plain QPainter calls
// into a QImage, and their ratio. Scenes:
//   cards  50 views with 12 rounded cards with shadows, in a scroll view
//          (also: one label's text changes, the next frame; floor: a full one)
//   golden the composed golden scene of the UI tests (its floor: the finished
//          picture put on the screen image, a bare lower bound)
//   gl     a full-screen GL view presenting 1125 x 2436 frames (plus the bare
//          glReadPixels of one frame; the floor is that read-back drawn into
//          the screen image)
#include "platform/gl/EAGLContext.h"
#include "platform/gl/gl.h"
#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/CAEAGLLayer.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/tests/ComposedScreen.h"

#include <opencv2/imgproc.hpp>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

int kFrames = 50;  // --frames=N for a profiler

double now() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double timeIt(const std::function<void()>& setup, const std::function<void()>& frame) {
  std::vector<double> t;
  frame();  // warm caches
  for (int i = 0; i < kFrames; ++i) {
    if (setup) setup();
    const double a = now();
    frame();
    t.push_back(now() - a);
  }
  return median(t);
}

// A whole frame as the display makes it (into its retained frame).
void renderFrame() {
  UIScreen_setNeedsFullRedraw();
  if (UIScreen_update().width == 0) std::fprintf(stderr, "no frame\n");
}

// The display's retained frame as a PNG.
void writeFrame(const std::string& path) {
  const UIScreenFrame f = UIScreen_update();
  QImage(reinterpret_cast<const uchar*>(f.argb), f.width, f.height, QImage::Format_RGB32).save(QString::fromStdString(path));
}

// The display's next frame: only what changed is drawn again.
void updateFrame() {
  if (UIScreen_update().width == 0) std::fprintf(stderr, "no frame\n");
}

struct Screen {
  std::shared_ptr<UIWindow> window;
  std::shared_ptr<UIViewController> root;
  explicit Screen(CGFloat scale) {
    UIKit_resetForTests();
    UIScreen::configure({375, 812}, scale, UIEdgeInsetsMake(44, 0, 34, 0));
    window = std::make_shared<UIWindow>();
    root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    root->view()->setBackgroundColor(UIColor::colorWithWhite(0.96, 1));
  }
  ~Screen() {
    window->setHidden(true);
    UIKit_resetForTests();
  }
};

// ---- (a) cards ----

struct CardSpec {
  CGRect frame;
};
std::vector<CardSpec> cardFrames() {
  std::vector<CardSpec> out;
  for (int i = 0; i < 12; ++i) out.push_back({{{16, 60.0 + i * 110}, {343, 96}}});
  return out;
}

std::shared_ptr<UIScrollView> buildCards(const UIView::Ref& root) {
  auto scroll = std::make_shared<UIScrollView>(root->bounds());
  scroll->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
  scroll->setContentSize({375, 60 + 12 * 110 + 40});
  root->addSubview(scroll);
  int views = 2;
  for (auto& c : cardFrames()) {
    auto card = std::make_shared<UIView>(c.frame);
    card->setBackgroundColor(UIColor::whiteColor());
    card->layer()->setCornerRadius(12);
    card->layer()->setShadowColor(UIColor::blackColor()->CGColor());
    card->layer()->setShadowOpacity(0.15f);
    card->layer()->setShadowRadius(8);
    card->layer()->setShadowOffset({0, 3});
    scroll->addSubview(card);
    auto title = std::make_shared<UILabel>(CGRect{{16, 14}, {250, 22}});
    title->setText("一寸证件照");
    title->setFont(UIFont::systemFontOfSize(16, UIFontWeightSemibold));
    card->addSubview(title);
    auto detail = std::make_shared<UILabel>(CGRect{{16, 44}, {300, 18}});
    detail->setText("25×35mm | 295×413px | 白底 蓝底 红底");
    detail->setFont(UIFont::systemFontOfSize(12));
    detail->setTextColor(UIColor::grayColor());
    card->addSubview(detail);
    views += 3;
    if (views < 48) {
      auto tag = std::make_shared<UIView>(CGRect{{290, 14}, {40, 20}});
      tag->setBackgroundColor(UIColor::colorWithRed(0.98, 0.83, 0.21, 1));
      tag->layer()->setCornerRadius(10);
      card->addSubview(tag);
      ++views;
    }
  }
  return scroll;
}

// The floor: the same cards, shadows blurred on their own patch, with QPainter.
void floorCards(QImage& img, CGFloat scale, CGFloat offset) {
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(scale, scale);
  p.fillRect(QRectF(0, 0, 375, 812), QColor(245, 245, 245));
  QFont title(QStringLiteral("Noto Sans CJK SC"));
  title.setPixelSize(16);
  title.setBold(true);
  QFont detail(QStringLiteral("Noto Sans CJK SC"));
  detail.setPixelSize(12);
  for (auto& c : cardFrames()) {
    const QRectF r(c.frame.origin.x, c.frame.origin.y - offset, c.frame.size.width, c.frame.size.height);
    if (r.bottom() < -20 || r.top() > 832) continue;
    // Shadow: the shape on a patch with room for the blur, blurred, drawn under.
    const double blur = 8 * scale, sigma = blur / 2, reach = std::ceil(3 * sigma);
    QImage patch(int(r.width() * scale + 2 * reach), int(r.height() * scale + 2 * reach), QImage::Format_ARGB32_Premultiplied);
    patch.fill(Qt::transparent);
    {
      QPainter q(&patch);
      q.setRenderHint(QPainter::Antialiasing);
      QPainterPath path;
      path.addRoundedRect(QRectF(reach, reach, r.width() * scale, r.height() * scale), 12 * scale, 12 * scale);
      q.fillPath(path, QColor(0, 0, 0, 38));
    }
    cv::Mat m(patch.height(), patch.width(), CV_8UC4, patch.bits(), size_t(patch.bytesPerLine()));
    cv::GaussianBlur(m, m, cv::Size(0, 0), sigma, sigma, cv::BORDER_CONSTANT);
    p.drawImage(QRectF(r.x() - reach / scale, r.y() + 3 - reach / scale, patch.width() / scale, patch.height() / scale), patch);
    QPainterPath card;
    card.addRoundedRect(r, 12, 12);
    p.fillPath(card, Qt::white);
    p.setFont(title);
    p.setPen(Qt::black);
    p.drawText(QPointF(r.x() + 16, r.y() + 14 + 17), QStringLiteral("一寸证件照"));
    p.setFont(detail);
    p.setPen(Qt::gray);
    p.drawText(QPointF(r.x() + 16, r.y() + 44 + 13), QStringLiteral("25×35mm | 295×413px | 白底 蓝底 红底"));
    QPainterPath tag;
    tag.addRoundedRect(QRectF(r.x() + 290, r.y() + 14, 40, 20), 10, 10);
    p.fillPath(tag, QColor(250, 212, 54));
  }
}

// ---- (c) GL ----

struct GLScene {
  std::shared_ptr<EAGLContext> context;
  std::shared_ptr<CAEAGLLayer> layer;
  GLuint fb = 0, rb = 0;
  int w = 0, h = 0, frame = 0;
  explicit GLScene(const UIView::Ref& root) {
    layer = CAEAGLLayer::layer();
    auto view = std::make_shared<UIView>(root->bounds(), layer);
    root->addSubview(view);
    // 1125 x 2436 pixels whatever the screen's scale.
    layer->setContentsScale(3);
    context = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
    EAGLContext::setCurrentContext(context);
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    context->renderbufferStorage(GL_RENDERBUFFER, layer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
    glViewport(0, 0, w, h);
  }
  void draw() {
    ++frame;
    glClearColor(float(frame % 10) / 10, 0.4f, 0.6f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  void present() {
    draw();
    context->presentRenderbuffer(GL_RENDERBUFFER);
  }
  ~GLScene() {
    glDeleteRenderbuffers(1, &rb);
    glDeleteFramebuffers(1, &fb);
    EAGLContext::setCurrentContext(nullptr);
  }
};

void row(const char* scene, CGFloat scale, const char* what, double ms, double floorMs) {
  std::printf("%-7s scale %.0f  %-11s %8.2f ms   floor %7.2f ms   ratio %5.2f\n", scene, scale, what, ms, floorMs,
              floorMs > 0 ? ms / floorMs : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  // One scene alone when named, one scale, no floor (for a profiler).
  std::string only;
  double onlyScale = 0;
  bool noFloor = false;
  std::string pngDir;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--scale=", 0) == 0) onlyScale = std::atof(a.c_str() + 8);
    else if (a.rfind("--frames=", 0) == 0) kFrames = std::max(1, std::atoi(a.c_str() + 9));
    else if (a == "--no-floor") noFloor = true;
    else if (a.rfind("--png=", 0) == 0) pngDir = a.substr(6);
    else only = a;
  }
  auto runs = [&](const char* scene) { return only.empty() || only == scene; };
  auto floorTime = [&](const std::function<void()>& setup, const std::function<void()>& frame) {
    return noFloor ? 0.0 : timeIt(setup, frame);
  };
  std::printf("median of %d frames; floor = the same picture by plain QPainter calls into a QImage\n", kFrames);
  for (CGFloat scale : {2.0, 3.0}) {
    if (onlyScale > 0 && scale != onlyScale) continue;
    const int pw = int(375 * scale), ph = int(812 * scale);
    QImage floorImage(pw, ph, QImage::Format_ARGB32_Premultiplied);
    if (runs("cards")) {
      Screen s(scale);
      auto scroll = buildCards(s.root->view());
      CGFloat y = 0;
      const double full = timeIt(nullptr, renderFrame);
      const double step = timeIt([&] { scroll->setContentOffset({0, y = y >= 600 ? 0 : y + 12}); }, updateFrame);
      if (!pngDir.empty()) writeFrame(pngDir + "/cards_scale" + std::to_string(int(scale)) + ".png");
      // One label of a card changes: its card (shadow and all) is drawn again.
      scroll->setContentOffset({0, 0});
      updateFrame();
      auto label = std::dynamic_pointer_cast<UILabel>(scroll->subviews().front()->subviews().front());
      int n = 0;
      const double change = timeIt([&] { label->setText(++n % 2 ? "二寸证件照" : "一寸证件照"); }, updateFrame);
      CGFloat fy = 0;
      const double floorFull = floorTime(nullptr, [&] { floorCards(floorImage, scale, 0); });
      const double floorStep = floorTime([&] { fy = fy >= 600 ? 0 : fy + 12; }, [&] { floorCards(floorImage, scale, fy); });
      row("cards", scale, "full frame", full, floorFull);
      row("cards", scale, "scroll step", step, floorStep);
      row("cards", scale, "one label", change, floorFull);
    }
    if (runs("golden")) {
      Screen s(scale);
      ComposedScreen_build(s.root->view());
      // The floor: the finished picture of the scene put on the screen image.
      auto shot = UIScreen_renderImage();
      NSData png = UIImagePNGRepresentation(shot);
      QImage picture = QImage::fromData(png.data(), int(png.size()), "PNG").convertToFormat(QImage::Format_ARGB32_Premultiplied);
      const double full = timeIt(nullptr, renderFrame);
      const double floorFull = floorTime(nullptr, [&] {
        QPainter p(&floorImage);
        p.drawImage(0, 0, picture);
      });
      row("golden", scale, "full frame", full, floorFull);
    }
    if (runs("gl")) {
      Screen s(scale);
      GLScene gl(s.root->view());
      std::vector<uint8_t> bytes(size_t(gl.w) * size_t(gl.h) * 4);
      const double readBack = timeIt([&] { gl.draw(); }, [&] {
        glReadPixels(0, 0, gl.w, gl.h, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
      });
      const double view = timeIt(nullptr, [&] {
        gl.present();
        updateFrame();
      });
      const double floorFrame = floorTime([&] { gl.draw(); }, [&] {
        glReadPixels(0, 0, gl.w, gl.h, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        QImage frame(bytes.data(), gl.w, gl.h, QImage::Format_RGBA8888_Premultiplied);
        QPainter p(&floorImage);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.translate(0, ph);
        p.scale(double(pw) / gl.w, -double(ph) / gl.h);  // GL's rows run bottom up
        p.drawImage(0, 0, frame);
      });
      row("gl", scale, "frame", view, floorFrame);
      std::printf("gl      scale %.0f  %dx%d glReadPixels alone %.2f ms; %.1f frames a second\n", scale, gl.w, gl.h,
                  readBack, view > 0 ? 1000 / view : 0.0);
    }
  }
  return 0;
}
