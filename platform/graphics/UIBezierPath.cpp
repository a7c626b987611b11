/*
 * Builds outlines as lists of path elements, and paints them or clips with them in the current
 * UIKit context. The factories start from an empty path and add to it. Fill, stroke and clip look
 * up the context at the time of the call and do nothing when there is none, so a context has to be
 * made current first. Painting restores the context's state afterwards, while clipping is meant to
 * last.
 */
#include "platform/graphics/UIBezierPath.h"

#include "platform/graphics/UIGraphics.h"

#include <cmath>

UIBezierPath::UIBezierPath() : path_(CGPathCreateMutable()) {}

UIBezierPath::Ref UIBezierPath::bezierPath() { return std::make_shared<UIBezierPath>(); }

UIBezierPath::Ref UIBezierPath::bezierPathWithRect(CGRect rect) {
  auto p = bezierPath();
  CGPathAddRect(p->path_, nullptr, rect);
  return p;
}

UIBezierPath::Ref UIBezierPath::bezierPathWithOvalInRect(CGRect rect) {
  auto p = bezierPath();
  CGPathAddEllipseInRect(p->path_, nullptr, rect);
  return p;
}

UIBezierPath::Ref UIBezierPath::bezierPathWithRoundedRect(CGRect rect, CGFloat r) {
  return bezierPathWithRoundedRect(rect, UIRectCornerAllCorners, {r, r});
}

UIBezierPath::Ref UIBezierPath::bezierPathWithRoundedRect(CGRect rect, unsigned corners, CGSize radii) {
  auto p = bezierPath();
  // Corners are circular, so the smaller radius serves both axes: {15, 10} gives 10.
  const CGFloat r = std::min(radii.width, radii.height);
  // The array runs clockwise from the top left, whereas the enum puts bottom left before bottom
  // right. Both top corners with radius 15 give {15, 15, 0, 0}.
  const CGFloat rr[4] = {corners & UIRectCornerTopLeft ? r : 0, corners & UIRectCornerTopRight ? r : 0,
                         corners & UIRectCornerBottomRight ? r : 0, corners & UIRectCornerBottomLeft ? r : 0};
  gfx::appendRoundedRect(*p->path_, rect, rr);
  return p;
}

UIBezierPath::Ref UIBezierPath::bezierPathWithArcCenter(CGPoint c, CGFloat r, CGFloat a0, CGFloat a1, bool clockwise) {
  auto p = bezierPath();
  p->addArcWithCenter(c, r, a0, a1, clockwise);
  return p;
}

UIBezierPath::Ref UIBezierPath::bezierPathWithCGPath(const CGPathRef& path) {
  auto p = bezierPath();
  if (path) *p->path_ = *path;
  return p;
}

void UIBezierPath::moveToPoint(CGPoint p) { CGPathMoveToPoint(path_, nullptr, p.x, p.y); }
void UIBezierPath::addLineToPoint(CGPoint p) { CGPathAddLineToPoint(path_, nullptr, p.x, p.y); }
void UIBezierPath::addQuadCurveToPoint(CGPoint e, CGPoint c) { CGPathAddQuadCurveToPoint(path_, nullptr, c.x, c.y, e.x, e.y); }
void UIBezierPath::addCurveToPoint(CGPoint e, CGPoint c1, CGPoint c2) {
  CGPathAddCurveToPoint(path_, nullptr, c1.x, c1.y, c2.x, c2.y, e.x, e.y);
}
void UIBezierPath::addArcWithCenter(CGPoint c, CGFloat r, CGFloat a0, CGFloat a1, bool clockwise) {
  // On screen (y down) clockwise is Core Graphics' counter-clockwise.
  CGPathAddArc(path_, nullptr, c.x, c.y, r, a0, a1, !clockwise);
}
void UIBezierPath::closePath() { CGPathCloseSubpath(path_); }
// A fresh path replaces the old one instead of emptying it, so a handle obtained earlier from
// CGPath() keeps its outline.
void UIBezierPath::removeAllPoints() { path_ = CGPathCreateMutable(); }
void UIBezierPath::appendPath(const Ref& other) {
  if (other) CGPathAddPath(path_, nullptr, other->path_);
}
void UIBezierPath::applyTransform(CGAffineTransform t) {
  auto moved = CGPathCreateCopyByTransformingPath(path_, &t);
  path_ = CGPathCreateMutableCopy(moved);
}

UIBezierPath::Ref UIBezierPath::bezierPathByReversingPath() const {
  auto out = std::make_shared<UIBezierPath>(*this);
  // The copy brings the stroke settings but also the source's path handle; without this
  // replacement the calls below would write into the elements being read.
  out->path_ = CGPathCreateMutable();
  // Split into subpaths, then walk each backwards.
  const auto& els = path_->elements;
  size_t i = 0;
  while (i < els.size()) {
    size_t j = i + 1;
    while (j < els.size() && els[j].type != kCGPathElementMoveToPoint) ++j;
    bool closed = false;
    // ends holds one point more than segs: ends[k] is where segs[k] starts and ends[k + 1] where
    // it stops. For move A, line B, line C, close, ends is {A, B, C} and the output is move C,
    // line B, line A, close.
    std::vector<CGPoint> ends{els[i].points[0]};
    std::vector<const CGPathElement*> segs;
    for (size_t k = i + 1; k < j; ++k) {
      const auto& e = els[k];
      if (e.type == kCGPathElementCloseSubpath) {
        closed = true;
        continue;
      }
      segs.push_back(&e);
      ends.push_back(e.type == kCGPathElementAddLineToPoint      ? e.points[0]
                     : e.type == kCGPathElementAddQuadCurveToPoint ? e.points[1]
                                                                   : e.points[2]);
    }
    CGPathMoveToPoint(out->path_, nullptr, ends.back().x, ends.back().y);
    for (size_t k = segs.size(); k-- > 0;) {
      const auto& e = *segs[k];
      const CGPoint to = ends[k];
      // Walking backwards, a quadratic keeps its one control point, while a cubic has to swap its
      // two, since the one nearer the old end now comes first.
      if (e.type == kCGPathElementAddLineToPoint)
        CGPathAddLineToPoint(out->path_, nullptr, to.x, to.y);
      else if (e.type == kCGPathElementAddQuadCurveToPoint)
        CGPathAddQuadCurveToPoint(out->path_, nullptr, e.points[0].x, e.points[0].y, to.x, to.y);
      else
        CGPathAddCurveToPoint(out->path_, nullptr, e.points[1].x, e.points[1].y, e.points[0].x, e.points[0].y, to.x, to.y);
    }
    if (closed) CGPathCloseSubpath(out->path_);
    i = j;
  }
  return out;
}

CGRect UIBezierPath::bounds() const { return isEmpty() ? CGRectNull : CGPathGetBoundingBox(path_); }
CGPoint UIBezierPath::currentPoint() const { return CGPathGetCurrentPoint(path_); }
bool UIBezierPath::containsPoint(CGPoint p) const { return CGPathContainsPoint(path_, nullptr, p, evenOdd_); }

// A null pattern gives an empty list whatever count says. The values are copied, so the caller's
// array may go away afterwards.
void UIBezierPath::setLineDash(const CGFloat* pattern, size_t count, CGFloat phase) {
  dash_.assign(pattern, pattern ? pattern + count : pattern);
  dashPhase_ = phase;
}

void UIBezierPath::applyStroke(const CGContextRef& c) const {
  CGContextSetLineWidth(c, lineWidth_);
  CGContextSetLineCap(c, cap_);
  CGContextSetLineJoin(c, join_);
  CGContextSetMiterLimit(c, miterLimit_);
  CGContextSetLineDash(c, dashPhase_, dash_.data(), dash_.size());
}

void UIBezierPath::fill() const { fillWithBlendMode(kCGBlendModeNormal, 1); }
void UIBezierPath::fillWithBlendMode(CGBlendMode mode, CGFloat alpha) const {
  CGContextRef c = UIGraphicsGetCurrentContext();
  if (!c) return;
  CGContextSaveGState(c);
  CGContextSetBlendMode(c, mode);
  CGContextSetAlpha(c, alpha);
  // Drops any outline still pending in the context, which would otherwise be painted along with
  // this one.
  CGContextBeginPath(c);
  CGContextAddPath(c, path_);
  CGContextDrawPath(c, evenOdd_ ? kCGPathEOFill : kCGPathFill);
  CGContextRestoreGState(c);
}

void UIBezierPath::stroke() const { strokeWithBlendMode(kCGBlendModeNormal, 1); }
void UIBezierPath::strokeWithBlendMode(CGBlendMode mode, CGFloat alpha) const {
  CGContextRef c = UIGraphicsGetCurrentContext();
  if (!c) return;
  CGContextSaveGState(c);
  CGContextSetBlendMode(c, mode);
  CGContextSetAlpha(c, alpha);
  // Has to follow the save, so that the restore gives the context back its own width, cap, join,
  // miter limit and dash.
  applyStroke(c);
  CGContextBeginPath(c);
  CGContextAddPath(c, path_);
  CGContextStrokePath(c);
  CGContextRestoreGState(c);
}

// Does no save and restore of its own, because the restore would undo the clip at once. A caller
// that wants the clip to end must bracket it with them.
void UIBezierPath::addClip() const {
  CGContextRef c = UIGraphicsGetCurrentContext();
  if (!c) return;
  CGContextBeginPath(c);
  CGContextAddPath(c, path_);
  if (evenOdd_)
    CGContextEOClip(c);
  else
    CGContextClip(c);
}
