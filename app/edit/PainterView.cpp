#include "app/edit/PainterView.h"

#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>

namespace {
constexpr CGPoint kNoPoint{-1, -1};
bool isNoPoint(CGPoint p) { return p.x == kNoPoint.x && p.y == kNoPoint.y; }
CGPoint midpoint(CGPoint a, CGPoint b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }
}  // namespace

PainterContent::PainterContent() : path(UIBezierPath::bezierPath()), color(UIColor::blackColor()) {
  path->setLineCapStyle(kCGLineCapRound);
  path->setLineJoinStyle(kCGLineJoinRound);
  path->setLineWidth(10);
  path->setFlatness(1);
}

std::shared_ptr<PainterView> PainterView::initWithFrame(CGRect frame) { return std::make_shared<PainterView>(frame); }

PainterView::PainterView(CGRect frame) : UIView(frame), paintColor(UIColor::blackColor()) {
  setBackgroundColor(UIColor::clearColor());
  setOpaque(false);
}

std::shared_ptr<MagnifierView> PainterView::manifier() {
  if (!manifier_) {
    manifier_ = MagnifierView::init();
    manifier_->setMagStyle(1);
    manifier_->setAdjustPoint({20, 20});
    manifier_->setMagnifierWidth(110);
    manifier_->setIsHiddenAddLabel(true);
    manifier_->setTargetWindow(superview());
  }
  return manifier_;
}

void PainterView::dropManifier() {
  // Hidden first, so that the key window goes back to the screen's.
  if (manifier_) manifier_->setHidden(true);
  manifier_ = nullptr;
}

void PainterView::drawRect(CGRect rect) {
  CGContextRef c = UIGraphicsGetCurrentContext();
  if (!c) return;
  const CGRect b = bounds();
  if (drawnSize_.width <= 0 || drawnSize_.height <= 0) drawnSize_ = b.size;
  if (tmpImage) {
    // The snapshot holds whole pixels, so on bounds of a fractional size it
    // is a little larger than they are. Drawn at its own size (stretched only
    // as far as the painter is) it lands pixel on pixel; drawn into the
    // bounds it would be resampled, and each stroke's snapshot of that would
    // blur and shift the mask a little further.
    const CGSize s = tmpImage->size();
    tmpImage->drawInRect(CGRectMake(b.origin.x, b.origin.y, s.width * b.size.width / drawnSize_.width,
                                    s.height * b.size.height / drawnSize_.height));
  } else {
    UIColor::systemRedColor()->setFill();
    UIRectFill(rect);
  }
  if (!content) return;
  CGContextSaveGState(c);
  CGContextScaleCTM(c, b.size.width / drawnSize_.width, b.size.height / drawnSize_.height);
  content->color->setStroke();
  const bool clear = content->color->isEqual(UIColor::clearColor()) || content->color->alpha() <= 0;
  const CGBlendMode mode = clear ? kCGBlendModeClear : kCGBlendModeNormal;
  const CGRect extent = content->path->bounds();
  if (extent.size.width <= 0 && extent.size.height <= 0) {
    // A tap: a stroke of no length still leaves a round dot of the brush.
    const double w = content->path->lineWidth();
    content->color->setFill();
    UIBezierPath::bezierPathWithOvalInRect(CGRectMake(extent.origin.x - w / 2, extent.origin.y - w / 2, w, w))
        ->fillWithBlendMode(mode, 1);
  } else {
    content->path->strokeWithBlendMode(mode, 1);
  }
  CGContextRestoreGState(c);
}

// The layer of this view masks a photo view, so it is outside the layer tree:
// touches are read in the superview (the painting canvas) and moved by this
// view's frame.
CGPoint PainterView::locate(const UITouchSet& touches, bool previous) const {
  for (auto& t : touches) {
    if (t->view().get() != this) continue;
    auto parent = superview();
    const CGPoint p = previous ? t->previousLocationInView(parent) : t->locationInView(parent);
    if (!parent) return p;
    const CGRect f = frame();
    const CGRect b = bounds();
    return {p.x - f.origin.x + b.origin.x, p.y - f.origin.y + b.origin.y};
  }
  return kNoPoint;
}

CGPoint PainterView::touchPoint(const UITouchSet& touches) const { return locate(touches, false); }

CGPoint PainterView::touchPrePoint(const UITouchSet& touches) const { return locate(touches, true); }

void PainterView::touchesBegan(const UITouchSet& touches, UIEvent*) {
  const CGPoint p = touchPoint(touches);
  if (isNoPoint(p)) return;
  stroking_ = true;
  drawnSize_ = bounds().size;
  content = std::make_shared<PainterContent>();
  content->color = paintColor;
  content->path->setLineWidth(paintWidth);
  content->path->moveToPoint(p);
  manifier()->setTargetPoint(p);
  if (auto d = delegate.lock()) d->paintCenterDidChange(p, false);
}

void PainterView::touchesMoved(const UITouchSet& touches, UIEvent*) {
  const CGPoint q = touchPrePoint(touches), p = touchPoint(touches);
  // A move of a touch that is not this view's would draw to (-1, -1).
  if (!stroking_ || !content || isNoPoint(p)) return;
  const CGPoint c = content->path->currentPoint();
  content->path->addQuadCurveToPoint(midpoint(q, p), q);
  manifier()->setTargetPoint(p);
  markDirty(c, q, p);
  if (auto d = delegate.lock()) d->paintCenterDidChange(p, false);
}

void PainterView::finishStroke(const UITouchSet& touches) {
  const CGPoint q = touchPrePoint(touches), p = touchPoint(touches);
  stroking_ = false;
  dropManifier();
  if (!content || isNoPoint(p)) return;
  const CGPoint c = content->path->currentPoint();
  content->path->addQuadCurveToPoint(p, q);
  markDirty(c, q, p);
  tmpImage = snapImageAtScale(UIScreen::mainScreen()->scale());
  drawnSize_ = bounds().size;
  content = nullptr;
  if (auto d = delegate.lock()) d->paintCenterDidChange(p, true);
}

void PainterView::markDirty(CGPoint c, CGPoint q, CGPoint p) {
  const double grow = paintWidth / 2 + 1;
  const double x0 = std::min({c.x, q.x, p.x}), y0 = std::min({c.y, q.y, p.y});
  const double x1 = std::max({c.x, q.x, p.x}), y1 = std::max({c.y, q.y, p.y});
  // Nothing outside the mask's own bounds is redrawn, wherever the finger went.
  setNeedsDisplayInRect(CGRectIntersection(CGRectMake(x0 - grow, y0 - grow, x1 - x0 + paintWidth + 2,
                                                      y1 - y0 + paintWidth + 2),
                                           bounds()));
}

void PainterView::touchesEnded(const UITouchSet& touches, UIEvent*) { finishStroke(touches); }

// A cancelled stroke is kept as far as it went, like an ended one, and the
// loupe goes with it.
void PainterView::touchesCancelled(const UITouchSet& touches, UIEvent*) { finishStroke(touches); }

std::shared_ptr<UIImage> PainterView::snapImageAtScale(CGFloat scale) {
  const CGSize size = bounds().size;
  UIGraphicsBeginImageContextWithOptions(size, false, scale);
  std::shared_ptr<UIImage> image;
  if (CGContextRef c = UIGraphicsGetCurrentContext()) {
    layer()->renderInContext(c);
    image = UIGraphicsGetImageFromCurrentImageContext();
  }
  UIGraphicsEndImageContext();
  return image;
}

std::shared_ptr<UIImage> PainterView::snapImage() { return snapImageAtScale(1); }

std::shared_ptr<UIImage> PainterView::mergeImage(const std::shared_ptr<UIImage>& image) {
  const CGSize size = bounds().size;
  UIGraphicsBeginImageContextWithOptions(size, false, 1);
  std::shared_ptr<UIImage> out;
  if (CGContextRef c = UIGraphicsGetCurrentContext()) {
    if (image) image->drawInRect(CGRectMake(0, 0, size.width, size.height));
    CGContextSetBlendMode(c, kCGBlendModeDestinationOut);
    CGContextBeginTransparencyLayer(c);
    layer()->renderInContext(c);
    CGContextEndTransparencyLayer(c);
    out = UIGraphicsGetImageFromCurrentImageContext();
  }
  UIGraphicsEndImageContext();
  return out;
}
