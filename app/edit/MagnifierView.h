// The loupe: a small window just above the status bar that shows a view
// around a point, enlarged (1.5× by default), while the user paints.
//
//   auto loupe = MagnifierView::init();
//   loupe->setMagStyle(1);                // circular
//   loupe->setMagnifierWidth(110);
//   loupe->setAdjustPoint({20, 20});
//   loupe->setTargetWindow(canvas);       // shows it, as the key window
//   loupe->setTargetPoint(finger);        // in the target's coordinates
//   ...; loupe->setHidden(true); loupe = nullptr;
#pragma once

#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"

#include <memory>

class MagnifierView : public UIWindow {
 public:
  static std::shared_ptr<MagnifierView> init();
  MagnifierView();

  // The red "+" over the centre; made once.
  std::shared_ptr<UILabel> addLabel();
  float magnifierWidth() const { return magnifierWidth_; }
  void setMagnifierWidth(float width);
  long magStyle() const { return magStyle_; }
  void setMagStyle(long style);
  float magnification() const { return magnification_; }
  // Only values above 1 are taken.
  void setMagnification(float m);
  std::shared_ptr<UIView> targetWindow() const { return targetWindow_.lock(); }
  void setTargetWindow(const std::shared_ptr<UIView>& target);
  CGPoint targetPoint() const { return targetPoint_; }
  void setTargetPoint(CGPoint p);
  CGPoint adjustPoint() const { return adjustPoint_; }
  void setAdjustPoint(CGPoint p);
  bool isHiddenAddLabel() const { return isHiddenAddLabel_; }
  void setIsHiddenAddLabel(bool hidden);

  void setHidden(bool hidden) override;
  // The target around the target point, enlarged, centred in the loupe.
  void drawRect(CGRect rect) override;

 private:
  void applyStyle();
  std::shared_ptr<UILabel> addLabel_;
  float magnifierWidth_ = 90;
  long magStyle_ = 0;
  float magnification_ = 1.5f;
  // Weak: the target (the painting canvas) owns the painter that owns the loupe.
  std::weak_ptr<UIView> targetWindow_;
  CGPoint targetPoint_{0, 0};
  CGPoint adjustPoint_{0, 0};
  bool isHiddenAddLabel_ = false;
};
