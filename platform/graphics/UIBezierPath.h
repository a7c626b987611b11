// UIBezierPath: a CGPath with its stroke settings, drawn into the current
// context in UIKit's y-down user space.
//
//   auto p = UIBezierPath::bezierPathWithRoundedRect(r, UIRectCornerTopLeft | UIRectCornerTopRight, {15, 15});
//   p->setLineWidth(2);
//   UIColor::redColor()->setStroke();
//   p->stroke();
//   auto hole = UIBezierPath::bezierPathWithRect(inner)->bezierPathByReversingPath();
//
// `clockwise` in addArcWithCenter means clockwise on screen (the angle grows,
// y being down). Rounded corners are circular arcs; radii are clamped to
// half the shorter side.
#pragma once

#include "platform/foundation/NSObject.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGPath.h"

#include <memory>
#include <vector>

enum UIRectCorner : unsigned {
  UIRectCornerTopLeft = 1 << 0,
  UIRectCornerTopRight = 1 << 1,
  UIRectCornerBottomLeft = 1 << 2,
  UIRectCornerBottomRight = 1 << 3,
  UIRectCornerAllCorners = 0xF,
};

class UIBezierPath : public NSObject {
 public:
  using Ref = std::shared_ptr<UIBezierPath>;
  static Ref bezierPath();
  static Ref bezierPathWithRect(CGRect rect);
  static Ref bezierPathWithOvalInRect(CGRect rect);
  static Ref bezierPathWithRoundedRect(CGRect rect, CGFloat cornerRadius);
  static Ref bezierPathWithRoundedRect(CGRect rect, unsigned corners, CGSize cornerRadii);
  static Ref bezierPathWithArcCenter(CGPoint centre, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise);
  static Ref bezierPathWithCGPath(const CGPathRef& path);

  void moveToPoint(CGPoint p);
  void addLineToPoint(CGPoint p);
  void addQuadCurveToPoint(CGPoint end, CGPoint control);
  void addCurveToPoint(CGPoint end, CGPoint control1, CGPoint control2);
  void addArcWithCenter(CGPoint centre, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise);
  void closePath();
  void removeAllPoints();
  void appendPath(const Ref& other);
  void applyTransform(CGAffineTransform t);
  Ref bezierPathByReversingPath() const;

  CGPathRef CGPath() const { return path_; }
  bool isEmpty() const { return path_->elements.empty(); }
  CGRect bounds() const;  // control points included
  CGPoint currentPoint() const;
  bool containsPoint(CGPoint p) const;

  CGFloat lineWidth() const { return lineWidth_; }
  void setLineWidth(CGFloat w) { lineWidth_ = w; }
  CGLineCap lineCapStyle() const { return cap_; }
  void setLineCapStyle(CGLineCap c) { cap_ = c; }
  CGLineJoin lineJoinStyle() const { return join_; }
  void setLineJoinStyle(CGLineJoin j) { join_ = j; }
  CGFloat miterLimit() const { return miterLimit_; }
  void setMiterLimit(CGFloat m) { miterLimit_ = m; }
  CGFloat flatness() const { return flatness_; }
  void setFlatness(CGFloat f) { flatness_ = f; }
  bool usesEvenOddFillRule() const { return evenOdd_; }
  void setUsesEvenOddFillRule(bool eo) { evenOdd_ = eo; }
  void setLineDash(const CGFloat* pattern, size_t count, CGFloat phase);
  const std::vector<CGFloat>& lineDash() const { return dash_; }
  CGFloat lineDashPhase() const { return dashPhase_; }

  // Into UIGraphicsGetCurrentContext(), with its current colours.
  void fill() const;
  void fillWithBlendMode(CGBlendMode mode, CGFloat alpha) const;
  void stroke() const;
  void strokeWithBlendMode(CGBlendMode mode, CGFloat alpha) const;
  // Intersects the current context's clip with the path.
  void addClip() const;

  UIBezierPath();

 private:
  void applyStroke(const CGContextRef& c) const;
  CGMutablePathRef path_;
  CGFloat lineWidth_ = 1;
  CGLineCap cap_ = kCGLineCapButt;
  CGLineJoin join_ = kCGLineJoinMiter;
  CGFloat miterLimit_ = 10;
  CGFloat flatness_ = 0.6;
  bool evenOdd_ = false;
  std::vector<CGFloat> dash_;
  CGFloat dashPhase_ = 0;
};
