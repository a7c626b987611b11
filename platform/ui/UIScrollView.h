// A view that scrolls its subviews: the content offset is the bounds origin.
//
//   auto sv = std::make_shared<UIScrollView>(CGRect{{0, 0}, {375, 300}});
//   sv->setContentSize({375 * 3, 300});
//   sv->setPagingEnabled(true);
//   sv->setDelegate(screen);          // UIScrollViewDelegate, held weakly
//   sv->setContentOffset({375, 0}, true);
//
// A drag moves the offset (at half speed past the edges when it bounces);
// on release the scroll view decelerates, settles on a page when paging,
// or springs back inside, in steps of 1/60 s on the clock. While it drags,
// decelerates or animates, thin indicator bars show where the bounds are in
// the content; they fade out shortly after it stops (flashScrollIndicators
// shows them once). They are layers above the subviews, not views, so
// subviews() and hit testing never see them.
//
// Every change of the offset (drags, deceleration, animation steps and
// programmatic jumps alike) goes through the virtual setContentOffset(p), so
// a subclass that overrides it sees them all; call the base to do the
// ordinary work. "contentOffset" is observable (key-value observing, the
// values are CGPoint) and is announced when the offset actually changes:
//
//   token_ = scroll->observe("contentOffset", NSKeyValueObservingOptionOld | NSKeyValueObservingOptionNew,
//                            [](const std::string&, NSKeyValueObservable*, const NSKeyValueChange& c) {
//                              CGPoint from = *c.oldAs<CGPoint>(), to = *c.newAs<CGPoint>();
//                            });
#pragma once

#include "platform/foundation/NSKeyValueObserving.h"
#include "platform/ui/UIView.h"

#include <cstdint>
#include <memory>

class UIScrollView;
class UIPanGestureRecognizer;

class UIScrollViewDelegate {
 public:
  virtual ~UIScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(UIScrollView*) {}
  virtual void scrollViewWillBeginDragging(UIScrollView*) {}
  virtual void scrollViewDidEndDragging(UIScrollView*, bool /*willDecelerate*/) {}
  virtual void scrollViewDidEndDecelerating(UIScrollView*) {}
  virtual void scrollViewDidEndScrollingAnimation(UIScrollView*) {}
};

enum UIScrollViewContentInsetAdjustmentBehavior {
  UIScrollViewContentInsetAdjustmentAutomatic = 0,
  UIScrollViewContentInsetAdjustmentNever = 3,
};

enum UIScrollViewIndicatorStyle {
  UIScrollViewIndicatorStyleDefault = 0,  // dark, for any background
  UIScrollViewIndicatorStyleBlack = 1,
  UIScrollViewIndicatorStyleWhite = 2,
};

// Velocity kept per millisecond while decelerating.
inline constexpr CGFloat UIScrollViewDecelerationRateNormal = 0.998;
inline constexpr CGFloat UIScrollViewDecelerationRateFast = 0.99;

class UIScrollView : public UIView, public NSKeyValueObservable {
 public:
  explicit UIScrollView(CGRect frame = CGRectZero);
  ~UIScrollView() override;

  CGSize contentSize() const { return contentSize_; }
  void setContentSize(CGSize s);
  CGPoint contentOffset() const { return bounds().origin; }
  // A subclass that overrides one of these brings the other in with
  // `using UIScrollView::setContentOffset;`.
  virtual void setContentOffset(CGPoint p);
  // Animated: 0.3 s, then scrollViewDidEndScrollingAnimation.
  virtual void setContentOffset(CGPoint p, bool animated);
  UIEdgeInsets contentInset() const { return contentInset_; }
  void setContentInset(UIEdgeInsets in);
  UIScrollViewContentInsetAdjustmentBehavior contentInsetAdjustmentBehavior() const { return adjustment_; }
  void setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentBehavior b) { adjustment_ = b; }
  // The content inset plus, when automatic, the safe area on the scrolling axes.
  UIEdgeInsets adjustedContentInset() const;

  bool isPagingEnabled() const { return paging_; }
  void setPagingEnabled(bool p) { paging_ = p; }
  bool bounces() const { return bounces_; }
  void setBounces(bool b) { bounces_ = b; }
  bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
  void setAlwaysBounceVertical(bool b) { alwaysBounceVertical_ = b; }
  bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
  void setAlwaysBounceHorizontal(bool b) { alwaysBounceHorizontal_ = b; }
  CGFloat decelerationRate() const { return decelerationRate_; }
  void setDecelerationRate(CGFloat r) { decelerationRate_ = r; }
  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool e);
  bool showsVerticalScrollIndicator() const { return showsVertical_; }
  void setShowsVerticalScrollIndicator(bool s);
  bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
  void setShowsHorizontalScrollIndicator(bool s);
  UIScrollViewIndicatorStyle indicatorStyle() const { return indicatorStyle_; }
  void setIndicatorStyle(UIScrollViewIndicatorStyle s);
  // Keep the bars this far inside the bounds' edges.
  UIEdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
  void setScrollIndicatorInsets(UIEdgeInsets in);
  // Shows the indicators for a moment, as after a scroll.
  void flashScrollIndicators();
  // The bars' layers (nil until first shown), for tests and snapshots.
  const CALayer::Ref& verticalScrollIndicatorLayer() const { return verticalIndicator_; }
  const CALayer::Ref& horizontalScrollIndicatorLayer() const { return horizontalIndicator_; }

  bool isTracking() const { return tracking_; }
  bool isDragging() const { return dragging_; }
  bool isDecelerating() const { return decelerating_; }

  std::shared_ptr<UIScrollViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<UIScrollViewDelegate>& d) { delegate_ = d; }
  const std::shared_ptr<UIPanGestureRecognizer>& panGestureRecognizer() const { return pan_; }

  // Offsets the content may rest at.
  CGPoint minContentOffset() const;
  CGPoint maxContentOffset() const;

  // The pan declines a drag along an axis the view cannot scroll, so that a
  // scroll view around it takes the drag instead.
  bool gestureRecognizerShouldBegin(UIGestureRecognizer* g) override;
  // A turn of the mouse wheel over the view, in points (Qt's sense: positive
  // y towards the start of the content). False when the view cannot move
  // that way, so that one around it may. Paging views turn a page once the
  // turns one way add up to a notch (UIWheelNotchPoints): a touchpad or a
  // high-resolution wheel sends a notch in small steps.
  bool scrollWheel(CGVector points);

 protected:
  // Subclasses (collection views) re-tile when the offset or size changes.
  virtual void contentOffsetDidChange() {}
  // At rest, an offset past the end of content that shrank comes back to the
  // end, so that no empty stretch stays on screen.
  void keepOffsetInsideContent();
  // The offset that puts the rect's centre in the middle of what shows
  // between the insets (scrolling a row or item to the middle).
  CGPoint offsetCentring(const CGRect& r) const;

 private:
  void handlePan(UIPanGestureRecognizer* pan);
  void stopMotion();
  void tick();
  void schedule();
  void finishDeceleration();
  bool scrollsHorizontally() const;
  bool scrollsVertically() const;
  CGPoint clamped(CGPoint p) const;
  void animateTo(CGPoint target, double duration, bool asDeceleration);
  // Indicators: shown while moving, then held a moment and faded.
  void showIndicators();
  void placeIndicators();
  void fadeIndicatorsLater();
  void fadeStep();
  void fadeStepAfter(double seconds, uint64_t generation);

  CGSize contentSize_ = CGSizeZero;
  UIEdgeInsets contentInset_{};
  UIScrollViewContentInsetAdjustmentBehavior adjustment_ = UIScrollViewContentInsetAdjustmentAutomatic;
  bool paging_ = false, bounces_ = true, alwaysBounceVertical_ = false, alwaysBounceHorizontal_ = false;
  bool scrollEnabled_ = true, showsVertical_ = true, showsHorizontal_ = true;
  CGFloat decelerationRate_ = UIScrollViewDecelerationRateNormal;
  bool tracking_ = false, dragging_ = false, decelerating_ = false;
  std::weak_ptr<UIScrollViewDelegate> delegate_;
  std::shared_ptr<UIPanGestureRecognizer> pan_;
  CGPoint dragStartOffset_ = CGPointZero;
  CGVector wheelPending_{0, 0};  // a pager's wheel turns not yet a notch, each axis

  // Motion on the clock: free deceleration (velocity) or a timed glide.
  enum class Motion { None, Decelerate, Glide, ScrollAnimation } motion_ = Motion::None;
  CGPoint velocity_ = CGPointZero;  // offset points per second
  CGPoint glideFrom_ = CGPointZero, glideTo_ = CGPointZero;
  double glideStart_ = 0, glideDuration_ = 0, lastTick_ = 0;
  uint64_t generation_ = 0;
  bool scheduled_ = false;

  UIScrollViewIndicatorStyle indicatorStyle_ = UIScrollViewIndicatorStyleDefault;
  UIEdgeInsets indicatorInsets_{};
  CALayer::Ref verticalIndicator_, horizontalIndicator_;
  float indicatorOpacity_ = 0;
  double fadeStart_ = 0;
  uint64_t fadeGeneration_ = 0;
};
