// Internal: the state behind a CGContext, shared by the UIKit-level drawing.
#pragma once

#include "platform/graphics/CGContext.h"
#include "platform/graphics/GraphicsPrivate.h"

#include <QPainter>
#include <QPainterPath>

#include <functional>

struct CGContext::Impl {
  struct Shadow {
    CGSize offset;
    CGFloat blur = 0;
    QColor color;
  };
  struct GState {
    CGAffineTransform ctm;
    std::vector<QPainterPath> clips;  // device space, intersected
    QColor fill{0, 0, 0, 255};
    QColor stroke{0, 0, 0, 255};
    CGFloat lineWidth = 1;
    CGLineCap cap = kCGLineCapButt;
    CGLineJoin join = kCGLineJoinMiter;
    CGFloat miterLimit = 10;
    std::vector<CGFloat> dash;
    CGFloat dashPhase = 0;
    CGFloat alpha = 1;
    CGBlendMode blend = kCGBlendModeNormal;
    CGInterpolationQuality interpolation = kCGInterpolationDefault;
    bool antialias = true;
    bool allowsAntialias = true;
    bool hasShadow = false;
    Shadow shadow;
    // Alpha mask in device space (context size) from CGContextClipToMask; null when none.
    QImage mask;
  };
  // A transparency layer covers only its part of the context: `image` sits
  // at `origin` in device space; `drawn` (device space) is what the steps
  // inside it touched, all that is composited at the end.
  struct Layer {
    QImage image;
    QPoint origin;
    QRect drawn;
    GState state;  // the state at the begin
  };

  size_t width = 0, height = 0, bytesPerRow = 0, bitsPerPixel = 32;
  CGBitmapInfo bitmapInfo = 0;
  CGColorSpaceRef space;
  CGPixelLayout layout;
  uint8_t* data = nullptr;
  std::vector<uint8_t> own;
  bool wrapped = false;  // surface paints straight into data
  QImage surface;
  GState gs;
  std::vector<GState> saved;
  std::vector<Layer> layers;
  CGPath path;  // device space (Qt: y down)
  // When set (device space), what reaches the surface stays inside it; unlike
  // a clip it leaves transparency layers and shadows whole, so a partial
  // redraw paints the same pixels as a full one.
  QRect surfaceLimit;

  QTransform userToDevice() const;  // user space → Qt pixel space (y down)
  QTransform flip() const { return QTransform(1, 0, 0, -1, 0, double(height)); }
  // Runs a drawing step on the current target with the state's clip, alpha,
  // blend mode and shadow. The step draws in device space or combines its
  // transform with the painter's (setTransform(t, true)). `bounds` (device
  // space) is where it may draw: a shadow only works on that area.
  void paint(const std::function<void(QPainter&)>& op, const QRectF& bounds = QRectF());
  void pull();
  void push();
};

namespace gfx {
// Draws pixels with `local` mapping pixel coordinates (x right, row 0 first)
// into user space. A picture shrunk to under half is averaged down first;
// `reduced`, that reduction kept from an earlier draw, is drawn in its place
// when it is still the one this draw makes (and src is within its alpha).
void drawPixels(CGContext::Impl& c, const QTransform& local, QImage src, const QImage& reduced = QImage());
// The size drawPixels averages a picture down to under `local`; empty for none.
QSize reductionSize(const CGContext::Impl& c, const QTransform& local, const QSize& picture);
QImage reduce(const QImage& src, const QSize& to);
// src averaged down to `to`, from a store shared by all threads when it holds
// that reduction (made and kept there when not), bounded in bytes.
QImage reduction(const QImage& src, const QSize& to);
constexpr size_t kReductionStoreBytes = size_t(32) << 20;
// What the store's reductions hold now (tests look at its bound).
size_t reductionStoreBytes();
// Reductions made so far in the process (tests count them).
size_t reductionsMade();
// Those made on the calling thread (tests count the main thread's).
size_t reductionsMadeOnThisThread();
// Pictures made by UIImage::imageWithTintColor so far (tests count them).
size_t tintsMade();
// Pictures looked over for colours above their alpha so far (tests count them).
size_t alphaScansMade();
// False for a picture drawn split (premultiplied colours above their alpha).
bool keepsItsColoursWithinAlpha(const QImage& src);
// Draws premultiplied pixels with their top-left corner on a whole device
// pixel (Qt space, y down) under the state's alpha, clip and blend mode: a
// plain blit, no resampling.
void drawDeviceImage(CGContext::Impl& c, QPoint at, const QImage& src);
// Puts the shadow of what the context's own pixels hold under them, inside
// the state's clip: a shadowed transparency layer in one image, for a
// context that starts clear. `offset` and `blur` as CGContextSetShadow takes them.
void drawShadowUnder(CGContext::Impl& c, CGSize offset, CGFloat blur, const QColor& color);
QPainter::CompositionMode compositionMode(CGBlendMode mode);
}  // namespace gfx
