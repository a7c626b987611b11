/*
 * Describes fonts by name, size, weight and slant, and measures them through Qt. A UIFont holds no
 * Qt object: each metric getter builds a fresh QFont and measures it against a shared 72 dpi
 * image. qfont() calls ensureGui() first, since Qt needs a GUI application before it can handle
 * fonts. The name does not choose the Qt face; weight and slant do.
 */
#include "platform/graphics/UIFont.h"

#include "platform/graphics/CodecUse.h"
#include "platform/graphics/TextPrivate.h"

#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace gfx {

void ensureGui() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Qt allows one application object, so an existing one is used as it is; a plain
    // QCoreApplication only brings a warning.
    if (QCoreApplication::instance()) {
      if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        std::fprintf(stderr, "platform_graphics: a QCoreApplication exists; text needs a QGuiApplication\n");
      return;
    }
    // Without a display the default platform plugin could abort at start-up. A platform already
    // chosen in the environment is left alone.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
      setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QGuiApplication keeps references to argc and argv, so they must outlive this lambda and are
    // static.
    static int argc = 1;
    static char name[] = "kalmora";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);  // lives for the process
    keepPaintingStaticsPastTheGate();
  });
}

QPaintDevice* metricsDevice() {
  static QImage* device = [] {
    auto* img = new QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
    setPointDensity(*img);
    return img;
  }();
  return device;
}

void setPointDensity(QImage& img) {
  // 72 / 0.0254 is about 2834.6, and the setter takes whole dots per metre.
  img.setDotsPerMeterX(2835);  // 72 dpi
  img.setDotsPerMeterY(2835);
}

QFont qfont(const UIFont& font) {
  ensureGui();
  QFont f(QStringLiteral("Noto Sans CJK SC"));
  f.setPointSizeF(font.pointSize());
  f.setWeight(font.isBoldFace() ? QFont::Bold : QFont::Normal);
  f.setItalic(font.isItalic());
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setStyleStrategy(QFont::PreferAntialias);
  return f;
}

}  // namespace gfx

namespace {

const char* weightName(UIFontWeight w) {
  if (w <= UIFontWeightLight) return "Light";
  if (w < UIFontWeightMedium) return "Regular";
  if (w < UIFontWeightSemibold) return "Medium";
  if (w < UIFontWeightBold) return "Semibold";
  return "Bold";
}

QFontMetricsF metrics(const UIFont& f) { return QFontMetricsF(gfx::qfont(f), gfx::metricsDevice()); }

}  // namespace

namespace {
// Far past any screen; the glyph rasteriser's metrics overflow (negative
// line heights, a fallback size) a little beyond twice this.
constexpr CGFloat kLargestSize = 16384;
}  // namespace

// The comparison also sends a NaN size to 12, and 20000 becomes 16384.
UIFont::UIFont(std::string name, CGFloat size, UIFontWeight weight, bool italic)
    : name_(std::move(name)), size_(size > 0 ? std::min(size, kLargestSize) : 12), weight_(weight), italic_(italic) {}

UIFont::Ref UIFont::systemFontOfSize(CGFloat size) { return systemFontOfSize(size, UIFontWeightRegular); }
UIFont::Ref UIFont::systemFontOfSize(CGFloat size, UIFontWeight weight) {
  return std::make_shared<UIFont>(std::string(".SFUI-") + weightName(weight), size, weight);
}
UIFont::Ref UIFont::boldSystemFontOfSize(CGFloat size) { return systemFontOfSize(size, UIFontWeightBold); }
UIFont::Ref UIFont::italicSystemFontOfSize(CGFloat size) {
  return std::make_shared<UIFont>(".SFUI-RegularItalic", size, UIFontWeightRegular, true);
}

UIFont::Ref UIFont::fontWithName(const std::string& name, CGFloat size) {
  UIFontWeight w;
  if (name == "PingFangSC-Regular")
    w = UIFontWeightRegular;
  else if (name == "PingFangSC-Medium")
    w = UIFontWeightMedium;
  else if (name == "PingFangSC-Semibold")
    w = UIFontWeightSemibold;
  else
    return nullptr;
  return std::make_shared<UIFont>(name, size, w);
}

UIFont::Ref UIFont::fontWithSize(CGFloat size) const { return std::make_shared<UIFont>(name_, size, weight_, italic_); }
std::string UIFont::familyName() const {
  return name_.rfind("PingFangSC", 0) == 0 ? "PingFang SC" : ".SF UI Text";
}
CGFloat UIFont::ascender() const { return metrics(*this).ascent(); }
// Qt reports descent as a positive distance below the baseline, while UIKit's value is negative.
CGFloat UIFont::descender() const { return -metrics(*this).descent(); }
// Leaves leading out: ascent 12 and descent 3 give 15 whatever the leading is.
CGFloat UIFont::lineHeight() const { return metrics(*this).ascent() + metrics(*this).descent(); }
CGFloat UIFont::leading() const { return metrics(*this).leading(); }
CGFloat UIFont::capHeight() const { return metrics(*this).capHeight(); }
CGFloat UIFont::xHeight() const { return metrics(*this).xHeight(); }
