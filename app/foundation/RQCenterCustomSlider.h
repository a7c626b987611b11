// A horizontal value slider drawn from plain views: a groove, a filled track,
// a round thumb, a mark at the default value, an optional centre dot, end
// labels and a tip bubble showing the value while dragging. Near the default
// the thumb snaps onto it (damping); a tap beside the thumb steps by one unit.
//
//   auto s = RQCenterCustomSlider::initWithFrame(CGRectMake(0, 0, 375, 44), {true, true, true, true}, 50);
//   s->setMinimumValue(0); s->setMaximumValue(100); s->setValue(50);
//   s->setMinText("0"); s->setMaxText("100");
//   s->endEvent = [](double v) { ... };
//   s->addAction([](UIControl*) { ... }, UIControlEventValueChanged);
//
// Make sliders (and subclasses, whose style hooks the construction uses)
// with initWithFrame<T>(…); the constructor alone builds nothing. A slider
// whose range is empty (maximum equal to minimum) keeps innerValue 0.
#pragma once

#include "platform/services/UIFeedbackGenerator.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIView+Masonry.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The layout options, fixed at construction.
struct RQSliderLayout {
  bool showCenterPoint = false;    // track from the centre, a centre dot, damping always on
  bool showTipsBackImage = false;  // the bubble image with white text; taps beside the thumb step
  bool hasLeftText = false;
  bool hasRightText = false;
};

class QVSliderProminentConfig : public NSObject {
 public:
  UIColor::Ref shadowColor;
  UIColor::Ref strokColor;
};

class SliderThumbView : public UIImageView {
 public:
  using UIImageView::UIImageView;
  void setProminentWithConfig(const std::shared_ptr<QVSliderProminentConfig>& config, CGFloat radius);
};

class RQCenterCustomSlider : public UIControl {
 public:
  using ValueBlock = std::function<void(double value)>;

  // initWithFrame:sliderLayout:defaultValue:
  template <class T = RQCenterCustomSlider>
  static std::shared_ptr<T> initWithFrame(CGRect frame, RQSliderLayout layout, double defaultValue) {
    auto s = std::make_shared<T>(frame, layout, defaultValue, true);
    s->commonInit();
    return s;
  }
  // All options off, default 0.
  template <class T = RQCenterCustomSlider>
  static std::shared_ptr<T> initWithFrame(CGRect frame) {
    return initWithFrame<T>(frame, RQSliderLayout{}, 0);
  }
  // As made from an archive: all options and flags off.
  template <class T = RQCenterCustomSlider>
  static std::shared_ptr<T> initWithCoder() {
    auto s = std::make_shared<T>(CGRectZero, RQSliderLayout{}, 0, false);
    s->commonInit();
    return s;
  }
  RQCenterCustomSlider(CGRect frame, RQSliderLayout layout, double defaultValue, bool showDefaultValueIndicator);
  ~RQCenterCustomSlider() override;

  virtual void commonInit();
  const RQSliderLayout& sliderLayout() const { return layout_; }

  // Value model.
  double value();
  void setValue(double v);
  double minimumValue() const { return minimumValue_; }
  void setMinimumValue(double v);
  double maximumValue() const { return maximumValue_; }
  void setMaximumValue(double v);
  double innerValue() const { return innerValue_; }
  void setInnerValue(double v);
  double normalizedValue() const { return innerValue_; }
  bool isInverted() const { return maximumValue_ - minimumValue_ < 0; }
  double normalizedDefault() const;
  double defaultValue() const { return defaultValue_; }
  void setDefaultValue(double v);
  bool showDefaultValueIndicator() const { return showDefaultValueIndicator_; }
  void setShowDefaultValueIndicator(bool b);

  // Options.
  bool enableDefaultDamping = false;
  bool showTipValue = true;
  bool disableStepEvent = false;
  bool isLimitThumbTracking = false;
  double filterRange = 0;
  bool isDamping() const { return isDamping_; }
  bool forceHideCenterPoint() const { return forceHideCenterPoint_; }
  void forceHideCenterPointWithoutChangeLayout(bool hide);

  ValueBlock beginEvent, stepEvent, continueEvent, endEvent;

  const std::string& minText() const { return minText_; }
  void setMinText(const std::string& t);
  const std::string& maxText() const { return maxText_; }
  void setMaxText(const std::string& t);

  // Colours and pictures.
  void setEnabled(bool e) override;
  UIColor::Ref trackColor() const { return trackColor_; }
  void setTrackViewBackColor(UIColor::Ref c);
  void setSliderTrackBackColor(UIColor::Ref c);
  void setSliderThumbViewBackColor(UIColor::Ref c);
  void setTipViewBackImage(std::shared_ptr<UIImage> image);
  void setProgressTextColor(UIColor::Ref c);
  void shouldShowDegreeTips(bool show);
  std::shared_ptr<UIImage> thumbViewImage() const { return thumbViewImage_; }
  void setThumbViewImage(std::shared_ptr<UIImage> image);
  std::optional<CGSize> thumbViewSize() const { return thumbViewSize_; }
  void setThumbViewSize(CGSize size);

  // Style hooks a subclass overrides.
  virtual UIColor::Ref themeColor() const;
  virtual UIColor::Ref deputyColor() const;
  virtual UIColor::Ref trackBackgroundColor() const;
  virtual UIColor::Ref flagHighlightColor() const;
  virtual UIColor::Ref flagDefaultColor() const;
  virtual UIColor::Ref uneditableColor() const;
  virtual CGFloat sliderRadius() const;
  virtual CGSize tipSize() const;
  virtual UIEdgeInsets tipEdges() const;
  virtual CGFloat tipMargin() const;
  virtual std::shared_ptr<QVSliderProminentConfig> prominent() const;

  // Haptic near the default.
  bool enableImpactFeedback() const { return enableImpactFeedback_; }
  void setEnableImpactFeedback(bool e) { enableImpactFeedback_ = e; }
  const std::shared_ptr<UIImpactFeedbackGenerator>& impactGenerator();
  void setImpactGenerator(std::shared_ptr<UIImpactFeedbackGenerator> g) { impactGenerator_ = std::move(g); }
  void impactFeedback();
  double p_handleImpactFeedbackWithValue(double n);

  CGSize intrinsicContentSize() const override;
  void layoutSubviews() override;

  // Touch tracking and its helpers (positions in the slider's coordinates).
  bool beginTrackingWithTouch(UITouch* touch, UIEvent* event) override;
  bool continueTrackingWithTouch(UITouch* touch, UIEvent* event) override;
  void endTrackingWithTouch(UITouch* touch, UIEvent* event) override;
  void cancelTrackingWithEvent(UIEvent* event) override;
  bool p_isEnbaleTracking(CGPoint p) const;
  bool isWithinDampingRange(CGPoint p) const;
  double sliderValueWithTouch(CGPoint p) const;
  void changeSliderValueIfNeeded(double n);
  bool isTriggerTapAction(CGPoint p);
  void p_toastAnimation();
  void p_cancelToastAnimation();
  void p_updateDefaultIndicator();

  // The parts, for subclasses and tests.
  const std::shared_ptr<UIView>& mSliderView() const { return groove_; }
  const std::shared_ptr<UIView>& trackView() const { return track_; }
  const std::shared_ptr<SliderThumbView>& mThumbView() const { return thumb_; }
  const std::shared_ptr<UIImageView>& mTipImageView() const { return tip_; }
  const std::shared_ptr<UILabel>& mTipLabel() const { return tipLabel_; }
  const std::shared_ptr<UILabel>& minLabel() const { return minLabel_; }
  const std::shared_ptr<UILabel>& maxLabel() const { return maxLabel_; }
  const std::shared_ptr<UIView>& initialValueFlagView();
  bool hasInitialValueFlagView() const { return flag_ != nullptr; }
  const CALayer::Ref& centerPointLayer();

 private:
  double range() const { return maximumValue_ - minimumValue_; }
  bool rangeIsEmpty() const { return range() == 0; }
  CGRect grownThumbFrame() const;
  void showBubble();
  void finishTouch();
  void applyEnabledColors();
  // The mark's left edge from the groove's; none without a place for it.
  std::optional<double> flagOffset() const;
  void placeFlag();
  void removeFlag();
  std::shared_ptr<UILabel> makeEndLabel();

  RQSliderLayout layout_;
  double minimumValue_ = 0, maximumValue_ = 10, value_ = 0, innerValue_ = 0;
  double defaultValue_ = 0;
  bool showDefaultValueIndicator_ = true;
  bool isDamping_ = false;
  bool forceHideCenterPoint_ = false;
  std::string minText_, maxText_;
  UIColor::Ref trackColor_;
  std::shared_ptr<UIImage> thumbViewImage_;
  std::optional<CGSize> thumbViewSize_;
  bool enableImpactFeedback_ = false;
  bool isDuringDamping_ = false;
  std::shared_ptr<UIImpactFeedbackGenerator> impactGenerator_;
  unsigned long toastGeneration_ = 0;  // a newer touch or step cancels the pending fade

  std::shared_ptr<UIView> groove_, track_;
  std::shared_ptr<SliderThumbView> thumb_;
  std::shared_ptr<UIImageView> tip_;
  std::shared_ptr<UILabel> tipLabel_, minLabel_, maxLabel_;
  std::shared_ptr<UIView> flag_;
  CALayer::Ref centerPoint_;
  std::shared_ptr<MASConstraint> mThumbCenterXConstraint, mThumbCenterWidth, mThumbCenterHeight, trackWidth, trackX,
      flagX_;
};
