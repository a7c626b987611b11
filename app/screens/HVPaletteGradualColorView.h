// The picker's saturation-brightness square: the pure hue under a fade to
// white leftwards and a fade to black downwards, with a ring marker. Taps and
// drags report the colour under the finger; the owner keeps the colour.
#pragma once

#include "app/screens/HVPColor.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIView.h"

#include <memory>

class HVPaletteGradualColorViewDelegate {
 public:
  virtual ~HVPaletteGradualColorViewDelegate() = default;
  virtual void colorChanged(const UIColor::Ref& color) = 0;
};

// The ring marker: a white circle with a dot, 24 × 24.
class HVPaletteCircle : public UIView {
 public:
  explicit HVPaletteCircle(CGRect frame = CGRectZero) : UIView(frame) {}
  std::shared_ptr<CAShapeLayer> outerCircleLayer;
  CGSize intrinsicContentSize() const override { return {24, 24}; }
  void layoutSubviews() override;
};

class HVPaletteGradualColorView : public UIView {
 public:
  static std::shared_ptr<HVPaletteGradualColorView> make(const std::shared_ptr<HVPaletteGradualColorViewDelegate>& delegate,
                                                         double hue, HVPColor color);
  HVPaletteGradualColorView() = default;

  std::shared_ptr<HVPaletteCircle> circleView;
  std::shared_ptr<UIPanGestureRecognizer> panRecognizer;
  std::shared_ptr<UITapGestureRecognizer> tapRecognizer;
  std::weak_ptr<HVPaletteGradualColorViewDelegate> delegate;
  std::shared_ptr<CAGradientLayer> saturationGradient, brightnessGradient;
  HVPColor currentColor;
  double selectedHue = 0;
  bool initialViewLoad = false;

  // The colour at a point of the square: saturation across, brightness down.
  HVPColor colorAt(CGPoint p) const;
  // Where the marker sits for a touch: 2 pt inside the edges.
  CGPoint touchPosition(CGPoint p) const;
  // Places the marker for currentColor.
  void updateMarker();
  void colorTapped(UITapGestureRecognizer* g);
  void colorDragged(UIPanGestureRecognizer* g);
  void layoutSubviews() override;

 private:
  void setupUI();
  void makeGradients();
  void placeMarker(CGPoint center);
};
