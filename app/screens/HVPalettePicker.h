// The HSB colour picker: a transparent view over its owner's screen with a
// white sheet at the bottom (handle, saturation-brightness square, hue
// slider, and a picked-colour strip that stays hidden). It starts hidden;
// every colour the user makes is reported once to the delegate.
//
//   auto picker = HVPalettePicker::make(UIColor::whiteColor(), {}, {"添加", 10}, screen);
//   root->addSubview(picker);          // filling the root view
//   picker->isShowing ? picker->hide(true) : picker->show(true);
#pragma once

#include "app/screens/HVPColor.h"
#include "app/screens/HVPaletteGradualColorView.h"
#include "app/screens/HVPalettePickedColorView.h"
#include "app/screens/HVPalettePickerSlider.h"
#include "platform/ui/UIControl.h"

#include <memory>
#include <string>
#include <vector>

struct HVPalettePickerConfig {
  std::string addBtni18n = "添加";
  int maxColorNum = 10;
};

class HVPalettePickerDelegate {
 public:
  virtual ~HVPalettePickerDelegate() = default;
  virtual void changeCurrentColor(const UIColor::Ref& color) = 0;
  virtual void changePickedColors(const std::vector<std::string>& hexColors) = 0;
};

class HVPalettePicker : public UIView,
                        public UIGestureRecognizerDelegate,
                        public HVPaletteGradualColorViewDelegate,
                        public HVPalettePickerSliderDelegate,
                        public HVPalettePickedColorViewDelegate {
 public:
  static std::shared_ptr<HVPalettePicker> make(const UIColor::Ref& color, const std::vector<UIColor::Ref>& pickedColors,
                                               HVPalettePickerConfig config,
                                               const std::shared_ptr<HVPalettePickerDelegate>& delegate);
  HVPalettePicker() = default;

  HVPColor currentColor;
  HVPalettePickerConfig config;
  std::shared_ptr<UIView> mainView;
  std::shared_ptr<UIView> panToHiddenView;
  std::shared_ptr<HVPaletteGradualColorView> gradualColorPickView;
  std::shared_ptr<HVPalettePickerSlider> hueSlider;
  std::shared_ptr<HVPalettePickedColorView> pickedColorView;
  std::weak_ptr<HVPalettePickerDelegate> delegate;
  std::vector<HVPColor> pickedColors;
  bool isShowing = true;
  bool isSetupCorner = false;

  void show(bool animated);
  void hide(bool animated);
  void setColor(const UIColor::Ref& color);
  void clearPickedSelection();
  void appendPickedColors(const std::vector<UIColor::Ref>& colors);
  void tapAction();
  void pan(UIPanGestureRecognizer* g);

  bool gestureRecognizerShouldReceiveTouch(UIGestureRecognizer* g, UITouch* touch) override;
  bool gestureRecognizerShouldBegin(UIGestureRecognizer* g) override;
  void layoutSubviews() override;
  void safeAreaInsetsDidChange() override;

  // The parts' reports.
  void colorChanged(const UIColor::Ref& color) override;  // the square
  void hueChanged(double hue) override;                    // the slider
  void didTapAdd() override;                               // the strip
  void didSelectColor(const HVPColor& color) override;     // the strip

 private:
  void setupUI();
  void setupCorner();
  void applyColor(const HVPColor& c);
  void clearStripSelection();
  void installSheetConstraints(CGFloat height);
};
