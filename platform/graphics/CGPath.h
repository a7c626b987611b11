// Core Graphics paths: move, line, quadratic and cubic Bézier segments, arcs,
// rectangles, ellipses and rounded rectangles, with optional transforms.
//
//   CGMutablePathRef p = CGPathCreateMutable();
//   CGPathMoveToPoint(p, nullptr, 0, 0);
//   CGPathAddQuadCurveToPoint(p, nullptr, 5, 10, 10, 0);
//   CGPathAddArc(p, nullptr, cx, cy, r, 0, M_PI, false);   // angle grows from +x toward +y
//   CGPathContainsPoint(p, nullptr, pt, /*eoFill=*/false);
//
// Arcs are Bézier approximations (at most a quarter turn a segment).
// `clockwise` follows Core Graphics: true means the angle decreases.
#pragma once

#include "platform/graphics/CGGeometry.h"

#include <memory>
#include <vector>

enum CGPathElementType {
  kCGPathElementMoveToPoint,
  kCGPathElementAddLineToPoint,
  kCGPathElementAddQuadCurveToPoint,
  kCGPathElementAddCurveToPoint,
  kCGPathElementCloseSubpath,
};
struct CGPathElement {
  CGPathElementType type = kCGPathElementMoveToPoint;
  CGPoint points[3];  // end point last; control points first
};

class CGPath {
 public:
  std::vector<CGPathElement> elements;
  bool hasCurrentPoint() const { return !elements.empty(); }
  CGPoint currentPoint() const { return current_; }
  // Appends an element; segments without a current point start with a move.
  void append(const CGPathElement& e);

 private:
  CGPoint current_, subpathStart_;
};
using CGPathRef = std::shared_ptr<const CGPath>;
using CGMutablePathRef = std::shared_ptr<CGPath>;

CGMutablePathRef CGPathCreateMutable();
CGMutablePathRef CGPathCreateMutableCopy(const CGPathRef& path);
CGPathRef CGPathCreateCopy(const CGPathRef& path);
CGPathRef CGPathCreateCopyByTransformingPath(const CGPathRef& path, const CGAffineTransform* m);
CGPathRef CGPathCreateWithRect(CGRect rect, const CGAffineTransform* m);
CGPathRef CGPathCreateWithEllipseInRect(CGRect rect, const CGAffineTransform* m);
CGPathRef CGPathCreateWithRoundedRect(CGRect rect, CGFloat cornerWidth, CGFloat cornerHeight, const CGAffineTransform* m);

void CGPathMoveToPoint(const CGMutablePathRef& p, const CGAffineTransform* m, CGFloat x, CGFloat y);
void CGPathAddLineToPoint(const CGMutablePathRef& p, const CGAffineTransform* m, CGFloat x, CGFloat y);
void CGPathAddQuadCurveToPoint(const CGMutablePathRef& p, const CGAffineTransform* m, CGFloat cpx, CGFloat cpy,
                               CGFloat x, CGFloat y);
void CGPathAddCurveToPoint(const CGMutablePathRef& p, const CGAffineTransform* m, CGFloat cp1x, CGFloat cp1y,
                           CGFloat cp2x, CGFloat cp2y, CGFloat x, CGFloat y);
// A line from the current point (if any) to the arc's start, then the arc.
void CGPathAddArc(const CGMutablePathRef& p, const CGAffineTransform* m, CGFloat x, CGFloat y, CGFloat radius,
                  CGFloat startAngle, CGFloat endAngle, bool clockwise);
void CGPathAddRect(const CGMutablePathRef& p, const CGAffineTransform* m, CGRect rect);
void CGPathAddEllipseInRect(const CGMutablePathRef& p, const CGAffineTransform* m, CGRect rect);
void CGPathAddRoundedRect(const CGMutablePathRef& p, const CGAffineTransform* m, CGRect rect, CGFloat cornerWidth,
                          CGFloat cornerHeight);
void CGPathAddPath(const CGMutablePathRef& p, const CGAffineTransform* m, const CGPathRef& other);
void CGPathCloseSubpath(const CGMutablePathRef& p);

bool CGPathIsEmpty(const CGPathRef& p);
CGPoint CGPathGetCurrentPoint(const CGPathRef& p);  // zero for an empty path
CGRect CGPathGetBoundingBox(const CGPathRef& p);      // control points included; CGRectNull when empty
CGRect CGPathGetPathBoundingBox(const CGPathRef& p);  // the curves only
bool CGPathContainsPoint(const CGPathRef& p, const CGAffineTransform* m, CGPoint point, bool eoFill);
bool CGPathEqualToPath(const CGPathRef& a, const CGPathRef& b);

namespace gfx {
// Appends an arc of `sweep` radians (signed; positive grows the angle) as cubic segments.
void appendArc(CGPath& path, const CGAffineTransform* m, CGPoint centre, CGFloat radius, CGFloat startAngle,
               CGFloat sweep, bool lineToStart);
// Rounded rectangle with one radius per corner (top-left, top-right,
// bottom-right, bottom-left in a y-down sense), clockwise on screen.
void appendRoundedRect(CGPath& path, CGRect rect, const CGFloat radii[4]);
}  // namespace gfx
