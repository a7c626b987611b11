/*
 * Restyles the base slider by two means: virtual getters that give colours and sizes, and a
 * commonInit that adjusts the base's views after the base has set up. Tip sizes are fractions of
 * the screen, rounded down to whole points. The dark style overrides some getters and inherits the
 * rest, so a change to a shared getter can reach both styles.
 */
#include "app/edit/widgets/SorrelEditUniversalSlider.h"

#include "app/foundation/AppColors.h"
#include "app/foundation/UIColor+Kalmora.h"
#include "app/matting/UIImage+ext.h"
#include "platform/ui/UIWindow.h"
#include "uikit/veloxa/Veloxa.h"

#include <cmath>

namespace {
CGSize screenSize() { return UIScreen::mainScreen()->bounds().size; }
// Notched phones scale the tip by the width, the others by the height.
bool notched() { return Veloxa::isX(); }
// Keeps the colour getters that use it from returning null when a text cannot be read.
UIColor::Ref colorOr(const std::string& text, UIColor::Ref fallback) {
  auto c = UIColor_color(text);
  return c ? c : fallback;
}
}  // namespace

// A screen 414 wide gives 11.04, so the font size is 11.
CGFloat SorrelEditUniversalSlider::tipFontSize() { return std::floor(screenSize().width * 0.02666666666666667); }

void SorrelEditUniversalSlider::commonInit() {
  describe.clear();
  pointStyle = CenterPointStyle::point;
  // The base setup comes before the restyling, which reaches into its track, tip and marker views.
  RQCenterCustomSlider::commonInit();
  initialValueFlagView()->layer()->setCornerRadius(2);
  if (sliderLayout().showCenterPoint) {
    const CGRect f = mSliderView()->frame();
    auto dot = centerPointLayer();
    dot->setFrame(CGRectMake(CGRectGetMidX(f), CGRectGetMidY(f), 4, 4));
    dot->setCornerRadius(2);
  }
  const CGSize ts = tipSize();
  // A corner radius of half the height makes the ends full half circles. The colour comes from a
  // virtual getter, so the dark style gets its white tip from this same line.
  mTipImageView()->setImage(UIImage_imageWithColor(tipBackgroundColor(), ts, ts.height / 2));
  mTipLabel()->setFont(UIFont::systemFontOfSize(tipFontSize()));
  if (auto c = tipTextColor()) mTipLabel()->setTextColor(c);
  // Updating changes a height already set on the view; making a new one would leave two that
  // conflict.
  mas_updateConstraints(trackView(), [](MASConstraintMaker& make) { make.height().equalTo(2); });
  mas_updateConstraints(mSliderView(), [](MASConstraintMaker& make) { make.height().equalTo(2); });
}

UIColor::Ref SorrelEditUniversalSlider::tipBackgroundColor() const { return AppColors::themeColor(); }
UIColor::Ref SorrelEditUniversalSlider::tipTextColor() const { return AppColors::appDarkTextColor(); }
UIColor::Ref SorrelEditUniversalSlider::themeColor() const { return AppColors::themeColor(); }
UIColor::Ref SorrelEditUniversalSlider::deputyColor() const { return AppColors::appDarkTextColor(); }
// Follows themeColor(), so a subclass that overrides only the theme changes this colour as well.
UIColor::Ref SorrelEditUniversalSlider::trackBackgroundColor() const { return themeColor(); }
UIColor::Ref SorrelEditUniversalSlider::flagHighlightColor() const { return themeColor(); }
UIColor::Ref SorrelEditUniversalSlider::uneditableColor() const {
  return colorOr("eeeeee", UIColor::whiteColor());
}
CGFloat SorrelEditUniversalSlider::sliderRadius() const { return 0; }
// A notched screen 390 wide gives 49 × 24; a 414 × 736 screen without a notch gives 52 × 26.
CGSize SorrelEditUniversalSlider::tipSize() const {
  const CGSize s = screenSize();
  return {std::floor(s.width * 0.128),
          notched() ? std::floor(s.width * 0.064) : std::floor(s.height * 0.035982008995502246)};
}
UIEdgeInsets SorrelEditUniversalSlider::tipEdges() const { return {0, 0, 0, 0}; }
// The factors are negative, and floor moves away from zero: a notched width of 390 gives -10.4,
// hence -11.
CGFloat SorrelEditUniversalSlider::tipMargin() const {
  const CGSize s = screenSize();
  return notched() ? std::floor(s.width * -0.02666666666666667) : std::floor(s.height * -0.014992503748125937);
}

void SorrelEditUniversalDarkStyleSlider::commonInit() {
  // The shared setup runs first, so the two settings below have the last word.
  SorrelEditUniversalSlider::commonInit();
  setShowDefaultValueIndicator(false);
  showTipValue = true;
}
UIColor::Ref SorrelEditUniversalDarkStyleSlider::tipBackgroundColor() const {
  return colorOr("ffffff", UIColor::whiteColor());
}
// May be null if the text cannot be read; commonInit checks for that and leaves the label's colour
// alone.
UIColor::Ref SorrelEditUniversalDarkStyleSlider::tipTextColor() const { return UIColor_color("2D2D2D"); }
UIColor::Ref SorrelEditUniversalDarkStyleSlider::themeColor() const {
  return colorOr("ffffff", UIColor::whiteColor());
}
UIColor::Ref SorrelEditUniversalDarkStyleSlider::deputyColor() const { return UIColor::colorWithWhite(1, 0.3); }
UIColor::Ref SorrelEditUniversalDarkStyleSlider::flagHighlightColor() const { return UIColor::whiteColor(); }
// Only ever widens the base's touch area. With bounds of 200 × 30 at the origin, x from -8 up to
// 208 and y from -8 up to 38 also count; the 16 added to each side length covers both edges.
bool SorrelEditUniversalDarkStyleSlider::pointInside(CGPoint p, UIEvent* event) {
  if (SorrelEditUniversalSlider::pointInside(p, event)) return true;
  const CGRect b = bounds();
  return CGRectContainsPoint(CGRectMake(b.origin.x - 8, b.origin.y - 8, b.size.width + 16, b.size.height + 16), p);
}
