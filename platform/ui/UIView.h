// UIView: geometry, hierarchy, layout, drawing, hit testing, coordinate
// conversion, touches and view animations.
//
//   auto card = std::make_shared<UIView>(CGRectMake(12, 100, 351, 60));
//   card->setBackgroundColor(UIColor::whiteColor());
//   parent->addSubview(card);
//   UIView::animateWithDuration(0.3, [=] { card->setAlpha(0); }, [=](bool finished) { card->removeFromSuperview(); });
//
// Subclasses build their subviews in their constructor (add subviews to
// `this` freely; self<UIView>() works only once the view is owned by a
// shared_ptr). The superview and window are weak back references.
// Layout: setNeedsLayout marks a view; the layout pass (layoutIfNeeded, or
// the window before it draws) runs layoutSubviews top-down, and the base
// layoutSubviews places the subviews that carry layout constraints
// (UIView+Masonry.h). Drawing: override drawRect; it runs into the layer's
// backing store after setNeedsDisplay (and at first show or a size change).
// Animations: property changes inside an animation block keep their new
// model value at once and move on screen over the duration, on the one
// clock; hit testing uses the model values, layer()->presentationLayer()
// the values on screen.
#pragma once

#include "platform/graphics/UIColor.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/UIResponder.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class UIWindow;
class UIViewController;
class UIGestureRecognizer;
struct MASViewConstraints;

enum UIViewContentMode {
  UIViewContentModeScaleToFill = 0,
  UIViewContentModeScaleAspectFit = 1,
  UIViewContentModeScaleAspectFill = 2,
  UIViewContentModeRedraw = 3,
  UIViewContentModeCenter = 4,
  UIViewContentModeTop = 5,
  UIViewContentModeBottom = 6,
  UIViewContentModeLeft = 7,
  UIViewContentModeRight = 8,
  UIViewContentModeTopLeft = 9,
  UIViewContentModeTopRight = 10,
  UIViewContentModeBottomLeft = 11,
  UIViewContentModeBottomRight = 12,
};
// The layer gravity of a content mode.
const std::string& UIViewContentMode_gravity(UIViewContentMode mode);

using UIViewAnimationOptions = unsigned long;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionLayoutSubviews = 1 << 0;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionAllowUserInteraction = 1 << 1;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionBeginFromCurrentState = 1 << 2;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionCurveEaseInOut = 0 << 16;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionCurveEaseIn = 1 << 16;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionCurveEaseOut = 2 << 16;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionCurveLinear = 3 << 16;

// "No intrinsic size" along an axis.
inline constexpr CGFloat UIViewNoIntrinsicMetric = -1;

class UIView : public UIResponder, public CALayerDelegate {
 public:
  using Ref = std::shared_ptr<UIView>;
  explicit UIView(CGRect frame = CGRectZero);
  // A view backed by a layer of another class (a CAGradientLayer view…).
  UIView(CGRect frame, CALayer::Ref layer);
  ~UIView() override;

  // Geometry (points, in the superview's coordinates for frame and center).
  CGRect frame() const { return layer_->frame(); }
  virtual void setFrame(CGRect frame);
  CGRect bounds() const { return layer_->bounds(); }
  virtual void setBounds(CGRect bounds);
  CGPoint center() const { return layer_->position(); }
  void setCenter(CGPoint c) { layer_->setPosition(c); }
  CGAffineTransform transform() const { return layer_->affineTransform(); }
  void setTransform(CGAffineTransform t) { layer_->setAffineTransform(t); }
  const CALayer::Ref& layer() const { return layer_; }

  // Appearance.
  UIColor::Ref backgroundColor() const { return backgroundColor_; }
  virtual void setBackgroundColor(UIColor::Ref color);
  CGFloat alpha() const { return layer_->opacity(); }
  void setAlpha(CGFloat a) { layer_->setOpacity(float(a)); }
  bool isHidden() const { return layer_->isHidden(); }
  virtual void setHidden(bool h);
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool o) { opaque_ = o; }
  bool clipsToBounds() const { return layer_->masksToBounds(); }
  void setClipsToBounds(bool c) { layer_->setMasksToBounds(c); }
  UIViewContentMode contentMode() const { return contentMode_; }
  virtual void setContentMode(UIViewContentMode m) { contentMode_ = m; }
  // The tint: own, else the superview's, else the system blue.
  UIColor::Ref tintColor() const;
  void setTintColor(UIColor::Ref c);
  virtual void tintColorDidChange() {}

  // Identity and interaction.
  NSInteger tag() const { return tag_; }
  void setTag(NSInteger t) { tag_ = t; }
  const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
  void setAccessibilityIdentifier(const std::string& s) { accessibilityIdentifier_ = s; }
  const std::string& accessibilityLabel() const { return accessibilityLabel_; }
  void setAccessibilityLabel(const std::string& s) { accessibilityLabel_ = s; }
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool e) { userInteractionEnabled_ = e; }
  bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
  void setMultipleTouchEnabled(bool e) { multipleTouchEnabled_ = e; }
  bool isExclusiveTouch() const { return exclusiveTouch_; }
  void setExclusiveTouch(bool e) { exclusiveTouch_ = e; }

  // Hierarchy.
  const std::vector<Ref>& subviews() const { return subviews_; }
  Ref superview() const;
  UIView* superviewPtr() const { return superview_; }
  std::shared_ptr<UIWindow> window() const;
  virtual UIWindow* windowPtr() const;
  void addSubview(const Ref& view);
  void insertSubviewAtIndex(const Ref& view, size_t index);
  void insertSubviewAboveSubview(const Ref& view, const Ref& sibling);
  void insertSubviewBelowSubview(const Ref& view, const Ref& sibling);
  void exchangeSubviewAtIndex(size_t a, size_t b);
  void bringSubviewToFront(const Ref& view);
  void sendSubviewToBack(const Ref& view);
  void removeFromSuperview();
  bool isDescendantOfView(const UIView* view) const;
  Ref viewWithTag(NSInteger tag);
  virtual void willMoveToSuperview(UIView*) {}
  virtual void didMoveToSuperview() {}
  virtual void willMoveToWindow(UIWindow*) {}
  virtual void didMoveToWindow() {}
  virtual void didAddSubview(UIView*) {}
  virtual void willRemoveSubview(UIView*) {}

  // Layout.
  void setNeedsLayout();
  bool needsLayout() const { return needsLayout_; }
  void layoutIfNeeded();
  virtual void layoutSubviews();
  virtual CGSize sizeThatFits(CGSize size) const;
  void sizeToFit();
  virtual CGSize intrinsicContentSize() const { return {UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric}; }
  // The intrinsic height at a width fixed by layout (multi-line text).
  virtual CGFloat intrinsicHeightForWidth(CGFloat width) const;
  void invalidateIntrinsicContentSize();
  // Safe area: the window's insets where they overlap this view.
  UIEdgeInsets safeAreaInsets() const;
  // Called in the layout pass when the insets differ from the last pass's
  // (also when the view first reaches a window's insets); a layout follows.
  virtual void safeAreaInsetsDidChange() {}

  // Drawing.
  virtual void drawRect(CGRect rect);
  void setNeedsDisplay();
  void setNeedsDisplayInRect(CGRect rect);

  // Hit testing (in the receiver's coordinates).
  virtual Ref hitTest(CGPoint point, UIEvent* event);
  virtual bool pointInside(CGPoint point, UIEvent* event);

  // Conversion; a nil view means the window.
  CGPoint convertPointToView(CGPoint p, const Ref& view) const;
  CGPoint convertPointFromView(CGPoint p, const Ref& view) const;
  CGRect convertRectToView(CGRect r, const Ref& view) const;
  CGRect convertRectFromView(CGRect r, const Ref& view) const;

  // Gesture recognisers attached to the view.
  void addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& g);
  void removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& g);
  const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const { return recognizers_; }
  // Whether a recogniser attached above this view may begin (UIControl says
  // no to taps that would steal its own action).
  virtual bool gestureRecognizerShouldBegin(UIGestureRecognizer*) { return true; }

  // Responder chain: the view controller whose root this is, else the superview.
  std::shared_ptr<UIResponder> nextResponder() const override;
  // The controller whose root view this is (set by the controller).
  std::weak_ptr<UIViewController> viewDelegate_;

  // Animations.
  static void animateWithDuration(NSTimeInterval duration, const std::function<void()>& animations,
                                  const std::function<void(bool)>& completion = nullptr);
  static void animateWithDuration(NSTimeInterval duration, NSTimeInterval delay, UIViewAnimationOptions options,
                                  const std::function<void()>& animations,
                                  const std::function<void(bool)>& completion = nullptr);
  static void performWithoutAnimation(const std::function<void()>& actions);
  static void setAnimationsEnabled(bool enabled);
  static bool areAnimationsEnabled();

  // The layout constraints this view carries (UIView+Masonry.h).
  std::unique_ptr<MASViewConstraints> masConstraints_;

  // CALayerDelegate
  bool drawsLayerContent(const CALayer*) const override { return drawsContent_; }
  void drawLayerInContext(CALayer* layer, const CGContextRef& ctx) override;
  bool drawsLayerDirectly(const CALayer*) const override { return drawsDirectly_; }

 protected:
  // Called when the bounds size changes.
  virtual void boundsSizeDidChange() {}
  // drawRect runs straight into the screen's context each time it is shown,
  // instead of into a backing store (cheap pictures: an image at its frame).
  void setDrawsDirectly(bool d) { drawsDirectly_ = d; }

 private:
  void placeLayer(size_t index);
  void notifyWindowChange(UIWindow* from, UIWindow* to, bool did);

  CALayer::Ref layer_;
  UIColor::Ref backgroundColor_;
  UIColor::Ref tintColor_;
  bool opaque_ = true;
  UIViewContentMode contentMode_ = UIViewContentModeScaleToFill;
  NSInteger tag_ = 0;
  std::string accessibilityIdentifier_, accessibilityLabel_;
  bool userInteractionEnabled_ = true;
  bool multipleTouchEnabled_ = false;
  bool exclusiveTouch_ = false;
  std::vector<Ref> subviews_;
  UIView* superview_ = nullptr;
  bool needsLayout_ = true;
  UIEdgeInsets lastSafeArea_{};
  bool drawsContent_ = true;
  bool drawsDirectly_ = false;
  bool baseDrawRectRan_ = false;
  std::vector<std::shared_ptr<UIGestureRecognizer>> recognizers_;
};

// Typed search helpers.
template <class T>
std::shared_ptr<T> UIView_cast(const UIView::Ref& v) {
  return std::dynamic_pointer_cast<T>(v);
}
