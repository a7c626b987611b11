#include "platform/graphics/CGContext.h"

#include "platform/graphics/CodecUse.h"

#include "platform/graphics/ContextPrivate.h"
#include "platform/graphics/PathPrivate.h"
#include "platform/graphics/TextPrivate.h"

#include <opencv2/imgproc.hpp>

#include <QLinearGradient>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>
#include <new>

CGContext::CGContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CGContext::~CGContext() = default;

namespace gfx {

QPainter::CompositionMode compositionMode(CGBlendMode mode) {
  switch (mode) {
    case kCGBlendModeMultiply: return QPainter::CompositionMode_Multiply;
    case kCGBlendModeScreen: return QPainter::CompositionMode_Screen;
    case kCGBlendModeOverlay: return QPainter::CompositionMode_Overlay;
    case kCGBlendModeSoftLight: return QPainter::CompositionMode_SoftLight;
    case kCGBlendModeClear: return QPainter::CompositionMode_Clear;
    case kCGBlendModeDestinationIn: return QPainter::CompositionMode_DestinationIn;
    case kCGBlendModeDestinationOut: return QPainter::CompositionMode_DestinationOut;
    case kCGBlendModeNormal: break;
  }
  return QPainter::CompositionMode_SourceOver;
}

namespace {

// True when t maps pixel centres onto pixel centres one to one (quarter
// turns, mirrors, whole-pixel shifts): then sampling must not blur.
bool pixelExact(const QTransform& t) {
  auto unit = [](double v) { return std::fabs(v) < 1e-9 || std::fabs(std::fabs(v) - 1) < 1e-9; };
  auto whole = [](double v) { return std::fabs(v - std::round(v)) < 1e-6; };
  if (!unit(t.m11()) || !unit(t.m12()) || !unit(t.m21()) || !unit(t.m22())) return false;
  if (std::fabs(std::fabs(t.m11()) + std::fabs(t.m21()) - 1) > 1e-9) return false;
  if (std::fabs(std::fabs(t.m12()) + std::fabs(t.m22()) - 1) > 1e-9) return false;
  return whole(t.dx()) && whole(t.dy());
}

std::atomic<size_t> gAlphaScans{0};

// Whether a premultiplied picture holds colours above their alpha (a
// shader's output, say). The answer for a still picture (an image's pixels,
// never drawn on) is remembered for the ones asked about last. A screen
// draws dozens of pictures a frame, and pictures made afresh at each draw
// come and go among them: the list holds more than a screen shows and keeps
// the ones asked about again, so each frame does not look all of them over.
// The list is shared by all threads: a large photo looked over by the worker
// that averaged it down is not looked over again by the main thread's draw.
struct AlphaAnswers {
  std::mutex lock;
  std::vector<std::pair<qint64, bool>> seen;  // most recent last
};
// Never destroyed: a worker still drawing as the process exits may reach it.
AlphaAnswers& alphaAnswers() {
  static AlphaAnswers* answers = new AlphaAnswers;
  return *answers;
}

bool exceedsItsAlpha(const QImage& src, bool still) {
  if (src.format() != QImage::Format_RGBA8888_Premultiplied && src.format() != QImage::Format_ARGB32_Premultiplied)
    return false;
  AlphaAnswers& answers = alphaAnswers();
  const qint64 key = src.cacheKey();
  const auto find = [&] {
    return std::find_if(answers.seen.begin(), answers.seen.end(), [&](const auto& k) { return k.first == key; });
  };
  if (still) {
    std::lock_guard<std::mutex> lock(answers.lock);
    auto hit = find();
    if (hit != answers.seen.end()) {
      const bool answer = hit->second;
      std::rotate(hit, hit + 1, answers.seen.end());
      return answer;
    }
  }
  // Looked over outside the lock: another thread's draw does not wait on it.
  ++gAlphaScans;
  bool exceeds = false;
  for (int y = 0; y < src.height() && !exceeds; ++y) {
    const uint8_t* p = src.constScanLine(y);  // alpha in the last byte of both (little-endian)
    for (int x = 0; x < src.width(); ++x, p += 4)
      if (p[0] > p[3] || p[1] > p[3] || p[2] > p[3]) {
        exceeds = true;
        break;
      }
  }
  if (still) {
    std::lock_guard<std::mutex> lock(answers.lock);
    if (find() == answers.seen.end()) {
      if (answers.seen.size() >= 256) answers.seen.erase(answers.seen.begin());
      answers.seen.emplace_back(key, exceeds);
    }
  }
  return exceeds;
}

// A picture as a step draws it. Core Graphics' source-over saturates
// colours above their alpha where Qt's carries them into the next channel:
// such a picture draws as its colours held at their alpha and, when the step
// draws straight onto its target, the rest added after it with saturation
// (a step drawn apart for a shadow or a mask keeps the held colours only).
struct Drawn {
  QImage picture, excess;  // excess: null when nothing is added
};

Drawn split(const QImage& src) {
  Drawn d{src.convertToFormat(QImage::Format_RGBA8888_Premultiplied).copy(), QImage()};
  d.excess = QImage(d.picture.size(), QImage::Format_RGBA8888_Premultiplied);
  for (int y = 0; y < d.picture.height(); ++y) {
    uint8_t* h = d.picture.scanLine(y);
    uint8_t* e = d.excess.scanLine(y);
    for (int x = 0; x < d.picture.width(); ++x, h += 4, e += 4) {
      for (int k = 0; k < 3; ++k) {
        e[k] = h[k] > h[3] ? uint8_t(h[k] - h[3]) : 0;
        h[k] = std::min(h[k], h[3]);
      }
      e[3] = 0;
    }
  }
  return d;
}

Drawn drawnFor(const CGContext::Impl& c, const QImage& src, bool still) {
  if (c.gs.blend != kCGBlendModeNormal || !exceedsItsAlpha(src, still)) return {src, QImage()};
  // The last still pictures split, so that a frame drawn again is not split again.
  static thread_local std::vector<std::pair<qint64, Drawn>> splits;
  const qint64 key = src.cacheKey();
  auto hit = std::find_if(splits.begin(), splits.end(), [&](const auto& e) { return still && e.first == key; });
  Drawn d;
  if (hit != splits.end()) {
    d = hit->second;
  } else {
    d = split(src);
    if (still) {
      if (splits.size() >= 2) splits.erase(splits.begin());
      splits.emplace_back(key, d);
    }
  }
  if (c.gs.hasShadow || !c.gs.mask.isNull()) d.excess = QImage();
  return d;
}

// Adds a split picture's excess where its held colours were drawn.
void addExcess(QPainter& p, QPointF at, const QImage& excess, const QRect& source) {
  if (excess.isNull()) return;
  p.setCompositionMode(QPainter::CompositionMode_Plus);
  p.drawImage(at, excess, source);
}

}  // namespace

namespace {
std::atomic<size_t> gReductions{0};
thread_local size_t gThreadReductions = 0;

// The size a smooth draw under t (pixels to device) first averages a picture
// of iw x ih down to; empty when it draws the picture itself.
QSize reductionUnder(const CGContext::Impl& c, const QTransform& t, double iw, double ih) {
  if (pixelExact(t) || c.gs.interpolation == kCGInterpolationNone || t.isRotating()) return QSize();
  const double sx = std::fabs(t.m11()), sy = std::fabs(t.m22());
  if (sx >= 0.5 && sy >= 0.5) return QSize();
  return QSize(std::max(1, int(std::lround(iw * sx))), std::max(1, int(std::lround(ih * sy))));
}
}  // namespace

QSize reductionSize(const CGContext::Impl& c, const QTransform& local, const QSize& picture) {
  return reductionUnder(c, local * c.userToDevice(), picture.width(), picture.height());
}

QImage reduce(const QImage& src, const QSize& to) {
  ++gReductions;
  ++gThreadReductions;
  return src.convertToFormat(QImage::Format_RGBA8888_Premultiplied).scaled(to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

size_t reductionsMade() { return gReductions; }
size_t reductionsMadeOnThisThread() { return gThreadReductions; }

namespace {
// Reductions shared by every draw and image view on any thread: one picture
// at one size (the next frame, a cell reused for a picture it showed before,
// a second view of it) is averaged once. The least recently used go first.
struct Kept {
  qint64 key;
  QSize size;
  QImage image;
};
struct KeptStore {
  std::mutex lock;
  std::list<Kept> kept;  // most recent first
  size_t bytes = 0;
};
// Never destroyed: a worker still drawing as the process exits may reach it.
KeptStore& kept() {
  static KeptStore* store = new KeptStore;
  return *store;
}

size_t bytesOf(const QImage& image) { return size_t(image.sizeInBytes()); }
}  // namespace

QImage reduction(const QImage& src, const QSize& to) {
  const qint64 key = src.cacheKey();
  KeptStore& store = kept();
  const auto find = [&] {
    return std::find_if(store.kept.begin(), store.kept.end(), [&](const Kept& k) { return k.key == key && k.size == to; });
  };
  {
    std::lock_guard<std::mutex> lock(store.lock);
    auto hit = find();
    if (hit != store.kept.end()) {
      store.kept.splice(store.kept.begin(), store.kept, hit);
      return hit->image;
    }
  }
  // Averaged outside the lock: another thread's draw does not wait on it.
  QImage small = reduce(src, to);
  const size_t bytes = bytesOf(small);
  if (bytes > kReductionStoreBytes) return small;
  std::lock_guard<std::mutex> lock(store.lock);
  if (find() != store.kept.end()) return small;  // another thread's came first
  store.kept.push_front({key, to, small});
  store.bytes += bytes;
  while (store.bytes > kReductionStoreBytes) {
    store.bytes -= bytesOf(store.kept.back().image);
    store.kept.pop_back();
  }
  return small;
}

size_t reductionStoreBytes() {
  KeptStore& store = kept();
  std::lock_guard<std::mutex> lock(store.lock);
  return store.bytes;
}

size_t alphaScansMade() { return gAlphaScans; }

bool keepsItsColoursWithinAlpha(const QImage& src) { return !exceedsItsAlpha(src, true); }

void drawPixels(CGContext::Impl& c, const QTransform& local, QImage src, const QImage& reduced) {
  if (src.isNull()) return;
  const double iw = src.width(), ih = src.height();
  QTransform t = local * c.userToDevice();
  const QSize to = reductionUnder(c, t, iw, ih);
  // A reduction kept from an earlier draw stands for a picture within its alpha.
  const bool kept = !reduced.isNull() && !to.isEmpty() && reduced.size() == to;
  const Drawn drawn = kept ? Drawn{src, QImage()} : drawnFor(c, src, true);
  src = drawn.picture;
  const QTransform whole = t;
  const bool exact = pixelExact(t);
  const bool smooth = !exact && c.gs.interpolation != kCGInterpolationNone;
  // Large reductions: average first, so the result does not alias.
  if (!to.isEmpty()) {
    t = QTransform::fromScale(iw / to.width(), ih / to.height()) * t;
    src = kept ? reduced : reduction(src, to);
  }
  c.paint(
      [&](QPainter& p) {
        p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        if (exact) p.setRenderHint(QPainter::Antialiasing, false);
        const QTransform base = p.transform();
        p.setTransform(t, true);
        p.drawImage(QPointF(0, 0), src);
        if (!drawn.excess.isNull()) {
          p.setTransform(base);
          p.setTransform(whole, true);
          addExcess(p, QPointF(0, 0), drawn.excess, drawn.excess.rect());
        }
      },
      t.mapRect(QRectF(0, 0, src.width(), src.height())));
}

void drawDeviceImage(CGContext::Impl& c, QPoint at, const QImage& src) {
  if (src.isNull()) return;
  const Drawn drawn = drawnFor(c, src, false);
  c.paint(
      [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(at, drawn.picture);
        addExcess(p, at, drawn.excess, drawn.excess.rect());
      },
      QRectF(at, src.size()));
}

}  // namespace gfx

QTransform CGContext::Impl::userToDevice() const { return gfx::toQt(gs.ctm) * flip(); }

void CGContext::Impl::pull() {
  if (wrapped) return;
  surface = gfx::toCanonical(data, bytesPerRow, width, height, layout).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  gfx::setPointDensity(surface);
}

void CGContext::Impl::push() {
  if (wrapped) return;
  gfx::fromImage(surface, layout, data, bytesPerRow);
}

namespace {

// The coverage of a drawn step blurred by a Gaussian of `sigma` pixels.
// Only the alpha is blurred; a wide blur runs on a copy reduced by 2 or 4
// (its own spread makes up for the reduction and the enlargement after,
// which add about f²/4 of variance), and a step drawn again as it was (a
// still shadowed view, frame after frame) reuses its blur.
QImage blurredCoverage(const QImage& layer, double sigma) {
  const int w = layer.width(), h = layer.height();
  QImage a(w, h, QImage::Format_Alpha8);
  uint64_t hash = 1469598103934665603ull;
  for (int y = 0; y < h; ++y) {
    const QRgb* src = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
    uchar* dst = a.scanLine(y);
    for (int x = 0; x < w; ++x) dst[x] = uchar(qAlpha(src[x]));
    for (int x = 0; x + 8 <= w; x += 8) {
      uint64_t v;
      std::memcpy(&v, dst + x, 8);
      hash = (hash ^ v) * 1099511628211ull;
    }
    for (int x = w & ~7; x < w; ++x) hash = (hash ^ dst[x]) * 1099511628211ull;
  }
  if (sigma <= 0.01) return a;
  struct Blurred {
    uint64_t hash;
    int w, h;
    double sigma;
    QImage image;
  };
  static thread_local std::vector<Blurred> cache;
  auto hit = std::find_if(cache.begin(), cache.end(), [&](const Blurred& b) {
    return b.hash == hash && b.w == w && b.h == h && b.sigma == sigma;
  });
  if (hit != cache.end()) {
    Blurred b = std::move(*hit);
    cache.erase(hit);
    cache.push_back(std::move(b));
    return cache.back().image;
  }
  const int f = sigma >= 8 ? 4 : sigma >= 4 ? 2 : 1;
  QImage out(w, h, QImage::Format_Alpha8);
  cv::Mat src(h, w, CV_8UC1, a.bits(), size_t(a.bytesPerLine()));
  cv::Mat dst(h, w, CV_8UC1, out.bits(), size_t(out.bytesPerLine()));
  if (f == 1) {
    cv::GaussianBlur(src, dst, cv::Size(0, 0), sigma, sigma, cv::BORDER_CONSTANT);
  } else {
    const int W = (w + f - 1) / f * f, H = (h + f - 1) / f * f;
    cv::Mat padded, small, big;
    cv::copyMakeBorder(src, padded, 0, H - h, 0, W - w, cv::BORDER_CONSTANT, 0);
    cv::resize(padded, small, cv::Size(W / f, H / f), 0, 0, cv::INTER_AREA);
    const double s = std::sqrt(sigma * sigma - f * f / 4.0) / f;
    cv::GaussianBlur(small, small, cv::Size(0, 0), s, s, cv::BORDER_CONSTANT);
    cv::resize(small, big, cv::Size(W, H), 0, 0, cv::INTER_LINEAR);
    big(cv::Rect(0, 0, w, h)).copyTo(dst);
  }
  if (cache.size() >= 24) cache.erase(cache.begin());
  cache.push_back({hash, w, h, sigma, out});
  return out;
}

QImage shadowOf(const QImage& layer, const QColor& color, CGFloat blur) {
  const QImage cover = blurredCoverage(layer, blur / 2);
  QImage s(layer.size(), QImage::Format_ARGB32_Premultiplied);
  const int r = color.red(), g = color.green(), b = color.blue(), a = color.alpha();
  QRgb tint[256];
  for (int c = 0; c < 256; ++c) {
    const int al = (c * a + 127) / 255;
    tint[c] = qRgba(r * al / 255, g * al / 255, b * al / 255, al);
  }
  const int w = layer.width(), h = layer.height();
  for (int y = 0; y < h; ++y) {
    const uchar* src = cover.constScanLine(y);
    QRgb* dst = reinterpret_cast<QRgb*>(s.scanLine(y));
    for (int x = 0; x < w; ++x) dst[x] = tint[src[x]];
  }
  return s;
}

// Without compositing (a step drawn apart for its shadow or mask) the clip
// waits too: it applies when the step and its shadow are composited, so a
// shape clipped away still casts its shadow (the outer-shadow idiom).
void applyState(QPainter& p, const CGContext::Impl::GState& gs, bool withCompositing) {
  p.setRenderHint(QPainter::Antialiasing, gs.antialias && gs.allowsAntialias);
  p.setRenderHint(QPainter::SmoothPixmapTransform, gs.interpolation != kCGInterpolationNone);
  if (withCompositing)
    for (size_t i = 0; i < gs.clips.size(); ++i) p.setClipPath(gs.clips[i], i == 0 ? Qt::ReplaceClip : Qt::IntersectClip);
  if (withCompositing) {
    p.setOpacity(std::clamp<CGFloat>(gs.alpha, 0, 1));
    p.setCompositionMode(gfx::compositionMode(gs.blend));
  }
}

}  // namespace

void CGContext::Impl::paint(const std::function<void(QPainter&)>& op, const QRectF& bounds) {
  // A worker may still draw as the process exits, when the painter's statics
  // (the application font among them) are about to go: it draws nothing then.
  const gfx::CodecUse use;
  if (!use) return;
  pull();
  Layer* layer = layers.empty() ? nullptr : &layers.back();
  QImage* target = layer ? &layer->image : &surface;
  const QPoint origin = layer ? layer->origin : QPoint();
  const QRect targetRect(origin, target->size());
  const bool masked = !gs.mask.isNull();
  const int margin = gs.hasShadow ? int(std::ceil(1.5 * gs.shadow.blur)) + 2 : 2;
  const QPointF off = gs.hasShadow ? QPointF(gs.shadow.offset.width, -gs.shadow.offset.height) : QPointF();
  // Of bounds reaching far past the target (a shape many times the
  // context's size, the frame of an inner shadow) only the part that can show
  // on it counts: the target widened by the blur's and the offset's reach.
  const bool bounded = !bounds.isEmpty() && std::isfinite(bounds.left()) && std::isfinite(bounds.top()) &&
                       std::isfinite(bounds.right()) && std::isfinite(bounds.bottom());
  const double reach = margin + std::fabs(off.x()) + std::fabs(off.y());
  const QRectF near = bounded ? bounds & QRectF(targetRect).adjusted(-reach, -reach, reach, reach) : QRectF();
  const bool nowhere = bounded && near.isEmpty();
  if (layer) {
    // What this step may touch: its bounds (and shadow), else its clip, else the whole layer.
    QRect touched = targetRect;
    if (nowhere) {
      touched = QRect();
    } else if (bounded) {
      const QRect b = near.toAlignedRect().adjusted(-margin, -margin, margin, margin);
      touched = b.united(b.translated(off.toPoint()));
    } else if (!gs.clips.empty()) {
      QRectF c = gs.clips.front().boundingRect();
      for (const auto& clip : gs.clips) c &= clip.boundingRect();
      touched = c.toAlignedRect().adjusted(-1, -1, 1, 1);
    }
    layer->drawn |= touched & targetRect;
  }
  auto limit = [&](QPainter& p) {
    if (!layer && !surfaceLimit.isNull())
      p.setClipRect(QRectF(surfaceLimit).translated(origin), gs.clips.empty() ? Qt::ReplaceClip : Qt::IntersectClip);
  };
  if (!gs.hasShadow && !masked) {
    QPainter p(target);
    p.translate(-origin);
    applyState(p, gs, true);
    limit(p);
    op(p);
    push();
    return;
  }
  // The step (and its shadow) on a layer around where it draws, masked and
  // then composited.
  QRect area = targetRect;
  if (bounded) area = near.toAlignedRect().adjusted(-margin, -margin, margin, margin);
  const QRect visible =
      nowhere ? QRect() : targetRect.intersected(area.united(area.translated(off.toPoint())));
  if (!visible.isEmpty()) {
    QImage step(area.size(), QImage::Format_ARGB32_Premultiplied);
    gfx::setPointDensity(step);
    step.fill(Qt::transparent);
    {
      QPainter p(&step);
      p.translate(-area.topLeft());
      applyState(p, gs, false);
      op(p);
    }
    auto applyMask = [&](QImage& img, QPointF at) {
      if (!masked) return;
      QPainter q(&img);
      q.setCompositionMode(QPainter::CompositionMode_DestinationIn);
      q.drawImage(-at, gs.mask);
    };
    QPainter p(target);
    p.translate(-origin);
    applyState(p, gs, true);
    limit(p);
    if (gs.hasShadow) {
      QImage shadow = shadowOf(step, gs.shadow.color, gs.shadow.blur);
      applyMask(shadow, QPointF(area.topLeft()) + off);
      p.drawImage(QPointF(area.topLeft()) + off, shadow);
    }
    applyMask(step, QPointF(area.topLeft()));
    p.drawImage(area.topLeft(), step);
  }
  push();
}

namespace gfx {

void drawShadowUnder(CGContext::Impl& c, CGSize offset, CGFloat blur, const QColor& color) {
  if (!c.layers.empty()) return;
  const CodecUse use;
  if (!use) return;
  c.pull();
  const QImage shadow = shadowOf(c.surface, color, std::max<CGFloat>(0, blur));
  {
    QPainter p(&c.surface);
    applyState(p, c.gs, true);
    p.setOpacity(1);
    p.setCompositionMode(QPainter::CompositionMode_DestinationOver);
    p.drawImage(QPointF(offset.width, -offset.height), shadow);
  }
  c.push();
}

}  // namespace gfx

CGGradientRef CGGradientCreateWithColorComponents(const CGColorSpaceRef& space, const CGFloat* comps,
                                                  const CGFloat* locations, size_t count) {
  if (!space || !comps || count == 0) return nullptr;
  const size_t n = space->numberOfComponents() + 1;
  auto g = std::make_shared<CGGradient>();
  for (size_t i = 0; i < count; ++i) {
    CGGradient::Stop s;
    s.location = locations ? locations[i] : (count == 1 ? 0 : CGFloat(i) / CGFloat(count - 1));
    if (n == 4) {
      for (int k = 0; k < 4; ++k) s.rgba[k] = comps[i * 4 + k];
    } else {
      s.rgba[0] = s.rgba[1] = s.rgba[2] = comps[i * 2];
      s.rgba[3] = comps[i * 2 + 1];
    }
    g->stops.push_back(s);
  }
  std::stable_sort(g->stops.begin(), g->stops.end(), [](auto& a, auto& b) { return a.location < b.location; });
  return g;
}

CGGradientRef CGGradientCreateWithColors(const CGColorSpaceRef&, const std::vector<CGColorRef>& colors,
                                         const CGFloat* locations) {
  if (colors.empty()) return nullptr;
  std::vector<CGFloat> comps;
  for (auto& c : colors) {
    CGFloat rgba[4] = {0, 0, 0, 0};
    if (c) c->getRGBA(rgba);
    comps.insert(comps.end(), rgba, rgba + 4);
  }
  return CGGradientCreateWithColorComponents(CGColorSpaceCreateDeviceRGB(), comps.data(), locations, colors.size());
}

CGContextRef CGBitmapContextCreate(void* data, size_t w, size_t h, size_t bpc, size_t bpr, const CGColorSpaceRef& space,
                                   CGBitmapInfo info) {
  CGPixelLayout l;
  const size_t bpp = (info & kCGBitmapAlphaInfoMask) == kCGImageAlphaOnly ? 8
                     : CGColorSpaceGetModel(space) == kCGColorSpaceModelMonochrome ? 8
                                                                                    : 32;
  if (w == 0 || h == 0 || w > gfx::kMaxSide || h > gfx::kMaxSide || w * h > gfx::kMaxPixels) return nullptr;
  if (!CGPixelLayoutResolve(bpc, bpp, space, info, true, &l)) return nullptr;
  if (bpr == 0) bpr = w * l.bytesPerPixel;
  if (bpr < w * l.bytesPerPixel) return nullptr;
  // Rows whose span wraps around describe no memory.
  size_t bytes = 0;
  if (__builtin_mul_overflow(bpr, h, &bytes)) return nullptr;
  auto impl = std::make_unique<CGContext::Impl>();
  impl->width = w;
  impl->height = h;
  impl->bytesPerRow = bpr;
  impl->bitsPerPixel = bpp;
  impl->bitmapInfo = info;
  impl->space = l.alphaOnly ? nullptr : space;
  impl->layout = l;
  if (data) {
    impl->data = static_cast<uint8_t*>(data);
  } else {
    // Refused memory makes no context, as any other size that cannot be had:
    // the caller's nil path, not an exception out of a worker.
    try {
      impl->own.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    impl->data = impl->own.data();
  }
  QImage::Format direct = QImage::Format_Invalid;
  if (l.bytesPerPixel == 4 && bpr % 4 == 0) {
    if (l.r == 2 && l.g == 1 && l.b == 0 && l.a == 3)
      direct = l.hasAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    else if (l.r == 0 && l.g == 1 && l.b == 2 && l.a == 3)
      direct = l.hasAlpha ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBX8888;
  }
  if (direct != QImage::Format_Invalid) {
    impl->surface = QImage(impl->data, int(w), int(h), qsizetype(bpr), direct);
    impl->wrapped = !impl->surface.isNull();
    if (impl->wrapped) gfx::setPointDensity(impl->surface);
  }
  if (!impl->wrapped) {
    impl->pull();
    if (impl->surface.isNull()) return nullptr;
  }
  return std::make_shared<CGContext>(std::move(impl));
}

void* CGBitmapContextGetData(const CGContextRef& c) { return c ? c->impl().data : nullptr; }
size_t CGBitmapContextGetWidth(const CGContextRef& c) { return c ? c->impl().width : 0; }
size_t CGBitmapContextGetHeight(const CGContextRef& c) { return c ? c->impl().height : 0; }
size_t CGBitmapContextGetBytesPerRow(const CGContextRef& c) { return c ? c->impl().bytesPerRow : 0; }
size_t CGBitmapContextGetBitsPerPixel(const CGContextRef& c) { return c ? c->impl().bitsPerPixel : 0; }
CGBitmapInfo CGBitmapContextGetBitmapInfo(const CGContextRef& c) { return c ? c->impl().bitmapInfo : 0; }
CGImageAlphaInfo CGBitmapContextGetAlphaInfo(const CGContextRef& c) {
  return c ? CGImageAlphaInfo(c->impl().bitmapInfo & kCGBitmapAlphaInfoMask) : kCGImageAlphaNone;
}
CGColorSpaceRef CGBitmapContextGetColorSpace(const CGContextRef& c) { return c ? c->impl().space : nullptr; }

CGImageRef CGBitmapContextCreateImage(const CGContextRef& c) {
  if (!c) return nullptr;
  auto& im = c->impl();
  return gfx::makeImage(gfx::toCanonical(im.data, im.bytesPerRow, im.width, im.height, im.layout), im.bitsPerPixel,
                        im.space, im.bitmapInfo, im.layout);
}

void CGContextSaveGState(const CGContextRef& c) {
  if (c) c->impl().saved.push_back(c->impl().gs);
}
void CGContextRestoreGState(const CGContextRef& c) {
  if (!c || c->impl().saved.empty()) return;
  c->impl().gs = c->impl().saved.back();
  c->impl().saved.pop_back();
}

void CGContextConcatCTM(const CGContextRef& c, CGAffineTransform t) {
  if (c) c->impl().gs.ctm = CGAffineTransformConcat(t, c->impl().gs.ctm);
}
void CGContextTranslateCTM(const CGContextRef& c, CGFloat tx, CGFloat ty) {
  CGContextConcatCTM(c, CGAffineTransformMakeTranslation(tx, ty));
}
void CGContextScaleCTM(const CGContextRef& c, CGFloat sx, CGFloat sy) { CGContextConcatCTM(c, CGAffineTransformMakeScale(sx, sy)); }
void CGContextRotateCTM(const CGContextRef& c, CGFloat a) { CGContextConcatCTM(c, CGAffineTransformMakeRotation(a)); }
CGAffineTransform CGContextGetCTM(const CGContextRef& c) { return c ? c->impl().gs.ctm : CGAffineTransformIdentity; }

void CGContextSetFillColorWithColor(const CGContextRef& c, const CGColorRef& color) {
  if (c) c->impl().gs.fill = gfx::toQColor(color);
}
void CGContextSetStrokeColorWithColor(const CGContextRef& c, const CGColorRef& color) {
  if (c) c->impl().gs.stroke = gfx::toQColor(color);
}
void CGContextSetRGBFillColor(const CGContextRef& c, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
  CGFloat v[4] = {r, g, b, a};
  if (c) c->impl().gs.fill = gfx::toQColor(v);
}
void CGContextSetRGBStrokeColor(const CGContextRef& c, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
  CGFloat v[4] = {r, g, b, a};
  if (c) c->impl().gs.stroke = gfx::toQColor(v);
}
void CGContextSetGrayFillColor(const CGContextRef& c, CGFloat gray, CGFloat a) { CGContextSetRGBFillColor(c, gray, gray, gray, a); }
void CGContextSetGrayStrokeColor(const CGContextRef& c, CGFloat gray, CGFloat a) {
  CGContextSetRGBStrokeColor(c, gray, gray, gray, a);
}
void CGContextSetLineWidth(const CGContextRef& c, CGFloat w) {
  if (c) c->impl().gs.lineWidth = std::max<CGFloat>(0, w);
}
void CGContextSetLineCap(const CGContextRef& c, CGLineCap cap) {
  if (c) c->impl().gs.cap = cap;
}
void CGContextSetLineJoin(const CGContextRef& c, CGLineJoin join) {
  if (c) c->impl().gs.join = join;
}
void CGContextSetMiterLimit(const CGContextRef& c, CGFloat limit) {
  if (c) c->impl().gs.miterLimit = limit;
}
void CGContextSetLineDash(const CGContextRef& c, CGFloat phase, const CGFloat* lengths, size_t count) {
  if (!c) return;
  c->impl().gs.dash.assign(lengths, lengths ? lengths + count : lengths);
  c->impl().gs.dashPhase = phase;
}
void CGContextSetFlatness(const CGContextRef&, CGFloat) {}
void CGContextSetAlpha(const CGContextRef& c, CGFloat a) {
  if (c) c->impl().gs.alpha = std::clamp<CGFloat>(a, 0, 1);
}
void CGContextSetBlendMode(const CGContextRef& c, CGBlendMode mode) {
  if (c) c->impl().gs.blend = mode;
}
void CGContextSetInterpolationQuality(const CGContextRef& c, CGInterpolationQuality q) {
  if (c) c->impl().gs.interpolation = q;
}
CGInterpolationQuality CGContextGetInterpolationQuality(const CGContextRef& c) {
  return c ? c->impl().gs.interpolation : kCGInterpolationDefault;
}
void CGContextSetShouldAntialias(const CGContextRef& c, bool a) {
  if (c) c->impl().gs.antialias = a;
}
void CGContextSetAllowsAntialiasing(const CGContextRef& c, bool a) {
  if (c) c->impl().gs.allowsAntialias = a;
}
void CGContextSetShadowWithColor(const CGContextRef& c, CGSize offset, CGFloat blur, const CGColorRef& color) {
  if (!c) return;
  auto& gs = c->impl().gs;
  gs.hasShadow = color && CGColorGetAlpha(color) > 0;
  gs.shadow = {offset, std::max<CGFloat>(0, blur), gfx::toQColor(color)};
}
void CGContextSetShadow(const CGContextRef& c, CGSize offset, CGFloat blur) {
  CGContextSetShadowWithColor(c, offset, blur, CGColorCreateGenericGray(0, 1.0 / 3));
}

namespace {

CGPathElement el(CGPathElementType t, const QTransform& m, std::initializer_list<CGPoint> pts) {
  CGPathElement e;
  e.type = t;
  int i = 0;
  for (auto p : pts) {
    QPointF q = m.map(QPointF(p.x, p.y));
    e.points[i++] = {q.x(), q.y()};
  }
  return e;
}

QPainterPath takePath(CGContext::Impl& im, bool eo) {
  QPainterPath q = gfx::toQPainterPath(im.path, eo);
  im.path = CGPath();
  return q;
}

QPen penFor(const CGContext::Impl::GState& gs) {
  QPen pen(gs.stroke);
  pen.setWidthF(gs.lineWidth);
  pen.setCapStyle(gs.cap == kCGLineCapRound ? Qt::RoundCap : gs.cap == kCGLineCapSquare ? Qt::SquareCap : Qt::FlatCap);
  pen.setJoinStyle(gs.join == kCGLineJoinRound ? Qt::RoundJoin : gs.join == kCGLineJoinBevel ? Qt::BevelJoin : Qt::SvgMiterJoin);
  pen.setMiterLimit(gs.miterLimit);
  bool dashed = false;
  for (CGFloat d : gs.dash) dashed = dashed || d > 0;
  if (dashed && gs.lineWidth > 0) {
    // Qt measures dashes in line widths.
    QList<qreal> pattern;
    for (CGFloat d : gs.dash) pattern << std::max<CGFloat>(d, 1e-6) / gs.lineWidth;
    if (pattern.size() % 2) pattern += QList<qreal>(pattern);
    pen.setDashPattern(pattern);
    pen.setDashOffset(gs.dashPhase / gs.lineWidth);
  }
  return pen;
}

void fillDevicePath(CGContext::Impl& im, const QPainterPath& path) {
  const QColor color = im.gs.fill;
  im.paint([&](QPainter& p) { p.fillPath(path, color); }, path.boundingRect());
}

void strokeDevicePath(CGContext::Impl& im, const QPainterPath& path) {
  QTransform t = im.userToDevice();
  bool ok = false;
  QTransform inv = t.inverted(&ok);
  if (!ok) return;
  QPainterPath user = inv.map(path);
  QPen pen = penFor(im.gs);
  // Exact for a shadow; else generous (miters reach out), for layers to know what was touched.
  const double reach = std::max<CGFloat>(1, im.gs.lineWidth) * 5 + 1;
  const QRectF bounds = im.gs.hasShadow ? t.mapRect(QPainterPathStroker(pen).createStroke(user).boundingRect())
                                        : t.mapRect(user.boundingRect().adjusted(-reach, -reach, reach, reach));
  // Qt draws a pen thinner than a device pixel as a one-pixel line at reduced
  // opacity, which spreads it over the next row and leaves its own row light;
  // its outline filled covers just the band the stroke covers.
  const double deviceWidth = im.gs.lineWidth * std::sqrt(std::fabs(t.determinant()));
  const bool thin = deviceWidth > 0 && deviceWidth < 1 && im.gs.antialias && im.gs.allowsAntialias;
  im.paint(
      [&](QPainter& p) {
        p.setTransform(t, true);
        if (thin)
          p.fillPath(QPainterPathStroker(pen).createStroke(user), pen.color());
        else
          p.strokePath(user, pen);
      },
      bounds);
}

QPainterPath devicePath(CGContext::Impl& im, const CGPath& userPath) {
  return im.userToDevice().map(gfx::toQPainterPath(userPath, false));
}

}  // namespace

void CGContextBeginPath(const CGContextRef& c) {
  if (c) c->impl().path = CGPath();
}
void CGContextMoveToPoint(const CGContextRef& c, CGFloat x, CGFloat y) {
  if (c) c->impl().path.append(el(kCGPathElementMoveToPoint, c->impl().userToDevice(), {{x, y}}));
}
void CGContextAddLineToPoint(const CGContextRef& c, CGFloat x, CGFloat y) {
  if (c) c->impl().path.append(el(kCGPathElementAddLineToPoint, c->impl().userToDevice(), {{x, y}}));
}
void CGContextAddQuadCurveToPoint(const CGContextRef& c, CGFloat cpx, CGFloat cpy, CGFloat x, CGFloat y) {
  if (c) c->impl().path.append(el(kCGPathElementAddQuadCurveToPoint, c->impl().userToDevice(), {{cpx, cpy}, {x, y}}));
}
void CGContextAddCurveToPoint(const CGContextRef& c, CGFloat c1x, CGFloat c1y, CGFloat c2x, CGFloat c2y, CGFloat x,
                              CGFloat y) {
  if (c)
    c->impl().path.append(
        el(kCGPathElementAddCurveToPoint, c->impl().userToDevice(), {{c1x, c1y}, {c2x, c2y}, {x, y}}));
}
void CGContextAddPath(const CGContextRef& c, const CGPathRef& path) {
  if (!c || !path) return;
  const QTransform t = c->impl().userToDevice();
  for (const auto& e : path->elements) {
    CGPathElement d = e;
    for (auto& p : d.points) {
      QPointF q = t.map(QPointF(p.x, p.y));
      p = {q.x(), q.y()};
    }
    c->impl().path.append(d);
  }
}
void CGContextAddArc(const CGContextRef& c, CGFloat x, CGFloat y, CGFloat r, CGFloat a0, CGFloat a1, int clockwise) {
  if (!c) return;
  auto p = CGPathCreateMutable();
  if (c->impl().path.hasCurrentPoint()) {
    // Keep the line from the current point: start from it in user space.
    bool ok = false;
    QPointF u = c->impl().userToDevice().inverted(&ok).map(
        QPointF(c->impl().path.currentPoint().x, c->impl().path.currentPoint().y));
    if (ok) CGPathMoveToPoint(p, nullptr, u.x(), u.y());
  }
  CGPathAddArc(p, nullptr, x, y, r, a0, a1, clockwise != 0);
  CGPath tmp = *p;
  if (c->impl().path.hasCurrentPoint() && !tmp.elements.empty()) tmp.elements.erase(tmp.elements.begin());
  auto rest = std::make_shared<CGPath>(tmp);
  CGContextAddPath(c, rest);
}
void CGContextAddRect(const CGContextRef& c, CGRect rect) {
  auto p = CGPathCreateMutable();
  CGPathAddRect(p, nullptr, rect);
  CGContextAddPath(c, p);
}
void CGContextAddEllipseInRect(const CGContextRef& c, CGRect rect) {
  auto p = CGPathCreateMutable();
  CGPathAddEllipseInRect(p, nullptr, rect);
  CGContextAddPath(c, p);
}
void CGContextClosePath(const CGContextRef& c) {
  if (c) c->impl().path.append(el(kCGPathElementCloseSubpath, QTransform(), {}));
}
bool CGContextIsPathEmpty(const CGContextRef& c) { return !c || c->impl().path.elements.empty(); }
CGPoint CGContextGetPathCurrentPoint(const CGContextRef& c) {
  if (!c || !c->impl().path.hasCurrentPoint()) return CGPointZero;
  bool ok = false;
  QPointF u = c->impl().userToDevice().inverted(&ok).map(QPointF(c->impl().path.currentPoint().x, c->impl().path.currentPoint().y));
  return ok ? CGPoint{u.x(), u.y()} : CGPointZero;
}

void CGContextFillPath(const CGContextRef& c) {
  if (c) fillDevicePath(c->impl(), takePath(c->impl(), false));
}
void CGContextEOFillPath(const CGContextRef& c) {
  if (c) fillDevicePath(c->impl(), takePath(c->impl(), true));
}
void CGContextStrokePath(const CGContextRef& c) {
  if (c) strokeDevicePath(c->impl(), takePath(c->impl(), false));
}
void CGContextDrawPath(const CGContextRef& c, CGPathDrawingMode mode) {
  if (!c) return;
  auto& im = c->impl();
  const bool eo = mode == kCGPathEOFill || mode == kCGPathEOFillStroke;
  QPainterPath path = takePath(im, eo);
  if (mode != kCGPathStroke) fillDevicePath(im, path);
  if (mode == kCGPathStroke || mode == kCGPathFillStroke || mode == kCGPathEOFillStroke) strokeDevicePath(im, path);
}
void CGContextFillRect(const CGContextRef& c, CGRect rect) {
  if (!c) return;
  auto& im = c->impl();
  const CGAffineTransform& m = im.gs.ctm;
  if (m.b == 0 && m.c == 0 && !CGRectIsNull(rect) && std::isfinite(rect.size.width) && std::isfinite(rect.size.height)) {
    // Upright: Qt's rectangle fill (a plain span fill on whole pixels).
    const QRectF r = im.userToDevice().mapRect(QRectF(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height));
    const QColor color = im.gs.fill;
    im.paint([&](QPainter& p) { p.fillRect(r, color); }, r);
    return;
  }
  auto mp = std::make_shared<CGPath>();
  CGPathAddRect(mp, nullptr, rect);
  fillDevicePath(c->impl(), devicePath(c->impl(), *mp));
}
void CGContextStrokeRect(const CGContextRef& c, CGRect rect) {
  if (!c) return;
  auto mp = std::make_shared<CGPath>();
  CGPathAddRect(mp, nullptr, rect);
  strokeDevicePath(c->impl(), devicePath(c->impl(), *mp));
}
void CGContextStrokeRectWithWidth(const CGContextRef& c, CGRect rect, CGFloat width) {
  if (!c) return;
  CGFloat old = c->impl().gs.lineWidth;
  CGContextSetLineWidth(c, width);
  CGContextStrokeRect(c, rect);
  c->impl().gs.lineWidth = old;
}
void CGContextFillEllipseInRect(const CGContextRef& c, CGRect rect) {
  if (!c) return;
  auto mp = std::make_shared<CGPath>();
  CGPathAddEllipseInRect(mp, nullptr, rect);
  fillDevicePath(c->impl(), devicePath(c->impl(), *mp));
}
void CGContextStrokeEllipseInRect(const CGContextRef& c, CGRect rect) {
  if (!c) return;
  auto mp = std::make_shared<CGPath>();
  CGPathAddEllipseInRect(mp, nullptr, rect);
  strokeDevicePath(c->impl(), devicePath(c->impl(), *mp));
}
void CGContextClearRect(const CGContextRef& c, CGRect rect) {
  if (!c) return;
  auto& im = c->impl();
  auto mp = std::make_shared<CGPath>();
  CGPathAddRect(mp, nullptr, rect);
  QPainterPath path = devicePath(im, *mp);
  const auto saved = im.gs;
  im.gs.blend = kCGBlendModeClear;
  im.gs.alpha = 1;
  im.gs.hasShadow = false;
  im.gs.antialias = false;
  fillDevicePath(im, path);
  im.gs = saved;
}

void CGContextClip(const CGContextRef& c) {
  if (c) c->impl().gs.clips.push_back(takePath(c->impl(), false));
}
void CGContextEOClip(const CGContextRef& c) {
  if (c) c->impl().gs.clips.push_back(takePath(c->impl(), true));
}
void CGContextClipToRect(const CGContextRef& c, CGRect rect) {
  if (!c) return;
  auto mp = std::make_shared<CGPath>();
  CGPathAddRect(mp, nullptr, rect);
  c->impl().gs.clips.push_back(devicePath(c->impl(), *mp));
}
void CGContextClipToMask(const CGContextRef& c, CGRect rect, const CGImageRef& mask) {
  if (!c || !mask) return;
  const gfx::CodecUse use;
  if (!use) return;
  auto& im = c->impl();
  rect = CGRectStandardize(rect);
  const auto& mi = mask->impl();
  // Coverage from the mask: an image mask's samples are inverse alpha, a
  // gray image's samples are alpha, any other image gives its alpha.
  QImage cover;
  if (mi.isMask || mi.layout.gray) {
    cover = QImage(mi.pixels.width(), mi.pixels.height(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < cover.height(); ++y) {
      const uint8_t* s = mi.pixels.constScanLine(y);
      QRgb* d = reinterpret_cast<QRgb*>(cover.scanLine(y));
      for (int x = 0; x < cover.width(); ++x) {
        const int a = mi.isMask ? 255 - s[x] : s[x];
        d[x] = qRgba(a, a, a, a);
      }
    }
  } else {
    cover = gfx::drawable(mask).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  QImage m(int(im.width), int(im.height), QImage::Format_ARGB32_Premultiplied);
  m.fill(Qt::transparent);
  if (!CGRectIsEmpty(rect)) {
    QPainter p(&m);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Placed as CGContextDrawImage places an image.
    p.setTransform(QTransform(rect.size.width / cover.width(), 0, 0, -rect.size.height / cover.height(), rect.origin.x,
                              rect.origin.y + rect.size.height) *
                   im.userToDevice());
    p.drawImage(QPointF(0, 0), cover);
  }
  if (!im.gs.mask.isNull()) {
    QPainter p(&m);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, im.gs.mask);
  }
  im.gs.mask = m;
}

CGRect CGContextGetClipBoundingBox(const CGContextRef& c) {
  if (!c) return CGRectNull;
  auto& im = c->impl();
  QRectF box(0, 0, double(im.width), double(im.height));
  for (auto& clip : im.gs.clips) box = box.intersected(clip.boundingRect());
  bool ok = false;
  QTransform inv = im.userToDevice().inverted(&ok);
  if (!ok || box.isEmpty()) return CGRectNull;
  QRectF u = inv.mapRect(box);
  return CGRectMake(u.x(), u.y(), u.width(), u.height());
}

void CGContextDrawImage(const CGContextRef& c, CGRect rect, const CGImageRef& image) {
  if (!c || !image) return;
  rect = CGRectStandardize(rect);
  if (CGRectIsEmpty(rect)) return;
  const double iw = double(CGImageGetWidth(image)), ih = double(CGImageGetHeight(image));
  // Row 0 at the rectangle's maximum y: upright in a y-up space.
  QTransform local(rect.size.width / iw, 0, 0, -rect.size.height / ih, rect.origin.x, rect.origin.y + rect.size.height);
  gfx::drawPixels(c->impl(), local, gfx::drawable(image));
}

void CGContextDrawLinearGradient(const CGContextRef& c, const CGGradientRef& g, CGPoint start, CGPoint end,
                                 CGGradientDrawingOptions options) {
  if (!c || !g || g->stops.empty()) return;
  auto& im = c->impl();
  const double dx = end.x - start.x, dy = end.y - start.y, len = std::hypot(dx, dy);
  if (len <= 0) return;
  const QTransform t = im.userToDevice();
  bool ok = false;
  QTransform inv = t.inverted(&ok);
  if (!ok) return;
  // The band between the two perpendiculars, widened past the ends that extend.
  QRectF userBox = inv.mapRect(QRectF(0, 0, double(im.width), double(im.height)));
  const double big = std::hypot(userBox.width(), userBox.height()) + std::hypot(userBox.center().x() - start.x, userBox.center().y() - start.y) + len;
  const double ux = dx / len, uy = dy / len, nx = -uy, ny = ux;
  const double before = (options & kCGGradientDrawsBeforeStartLocation) ? big : 0;
  const double after = (options & kCGGradientDrawsAfterEndLocation) ? big : 0;
  const QPointF s(start.x - ux * before, start.y - uy * before), e(end.x + ux * after, end.y + uy * after);
  QPolygonF band;
  band << QPointF(s.x() + nx * big, s.y() + ny * big) << QPointF(e.x() + nx * big, e.y() + ny * big)
       << QPointF(e.x() - nx * big, e.y() - ny * big) << QPointF(s.x() - nx * big, s.y() - ny * big);
  QLinearGradient lg(QPointF(start.x, start.y), QPointF(end.x, end.y));
  QGradientStops stops;
  for (auto& st : g->stops) stops.append({std::clamp<CGFloat>(st.location, 0, 1), gfx::toQColor(st.rgba)});
  lg.setStops(stops);
  lg.setSpread(QGradient::PadSpread);
  // Core Graphics interpolates the colour components themselves, not premultiplied ones.
  lg.setInterpolationMode(QGradient::ComponentInterpolation);
  im.paint([&](QPainter& p) {
    p.setTransform(t, true);
    p.setPen(Qt::NoPen);
    p.setBrush(lg);
    p.drawPolygon(band);
  });
}

void CGContextBeginTransparencyLayer(const CGContextRef& c, const void* aux) {
  CGContextBeginTransparencyLayerWithRect(c, CGRectNull, aux);
}

void CGContextBeginTransparencyLayerWithRect(const CGContextRef& c, CGRect rect, const void*) {
  if (!c) return;
  auto& im = c->impl();
  im.pull();
  // Only where it can show: inside the rectangle, the clip and the layer below.
  QRect area(0, 0, int(im.width), int(im.height));
  if (!im.layers.empty()) area &= QRect(im.layers.back().origin, im.layers.back().image.size());
  if (!CGRectIsNull(rect) && std::isfinite(rect.size.width) && std::isfinite(rect.size.height))
    area &= im.userToDevice().mapRect(QRectF(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height))
                .toAlignedRect()
                .adjusted(-1, -1, 1, 1);
  for (const auto& clip : im.gs.clips) area &= clip.boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1);
  CGContext::Impl::Layer layer;
  layer.origin = area.topLeft();
  layer.image = QImage(std::max(1, area.width()), std::max(1, area.height()), QImage::Format_ARGB32_Premultiplied);
  gfx::setPointDensity(layer.image);
  layer.image.fill(Qt::transparent);
  layer.state = im.gs;
  im.layers.push_back(std::move(layer));
  // Inside the layer: fresh compositing, the same CTM and clip; the mask is
  // applied once, when the layer is composited.
  im.gs.alpha = 1;
  im.gs.blend = kCGBlendModeNormal;
  im.gs.hasShadow = false;
  im.gs.mask = QImage();
}

void CGContextEndTransparencyLayer(const CGContextRef& c) {
  if (!c || c->impl().layers.empty()) return;
  auto& im = c->impl();
  CGContext::Impl::Layer layer = std::move(im.layers.back());
  im.layers.pop_back();
  // State changes inside the layer end with it.
  im.gs = layer.state;
  // Only what was drawn goes back (its shadow and blur with it).
  const QRect drawn = layer.drawn & QRect(layer.origin, layer.image.size());
  if (drawn.isEmpty()) return;
  const QRect source = drawn.translated(-layer.origin);
  const gfx::Drawn content = gfx::drawnFor(im, layer.image, false);
  im.paint(
      [&](QPainter& p) {
        p.drawImage(drawn.topLeft(), content.picture, source);
        gfx::addExcess(p, drawn.topLeft(), content.excess, source);
      },
      QRectF(drawn));
}
