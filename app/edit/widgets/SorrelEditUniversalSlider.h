// The app's value slider: the centre-marked slider restyled flat (a 2-pt
// track, square ends), yellow thumb and filled part, and a yellow capsule
// tip with dark text. Behaviour (tracking, events, values) is the base's.
//
//   auto s = SorrelEditUniversalSlider::make(CGRectZero, {false, true, true, false}, 100);
//   s->setMaximumValue(100); s->setMinimumValue(1); s->setValue(100);
//   s->endEvent = [](double v) { ... };
//
// The dark style (white thumb, translucent track) also takes touches up to
// 8 pt outside its bounds.
#pragma once

#include "app/foundation/RQCenterCustomSlider.h"

#include <memory>
#include <string>

enum class CenterPointStyle { point = 0, line = 1 };

class SorrelEditUniversalSlider : public RQCenterCustomSlider {
 public:
  // initWithFrame:sliderLayout:defaultValue:, the only way to make one.
  static std::shared_ptr<SorrelEditUniversalSlider> make(CGRect frame, RQSliderLayout layout, double defaultValue) {
    return RQCenterCustomSlider::initWithFrame<SorrelEditUniversalSlider>(frame, layout, defaultValue);
  }
  using RQCenterCustomSlider::RQCenterCustomSlider;

  std::string describe;
  CenterPointStyle pointStyle = CenterPointStyle::point;

  void commonInit() override;

  virtual UIColor::Ref tipBackgroundColor() const;
  virtual UIColor::Ref tipTextColor() const;  // nullptr: the label keeps its colour

  UIColor::Ref themeColor() const override;
  UIColor::Ref deputyColor() const override;
  UIColor::Ref trackBackgroundColor() const override;
  UIColor::Ref flagHighlightColor() const override;
  UIColor::Ref uneditableColor() const override;
  CGFloat sliderRadius() const override;
  CGSize tipSize() const override;
  UIEdgeInsets tipEdges() const override;
  CGFloat tipMargin() const override;

  // The tip text's font size, floor(W × 10 / 375).
  static CGFloat tipFontSize();
};

class SorrelEditUniversalDarkStyleSlider : public SorrelEditUniversalSlider {
 public:
  static std::shared_ptr<SorrelEditUniversalDarkStyleSlider> make(CGRect frame, RQSliderLayout layout,
                                                                  double defaultValue) {
    return RQCenterCustomSlider::initWithFrame<SorrelEditUniversalDarkStyleSlider>(frame, layout, defaultValue);
  }
  using SorrelEditUniversalSlider::SorrelEditUniversalSlider;

  void commonInit() override;
  UIColor::Ref tipBackgroundColor() const override;
  UIColor::Ref tipTextColor() const override;
  UIColor::Ref themeColor() const override;
  UIColor::Ref deputyColor() const override;
  UIColor::Ref flagHighlightColor() const override;
  bool pointInside(CGPoint p, UIEvent* event) override;
};
