/*
 * Builds vector paths as a flat list of elements and answers questions about them. The adding
 * functions map their points through the optional transform first, so the list holds final
 * coordinates and no transform is kept. They feed CGPath::append, which also maintains the current
 * point and the subpath start, so new shapes should go through it rather than write to the list.
 * Arcs, ellipses and rounded corners are reduced to cubics by gfx::appendArc. Bounds with control
 * points and equality read the list directly, while curve bounds and hit tests convert it to a
 * QPainterPath. Adding to a null path does nothing.
 */
#include "platform/graphics/CGPath.h"

#include "platform/graphics/PathPrivate.h"

#include <algorithm>
#include <cmath>

void CGPath::append(const CGPathElement& e) {
  if (e.type == kCGPathElementCloseSubpath) {
    // With nothing drawn yet there is no subpath to close, so the list stays empty and
    // CGPathIsEmpty still holds.
    if (elements.empty()) return;
    elements.push_back(e);
    // Closing puts the pen back at the subpath's first point, so a segment added next continues
    // from there.
    current_ = subpathStart_;
    return;
  }
  // The end point's slot depends on the type: 0 for a move or line, 1 for a quadratic, 2 for a
  // cubic.
  CGPoint end = e.points[0];
  if (e.type == kCGPathElementAddQuadCurveToPoint) end = e.points[1];
  if (e.type == kCGPathElementAddCurveToPoint) end = e.points[2];
  if (e.type != kCGPathElementMoveToPoint && elements.empty()) {
    // A segment without a current point only moves there.
    CGPathElement mv;
    // Only the segment's end survives: a first call that adds a line to (5, 5) records a move to
    // (5, 5), and the control points of a curve are dropped.
    mv.points[0] = end;
    elements.push_back(mv);
    current_ = subpathStart_ = end;
    return;
  }
  elements.push_back(e);
  current_ = end;
  if (e.type == kCGPathElementMoveToPoint) subpathStart_ = end;
}

namespace {

CGPoint apply(const CGAffineTransform* m, CGFloat x, CGFloat y) {
  return m ? CGPointApplyAffineTransform({x, y}, *m) : CGPoint{x, y};
}

// Slots the type does not use keep the default point, which matters because CGPathEqualToPath
// compares all three.
CGPathElement element(CGPathElementType t, CGPoint a = {}, CGPoint b = {}, CGPoint c = {}) {
  CGPathElement e;
  e.type = t;
  e.points[0] = a;
  e.points[1] = b;
  e.points[2] = c;
  return e;
}

}  // namespace

namespace gfx {

// Angles and radius are in the space before `m`; each computed point is mapped through it. That is
// exact for the cubics, since an affine map of a Bézier curve is the curve of its mapped points.
void appendArc(CGPath& path, const CGAffineTransform* m, CGPoint c, CGFloat r, CGFloat a0, CGFloat sweep,
               bool lineToStart) {
  CGPoint start = apply(m, c.x + r * std::cos(a0), c.y + r * std::sin(a0));
  if (lineToStart && path.hasCurrentPoint())
    path.append(element(kCGPathElementAddLineToPoint, start));
  else
    path.append(element(kCGPathElementMoveToPoint, start));
  // One cubic per started quarter turn: a sweep of 3π/4 gives 1.5 and so 2 segments, a full turn
  // gives 4. The 1e-9 stops rounding error from adding a fifth, and the minimum of 1 keeps the
  // division below valid for tiny sweeps.
  int n = std::max(1, int(std::ceil(std::fabs(sweep) / (M_PI / 2) - 1e-9)));
  // An empty sweep still leaves the line or move to the start point.
  if (sweep == 0) return;
  const CGFloat step = sweep / n;
  // Length of the control arms relative to the radius, along the tangents at both ends; about
  // 0.5523 for a quarter turn. It takes the sign of `step`, so negative sweeps need no separate
  // case.
  const CGFloat k = 4.0 / 3.0 * std::tan(step / 4);
  CGFloat a = a0;
  for (int i = 0; i < n; ++i) {
    CGFloat b = a + step;
    CGFloat ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    CGPoint p1 = apply(m, c.x + r * (ca - k * sa), c.y + r * (sa + k * ca));
    CGPoint p2 = apply(m, c.x + r * (cb + k * sb), c.y + r * (sb - k * cb));
    CGPoint p3 = apply(m, c.x + r * cb, c.y + r * sb);
    path.append(element(kCGPathElementAddCurveToPoint, p1, p2, p3));
    a = b;
  }
}

void appendRoundedRect(CGPath& path, CGRect rect, const CGFloat radiiIn[4]) {
  rect = CGRectStandardize(rect);
  const CGFloat x0 = rect.origin.x, y0 = rect.origin.y, x1 = x0 + rect.size.width, y1 = y0 + rect.size.height;
  // Half the shorter side is the largest radius at which two corners on one edge still fit: in a
  // 100 × 40 rectangle a radius of 30 becomes 20. Negative radii become 0.
  const CGFloat limit = std::min(rect.size.width, rect.size.height) / 2;
  CGFloat r[4];
  for (int i = 0; i < 4; ++i) r[i] = std::clamp<CGFloat>(radiiIn[i], 0, limit);
  path.append(element(kCGPathElementMoveToPoint, {x0 + r[0], y0}));
  path.append(element(kCGPathElementAddLineToPoint, {x1 - r[1], y0}));
  // Starts at the top of the corner's circle (-π/2, y down) and turns a quarter to its right side.
  // Passing true keeps the arc in the same subpath, where a move would break the outline. With
  // radius 0 the edge lines already meet at the corner.
  if (r[1] > 0) appendArc(path, nullptr, {x1 - r[1], y0 + r[1]}, r[1], -M_PI / 2, M_PI / 2, true);
  path.append(element(kCGPathElementAddLineToPoint, {x1, y1 - r[2]}));
  if (r[2] > 0) appendArc(path, nullptr, {x1 - r[2], y1 - r[2]}, r[2], 0, M_PI / 2, true);
  path.append(element(kCGPathElementAddLineToPoint, {x0 + r[3], y1}));
  if (r[3] > 0) appendArc(path, nullptr, {x0 + r[3], y1 - r[3]}, r[3], M_PI / 2, M_PI / 2, true);
  path.append(element(kCGPathElementAddLineToPoint, {x0, y0 + r[0]}));
  if (r[0] > 0) appendArc(path, nullptr, {x0 + r[0], y0 + r[0]}, r[0], M_PI, M_PI / 2, true);
  path.append(element(kCGPathElementCloseSubpath));
}

QPainterPath toQPainterPath(const CGPath& path, bool eoFill) {
  QPainterPath q;
  q.setFillRule(eoFill ? Qt::OddEvenFill : Qt::WindingFill);
  for (const auto& e : path.elements) {
    const CGPoint* p = e.points;
    switch (e.type) {
      case kCGPathElementMoveToPoint: q.moveTo(p[0].x, p[0].y); break;
      case kCGPathElementAddLineToPoint: q.lineTo(p[0].x, p[0].y); break;
      case kCGPathElementAddQuadCurveToPoint: q.quadTo(p[0].x, p[0].y, p[1].x, p[1].y); break;
      case kCGPathElementAddCurveToPoint: q.cubicTo(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y); break;
      case kCGPathElementCloseSubpath: q.closeSubpath(); break;
    }
  }
  return q;
}

// Replaying through append recomputes the current point and subpath start in the new coordinates;
// mapping only the elements of a copy would leave both in the old ones.
CGPath transformed(const CGPath& path, const CGAffineTransform& m) {
  CGPath out;
  for (auto e : path.elements) {
    for (auto& p : e.points) p = CGPointApplyAffineTransform(p, m);
    out.append(e);
  }
  return out;
}

}  // namespace gfx

CGMutablePathRef CGPathCreateMutable() { return std::make_shared<CGPath>(); }
// A null source gives a new empty path here, whereas CGPathCreateCopy returns null for it.
CGMutablePathRef CGPathCreateMutableCopy(const CGPathRef& path) {
  return path ? std::make_shared<CGPath>(*path) : CGPathCreateMutable();
}
CGPathRef CGPathCreateCopy(const CGPathRef& path) { return path ? std::make_shared<const CGPath>(*path) : nullptr; }
CGPathRef CGPathCreateCopyByTransformingPath(const CGPathRef& path, const CGAffineTransform* m) {
  if (!path) return nullptr;
  return std::make_shared<const CGPath>(m ? gfx::transformed(*path, *m) : *path);
}
CGPathRef CGPathCreateWithRect(CGRect rect, const CGAffineTransform* m) {
  auto p = CGPathCreateMutable();
  CGPathAddRect(p, m, rect);
  return p;
}
CGPathRef CGPathCreateWithEllipseInRect(CGRect rect, const CGAffineTransform* m) {
  auto p = CGPathCreateMutable();
  CGPathAddEllipseInRect(p, m, rect);
  return p;
}
CGPathRef CGPathCreateWithRoundedRect(CGRect rect, CGFloat cw, CGFloat ch, const CGAffineTransform* m) {
  auto p = CGPathCreateMutable();
  CGPathAddRoundedRect(p, m, rect, cw, ch);
  return p;
}

void CGPathMoveToPoint(const CGMutablePathRef& p, const CGAffineTransform* m, CGFloat x, CGFloat y) {
  if (p) p->append(element(kCGPathElementMoveToPoint, apply(m, x, y)));
}
void CGPathAddLineToPoint(const CGMutablePathRef& p, const CGAffineTransform* m, CGFloat x, CGFloat y) {
  if (p) p->append(element(kCGPathElementAddLineToPoint, apply(m, x, y)));
}
void CGPathAddQuadCurveToPoint(const CGMutablePathRef& p, const CGAffineTransform* m, CGFloat cpx, CGFloat cpy,
                               CGFloat x, CGFloat y) {
  if (p) p->append(element(kCGPathElementAddQuadCurveToPoint, apply(m, cpx, cpy), apply(m, x, y)));
}
void CGPathAddCurveToPoint(const CGMutablePathRef& p, const CGAffineTransform* m, CGFloat c1x, CGFloat c1y,
                           CGFloat c2x, CGFloat c2y, CGFloat x, CGFloat y) {
  if (p) p->append(element(kCGPathElementAddCurveToPoint, apply(m, c1x, c1y), apply(m, c2x, c2y), apply(m, x, y)));
}

void CGPathAddArc(const CGMutablePathRef& p, const CGAffineTransform* m, CGFloat x, CGFloat y, CGFloat r,
                  CGFloat start, CGFloat end, bool clockwise) {
  if (!p) return;
  const CGFloat twoPi = 2 * M_PI;
  CGFloat sweep = end - start;
  if (!clockwise) {
    // Brings a negative difference into (0, 2π]: from π/2 to 0 the difference is -π/2 and the
    // sweep 3π/2. A difference of exactly -2π becomes a full turn.
    if (sweep < 0) sweep = std::fmod(sweep, twoPi) + twoPi;
    // Larger differences stop at one full turn, so 5π draws a single circle that ends where it
    // started.
    sweep = std::min(sweep, twoPi);
  } else {
    // The mirror case: from 0 to π/2 clockwise the sweep is π/2 - 2π = -3π/2.
    if (sweep > 0) sweep = std::fmod(sweep, twoPi) - twoPi;
    sweep = std::max(sweep, -twoPi);
  }
  gfx::appendArc(*p, m, {x, y}, r, start, sweep, true);
}

void CGPathAddRect(const CGMutablePathRef& p, const CGAffineTransform* m, CGRect rect) {
  if (!p) return;
  // Standardizing turns negative sizes into positive ones, so the corner order does not depend on
  // how the rectangle was given.
  rect = CGRectStandardize(rect);
  const CGFloat x0 = rect.origin.x, y0 = rect.origin.y, x1 = x0 + rect.size.width, y1 = y0 + rect.size.height;
  p->append(element(kCGPathElementMoveToPoint, apply(m, x0, y0)));
  p->append(element(kCGPathElementAddLineToPoint, apply(m, x1, y0)));
  p->append(element(kCGPathElementAddLineToPoint, apply(m, x1, y1)));
  p->append(element(kCGPathElementAddLineToPoint, apply(m, x0, y1)));
  p->append(element(kCGPathElementCloseSubpath));
}

void CGPathAddEllipseInRect(const CGMutablePathRef& p, const CGAffineTransform* m, CGRect rect) {
  if (!p) return;
  rect = CGRectStandardize(rect);
  const CGFloat rx = rect.size.width / 2, ry = rect.size.height / 2;
  // A unit circle scaled into the rectangle.
  CGAffineTransform t = CGAffineTransformMake(rx, 0, 0, ry, rect.origin.x + rx, rect.origin.y + ry);
  // The circle is placed in the rectangle first and `m` applied after; the other order would scale
  // and shift the caller's transform.
  if (m) t = CGAffineTransformConcat(t, *m);
  // False starts a separate subpath with no line from the current point. For the rectangle (10,
  // 20, 40, 20) it begins at the right-hand middle, (50, 30).
  gfx::appendArc(*p, &t, {0, 0}, 1, 0, 2 * M_PI, false);
  p->append(element(kCGPathElementCloseSubpath));
}

void CGPathAddRoundedRect(const CGMutablePathRef& p, const CGAffineTransform* m, CGRect rect, CGFloat cw, CGFloat ch) {
  if (!p) return;
  // gfx::appendRoundedRect takes no transform, so the outline is built here first and its points
  // are mapped while being copied over.
  CGPath tmp;
  const CGFloat r = std::min(cw, ch);
  const CGFloat radii[4] = {r, r, r, r};
  gfx::appendRoundedRect(tmp, rect, radii);
  for (auto e : tmp.elements) {
    if (m)
      for (auto& q : e.points) q = CGPointApplyAffineTransform(q, *m);
    p->append(e);
  }
}

void CGPathAddPath(const CGMutablePathRef& p, const CGAffineTransform* m, const CGPathRef& other) {
  if (!p || !other) return;
  // The copy also covers `p` and `other` being the same path: appending to a vector while
  // iterating over it would invalidate the iteration.
  CGPath copy = m ? gfx::transformed(*other, *m) : *other;
  for (const auto& e : copy.elements) p->append(e);
}

void CGPathCloseSubpath(const CGMutablePathRef& p) {
  if (p) p->append(element(kCGPathElementCloseSubpath));
}

bool CGPathIsEmpty(const CGPathRef& p) { return !p || p->elements.empty(); }
CGPoint CGPathGetCurrentPoint(const CGPathRef& p) { return p && p->hasCurrentPoint() ? p->currentPoint() : CGPointZero; }

CGRect CGPathGetBoundingBox(const CGPathRef& p) {
  if (CGPathIsEmpty(p)) return CGRectNull;
  CGFloat x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const auto& e : p->elements) {
    // Counts the slots in use. Reading the rest would pull the box toward their default point.
    const int n = e.type == kCGPathElementCloseSubpath       ? 0
                  : e.type == kCGPathElementAddQuadCurveToPoint ? 2
                  : e.type == kCGPathElementAddCurveToPoint     ? 3
                                                                : 1;
    for (int i = 0; i < n; ++i) {
      x0 = std::min(x0, e.points[i].x), x1 = std::max(x1, e.points[i].x);
      y0 = std::min(y0, e.points[i].y), y1 = std::max(y1, e.points[i].y);
    }
  }
  return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}
// Tighter than CGPathGetBoundingBox: the quadratic from (0, 0) by (5, 10) to (10, 0) peaks at y =
// 5, so the height is 5 here and 10 there. The fill rule passed has no effect on bounds.
CGRect CGPathGetPathBoundingBox(const CGPathRef& p) {
  if (CGPathIsEmpty(p)) return CGRectNull;
  QRectF r = gfx::toQPainterPath(*p, false).boundingRect();
  return CGRectMake(r.x(), r.y(), r.width(), r.height());
}
// `m` moves the path, not the point, so `point` is given in the space after the transform.
bool CGPathContainsPoint(const CGPathRef& p, const CGAffineTransform* m, CGPoint point, bool eoFill) {
  if (CGPathIsEmpty(p)) return false;
  CGPath path = m ? gfx::transformed(*p, *m) : *p;
  return gfx::toQPainterPath(path, eoFill).contains(QPointF(point.x, point.y));
}
bool CGPathEqualToPath(const CGPathRef& a, const CGPathRef& b) {
  // Two null paths are equal, but a null path differs from an empty one.
  if (!a || !b) return !a && !b;
  if (a->elements.size() != b->elements.size()) return false;
  for (size_t i = 0; i < a->elements.size(); ++i) {
    const auto &x = a->elements[i], &y = b->elements[i];
    if (x.type != y.type) return false;
    // Coordinates are compared slot by slot, so the same outline built from other segments or
    // another starting point is not equal.
    for (int k = 0; k < 3; ++k)
      if (!(x.points[k] == y.points[k])) return false;
  }
  return true;
}
