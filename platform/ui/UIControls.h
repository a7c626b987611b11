// The smaller controls and indicators: UISlider, UISegmentedControl,
// UIProgressView and UIActivityIndicatorView.
//
//   slider->setMinimumValue(1); slider->setMaximumValue(100); slider->setValue(100, false);
//   seg = std::make_shared<UISegmentedControl>(std::vector<std::string>{"高清", "标清"});
//   seg->setSelectedSegmentIndex(0); seg->setSelectedSegmentTintColor(UIColor_hex…);
//   seg->setTitleTextAttributes(attrs, UIControlStateSelected);
//   progress->setProgress(0.5, true);
//
// Values are clamped to their ranges. The slider sends ValueChanged while
// dragged (continuous) or when let go; the segmented control when a tap
// selects another segment. The activity indicator draws twelve spokes and
// turns on the one clock while animating.
#pragma once

#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIControl.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// The begin, continue and end hooks all go through track, which sets the value from the finger. An
// overriding hook that skips these also skips the value change.
class UISlider : public UIControl {
 public:
  explicit UISlider(CGRect frame = CGRectZero);
  float value() const { return value_; }
  void setValue(float v, bool animated = false);
  float minimumValue() const { return min_; }
  void setMinimumValue(float v);
  float maximumValue() const { return max_; }
  void setMaximumValue(float v);
  bool isContinuous() const { return continuous_; }
  // Changes only when ValueChanged is sent; the thumb follows the finger either way.
  void setContinuous(bool c) { continuous_ = c; }
  UIColor::Ref minimumTrackTintColor() const { return minTrack_; }
  void setMinimumTrackTintColor(UIColor::Ref c) { minTrack_ = std::move(c); setNeedsDisplay(); }
  UIColor::Ref maximumTrackTintColor() const { return maxTrack_; }
  void setMaximumTrackTintColor(UIColor::Ref c) { maxTrack_ = std::move(c); setNeedsDisplay(); }
  UIColor::Ref thumbTintColor() const { return thumbTint_; }
  void setThumbTintColor(UIColor::Ref c) { thumbTint_ = std::move(c); setNeedsDisplay(); }
  // The state is used as an exact key, so a combination such as highlighted and selected needs its
  // own image or falls back to the normal one.
  void setThumbImage(std::shared_ptr<UIImage> image, UIControlState state);
  std::shared_ptr<UIImage> thumbImageForState(UIControlState state) const;

  // Overriding either rectangle changes drawing and touch handling together. The touch formula
  // assumes the thumb's default travel, 2 beyond the track at both ends.
  virtual CGRect trackRectForBounds(CGRect bounds) const;
  virtual CGRect thumbRectForBounds(CGRect bounds, CGRect trackRect, float value) const;
  // Has a height of its own but no width, which must come from the frame or the layout.
  CGSize intrinsicContentSize() const override { return {UIViewNoIntrinsicMetric, 31}; }
  bool beginTrackingWithTouch(UITouch* touch, UIEvent* event) override;
  bool continueTrackingWithTouch(UITouch* touch, UIEvent* event) override;
  void endTrackingWithTouch(UITouch* touch, UIEvent* event) override;
  void drawRect(CGRect rect) override;

 private:
  void track(UITouch* touch, bool send);
  // The setters keep min_ <= max_ and value_ between them, and turn away NaN.
  float value_ = 0, min_ = 0, max_ = 1;
  bool continuous_ = true;
  // Distance from the thumb's centre to the finger when it was taken; set at the start of a touch
  // and used until its end.
  float grabOffset_ = 0;
  // Null means the default: the tint colour before the thumb, a pale grey after it, and a white
  // thumb.
  UIColor::Ref minTrack_, maxTrack_, thumbTint_;
  std::map<UIControlState, std::shared_ptr<UIImage>> thumbs_;
};

// Negative, so it can't be an index; this is why the selection is signed while the segment
// positions are not.
inline constexpr NSInteger UISegmentedControlNoSegment = -1;

// The selection changes when the finger lifts, not on touch down or while dragging, so sliding to
// another segment before lifting picks that one.
class UISegmentedControl : public UIControl {
 public:
  explicit UISegmentedControl(const std::vector<std::string>& items = {});
  NSUInteger numberOfSegments() const { return titles_.size(); }
  NSInteger selectedSegmentIndex() const { return selected_; }
  void setSelectedSegmentIndex(NSInteger i);
  // An index past the end gives an empty string.
  std::string titleForSegmentAtIndex(NSUInteger i) const { return i < titles_.size() ? titles_[i] : std::string(); }
  void setTitle(const std::string& title, NSUInteger segment);
  void insertSegmentWithTitle(const std::string& title, NSUInteger segment, bool animated = false);
  void removeAllSegments();
  UIColor::Ref selectedSegmentTintColor() const { return selectedTint_; }
  void setSelectedSegmentTintColor(UIColor::Ref c) { selectedTint_ = std::move(c); setNeedsDisplay(); }
  void setTitleTextAttributes(const NSAttributes& attributes, UIControlState state);
  NSAttributes titleTextAttributesForState(UIControlState state) const;
  // The segment under a point of the bounds (or UISegmentedControlNoSegment).
  NSInteger segmentAtPoint(CGPoint p) const;

  CGSize intrinsicContentSize() const override;
  void endTrackingWithTouch(UITouch* touch, UIEvent* event) override;
  void drawRect(CGRect rect) override;

 private:
  std::vector<std::string> titles_;
  // Separate from the private flag of the same name in UIControl: isSelected() says nothing about
  // the chosen segment. It is -1 or a valid index into titles_, which drawRect relies on.
  NSInteger selected_ = UISegmentedControlNoSegment;
  UIColor::Ref selectedTint_;
  // Holds only what was set; default fonts and colours are filled in when measuring or drawing.
  std::map<UIControlState, NSAttributes> attributes_;
};

enum UIProgressViewStyle { UIProgressViewStyleDefault = 0, UIProgressViewStyleBar = 1 };

// The view itself is the track, and a clipped child on top of it is the filled part.
class UIProgressView : public UIView {
 public:
  explicit UIProgressView(UIProgressViewStyle style = UIProgressViewStyleDefault);
  float progress() const { return progress_; }
  // Animated: the bar moves over 0.25 s on screen; the value changes at once.
  void setProgress(float p, bool animated = false);
  UIColor::Ref progressTintColor() const { return progressTint_; }
  void setProgressTintColor(UIColor::Ref c);
  UIColor::Ref trackTintColor() const { return trackTint_; }
  void setTrackTintColor(UIColor::Ref c);
  CGSize intrinsicContentSize() const override { return {UIViewNoIntrinsicMetric, 4}; }
  void layoutSubviews() override;
  void tintColorDidChange() override;

 private:
  UIProgressViewStyle style_;
  // Stays within 0 to 1; layoutSubviews sizes the bar from it.
  float progress_ = 0;
  // Null means the tint colour for the bar and a pale grey for the track.
  UIColor::Ref progressTint_, trackTint_;
  std::shared_ptr<UIView> bar_;
};

// Large and WhiteLarge are 37 points square, the others 20. The two white styles draw in white and
// the rest in grey, unless a colour is set.
enum UIActivityIndicatorViewStyle {
  UIActivityIndicatorViewStyleMedium = 100,
  UIActivityIndicatorViewStyleLarge = 101,
  UIActivityIndicatorViewStyleWhiteLarge = 0,
  UIActivityIndicatorViewStyleWhite = 1,
  UIActivityIndicatorViewStyleGray = 2,
};

// Starts hidden and shows itself on startAnimating. It must already be owned by a shared_ptr at
// that point, or it appears without turning.
class UIActivityIndicatorView : public UIView {
 public:
  explicit UIActivityIndicatorView(UIActivityIndicatorViewStyle style = UIActivityIndicatorViewStyleMedium);
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool h);
  UIColor::Ref color() const { return color_; }
  void setColor(UIColor::Ref c) { color_ = std::move(c); setNeedsDisplay(); }
  CGSize intrinsicContentSize() const override;
  void drawRect(CGRect rect) override;

 private:
  void tick();
  UIActivityIndicatorViewStyle style_;
  bool animating_ = false, hidesWhenStopped_ = true;
  // Runs from 0 to 11 and carries on from its last value after a stop.
  int step_ = 0;
  // Goes up on every stop and on each start that takes effect, so a waiting tick can tell that its
  // run is over.
  unsigned long generation_ = 0;
  UIColor::Ref color_;
};
