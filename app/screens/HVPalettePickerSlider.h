// The picker's hue slider: a thin rainbow bar with a round white thumb. A
// tap or a moving drag sets the hue from the touch's x over the whole width.
#pragma once

#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIView.h"

#include <memory>

class HVPalettePickerSliderDelegate {
 public:
  virtual ~HVPalettePickerSliderDelegate() = default;
  virtual void hueChanged(double hue) = 0;
};

// The rainbow: one column per point, hue i / width.
class HVPickerSliderView : public UIView {
 public:
  explicit HVPickerSliderView(CGRect frame = CGRectZero) : UIView(frame) {}
  void drawRect(CGRect rect) override;
};

class HVPalettePickerSlider : public UIView {
 public:
  static std::shared_ptr<HVPalettePickerSlider> make(const std::shared_ptr<HVPalettePickerSliderDelegate>& delegate,
                                                     double hue);
  HVPalettePickerSlider() : UIView(CGRectMake(0, 0, 100, 10)) {}

  std::shared_ptr<UIPanGestureRecognizer> panRecognizer;
  std::shared_ptr<UITapGestureRecognizer> tapRecognizer;
  std::weak_ptr<HVPalettePickerSliderDelegate> delegate;
  std::shared_ptr<UIView> hueThumb;
  std::shared_ptr<HVPickerSliderView> hueSlider;
  bool initialViewLoad = false;
  CGFloat hueThumbRadius = 10;
  CGFloat sliderRadius = 2;
  double currentHue = 0;

  // Puts the thumb's centre at r + hue · (W − 2r).
  void placeThumb(double hue);
  void colorTapped(UITapGestureRecognizer* g);
  void colorDragged(UIPanGestureRecognizer* g);
  void layoutSubviews() override;
  CGSize intrinsicContentSize() const override;

 private:
  void setupUI();
  void setThumbCenterX(CGFloat x);
  void touchAt(CGFloat x);
};
