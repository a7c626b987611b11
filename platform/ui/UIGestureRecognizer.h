// Gesture recognisers: tap, pan, pinch, long press and screen-edge pan,
// with delegates, failure requirements and touch cancelling.
//
//   auto pan = std::make_shared<UIPanGestureRecognizer>();
//   pan->addTarget(screen, &Screen::handlePan);      // void Screen::handlePan(UIPanGestureRecognizer*)
//   view->addGestureRecognizer(pan);
//   ... in handlePan: CGPoint t = g->translationInView(view); g->setTranslation(CGPointZero, view);
//
// A touch reaches the recognisers of its hit view and of every ancestor,
// before the views. When one begins (or, for discrete ones, recognises), the
// others on the same touches fail unless a delegate allows simultaneous
// recognition, and with cancelsTouchesInView the views get touchesCancelled.
// Targets are held weakly. Pans begin after 10 points of movement and
// measure translation from where the finger came down; velocities are in
// points a second over the last 0.1 s of the one clock.
#pragma once

#include "platform/ui/UIResponder.h"

#include <functional>
#include <memory>
#include <vector>

class UIView;
class UIGestureRecognizer;

enum UIGestureRecognizerState {
  UIGestureRecognizerStatePossible,
  UIGestureRecognizerStateBegan,
  UIGestureRecognizerStateChanged,
  UIGestureRecognizerStateEnded,
  UIGestureRecognizerStateCancelled,
  UIGestureRecognizerStateFailed,
  UIGestureRecognizerStateRecognized = UIGestureRecognizerStateEnded,
};

class UIGestureRecognizerDelegate {
 public:
  virtual ~UIGestureRecognizerDelegate() = default;
  virtual bool gestureRecognizerShouldBegin(UIGestureRecognizer*) { return true; }
  virtual bool gestureRecognizerShouldReceiveTouch(UIGestureRecognizer*, UITouch*) { return true; }
  virtual bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(UIGestureRecognizer*,
                                                                                  UIGestureRecognizer*) {
    return false;
  }
  virtual bool gestureRecognizerShouldRequireFailureOfGestureRecognizer(UIGestureRecognizer*, UIGestureRecognizer*) {
    return false;
  }
};

class UIGestureRecognizer : public NSObject {
 public:
  using Action = std::function<void(UIGestureRecognizer*)>;
  UIGestureRecognizer() = default;
  ~UIGestureRecognizer() override;

  void addTarget(Action action) { actions_.push_back({{}, false, std::move(action)}); }
  template <class T, class G>
  void addTarget(const std::shared_ptr<T>& target, void (T::*action)(G*)) {
    std::weak_ptr<T> weak = target;
    actions_.push_back({weak, true, [weak, action](UIGestureRecognizer* g) {
                          if (auto t = weak.lock())
                            if (auto* sender = dynamic_cast<G*>(g)) ((*t).*action)(sender);
                        }});
  }
  void removeAllTargets() { actions_.clear(); }

  UIGestureRecognizerState state() const { return state_; }
  // Moves the state machine (subclasses); arbitration may fail it instead.
  void setState(UIGestureRecognizerState s);
  // Null once the view is gone (a recogniser may outlive its view).
  std::shared_ptr<UIView> view() const;
  UIView* viewPtr() const { return viewGone() ? nullptr : view_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e);
  bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
  void setCancelsTouchesInView(bool c) { cancelsTouchesInView_ = c; }
  bool delaysTouchesBegan() const { return delaysTouchesBegan_; }
  void setDelaysTouchesBegan(bool d) { delaysTouchesBegan_ = d; }
  // Kept for callers; ends reach the views as they come.
  bool delaysTouchesEnded() const { return delaysTouchesEnded_; }
  void setDelaysTouchesEnded(bool d) { delaysTouchesEnded_ = d; }
  std::shared_ptr<UIGestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<UIGestureRecognizerDelegate>& d) { delegate_ = d; }
  // This recogniser waits until `other` fails, and fails when it recognises.
  void requireGestureRecognizerToFail(const std::shared_ptr<UIGestureRecognizer>& other);

  // Centroid of the current touches (the last ones after they end).
  CGPoint locationInView(const std::shared_ptr<UIView>& view) const;
  // The fingers still down.
  NSUInteger numberOfTouches() const;
  CGPoint locationOfTouch(NSUInteger index, const std::shared_ptr<UIView>& view) const;

  virtual void touchesBegan(const UITouchSet& touches, UIEvent* event);
  virtual void touchesMoved(const UITouchSet& touches, UIEvent* event);
  virtual void touchesEnded(const UITouchSet& touches, UIEvent* event);
  virtual void touchesCancelled(const UITouchSet& touches, UIEvent* event);
  // Back to possible after a gesture; subclasses clear their own state.
  virtual void reset();
  // Whether this recogniser is a single tap (UIControl keeps those away).
  virtual bool isSingleTap() const { return false; }

  // Internal (window and engine).
  void setView(UIView* v);
  // Ties the recogniser to its view's lifetime; only while the view is alive.
  void trackView() const;
  void addTouch(const std::shared_ptr<UITouch>& t);
  void removeTouch(const UITouch* t);
  // Every touch of the current gesture, lifted ones included (until reset).
  const UITouchSet& touches() const { return touches_; }
  CGPoint centroidInWindow() const;
  std::vector<std::weak_ptr<UIGestureRecognizer>> requiredToFail_;
  UIGestureRecognizerState pendingState_ = UIGestureRecognizerStatePossible;
  bool waiting_ = false;

 protected:
  CGPoint lastCentroid_;

 private:
  struct Target {
    std::weak_ptr<void> target;
    bool weak;
    Action call;
  };
  void fire();
  bool viewGone() const { return viewTracked_ && viewLife_.expired(); }
  std::vector<Target> actions_;
  UIGestureRecognizerState state_ = UIGestureRecognizerStatePossible;
  UIView* view_ = nullptr;
  // The view's lifetime, once known (a view that adds a recogniser while it
  // is being made has none yet).
  mutable std::weak_ptr<NSObject> viewLife_;
  mutable bool viewTracked_ = false;
  bool enabled_ = true;
  bool cancelsTouchesInView_ = true;
  bool delaysTouchesBegan_ = false;
  bool delaysTouchesEnded_ = true;
  std::weak_ptr<UIGestureRecognizerDelegate> delegate_;
  UITouchSet touches_;
};

class UITapGestureRecognizer : public UIGestureRecognizer {
 public:
  NSUInteger numberOfTapsRequired() const { return taps_; }
  void setNumberOfTapsRequired(NSUInteger n) { taps_ = n; }
  NSUInteger numberOfTouchesRequired() const { return fingers_; }
  void setNumberOfTouchesRequired(NSUInteger n) { fingers_ = n; }
  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;
  void reset() override;
  bool isSingleTap() const override { return taps_ == 1 && fingers_ == 1; }

 private:
  NSUInteger taps_ = 1, fingers_ = 1, most_ = 0;
  CGPoint start_;
};

class UIPanGestureRecognizer : public UIGestureRecognizer {
 public:
  NSUInteger minimumNumberOfTouches() const { return minTouches_; }
  void setMinimumNumberOfTouches(NSUInteger n) { minTouches_ = n; }
  NSUInteger maximumNumberOfTouches() const { return maxTouches_; }
  void setMaximumNumberOfTouches(NSUInteger n) { maxTouches_ = n; }
  CGPoint translationInView(const std::shared_ptr<UIView>& view) const;
  void setTranslation(CGPoint translation, const std::shared_ptr<UIView>& view);
  CGPoint velocityInView(const std::shared_ptr<UIView>& view) const;
  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;
  void reset() override;

 protected:
  // Whether a pan may start from this first touch (edge pans say).
  virtual bool acceptsStart(CGPoint) const { return true; }

 private:
  void sample();
  NSUInteger minTouches_ = 1, maxTouches_ = ~0ul;
  CGPoint start_;       // window coordinates
  CGPoint offset_;      // window-space vector added by setTranslation
  struct Sample {
    double t;
    CGPoint p;
  };
  std::vector<Sample> samples_;
  bool started_ = false;
};

using UIRectEdge = unsigned;
inline constexpr UIRectEdge UIRectEdgeNone = 0;
inline constexpr UIRectEdge UIRectEdgeTop = 1 << 0;
inline constexpr UIRectEdge UIRectEdgeLeft = 1 << 1;
inline constexpr UIRectEdge UIRectEdgeBottom = 1 << 2;
inline constexpr UIRectEdge UIRectEdgeRight = 1 << 3;
inline constexpr UIRectEdge UIRectEdgeAll = 0xF;

// A pan that starts within 20 points of one of the window's edges.
class UIScreenEdgePanGestureRecognizer : public UIPanGestureRecognizer {
 public:
  UIRectEdge edges() const { return edges_; }
  void setEdges(UIRectEdge e) { edges_ = e; }

 protected:
  bool acceptsStart(CGPoint windowPoint) const override;

 private:
  UIRectEdge edges_ = UIRectEdgeNone;
};

class UIPinchGestureRecognizer : public UIGestureRecognizer {
 public:
  // Cumulative since the gesture began (or since setScale).
  CGFloat scale() const { return scale_; }
  void setScale(CGFloat s);
  CGFloat velocity() const { return velocity_; }
  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;
  void reset() override;

 private:
  CGFloat spread() const;
  CGFloat scale_ = 1, base_ = 1, velocity_ = 0;
  CGFloat ref_ = 0;
  double lastT_ = 0;
  CGFloat lastScale_ = 1;
};

class UILongPressGestureRecognizer : public UIGestureRecognizer {
 public:
  NSTimeInterval minimumPressDuration() const { return duration_; }
  void setMinimumPressDuration(NSTimeInterval d) { duration_ = d; }
  CGFloat allowableMovement() const { return movement_; }
  void setAllowableMovement(CGFloat m) { movement_ = m; }
  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;
  void reset() override;

 private:
  NSTimeInterval duration_ = 0.5;
  CGFloat movement_ = 10;
  CGPoint start_;
  unsigned long generation_ = 0;
};

namespace uikit {
// Touch delivery of one event: recognisers first, then views (UIWindow).
void deliverTouches(UIEvent* event, const UITouchSet& changed);
}  // namespace uikit
