// Core Animation layers: geometry, appearance, masks, rendering into a
// context, and the model/presentation split that view animations use.
//
//   auto card = view->layer();
//   card->setCornerRadius(9);
//   card->setShadowColor(UIColor::blackColor()->CGColor());
//   card->setShadowOpacity(0.2); card->setShadowRadius(2); card->setShadowOffset({0, 1});
//   auto g = std::make_shared<CAGradientLayer>();
//   g->setColors({a->CGColor(), b->CGColor()}); g->setStartPoint({0, 0}); g->setEndPoint({0, 1});
//   card->addSublayer(g);
//   card->renderInContext(UIGraphicsGetCurrentContext());   // the layer tree, y down, in points
//
// A layer draws, in order: its shadow, background (rounded by cornerRadius
// at the masked corners), contents image, drawn content (delegate or
// drawInContext), sublayers, and its border on top. masksToBounds clips all
// of it to the rounded bounds, the shadow included, as the platform does.
// The mask layer's alpha, in the layer's own coordinates, masks the result.
// Layers with a delegate keep what it drew until setNeedsDisplay; others
// draw on every render.
// Standalone layers change at once (no implicit animations); view
// animations animate layers explicitly (see UIView.h). presentationLayer()
// answers the values on screen now.
#pragma once

#include "platform/foundation/NSObject.h"
#include "platform/graphics/CGColor.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/CGPath.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CALayer;

using CACornerMask = unsigned;
inline constexpr CACornerMask kCALayerMinXMinYCorner = 1 << 0;
inline constexpr CACornerMask kCALayerMaxXMinYCorner = 1 << 1;
inline constexpr CACornerMask kCALayerMinXMaxYCorner = 1 << 2;
inline constexpr CACornerMask kCALayerMaxXMaxYCorner = 1 << 3;

// contentsGravity values.
inline const std::string kCAGravityCenter = "center";
inline const std::string kCAGravityTop = "top";
inline const std::string kCAGravityBottom = "bottom";
inline const std::string kCAGravityLeft = "left";
inline const std::string kCAGravityRight = "right";
inline const std::string kCAGravityTopLeft = "topLeft";
inline const std::string kCAGravityTopRight = "topRight";
inline const std::string kCAGravityBottomLeft = "bottomLeft";
inline const std::string kCAGravityBottomRight = "bottomRight";
inline const std::string kCAGravityResize = "resize";
inline const std::string kCAGravityResizeAspect = "resizeAspect";
inline const std::string kCAGravityResizeAspectFill = "resizeAspectFill";

inline const std::string kCAFillRuleNonZero = "non-zero";
inline const std::string kCAFillRuleEvenOdd = "even-odd";
inline const std::string kCALineCapButt = "butt";
inline const std::string kCALineCapRound = "round";
inline const std::string kCALineCapSquare = "square";
inline const std::string kCALineJoinMiter = "miter";
inline const std::string kCALineJoinRound = "round";
inline const std::string kCALineJoinBevel = "bevel";

// The layer's drawing and layout delegate (a view is its own layer's).
class CALayerDelegate {
 public:
  virtual ~CALayerDelegate() = default;
  // Whether the delegate draws; a layer whose delegate does not skips its
  // backing store.
  virtual bool drawsLayerContent(const CALayer*) const { return true; }
  virtual void drawLayerInContext(CALayer* layer, const CGContextRef& ctx) = 0;
  // True: the delegate draws straight into the context the layer renders
  // into, each time, in the layer's bounds (no backing store to redraw when
  // the size changes: pictures at their frame).
  virtual bool drawsLayerDirectly(const CALayer*) const { return false; }
  // Where direct drawing may reach, in the layer's coordinates (a picture
  // filling past the bounds).
  virtual CGRect directDrawingBounds(const CALayer* layer) const;
};

// The rectangle a picture of `content` takes inside `bounds` under a gravity
// (also UIView content modes).
CGRect CALayer_rectForGravity(const std::string& gravity, CGRect bounds, CGSize content);

class CALayer : public NSObject {
 public:
  using Ref = std::shared_ptr<CALayer>;
  CALayer();
  ~CALayer() override;
  static Ref layer() { return std::make_shared<CALayer>(); }

  // Geometry. frame is derived from bounds, position, anchorPoint and transform.
  CGRect bounds() const { return bounds_; }
  void setBounds(CGRect b);
  CGPoint position() const { return position_; }
  void setPosition(CGPoint p);
  CGPoint anchorPoint() const { return anchorPoint_; }
  void setAnchorPoint(CGPoint p) { anchorPoint_ = p; moved(); }
  CGAffineTransform affineTransform() const { return transform_; }
  void setAffineTransform(CGAffineTransform t);
  CGRect frame() const;
  void setFrame(CGRect f);
  // Local point → superlayer point.
  CGAffineTransform transformToSuperlayer() const;

  bool isHidden() const { return hidden_; }
  void setHidden(bool h) { hidden_ = h; moved(); }
  float opacity() const { return opacity_; }
  void setOpacity(float o);
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool m) { masksToBounds_ = m; changed(); }
  CGFloat cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(CGFloat r) { cornerRadius_ = r; changed(); }
  CACornerMask maskedCorners() const { return maskedCorners_; }
  void setMaskedCorners(CACornerMask m) { maskedCorners_ = m; changed(); }
  CGFloat borderWidth() const { return borderWidth_; }
  void setBorderWidth(CGFloat w) { borderWidth_ = w; changed(); }
  CGColorRef borderColor() const { return borderColor_; }
  void setBorderColor(CGColorRef c) { borderColor_ = std::move(c); changed(); }
  CGColorRef backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(CGColorRef c);
  CGColorRef shadowColor() const { return shadowColor_; }
  void setShadowColor(CGColorRef c) { shadowColor_ = std::move(c); changed(); }
  float shadowOpacity() const { return shadowOpacity_; }
  void setShadowOpacity(float o) { shadowOpacity_ = o; changed(); }
  CGSize shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(CGSize s) { shadowOffset_ = s; changed(); }
  CGFloat shadowRadius() const { return shadowRadius_; }
  void setShadowRadius(CGFloat r) { shadowRadius_ = r; changed(); }
  CGPathRef shadowPath() const { return shadowPath_; }
  void setShadowPath(CGPathRef p) { shadowPath_ = std::move(p); changed(); }

  // Contents: an image shown by contentsGravity at contentsScale pixels a point.
  CGImageRef contents() const { return contents_; }
  void setContents(CGImageRef image) {
    contents_ = std::move(image);
    contentsBottomUp_ = false;
    changed();
  }
  CGFloat contentsScale() const { return contentsScale_; }
  void setContentsScale(CGFloat s) { contentsScale_ = s > 0 ? s : 1; changed(); }
  const std::string& contentsGravity() const { return contentsGravity_; }
  void setContentsGravity(const std::string& g) { contentsGravity_ = g; changed(); }

  const std::string& name() const { return name_; }
  void setName(const std::string& n) { name_ = n; }
  CGFloat zPosition() const { return zPosition_; }
  void setZPosition(CGFloat z) { zPosition_ = z; moved(); }

  // Hierarchy.
  const std::vector<Ref>& sublayers() const { return sublayers_; }
  CALayer* superlayerPtr() const { return superlayer_; }
  Ref superlayer() const;
  void addSublayer(const Ref& layer);
  void insertSublayerAtIndex(const Ref& layer, size_t index);
  void insertSublayerBelow(const Ref& layer, const Ref& sibling);
  void insertSublayerAbove(const Ref& layer, const Ref& sibling);
  void replaceSublayer(const Ref& old, const Ref& replacement);
  void removeFromSuperlayer();
  Ref mask() const { return mask_; }
  void setMask(const Ref& m);

  // Drawing.
  CALayerDelegate* delegate() const { return delegate_; }
  void setDelegate(CALayerDelegate* d) { delegate_ = d; }
  void setNeedsDisplay();
  void setNeedsDisplayInRect(CGRect r);
  bool needsDisplay() const { return needsDisplay_; }
  void displayIfNeeded();
  // Draws this layer's own content (without sublayers) into ctx, whose user
  // space is the layer's bounds; the default asks the delegate.
  virtual void drawInContext(const CGContextRef& ctx);
  // Draws the layer and its sublayers into ctx in the layer's coordinates.
  void renderInContext(const CGContextRef& ctx);
  // Draws the layer as its superlayer shows it now (position, transform and
  // animated values on screen): the display's and screenshots' path.
  void renderTreeInContext(const CGContextRef& ctx);

  // Conversion between layers of one tree.
  CGPoint convertPointToLayer(CGPoint p, const CALayer* layer) const;
  CGPoint convertPointFromLayer(CGPoint p, const CALayer* layer) const;
  CGRect convertRectToLayer(CGRect r, const CALayer* layer) const;
  CGRect convertRectFromLayer(CGRect r, const CALayer* layer) const;
  bool containsPoint(CGPoint p) const;

  // Animations (driven by UIView's animation blocks). They are additive, as
  // the platform's view animations are: each one moves the shown value from
  // `from` to `to` around the model value, so a new animation or a plain
  // change while one runs starts from what is shown.
  struct Animation {
    std::vector<double> from, to;
    double begin = 0, duration = 0;
    unsigned curve = 0;  // UIViewAnimationCurve
  };
  void addAnimation(const std::string& key, Animation a);
  void removeAllAnimations();
  bool hasAnimations() const;
  std::vector<std::string> animationKeys() const;
  // The values on screen now (a copy; sublayers not included).
  Ref presentationLayer() const;
  // Animatable values by key ("bounds", "position", "opacity", "transform",
  // "backgroundColor"), as numbers.
  std::vector<double> modelValue(const std::string& key) const;
  std::vector<double> presentationValue(const std::string& key) const;

  // Called after any change that alters the picture.
  static void setChangeHook(std::function<void()> hook);

  // The display's record of what it drew (internal to platform/ui: the
  // screen redraws only what changed). A walk over the tree as the screen
  // shows it, `toDevice` mapping the superlayer's space to screen pixels,
  // adds the pixel areas whose picture changed since the last walk and
  // answers where the tree draws now.
  struct ScreenDamage {
    uint64_t frame = 0;         // the walk's number, new each walk
    std::vector<CGRect> areas;  // changed, in pixels
    CGRect clip{{-1e9, -1e9}, {2e9, 2e9}};  // pixels; the walk keeps the clips of the layers above here
  };
  CGRect collectScreenDamage(const CGAffineTransform& toDevice, ScreenDamage& damage);
  // Where trees taken out of the screen's layers were drawn (then forgotten).
  static void takeDetachedAreas(std::vector<CGRect>& into);
  // While set, drawing the tree as shown into `ctx` skips layers of walk
  // `frame` whose trees lie outside `pixels`; ctx nullptr ends it.
  static void setScreenCull(const CGContext* ctx, CGRect pixels, uint64_t frame);

 protected:
  void changed();
  // A change of where the layer shows (position, transform, opacity…), not
  // of what it draws: its group image stays.
  void moved();
  // Contents whose rows run bottom first (GL frames): drawn upright all the same.
  void setContentsBottomUp(CGImageRef image) {
    contents_ = std::move(image);
    contentsBottomUp_ = true;
    changed();
  }
  // Copies the model values this layer type adds (presentationLayer).
  virtual Ref makeCopy() const;
  // Where the layer's own drawing reaches, in its coordinates (a stroke
  // past the bounds goes further).
  virtual CGRect paintedBounds() const { return bounds_; }
  void copyInto(CALayer& to) const;
  // The path of the rounded bounds (nullptr for square corners).
  CGPathRef roundedBoundsPath(CGRect b) const;

 private:
  void renderSelf(const CGContextRef& ctx, bool presentation);
  void paintContent(const CGContextRef& ctx, const CALayer& p);
  // Where the layer and its sublayers draw, in its own coordinates (p: its
  // values as rendered); transparency layers need no more than this.
  CGRect drawnBounds(const CALayer& p) const;
  void applyPresentation(CALayer& to) const;
  // A shadowed, faded or masked layer (a group) is drawn whole into an image
  // of its own and composited at a whole-pixel offset; the display keeps
  // that image while nothing in the tree changed. False: too large, drawn
  // the direct way.
  struct GroupImage;
  bool renderGroup(const CGContextRef& ctx, const CALayer& p, const CGColorRef& shadowColour);
  void drawGroup(const CGContextRef& ctx, const CALayer& p, const CGColorRef& shadowColour, double alpha);
  void paintGroupContent(const CGContextRef& ctx, const CALayer& p);
  // Mixes the sublayers' and mask's identities and versions into h; false
  // when one of them is animating.
  bool hashTree(uint64_t& h) const;

  CGRect bounds_;
  CGPoint position_;
  CGPoint anchorPoint_{0.5, 0.5};
  CGAffineTransform transform_;
  CGFloat zPosition_ = 0;
  bool hidden_ = false;
  float opacity_ = 1;
  bool masksToBounds_ = false;
  CGFloat cornerRadius_ = 0;
  CACornerMask maskedCorners_ = 0xF;
  CGFloat borderWidth_ = 0;
  CGColorRef borderColor_;
  CGColorRef backgroundColor_;
  CGColorRef shadowColor_;
  float shadowOpacity_ = 0;
  CGSize shadowOffset_{0, -3};
  CGFloat shadowRadius_ = 3;
  CGPathRef shadowPath_;
  CGImageRef contents_;
  bool contentsBottomUp_ = false;
  CGFloat contentsScale_ = 1;
  std::string contentsGravity_ = kCAGravityResize;
  std::string name_;

  std::vector<Ref> sublayers_;
  CALayer* superlayer_ = nullptr;
  Ref mask_;
  bool isMask_ = false;
  CALayerDelegate* delegate_ = nullptr;

  bool needsDisplay_ = true;
  CGImageRef backing_;  // cached drawn content
  CGSize backingSize_;
  CGFloat backingScale_ = 0;  // the scale backing_ was drawn at
  CGFloat displayScale_ = 0;  // the scale the next draw of the content wants
  std::map<std::string, std::vector<Animation>> animations_;

  // Stamps from one process-wide count (never reused, so a layer and
  // version name one picture): any change, and the last change to what the
  // layer itself draws.
  uint64_t version_ = 0;
  uint64_t contentVersion_ = 0;
  std::shared_ptr<GroupImage> group_;
  struct ScreenRecord {
    uint64_t frame = 0, version = 0, maskVersion = 0;
    const CALayer* mask = nullptr;
    CGAffineTransform toDevice;
    CGRect tree = CGRectNull;
    bool animating = false;
  } screen_;
};

// Colours at locations along the axis from startPoint to endPoint (unit
// coordinates of the bounds); locations empty spreads them evenly.
class CAGradientLayer : public CALayer {
 public:
  static std::shared_ptr<CAGradientLayer> layer() { return std::make_shared<CAGradientLayer>(); }
  const std::vector<CGColorRef>& colors() const { return colors_; }
  void setColors(std::vector<CGColorRef> c) { colors_ = std::move(c); changed(); }
  const std::vector<double>& locations() const { return locations_; }
  void setLocations(std::vector<double> l) { locations_ = std::move(l); changed(); }
  CGPoint startPoint() const { return start_; }
  void setStartPoint(CGPoint p) { start_ = p; changed(); }
  CGPoint endPoint() const { return end_; }
  void setEndPoint(CGPoint p) { end_ = p; changed(); }
  void drawInContext(const CGContextRef& ctx) override;

 protected:
  Ref makeCopy() const override;

 private:
  std::vector<CGColorRef> colors_;
  std::vector<double> locations_;
  CGPoint start_{0.5, 0};
  CGPoint end_{0.5, 1};
};

// A path filled (black unless told otherwise) and stroked (not unless a
// stroke colour is set) in the layer's coordinates.
class CAShapeLayer : public CALayer {
 public:
  CAShapeLayer();
  static std::shared_ptr<CAShapeLayer> layer() { return std::make_shared<CAShapeLayer>(); }
  CGPathRef path() const { return path_; }
  void setPath(CGPathRef p) { path_ = std::move(p); changed(); }
  CGColorRef fillColor() const { return fillColor_; }
  void setFillColor(CGColorRef c) { fillColor_ = std::move(c); changed(); }
  CGColorRef strokeColor() const { return strokeColor_; }
  void setStrokeColor(CGColorRef c) { strokeColor_ = std::move(c); changed(); }
  CGFloat lineWidth() const { return lineWidth_; }
  void setLineWidth(CGFloat w) { lineWidth_ = w; changed(); }
  const std::vector<double>& lineDashPattern() const { return dash_; }
  void setLineDashPattern(std::vector<double> d) { dash_ = std::move(d); changed(); }
  CGFloat lineDashPhase() const { return dashPhase_; }
  void setLineDashPhase(CGFloat p) { dashPhase_ = p; changed(); }
  const std::string& fillRule() const { return fillRule_; }
  void setFillRule(const std::string& r) { fillRule_ = r; changed(); }
  const std::string& lineCap() const { return lineCap_; }
  void setLineCap(const std::string& c) { lineCap_ = c; changed(); }
  const std::string& lineJoin() const { return lineJoin_; }
  void setLineJoin(const std::string& j) { lineJoin_ = j; changed(); }
  void drawInContext(const CGContextRef& ctx) override;

 protected:
  Ref makeCopy() const override;
  CGRect paintedBounds() const override;

 private:
  CGPathRef path_;
  CGColorRef fillColor_;
  CGColorRef strokeColor_;
  CGFloat lineWidth_ = 1;
  std::vector<double> dash_;
  CGFloat dashPhase_ = 0;
  std::string fillRule_ = kCAFillRuleNonZero;
  std::string lineCap_ = kCALineCapButt;
  std::string lineJoin_ = kCALineJoinMiter;
};

// UIViewAnimationCurve values, and the eased progress of a curve at t in 0…1.
enum UIViewAnimationCurve {
  UIViewAnimationCurveEaseInOut = 0,
  UIViewAnimationCurveEaseIn = 1,
  UIViewAnimationCurveEaseOut = 2,
  UIViewAnimationCurveLinear = 3,
};
double CAAnimation_ease(unsigned curve, double t);
