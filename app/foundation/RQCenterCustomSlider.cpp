/*
 * Keeps a slider's position as one fraction, innerValue_, running from the groove's left end to
 * its right, and derives the value, the track and the thumb from it. commonInit builds the views
 * and keeps the constraints that move them, so it has to run before the setters and the touch
 * methods. Setters store state and mark the layout; layoutSubviews then turns the fraction into
 * constraint constants and the tip's text. Touches become a fraction, pass through
 * changeSliderValueIfNeeded, and are rounded to a whole unit when the touch finishes.
 * toastGeneration_ ties delayed hiding of the bubble to the touch that asked for it.
 */
#include "app/foundation/RQCenterCustomSlider.h"

#include "app/foundation/UIColor+Palette.h"
#include "app/foundation/ZBinding.h"
#include "platform/foundation/Dispatch.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Components run from 0 to 255 and are scaled to fractions here, while alpha is already a
// fraction.
UIColor::Ref rgb(int r, int g, int b, CGFloat a = 1) { return UIColor::colorWithRed(r / 255.0, g / 255.0, b / 255.0, a); }

CGFloat screenWidth() { return UIScreen::mainScreen()->bounds().size.width; }

// Changing a kept constraint re-marks the layout, so only real changes are
// made (frames read back carry rounding noise).
void setConstant(const std::shared_ptr<MASConstraint>& c, double v) {
  // A null or empty constraint is skipped, so callers need no check of their own.
  if (!c || c->layoutConstraints().empty()) return;
  if (std::fabs(c->layoutConstraints().front()->constant - v) > 1e-6) c->setOffset(v);
}

bool isFiniteNumber(double v) { return std::isfinite(v); }

}  // namespace

// ---------------------------------------------------------------- thumb

void SliderThumbView::setProminentWithConfig(const std::shared_ptr<QVSliderProminentConfig>& config, CGFloat radius) {
  // A null config leaves the thumb as it was.
  if (!config) return;
  // A layer's shadow falls outside its bounds, so clipping would cut it off.
  setClipsToBounds(false);
  const auto& l = layer();
  if (config->shadowColor) l->setShadowColor(config->shadowColor->CGColor());
  if (config->strokColor) l->setBorderColor(config->strokColor->CGColor());
  l->setBorderWidth(0.2);
  l->setCornerRadius(radius);
  l->setShadowOpacity(1);
  // The blur follows the corner radius: commonInit passes 8, which gives a shadow radius of 4.
  l->setShadowRadius(radius * 0.5);
  l->setShadowOffset(CGSizeZero);
}

// ---------------------------------------------------------------- construction

RQCenterCustomSlider::RQCenterCustomSlider(CGRect frame, RQSliderLayout layout, double defaultValue,
                                           bool showDefaultValueIndicator)
    : UIControl(frame),
      layout_(layout),
      defaultValue_(defaultValue),
      showDefaultValueIndicator_(showDefaultValueIndicator) {}

RQCenterCustomSlider::~RQCenterCustomSlider() = default;

std::shared_ptr<UILabel> RQCenterCustomSlider::makeEndLabel() {
  auto label = std::make_shared<UILabel>();
  label->setFont(UIFont::systemFontOfSize(10));
  addSubview(label);
  // The end labels take their colour from the current skin.
  bindBlock(label, [](const std::shared_ptr<NSObject>& target, const std::shared_ptr<ZSkin>& skin) {
    // The label arrives as the target argument and is not captured, so the block holds no strong
    // reference to it. With no skin the colour is set to null.
    if (auto l = std::dynamic_pointer_cast<UILabel>(target)) l->setTextColor(skin ? skin->color()->rq_beauty_bottom() : nullptr);
  });
  return label;
}

// Runs after construction because the style hooks are virtual: called from the constructor, they
// would not reach a subclass's overrides. The order matters too, since each part is anchored to
// ones made earlier: the track and thumb to the groove, the tip to the thumb.
void RQCenterCustomSlider::commonInit() {
  UIView* self = this;
  // 1. The groove.
  groove_ = std::make_shared<UIView>();
  groove_->setBackgroundColor(deputyColor());
  groove_->setUserInteractionEnabled(false);
  groove_->layer()->setCornerRadius(sliderRadius());
  showTipValue = true;
  addSubview(groove_);
  mas_makeConstraints(groove_, [&](MASConstraintMaker& make) {
    make.centerY().equalTo(self);
    make.height().equalTo(3);
  });
  // 2, 3. The ends.
  if (layout_.hasLeftText) {
    minLabel_ = makeEndLabel();
    mas_makeConstraints(minLabel_, [&](MASConstraintMaker& make) {
      make.left().equalTo(self).offset(20);
      make.centerY().equalTo(self);
    });
    // The groove starts where the label ends, so a longer text shortens the groove and with it the
    // distance the thumb can travel.
    mas_makeConstraints(groove_, [&](MASConstraintMaker& make) { make.left().equalTo(mas_right(minLabel_)).offset(15); });
  } else {
    mas_makeConstraints(groove_, [&](MASConstraintMaker& make) { make.leading().equalTo(self).offset(12); });
  }
  if (layout_.hasRightText) {
    maxLabel_ = makeEndLabel();
    mas_makeConstraints(maxLabel_, [&](MASConstraintMaker& make) {
      make.right().equalTo(self).offset(-20);
      make.centerY().equalTo(self);
    });
    mas_makeConstraints(groove_, [&](MASConstraintMaker& make) { make.right().equalTo(mas_left(maxLabel_)).offset(-15); });
  } else {
    // Without end labels a slider 375 wide gets a groove of 375 - 12 - 12 = 351.
    mas_makeConstraints(groove_, [&](MASConstraintMaker& make) { make.trailing().equalTo(self).offset(-12); });
  }
  // 4. The track, behind everything but the groove.
  track_ = std::make_shared<UIView>();
  track_->setTag(999);
  track_->setUserInteractionEnabled(false);
  track_->setBackgroundColor(trackBackgroundColor());
  trackColor_ = trackBackgroundColor();
  track_->layer()->setCornerRadius(sliderRadius());
  addSubview(track_);
  // The result lists the constraints in the order they are made: centerY, height, width, left. The
  // indices 2 and 3 below depend on that order, so a constraint added or moved here must be
  // matched there.
  auto trackCs = mas_makeConstraints(track_, [&](MASConstraintMaker& make) {
    make.centerY().equalTo(self);
    make.height().equalTo(3);
    make.width().equalTo(0);
    make.left().equalTo(mas_left(groove_)).offset(0);
  });
  trackWidth = trackCs[2];
  trackX = trackCs[3];
  // The groove is sent back second and so ends up lowest, with the track just above it. In the
  // other order the groove would cover the track.
  sendSubviewToBack(track_);
  sendSubviewToBack(groove_);
  // 5. The thumb.
  thumb_ = std::make_shared<SliderThumbView>();
  thumb_->setBackgroundColor(themeColor());
  thumb_->setUserInteractionEnabled(false);
  thumb_->setClipsToBounds(true);
  thumb_->layer()->setCornerRadius(8);
  addSubview(thumb_);
  // Needs thumb_ to be a subview already, because the mark is inserted just below it.
  p_updateDefaultIndicator();
  // Indices 0, 2 and 3 below pick left, width and height from this order. The first one moves the
  // thumb's left edge, not its centre, which is why layoutSubviews subtracts half the thumb's
  // width.
  auto thumbCs = mas_makeConstraints(thumb_, [&](MASConstraintMaker& make) {
    make.left().equalTo(mas_left(groove_)).offset(0);
    make.centerY().equalTo(self);
    make.width().equalTo(16);
    make.height().equalTo(16);
  });
  mThumbCenterXConstraint = thumbCs[0];
  mThumbCenterWidth = thumbCs[2];
  mThumbCenterHeight = thumbCs[3];
  // 6. The tip bubble.
  tip_ = std::make_shared<UIImageView>();
  tip_->setContentMode(UIViewContentModeScaleAspectFill);
  addSubview(tip_);
  // The tip's size, margin and insets are read once, here; a later change in what the hooks return
  // does not reach the constraints.
  const CGSize ts = tipSize();
  const CGFloat margin = tipMargin();
  mas_makeConstraints(tip_, [&](MASConstraintMaker& make) {
    make.centerX().equalTo(mas_centerX(thumb_));
    make.bottom().equalTo(mas_top(thumb_)).offset(margin);
    make.size().equalTo(ts);
  });
  tip_->setHidden(true);
  tipLabel_ = std::make_shared<UILabel>();
  tipLabel_->setFont(UIFont::systemFontOfSize(13));
  tipLabel_->setTextAlignment(NSTextAlignmentCenter);
  tip_->addSubview(tipLabel_);
  const UIEdgeInsets edges = tipEdges();
  mas_makeConstraints(tipLabel_, [&](MASConstraintMaker& make) { make.edges().equalTo(tip_).insets(edges); });
  if (layout_.showTipsBackImage) {
    tip_->setImage(UIImage::imageNamed("beauty_slider_tips"));
    tipLabel_->setTextColor(UIColor::whiteColor());
  }
  // 7. The value.
  minimumValue_ = 0;
  // The range and value are reset here, so anything set on them before commonInit is lost.
  maximumValue_ = 10;
  value_ = 0;
  innerValue_ = 0;
  // 8. The prominent style.
  if (auto p = prominent()) {
    if (p->shadowColor) groove_->layer()->setShadowColor(p->shadowColor->CGColor());
    groove_->layer()->setShadowOffset(CGSizeZero);
    groove_->layer()->setShadowOpacity(1);
    track_->setClipsToBounds(false);
    if (p->strokColor) track_->layer()->setBorderColor(p->strokColor->CGColor());
    track_->layer()->setBorderWidth(0.2);
    track_->layer()->setCornerRadius(sliderRadius());
    thumb_->setProminentWithConfig(p, 8);
  }
}

// ---------------------------------------------------------------- style hooks

UIColor::Ref RQCenterCustomSlider::themeColor() const { return rgb(252, 207, 43); }
UIColor::Ref RQCenterCustomSlider::deputyColor() const { return rgb(204, 204, 204, 0.3); }
UIColor::Ref RQCenterCustomSlider::trackBackgroundColor() const { return rgb(252, 207, 43); }
UIColor::Ref RQCenterCustomSlider::flagHighlightColor() const { return rgb(240, 188, 0); }
UIColor::Ref RQCenterCustomSlider::flagDefaultColor() const { return deputyColor(); }
UIColor::Ref RQCenterCustomSlider::uneditableColor() const { return rgb(238, 238, 238); }
CGFloat RQCenterCustomSlider::sliderRadius() const { return 1.5; }
// For a screen 390 wide this gives floor(34.32) = 34 by floor(43.68) = 43.
CGSize RQCenterCustomSlider::tipSize() const {
  const CGFloat w = screenWidth();
  return {std::floor(w * 0.088), std::floor(w * 0.112)};
}
UIEdgeInsets RQCenterCustomSlider::tipEdges() const { return {-2.5, 0, 2.5, 0}; }
// The negative offset lifts the bubble's bottom edge above the thumb's top. Floor rounds away from
// zero here: a width of 390 gives -8.32, hence -9.
CGFloat RQCenterCustomSlider::tipMargin() const { return std::floor(screenWidth() * -0.021333333333333333); }
// Null means the plain style; commonInit and layoutSubviews then skip their shadow and border
// steps.
std::shared_ptr<QVSliderProminentConfig> RQCenterCustomSlider::prominent() const { return nullptr; }

// ---------------------------------------------------------------- value model

double RQCenterCustomSlider::value() {
  // A position on a whole unit (k / range, left by the snap or a step) gives a hair less than k in
  // floating point, which callers taking the whole part read as k - 1; such a position gives k.
  double units = range() * innerValue_;
  // For example, with a range of 100 and the position at 29 / 100, the product is
  // 28.999999999999996. It lies within the tolerance of 1e-7 for that range, so 29 is used.
  const double whole = std::round(units);
  if (std::fabs(units - whole) <= 1e-9 * std::max(1.0, std::fabs(range()))) units = whole;
  value_ = minimumValue_ + units;
  return value_;
}

void RQCenterCustomSlider::setValue(double v) {
  // The bounds are sorted because std::clamp requires low <= high, and an inverted range has them
  // the other way round. With minimum 10 and maximum 0, a value of 7 gives (7 - 10) / -10 = 0.3.
  const double lo = std::min(minimumValue_, maximumValue_), hi = std::max(minimumValue_, maximumValue_);
  value_ = std::clamp(v, lo, hi);
  // An empty range has no position but the left end.
  setInnerValue(rangeIsEmpty() ? 0 : (value_ - minimumValue_) / range());
}

// Keeps the position, not the value, as setMaximumValue does too. A slider on 0 to 10 at value 5
// stands at 0.5; raising the maximum to 100 makes value() return 50. Set the range first and the
// value after it.
void RQCenterCustomSlider::setMinimumValue(double v) {
  minimumValue_ = v;
  if (rangeIsEmpty()) innerValue_ = 0;
  setNeedsLayout();
}

void RQCenterCustomSlider::setMaximumValue(double v) {
  maximumValue_ = v;
  if (rangeIsEmpty()) innerValue_ = 0;
  setNeedsLayout();
}

// A finite fraction is stored without clamping, so the caller keeps it within 0 to 1. An infinity
// or NaN becomes 0, since it would otherwise reach the constraint constants.
void RQCenterCustomSlider::setInnerValue(double v) {
  innerValue_ = rangeIsEmpty() || !isFiniteNumber(v) ? 0 : v;
  setNeedsLayout();
}

// Where the default lies as a fraction of the groove: 50 on 0 to 100 gives 0.5. It is 0 for an
// empty or inverted range, and is not clamped for a default outside the range.
double RQCenterCustomSlider::normalizedDefault() const {
  if (maximumValue_ <= minimumValue_) return 0;
  return (defaultValue_ - minimumValue_) / range();
}

// The mark is taken out first because p_updateDefaultIndicator returns early while it still has a
// superview.
void RQCenterCustomSlider::setDefaultValue(double v) {
  defaultValue_ = v;
  removeFlag();
  p_updateDefaultIndicator();
}

// Turning the mark off also drops its view, so turning it on again builds a new one with the
// colour the style hook returns then.
void RQCenterCustomSlider::setShowDefaultValueIndicator(bool b) {
  if (b == showDefaultValueIndicator_) return;
  showDefaultValueIndicator_ = b;
  if (!b && flag_) {
    removeFlag();
    flag_ = nullptr;
    return;
  }
  removeFlag();
  p_updateDefaultIndicator();
}

// Besides the dot, this changes how the track is drawn: while hidden, the next layout fills it
// from the groove's left end instead of from the centre.
void RQCenterCustomSlider::forceHideCenterPointWithoutChangeLayout(bool hide) {
  if (!layout_.showCenterPoint) return;
  centerPointLayer()->setHidden(hide);
  forceHideCenterPoint_ = hide;
  setNeedsLayout();
}

// The text is kept even when the layout has no left label. With one, the new text can change the
// groove's width, so the layout is marked.
void RQCenterCustomSlider::setMinText(const std::string& t) {
  minText_ = t;
  if (minLabel_) minLabel_->setText(t);
  setNeedsLayout();
}

void RQCenterCustomSlider::setMaxText(const std::string& t) {
  maxText_ = t;
  if (maxLabel_) maxLabel_->setText(t);
  setNeedsLayout();
}

// ---------------------------------------------------------------- colours and pictures

void RQCenterCustomSlider::applyEnabledColors() {
  // setEnabled can be called before commonInit. The track is made before the thumb, so checking
  // the thumb covers both.
  if (!thumb_) return;
  // Enabling goes back to themeColor(), which replaces a colour given through
  // setSliderThumbViewBackColor. The track's own colour survives in trackColor_.
  thumb_->setBackgroundColor(isEnabled() ? themeColor() : uneditableColor());
  track_->setBackgroundColor(isEnabled() ? trackColor_ : uneditableColor());
}

void RQCenterCustomSlider::setEnabled(bool e) {
  UIControl::setEnabled(e);
  applyEnabledColors();
}

void RQCenterCustomSlider::setTrackViewBackColor(UIColor::Ref c) {
  // Stored even while disabled, so that applyEnabledColors can show it once the slider is enabled
  // again.
  trackColor_ = std::move(c);
  track_->setBackgroundColor(isEnabled() ? trackColor_ : trackBackgroundColor());
}

void RQCenterCustomSlider::setSliderTrackBackColor(UIColor::Ref c) { groove_->setBackgroundColor(std::move(c)); }
void RQCenterCustomSlider::setSliderThumbViewBackColor(UIColor::Ref c) { thumb_->setBackgroundColor(std::move(c)); }

void RQCenterCustomSlider::setTipViewBackImage(std::shared_ptr<UIImage> image) {
  if (layout_.showTipsBackImage) tip_->setImage(std::move(image));
}

void RQCenterCustomSlider::setProgressTextColor(UIColor::Ref c) { tipLabel_->setTextColor(std::move(c)); }

// Touches unhide only the bubble, not its label. After a call with false, the bubble therefore
// returns on the next drag without its number until this is called with true.
void RQCenterCustomSlider::shouldShowDegreeTips(bool show) {
  tip_->setHidden(!show);
  tipLabel_->setHidden(!show);
}

void RQCenterCustomSlider::setThumbViewImage(std::shared_ptr<UIImage> image) {
  // The member takes its copy first, because the move below empties the parameter.
  thumbViewImage_ = image;
  thumb_->setBackgroundColor(UIColor::clearColor());
  thumb_->setImage(std::move(image));
}

void RQCenterCustomSlider::setThumbViewSize(CGSize size) {
  thumbViewSize_ = size;
  setConstant(mThumbCenterWidth, size.width);
  setConstant(mThumbCenterHeight, size.height);
  thumb_->layer()->setCornerRadius(0);
  // Applies the new size at once; the thumb's offset depends on its width.
  layoutIfNeeded();
}

// ---------------------------------------------------------------- layout

CGSize RQCenterCustomSlider::intrinsicContentSize() const { return {UIViewNoIntrinsicMetric, 44}; }

void RQCenterCustomSlider::layoutSubviews() {
  UIControl::layoutSubviews();
  const CGFloat G = groove_->frame().size.width;
  const CGFloat thumbWidth = thumb_->frame().size.width;
  setConstant(mThumbCenterXConstraint, innerValue_ * G - thumbWidth * 0.5);
  if (!layout_.showCenterPoint) {
    setConstant(trackWidth, innerValue_ * G);
  } else if (forceHideCenterPoint_) {
    setConstant(trackX, 0);
    setConstant(trackWidth, innerValue_ * G);
  } else {
    // The track covers the stretch between the centre and the thumb. With G = 200 and a position
    // of 0.3, w is 40 and the track runs from 60 to 100; at 0.7 it runs from 100 to 140.
    const double w = std::fabs(innerValue_ - 0.5) * G;
    setConstant(trackWidth, w);
    const double mid = double(float((maximumValue_ + minimumValue_) * 0.5));
    // On an inverted range the low values lie right of the centre, so the two sides swap. With
    // minimum 10 and maximum 0, position 0.3 is value 7, above the middle, and the track still
    // starts left of the centre.
    const bool low = value() <= mid;
    if (!isInverted())
      setConstant(trackX, low ? G * 0.5 - w : G * 0.5);
    else
      setConstant(trackX, low ? G * 0.5 : G * 0.5 - w);
  }
  if (layout_.showCenterPoint) {
    // The dot is a bare layer with no constraints, so it is placed by hand on each pass.
    const CGRect g = groove_->frame();
    centerPointLayer()->setPosition({CGRectGetMidX(g), CGRectGetMidY(g)});
  }
  if (showDefaultValueIndicator_ && flag_) {
    const bool reached = innerValue_ >= normalizedDefault();
    flag_->setBackgroundColor(reached ? flagHighlightColor() : flagDefaultColor());
    if (auto p = prominent()) {
      if (reached) {
        flag_->setClipsToBounds(false);
        if (p->strokColor) flag_->layer()->setBorderColor(p->strokColor->CGColor());
        flag_->layer()->setBorderWidth(0.2);
        flag_->layer()->setCornerRadius(3.5);
      } else {
        flag_->layer()->setBorderColor(UIColor::clearColor()->CGColor());
      }
    }
  }
  char text[32];
  // The tip shows the whole part, cut toward zero: 7.9 shows 7 and -7.9 shows -7. The clamp keeps
  // the cast below inside a signed 64-bit integer, and a NaN, which passes through the clamp, is
  // shown as 0.
  const double shownValue = std::clamp(std::trunc(value()), -9.0e18, 9.0e18);
  std::snprintf(text, sizeof text, "%zd", static_cast<ssize_t>(isFiniteNumber(shownValue) ? shownValue : 0));
  tipLabel_->setText(text);
  // Brings the mark in when it had no place earlier, for instance after the range has become
  // positive.
  if (!CGRectIsEmpty(bounds())) p_updateDefaultIndicator();
  // The mark follows the groove's width (it was placed before the groove had one).
  placeFlag();
  // The constants just set take effect in this pass.
  UIControl::layoutSubviews();
}

// ---------------------------------------------------------------- default mark and centre dot

const std::shared_ptr<UIView>& RQCenterCustomSlider::initialValueFlagView() {
  if (!flag_) {
    flag_ = std::make_shared<UIView>();
    flag_->setBackgroundColor(flagHighlightColor());
    // p_updateDefaultIndicator takes the mark's side from this radius, 3.5 * 2 = 7, and flagOffset
    // subtracts the same 3.5 to centre it. The numbers must change together.
    flag_->layer()->setCornerRadius(3.5);
    flag_->setClipsToBounds(true);
  }
  return flag_;
}

const CALayer::Ref& RQCenterCustomSlider::centerPointLayer() {
  if (!centerPoint_) {
    centerPoint_ = std::make_shared<CALayer>();
    centerPoint_->setBounds(CGRectMake(0, 0, 6, 6));
    centerPoint_->setBackgroundColor(flagHighlightColor()->CGColor());
    centerPoint_->setCornerRadius(3);
    centerPoint_->setMasksToBounds(true);
    // Placed under the thumb so the thumb covers the dot when it passes; this needs the thumb to
    // exist already.
    layer()->insertSublayerBelow(centerPoint_, thumb_->layer());
  }
  return centerPoint_;
}

void RQCenterCustomSlider::removeFlag() {
  if (flag_ && flag_->superviewPtr()) flag_->removeFromSuperview();
  // The constraint belongs to the placement just undone. Clearing it makes placeFlag leave the
  // mark alone until p_updateDefaultIndicator makes a new one; the view itself is kept for reuse.
  flagX_ = nullptr;
}

std::optional<double> RQCenterCustomSlider::flagOffset() const {
  // Written as a negation so that a NaN range is turned away too.
  if (!(range() > 0)) return std::nullopt;
  // Default 50 on 0 to 100 with a groove of 351 gives 175.5 - 3.5 = 172, which centres the mark
  // where the thumb's centre stands at that value.
  const double x = (defaultValue_ - minimumValue_) / range() * groove_->frame().size.width - 3.5;
  // A default that is no number (or too far out to place) would carry its
  // non-number into the whole layout.
  if (!isFiniteNumber(x)) return std::nullopt;
  return x;
}

void RQCenterCustomSlider::placeFlag() {
  // No mark on a range that is not positive, or at a place that is no number;
  // it comes back with one.
  const auto x = flagOffset();
  if (!x) {
    if (flag_ && flag_->superviewPtr()) removeFlag();
    return;
  }
  if (!flagX_) return;
  setConstant(flagX_, *x);
}

// Safe to repeat on each layout pass: once the mark has a superview it returns early, and
// placeFlag does the moving.
void RQCenterCustomSlider::p_updateDefaultIndicator() {
  if (!showDefaultValueIndicator_) return;
  const auto& mark = initialValueFlagView();
  if (mark->superviewPtr()) return;
  // Without a place the mark stays out (putting it in and taking it out
  // again would mark the layout on every pass).
  const auto x = flagOffset();
  if (!x) return;
  // The mark must be in the view tree before the constraints that relate it to the slider and the
  // groove are made.
  insertSubviewBelowSubview(mark, thumb_);
  const CGFloat side = mark->layer()->cornerRadius() * 2;
  UIView* self = this;
  mas_makeConstraints(mark, [&](MASConstraintMaker& make) {
    make.size().equalTo(CGSizeMake(side, side));
    make.centerY().equalTo(self);
  });
  flagX_ = mas_makeConstraints(mark, [&](MASConstraintMaker& make) { make.left().equalTo(mas_left(groove_)).offset(*x); })[0];
}

// ---------------------------------------------------------------- haptic

const std::shared_ptr<UIImpactFeedbackGenerator>& RQCenterCustomSlider::impactGenerator() {
  if (!impactGenerator_) impactGenerator_ = std::make_shared<UIImpactFeedbackGenerator>(UIImpactFeedbackStyleLight);
  return impactGenerator_;
}

void RQCenterCustomSlider::impactFeedback() { impactGenerator()->impactOccurred(); }

// Gives one tap on entering the band around the default, not one per move. With the default at
// 0.5, a move to 0.495 taps, 0.5 stays silent, and 0.52 leaves the band and arms it again. n is
// returned unchanged.
double RQCenterCustomSlider::p_handleImpactFeedbackWithValue(double n) {
  if (!enableImpactFeedback_ || rangeIsEmpty()) return n;
  const double d = std::fabs(n - (defaultValue_ - minimumValue_) / range());
  if (d < 0.01 && !isDuringDamping_) {
    isDuringDamping_ = true;
    impactFeedback();
  } else if (d >= 0.01) {
    isDuringDamping_ = false;
  }
  return n;
}

// ---------------------------------------------------------------- touches

CGRect RQCenterCustomSlider::grownThumbFrame() const { return CGRectInset(thumb_->frame(), -15, -8); }

double RQCenterCustomSlider::sliderValueWithTouch(CGPoint p) const {
  const CGRect g = groove_->frame();
  // Before the first layout the groove may have no width; this avoids dividing by it.
  if (!(g.size.width > 0)) return 0;
  // For a groove starting at 12 and 351 wide, a touch at x = 187.5 gives 0.5. Touches beyond
  // either end count as that end.
  return std::clamp((p.x - g.origin.x) / g.size.width, 0.0, 1.0);
}

bool RQCenterCustomSlider::p_isEnbaleTracking(CGPoint p) const {
  // Asked only when a touch begins, so a drag that started on the thumb may leave its area.
  return !isLimitThumbTracking || CGRectContainsPoint(grownThumbFrame(), p);
}

bool RQCenterCustomSlider::isWithinDampingRange(CGPoint p) const {
  const bool applies =
      layout_.showCenterPoint || (enableDefaultDamping && showDefaultValueIndicator_ && range() > 0);
  // The band reaches 0.01 of the groove to each side, about 3.5 points on a groove of 351.
  return applies && std::fabs(sliderValueWithTouch(p) - normalizedDefault()) <= 0.01;
}

void RQCenterCustomSlider::changeSliderValueIfNeeded(double n) {
  // Comes before the filter so that the haptic state follows the finger even when the move is
  // dropped.
  p_handleImpactFeedbackWithValue(n);
  // filterRange is in units of value. On 0 to 100 at value 50 with a filter of 2, a touch at 0.51
  // differs by 1 and is dropped, while 0.53 differs by 3 and passes. The ends 0 and 1 are exempt
  // so they stay reachable.
  if (filterRange > 0 && n > 0 && n < 1 && std::fabs(value() - (minimumValue_ + n * range())) < filterRange) return;
  setInnerValue(n);
  sendActionsForControlEvents(UIControlEventValueChanged);
}

// Returns true when it has stepped the value; on false the caller goes on with ordinary tracking.
bool RQCenterCustomSlider::isTriggerTapAction(CGPoint p) {
  if (disableStepEvent || !layout_.showTipsBackImage) return false;
  const CGRect grown = grownThumbFrame();
  if (CGRectContainsPoint(grown, p)) return false;
  // One unit of value as a fraction of the range; an empty range does not move.
  const double step = rangeIsEmpty() ? 0 : 100 / std::fabs(range()) / 100;
  // The point is known to be outside the grown frame, so its left edge is enough to choose the
  // direction. A touch straight above or below the thumb counts as lying to the right.
  if (grown.origin.x < p.x)
    setInnerValue(std::min(innerValue_ + step, 1.0));
  else
    setInnerValue(std::max(innerValue_ - step, 0.0));
  // Raising the number first retires earlier timers, and the new one remembers the number read
  // next. A touch within the half second raises it again, and this timer then does nothing. The
  // weak pointer keeps a waiting timer from holding the slider alive.
  p_cancelToastAnimation();
  const unsigned long generation = toastGeneration_;
  std::weak_ptr<RQCenterCustomSlider> weak = std::static_pointer_cast<RQCenterCustomSlider>(shared_from_this());
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(0.5 * NSEC_PER_SEC)), dispatch_get_main_queue(),
                 [weak, generation] {
                   auto s = weak.lock();
                   if (s && s->toastGeneration_ == generation) s->p_toastAnimation();
                 });
  sendActionsForControlEvents(UIControlEventValueChanged);
  return true;
}

void RQCenterCustomSlider::showBubble() {
  ++toastGeneration_;  // a fade still pending belongs to an earlier touch
  // With showTipValue off the bubble is unhidden but fully transparent.
  tip_->setAlpha(showTipValue ? 1 : 0);
  tip_->setHidden(false);
}

bool RQCenterCustomSlider::beginTrackingWithTouch(UITouch* touch, UIEvent* event) {
  auto self = std::static_pointer_cast<UIView>(shared_from_this());
  const CGPoint p = touch->locationInView(self);
  if (!p_isEnbaleTracking(p)) return false;
  // A touch that starts near the default goes straight onto it, without the bubble and without
  // being tried as a step.
  isDamping_ = isWithinDampingRange(p);
  if (isDamping_) {
    changeSliderValueIfNeeded(normalizedDefault());
    if (beginEvent) beginEvent(value());
    return UIControl::beginTrackingWithTouch(touch, event);
  }
  showBubble();
  if (isTriggerTapAction(p)) {
    // Returning false ends the tracking, so no end call will follow. The begin, step and end
    // blocks are therefore all run here, with the same value.
    const double v = value();
    if (beginEvent) beginEvent(v);
    if (stepEvent) stepEvent(v);
    if (endEvent) endEvent(v);
    return false;
  }
  changeSliderValueIfNeeded(sliderValueWithTouch(p));
  if (beginEvent) beginEvent(value());
  return UIControl::beginTrackingWithTouch(touch, event);
}

bool RQCenterCustomSlider::continueTrackingWithTouch(UITouch* touch, UIEvent* event) {
  auto self = std::static_pointer_cast<UIView>(shared_from_this());
  const CGPoint p = touch->locationInView(self);
  isDamping_ = isWithinDampingRange(p);
  if (isDamping_) {
    changeSliderValueIfNeeded(normalizedDefault());
    // Within the band, moves report through beginEvent instead of continueEvent, so beginEvent can
    // run several times in one drag.
    if (beginEvent) beginEvent(value());
  } else {
    // Shown here as well because a touch that began near the default skipped showBubble; the
    // bubble then appears once the finger leaves the band.
    tip_->setAlpha(showTipValue ? 1 : 0);
    tip_->setHidden(false);
    changeSliderValueIfNeeded(sliderValueWithTouch(p));
    if (continueEvent) continueEvent(value());
  }
  return UIControl::continueTrackingWithTouch(touch, event);
}

// Shared by ended and cancelled touches, so a cancelled one also snaps and reports. The fade waits
// 0.5 s, and its completion hides the bubble only if no newer touch or step has raised the
// generation.
void RQCenterCustomSlider::finishTouch() {
  const unsigned long generation = toastGeneration_;
  std::weak_ptr<UIImageView> tip = tip_;
  std::weak_ptr<RQCenterCustomSlider> weak = std::static_pointer_cast<RQCenterCustomSlider>(shared_from_this());
  UIView::animateWithDuration(0.2, 0.5, 0, [tip] { if (auto t = tip.lock()) t->setAlpha(0); },
                              [tip, weak, generation](bool) {
                                auto s = weak.lock();
                                if (s && s->toastGeneration_ == generation)
                                  if (auto t = tip.lock()) t->setHidden(true);
                              });
  // Snap onto a whole unit, halves away from zero.
  if (!rangeIsEmpty()) setInnerValue(std::round(range() * innerValue_) / range());
  sendActionsForControlEvents(UIControlEventValueChanged);
  if (endEvent) endEvent(value());
}

void RQCenterCustomSlider::endTrackingWithTouch(UITouch*, UIEvent*) { finishTouch(); }
void RQCenterCustomSlider::cancelTrackingWithEvent(UIEvent*) { finishTouch(); }

// Fades without a delay, since the timer in isTriggerTapAction has already waited and checked the
// generation.
void RQCenterCustomSlider::p_toastAnimation() {
  std::weak_ptr<UIImageView> tip = tip_;
  UIView::animateWithDuration(0.2, [tip] { if (auto t = tip.lock()) t->setAlpha(0); },
                              [tip](bool) { if (auto t = tip.lock()) t->setHidden(true); });
}

// Nothing is unscheduled: pending blocks still run, but find a different number and leave the
// bubble alone.
void RQCenterCustomSlider::p_cancelToastAnimation() { ++toastGeneration_; }
