/*
 * Turns encoded bytes or bundle files into images, draws them into the current UIKit context and
 * encodes them back to PNG or JPEG. Files and named pictures go through imageWithData, which keeps
 * the pixels as stored and records the EXIF orientation beside them. size() applies that
 * orientation to the dimensions, and pixelsToRect turns it into a transform at draw time. Methods
 * that change an attribute return a new image, so one image can have many owners. Threads share
 * the named-picture cache, guarded by g_namedMutex, and an atomic tint counter.
 */
#include "platform/graphics/UIImage.h"

#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/CodecPrivate.h"
#include "platform/graphics/ContextPrivate.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIGraphics.h"

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>

// The EXIF numbers don't run parallel to the enum (6 is Right, whose enum value is 3), so a cast
// can't replace the switch. Keep it the inverse of exifFromOrientation.
UIImageOrientation UIImage_orientationFromExif(int64_t exif) {
  switch (exif) {
    case 2: return UIImageOrientationUpMirrored;
    case 3: return UIImageOrientationDown;
    case 4: return UIImageOrientationDownMirrored;
    case 5: return UIImageOrientationLeftMirrored;
    case 6: return UIImageOrientationRight;
    case 7: return UIImageOrientationRightMirrored;
    case 8: return UIImageOrientationLeft;
    default: return UIImageOrientationUp;
  }
}

namespace {

// Up has no case and takes the default, 1, which encode reads as no EXIF segment needed.
int exifFromOrientation(UIImageOrientation o) {
  switch (o) {
    case UIImageOrientationUpMirrored: return 2;
    case UIImageOrientationDown: return 3;
    case UIImageOrientationDownMirrored: return 4;
    case UIImageOrientationLeftMirrored: return 5;
    case UIImageOrientationRight: return 6;
    case UIImageOrientationRightMirrored: return 7;
    case UIImageOrientationLeft: return 8;
    default: return 1;
  }
}

// True for the orientations that swap width and height; size() and pixelsToRect both rely on it.
bool sideways(UIImageOrientation o) {
  return o == UIImageOrientationLeft || o == UIImageOrientationRight || o == UIImageOrientationLeftMirrored ||
         o == UIImageOrientationRightMirrored;
}

// Stored pixel (u, v) → displayed pixel, for stored size sw × sh.
QTransform orientationTransform(UIImageOrientation o, double sw, double sh) {
  // QTransform(a, b, c, d, dx, dy) gives x = a·u + c·v + dx and y = b·u + d·v + dy. For Right and
  // a stored 100 × 50, (0, 0) goes to (50, 0) and (100, 0) to (50, 100), a quarter turn clockwise.
  // The offsets bring the turned picture back to coordinates from 0 up.
  switch (o) {
    case UIImageOrientationDown: return QTransform(-1, 0, 0, -1, sw, sh);
    case UIImageOrientationLeft: return QTransform(0, -1, 1, 0, 0, sw);
    case UIImageOrientationRight: return QTransform(0, 1, -1, 0, sh, 0);
    case UIImageOrientationUpMirrored: return QTransform(-1, 0, 0, 1, sw, 0);
    case UIImageOrientationDownMirrored: return QTransform(1, 0, 0, -1, 0, sh);
    case UIImageOrientationLeftMirrored: return QTransform(0, 1, 1, 0, 0, 0);
    case UIImageOrientationRightMirrored: return QTransform(0, -1, -1, 0, sh, sw);
    default: return QTransform();
  }
}

// Held around each lookup and insertion in namedCache(), but not while a file is read and decoded,
// so a slow load doesn't hold up other threads.
std::mutex g_namedMutex;
std::map<std::string, std::shared_ptr<UIImage>>& namedCache() {
  // Never destroyed: a worker may still load a named picture as the process exits.
  static auto& cache = *new std::map<std::string, std::shared_ptr<UIImage>>;
  return cache;
}

}  // namespace

CGFloat UIImage_scaleOfFileName(const std::string& path) {
  std::string base = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  const auto dot = base.find_last_of('.');
  if (dot != std::string::npos) base = base.substr(0, dot);
  // The length must exceed 3: a file called just "@2x.png" has no name before the suffix and
  // counts as scale 1.
  if (base.size() > 3 && base.compare(base.size() - 3, 3, "@2x") == 0) return 2;
  if (base.size() > 3 && base.compare(base.size() - 3, 3, "@3x") == 0) return 3;
  return 1;
}

// A scale of zero, below zero or NaN becomes 1, because size() divides by it.
UIImage::UIImage(CGImageRef image, CGFloat scale, UIImageOrientation orientation)
    : cgImage_(std::move(image)), scale_(scale > 0 ? scale : 1), orientation_(orientation) {}

std::shared_ptr<UIImage> UIImage::imageWithCGImage(const CGImageRef& image, CGFloat scale, UIImageOrientation o) {
  if (!image) return nullptr;
  return std::make_shared<UIImage>(image, scale, o);
}

// The EXIF value picks the orientation and leaves the pixels unturned. Bytes that don't decode
// give nullptr.
std::shared_ptr<UIImage> UIImage::imageWithData(const NSData& data, CGFloat scale) {
  gfx::Decoded d = gfx::decode(data, true);
  if (!d.ok) return nullptr;
  return imageWithCGImage(d.image, scale, UIImage_orientationFromExif(d.exifOrientation));
}

std::shared_ptr<UIImage> UIImage::imageWithContentsOfFile(const std::string& path) {
  std::optional<NSData> data = NSData_dataWithContentsOfFile(path);
  if (!data) return nullptr;
  return imageWithData(*data, UIImage_scaleOfFileName(path));
}

std::shared_ptr<UIImage> UIImage::imageNamed(const std::string& name) { return imageNamed(name, NSBundle::mainBundle()); }

std::shared_ptr<UIImage> UIImage::imageNamed(const std::string& name, const std::shared_ptr<NSBundle>& bundle) {
  if (name.empty() || !bundle) return nullptr;
  // The bundle path is part of the key, so two bundles may hold different pictures under one name.
  const std::string key = bundle->bundlePath() + "\n" + name;
  {
    std::lock_guard<std::mutex> lock(g_namedMutex);
    auto it = namedCache().find(key);
    if (it != namedCache().end()) return it->second;
  }
  std::string base = name, ext;
  const auto slash = name.find_last_of('/');
  const auto dot = name.find_last_of('.');
  static const char* known[] = {"png", "jpg", "jpeg", "gif", "bmp", "pnga"};
  // The dot must come after the last slash and the ending must be a known one. "icon.jpg" splits
  // into "icon" and "jpg"; "v1.2" stays whole and is tried as png, then jpg.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    std::string e = name.substr(dot + 1);
    for (const char* k : known)
      if (e == k) base = name.substr(0, dot), ext = e;
  }
  std::vector<std::string> exts = ext.empty() ? std::vector<std::string>{"png", "jpg"} : std::vector<std::string>{ext};
  // Rounded and held to 1…3, the scales files are looked up for. A screen scale of 2 gives the
  // order 2, 3, 1, so a larger picture is preferred to a smaller one.
  const int screen = std::clamp(int(std::lround(UIGraphics_mainScreenScale())), 1, 3);
  std::vector<int> scales{screen};
  for (int s : {3, 2, 1})
    if (s != screen) scales.push_back(s);
  std::shared_ptr<UIImage> found;
  for (int s : scales) {
    for (const auto& e : exts) {
      const std::string file = s == 1 ? base : base + "@" + std::to_string(s) + "x";
      const std::string path = bundle->pathForResource(file, e);
      if (path.empty()) continue;
      std::optional<NSData> data = NSData_dataWithContentsOfFile(path);
      // A file that can't be read or decoded leaves found null, and the search goes on with the
      // next extension or scale.
      if (data) found = imageWithData(*data, s);
      if (found) break;
    }
    if (found) break;
  }
  // A miss isn't stored, so a missing name is searched for again at the next call. Two threads
  // that load one name at once both get here; the later entry replaces the earlier, whose image
  // lives on with its owners.
  if (found) {
    std::lock_guard<std::mutex> lock(g_namedMutex);
    namedCache()[key] = found;
  }
  return found;
}

// Pixels over scale, swapped when sideways: a stored 100 × 50 at scale 2 and orientation Right is
// 25 × 50 points.
CGSize UIImage::size() const {
  const double w = double(CGImageGetWidth(cgImage_)), h = double(CGImageGetHeight(cgImage_));
  return sideways(orientation_) ? CGSize{h / scale_, w / scale_} : CGSize{w / scale_, h / scale_};
}

std::shared_ptr<UIImage> UIImage::imageWithRenderingMode(UIImageRenderingMode mode) const {
  // Changing a copy leaves this image as it was, which matters for one from imageNamed, where
  // other callers hold the same object.
  auto copy = std::make_shared<UIImage>(*this);
  copy->renderingMode_ = mode;
  return copy;
}

std::shared_ptr<UIImage> UIImage::resizableImageWithCapInsets(UIEdgeInsets insets) const {
  return resizableImageWithCapInsets(insets, UIImageResizingModeTile);
}

std::shared_ptr<UIImage> UIImage::resizableImageWithCapInsets(UIEdgeInsets insets, UIImageResizingMode mode) const {
  auto copy = std::make_shared<UIImage>(*this);
  copy->capInsets_ = insets;
  copy->resizingMode_ = mode;
  return copy;
}

namespace {
std::atomic<size_t> gTints{0};
}  // namespace

size_t gfx::tintsMade() { return gTints; }

std::shared_ptr<UIImage> UIImage::imageWithTintColor(const std::shared_ptr<UIColor>& color) const {
  if (!color) return std::make_shared<UIImage>(*this);
  // Counted here, after the null check, so a plain copy for a null colour doesn't show in
  // gfx::tintsMade().
  ++gTints;
  CGFloat rgba[4];
  color->getRed(&rgba[0], &rgba[1], &rgba[2], &rgba[3]);
  QImage src = gfx::drawable(cgImage_).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  const QColor c = gfx::toQColor(rgba);
  const int cr = c.red(), cg = c.green(), cb = c.blue(), ca = c.alpha();
  for (int y = 0; y < src.height(); ++y) {
    uint8_t* p = src.scanLine(y);
    for (int x = 0; x < src.width(); ++x, p += 4) {
      // The source's colours are ignored. Adding 127 before dividing by 255 rounds to nearest, and
      // colour is multiplied by the new alpha to stay premultiplied: alpha 128 under an opaque
      // colour with red 200 gives a = 128 and red 100.
      const int a = (p[3] * ca + 127) / 255;
      p[0] = uint8_t((cr * a + 127) / 255);
      p[1] = uint8_t((cg * a + 127) / 255);
      p[2] = uint8_t((cb * a + 127) / 255);
      p[3] = uint8_t(a);
    }
  }
  auto out = std::make_shared<UIImage>(gfx::imageFromQImage(src), scale_, orientation_);
  out->renderingMode_ = UIImageRenderingModeAlwaysOriginal;
  out->capInsets_ = capInsets_;
  out->resizingMode_ = resizingMode_;
  return out;
}

void UIImage::drawInRect(CGRect rect) const { drawInRect(rect, kCGBlendModeNormal, 1); }

void UIImage::drawInRect(CGRect rect, CGBlendMode blendMode, CGFloat alpha) const {
  CGContextRef c = UIGraphicsGetCurrentContext();
  if (!c || !cgImage_) return;
  rect = CGRectStandardize(rect);
  if (CGRectIsEmpty(rect)) return;
  // The early returns come before this save, so each save meets its restore below. Blend mode and
  // alpha set here don't outlast the draw.
  CGContextSaveGState(c);
  CGContextSetBlendMode(c, blendMode);
  CGContextSetAlpha(c, alpha);
  QImage src = gfx::drawable(cgImage_);
  const double sw = src.width(), sh = src.height();
  if (!capped()) {
    gfx::drawPixels(c->impl(), pixelsToRect(rect, sw, sh), src);
  } else {
    // Nine parts: corners at their size, edges and centre stretched.
    const double s = scale_;
    const double L = capInsets_.left, R = capInsets_.right, T = capInsets_.top, B = capInsets_.bottom;
    // Source cuts are in pixels, target cuts in points. At scale 2, 40 pixels with left and right
    // insets of 5 are cut at 0, 10, 30, 40; in a rect 100 wide from 0 they land at 0, 5, 95, 100,
    // so the middle 20 pixels cover 90 points.
    const double sx[4] = {0, L * s, sw - R * s, sw}, sy[4] = {0, T * s, sh - B * s, sh};
    const double dx[4] = {rect.origin.x, rect.origin.x + L, rect.origin.x + rect.size.width - R, rect.origin.x + rect.size.width};
    const double dy[4] = {rect.origin.y, rect.origin.y + T, rect.origin.y + rect.size.height - B, rect.origin.y + rect.size.height};
    for (int j = 0; j < 3; ++j) {
      for (int i = 0; i < 3; ++i) {
        const int x0 = int(std::lround(sx[i])), x1 = int(std::lround(sx[i + 1]));
        const int y0 = int(std::lround(sy[j])), y1 = int(std::lround(sy[j + 1]));
        // Skips strips without width or height, such as those of a zero inset, or a middle
        // squeezed out by insets larger than the picture or the rect.
        if (x1 <= x0 || y1 <= y0 || dx[i + 1] <= dx[i] || dy[j + 1] <= dy[j]) continue;
        QImage part = src.copy(x0, y0, x1 - x0, y1 - y0);
        QTransform local((dx[i + 1] - dx[i]) / (x1 - x0), 0, 0, (dy[j + 1] - dy[j]) / (y1 - y0), dx[i], dy[j]);
        gfx::drawPixels(c->impl(), local, part);
      }
    }
  }
  CGContextRestoreGState(c);
}

// Insets count for upright images; one with another orientation is drawn whole through
// pixelsToRect.
bool UIImage::capped() const { return capInsets_ != UIEdgeInsetsZero && orientation_ == UIImageOrientationUp; }

QTransform UIImage::pixelsToRect(CGRect rect, double sw, double sh) const {
  const double dw = sideways(orientation_) ? sh : sw, dh = sideways(orientation_) ? sw : sh;
  // Qt applies the left factor first: stored pixels are turned into displayed ones, then scaled
  // and moved into rect. That is why the divisors are the displayed dw and dh.
  return orientationTransform(orientation_, sw, sh) *
         QTransform(rect.size.width / dw, 0, 0, rect.size.height / dh, rect.origin.x, rect.origin.y);
}

std::shared_ptr<UIImage> UIImage::reductionForDrawingInRect(CGRect rect) const {
  CGContextRef c = UIGraphicsGetCurrentContext();
  rect = CGRectStandardize(rect);
  // A mask's pixels are made afresh at each draw: nothing to keep a reduction of.
  if (!c || !cgImage_ || CGImageIsMask(cgImage_) || capped() || CGRectIsEmpty(rect)) return nullptr;
  const QImage src = gfx::drawable(cgImage_);
  const QSize to = gfx::reductionSize(c->impl(), pixelsToRect(rect, src.width(), src.height()), src.size());
  // A picture drawn split is reduced split, at each draw.
  if (to.isEmpty() || !gfx::keepsItsColoursWithinAlpha(src)) return nullptr;
  auto out = imageWithCGImage(gfx::imageFromQImage(gfx::reduction(src, to)));
  // Ties the reduction to these exact pixels; isReductionForDrawingInRect compares the key before
  // it accepts one.
  if (out) out->reducedFrom_ = src.cacheKey();
  return out;
}

bool UIImage::isReductionForDrawingInRect(const std::shared_ptr<UIImage>& reduction, CGRect rect) const {
  CGContextRef c = UIGraphicsGetCurrentContext();
  rect = CGRectStandardize(rect);
  if (!c || !cgImage_ || !reduction || capped() || CGRectIsEmpty(rect)) return false;
  const QImage src = gfx::drawable(cgImage_);
  if (reduction->reducedFrom_ != src.cacheKey()) return false;
  // The size needed depends on the current context as well as on rect, so it is worked out anew
  // and a reduction kept for another size is refused.
  const QSize to = gfx::reductionSize(c->impl(), pixelsToRect(rect, src.width(), src.height()), src.size());
  return !to.isEmpty() && to == QSize(int(CGImageGetWidth(reduction->cgImage_)), int(CGImageGetHeight(reduction->cgImage_)));
}

void UIImage::drawInRect(CGRect rect, const std::shared_ptr<UIImage>& reduction) const {
  // Passing this test also means there is a context, an image and a non-empty rect, so none is
  // checked again below.
  if (!isReductionForDrawingInRect(reduction, rect)) return drawInRect(rect);
  CGContextRef c = UIGraphicsGetCurrentContext();
  rect = CGRectStandardize(rect);
  const QImage src = gfx::drawable(cgImage_);
  CGContextSaveGState(c);
  CGContextSetBlendMode(c, kCGBlendModeNormal);
  CGContextSetAlpha(c, 1);
  // The transform is worked out from the full picture's size, not the reduction's, since both are
  // handed over.
  gfx::drawPixels(c->impl(), pixelsToRect(rect, src.width(), src.height()), src, gfx::drawable(reduction->cgImage_));
  CGContextRestoreGState(c);
}

void UIImage::drawAtPoint(CGPoint p) const { drawAtPoint(p, kCGBlendModeNormal, 1); }
void UIImage::drawAtPoint(CGPoint p, CGBlendMode blendMode, CGFloat alpha) const {
  const CGSize s = size();
  drawInRect(CGRectMake(p.x, p.y, s.width, s.height), blendMode, alpha);
}

namespace {

NSData encode(const std::shared_ptr<UIImage>& image, const char* format, int quality, bool withOrientation) {
  if (!image || !image->CGImage()) return {};
  // Stays in scope until the function returns, so it spans the whole encoding; when it tests false
  // the result is empty data.
  const gfx::CodecUse use;
  if (!use) return {};
  QImage pixels = gfx::straightRGBA(image->CGImage());
  if (std::string(format) == "jpeg") {
    // JPEG has no alpha: premultiplied colour is the colour over black.
    QImage pm = gfx::drawable(image->CGImage()).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    pixels = QImage(pm.width(), pm.height(), QImage::Format_RGB888);
    // Short of memory Qt makes a null image, whose rows are no memory at all.
    if (pixels.isNull()) return {};
    for (int y = 0; y < pm.height(); ++y) {
      const uint8_t* s = pm.constScanLine(y);
      uint8_t* d = pixels.scanLine(y);
      // Steps 4 bytes in the source and 3 in the target, leaving alpha out. Each row starts from
      // scanLine because Qt pads rows to 4 bytes: 3 RGB pixels take 9 bytes in a row of 12.
      for (int x = 0; x < pm.width(); ++x, s += 4, d += 3) d[0] = s[0], d[1] = s[1], d[2] = s[2];
    }
  }
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  QImageWriter writer(&buf, format);
  // PNG passes -1, which leaves the writer's default quality.
  if (quality >= 0) writer.setQuality(quality);
  if (!writer.write(pixels)) return {};
  NSData data(out.begin(), out.end());
  const int exif = exifFromOrientation(image->imageOrientation());
  // The size check keeps the insertion point, begin() + 2, inside the data.
  if (withOrientation && exif != 1 && data.size() > 2) {
    // An EXIF segment holding only the orientation, right after the start marker.
    const uint8_t app1[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,  'I', 'I', 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00,
                            0x01, 0x00, 0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, uint8_t(exif), 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x00};
    data.insert(data.begin() + 2, std::begin(app1), std::end(app1));
  }
  return data;
}

}  // namespace

NSData UIImagePNGRepresentation(const std::shared_ptr<UIImage>& image) { return encode(image, "png", -1, false); }

NSData UIImageJPEGRepresentation(const std::shared_ptr<UIImage>& image, CGFloat quality) {
  // Written as a negation so that NaN becomes 0 too, as lround has no usable result for it. After
  // the clamp, 0.8 is passed on as 80.
  if (!(quality >= 0)) quality = 0;
  return encode(image, "jpeg", int(std::lround(std::min<CGFloat>(quality, 1) * 100)), true);
}
