/*
 * Joins the square, the hue slider and the strip around one currentColor. The picker is the
 * delegate of all three: a part reports a change, the picker stores it, updates the other parts
 * that depend on it and passes the result to its own delegate. Colours set by the owner take the
 * same route into the parts but are not reported back. Showing and hiding slide the sheet by a
 * transform, leaving its constraints alone, and isShowing holds the intended state even while an
 * animation runs.
 */
#include "app/screens/HVPalettePicker.h"

#include "platform/graphics/UIBezierPath.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIView+Masonry.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>
#include <cstdio>

namespace {
CGFloat screenHeight() { return UIScreen::mainScreen()->bounds().size.height; }
}  // namespace

std::shared_ptr<HVPalettePicker> HVPalettePicker::make(const UIColor::Ref& color,
                                                       const std::vector<UIColor::Ref>& pickedColors,
                                                       HVPalettePickerConfig config,
                                                       const std::shared_ptr<HVPalettePickerDelegate>& delegate) {
  auto p = std::make_shared<HVPalettePicker>();
  p->isShowing = true;  // so that the hide at the end of the set-up takes effect
  p->isSetupCorner = false;
  p->currentColor = HVPColor::fromColor(color);
  p->config = std::move(config);
  p->delegate = delegate;
  // The colour, the config and the picked list must be in place before setupUI, which hands them
  // to the parts it builds.
  p->appendPickedColors(pickedColors);
  p->setupUI();
  return p;
}

// Adds at the end, the oldest side, and changes just the picker's own list; the strip gets that
// list when setupUI builds it and again on didTapAdd.
void HVPalettePicker::appendPickedColors(const std::vector<UIColor::Ref>& colors) {
  for (const auto& c : colors) pickedColors.push_back(HVPColor::fromColor(c));
}

// Remaking replaces the earlier constraints, so this can run again with a new height. The bottom
// edge is pinned, so a taller sheet grows upwards.
void HVPalettePicker::installSheetConstraints(CGFloat height) {
  auto me = self<UIView>();
  mas_remakeConstraints(mainView, [&](MASConstraintMaker& make) {
    make.leading().equalTo(me);
    make.trailing().equalTo(me);
    make.bottom().equalTo(me);
    make.height().equalTo(height);
  });
}

void HVPalettePicker::setupUI() {
  auto me = self<HVPalettePicker>();
  std::weak_ptr<HVPalettePicker> weak = me;
  // Added before the sheet and so lying beneath it: this control receives the touches outside the
  // sheet and closes the picker.
  auto dismiss = std::make_shared<UIControl>();
  dismiss->addAction([weak](UIControl*) {
    if (auto p = weak.lock()) p->tapAction();
  }, UIControlEventTouchUpInside);
  addSubview(dismiss);
  mas_makeConstraints(dismiss, [&](MASConstraintMaker& make) { make.edges().equalTo(me); });

  mainView = std::make_shared<UIView>();
  mainView->setBackgroundColor(UIColor::whiteColor());
  addSubview(mainView);
  // The visible parts end at 12 + 4 + 30 + 120 + 10 + 40 = 216, within the 220 pt; the last 40 is
  // the slider's intrinsic height.
  installSheetConstraints(220);

  panToHiddenView = std::make_shared<UIView>();
  panToHiddenView->setBackgroundColor(UIColor::colorWithRed(100 / 255.0, 100 / 255.0, 100 / 255.0, 1));
  panToHiddenView->layer()->setCornerRadius(2);
  mainView->addSubview(panToHiddenView);
  mas_makeConstraints(panToHiddenView, [&](MASConstraintMaker& make) {
    make.centerX().equalTo(mainView);
    make.top().equalTo(mainView).offset(12);
    make.size().equalTo(CGSizeMake(32, 4));
  });

  gradualColorPickView = HVPaletteGradualColorView::make(me, currentColor.h, currentColor);
  mainView->addSubview(gradualColorPickView);
  mas_makeConstraints(gradualColorPickView, [&](MASConstraintMaker& make) {
    make.leading().equalTo(mainView).offset(32);
    make.trailing().equalTo(mainView).offset(-32);
    make.top().equalTo(mas_bottom(panToHiddenView)).offset(30);
    make.height().equalTo(120);
  });

  hueSlider = HVPalettePickerSlider::make(me, currentColor.h);
  mainView->addSubview(hueSlider);
  mas_makeConstraints(hueSlider, [&](MASConstraintMaker& make) {
    // 22 is the square's margin of 32 less the slider's thumb radius of 10. The slider insets its
    // bar by that radius, so the bar lines up with the square's edges.
    make.leading().equalTo(mainView).offset(22);
    make.trailing().equalTo(mainView).offset(-22);
    make.top().equalTo(mas_bottom(gradualColorPickView)).offset(10);
  });

  pickedColorView = HVPalettePickedColorView::make(config.maxColorNum, config.addBtni18n, me, pickedColors);
  pickedColorView->setHidden(true);
  mainView->addSubview(pickedColorView);
  mas_makeConstraints(pickedColorView, [&](MASConstraintMaker& make) {
    make.leading().equalTo(mainView);
    make.trailing().equalTo(mainView);
    make.top().equalTo(mas_bottom(hueSlider)).offset(2);
    make.height().equalTo(40);
  });

  auto tap = std::make_shared<UITapGestureRecognizer>();
  tap->addTarget([weak](UIGestureRecognizer*) {
    if (auto p = weak.lock()) p->tapAction();
  });
  tap->setDelegate(me);
  mainView->addGestureRecognizer(tap);
  auto panRecognizer = std::make_shared<UIPanGestureRecognizer>();
  panRecognizer->addTarget(me, &HVPalettePicker::pan);
  panRecognizer->setDelegate(me);
  mainView->addGestureRecognizer(panRecognizer);

  // hide measures the sheet's frame, so the constraints have to be resolved first.
  layoutIfNeeded();
  hide(false);
}

// Has no check for isShowing, because pan calls it to bring a half-dragged sheet back while the
// picker already counts as showing.
void HVPalettePicker::show(bool animated) {
  isShowing = true;
  setHidden(false);
  auto sheet = mainView;
  auto move = [sheet] { sheet->setTransform(CGAffineTransformIdentity); };
  if (animated)
    UIView::animateWithDuration(0.2, 0, UIViewAnimationOptionCurveEaseOut, move);
  else
    move();
}

void HVPalettePicker::hide(bool animated) {
  if (!isShowing) return;
  isShowing = false;
  // On an 800 pt screen a 220 pt sheet moves down 580 pt, well past its own height. A translation
  // in force from a drag doesn't affect the measured height.
  const CGFloat d = screenHeight() - mainView->frame().size.height;
  auto sheet = mainView;
  auto move = [sheet, d] { sheet->setTransform(CGAffineTransformMakeTranslation(0, d)); };
  if (animated) {
    std::weak_ptr<HVPalettePicker> weak = self<HVPalettePicker>();
    UIView::animateWithDuration(0.2, 0, UIViewAnimationOptionCurveEaseOut, move, [weak](bool) {
      // A show during the slide has the picker up again: leave it visible.
      if (auto p = weak.lock(); p && !p->isShowing) p->setHidden(true);
    });
  } else {
    setHidden(true);
    move();
  }
}

void HVPalettePicker::tapAction() { hide(true); }

// While the finger moves, the sheet follows it with the offset limited to 0 up to the picker's
// height P: y - (S - P) comes to t clamped to that range. With P at 800, a drag of -30 gives 0 and
// one of 150 gives 150.
void HVPalettePicker::pan(UIPanGestureRecognizer* g) {
  const CGFloat t = g->translationInView(self<UIView>()).y;
  const CGFloat S = screenHeight(), P = frame().size.height;
  const auto state = g->state();
  if (state == UIGestureRecognizerStateBegan || state == UIGestureRecognizerStateChanged) {
    CGFloat y = std::max(S - P + t, S - P);
    y = std::min(y, S);
    mainView->setTransform(CGAffineTransformMakeTranslation(0, y - (S - P)));
    return;
  }
  // Once the drag is over, the direction decides, not the distance: upward speed reopens the
  // sheet, downward or zero speed closes it.
  if (g->velocityInView(mainView).y < 0)
    show(true);
  else
    hide(true);
}

// Limits the sheet's tap and pan to touches on its bare surface or the handle, so a drag in the
// square or on the slider doesn't move the sheet as well.
bool HVPalettePicker::gestureRecognizerShouldReceiveTouch(UIGestureRecognizer*, UITouch* touch) {
  auto v = touch->view();
  return v == mainView || v == panToHiddenView;
}

bool HVPalettePicker::gestureRecognizerShouldBegin(UIGestureRecognizer* g) {
  const CGPoint p = g->locationInView(mainView);
  // Just the top 40 pt around the handle start a tap or pan; the square begins lower, at 12 + 4 +
  // 30 = 46.
  return CGRectContainsPoint(CGRectMake(0, 0, frame().size.width, 40), p);
}

void HVPalettePicker::layoutSubviews() {
  UIView::layoutSubviews();
  if (!isSetupCorner && bounds().size.width > 0) {
    isSetupCorner = true;
    setupCorner();
  }
}

// The mask has the picker's size but sits at the sheet's origin: the widths agree, so it rounds
// the sheet's top corners, and the extra height falls below. The shadow goes on the picker's own
// layer, since a mask on the sheet would cut off a shadow set there.
void HVPalettePicker::setupCorner() {
  auto mask = CAShapeLayer::layer();
  mask->setPath(
      UIBezierPath::bezierPathWithRoundedRect(bounds(), UIRectCornerTopLeft | UIRectCornerTopRight, {16, 16})->CGPath());
  mask->setFrame(bounds());
  mainView->layer()->setMask(mask);
  layer()->setShadowColor(UIColor::blackColor()->CGColor());
  layer()->setShadowOpacity(0.1);
  layer()->setShadowRadius(4);
  layer()->setShadowOffset({0, 0});
}

void HVPalettePicker::safeAreaInsetsDidChange() {
  const UIEdgeInsets in = safeAreaInsets();
  std::fprintf(stderr, "safaArea = %s\n", NSStringFromUIEdgeInsets(in).c_str());
  // The parts are laid out from the top, so the added height becomes free space at the bottom: an
  // inset of 34 gives a sheet of 254.
  installSheetConstraints(220 + in.bottom);
}

void HVPalettePicker::clearStripSelection() {
  // Skips the reload when nothing is ticked, which matters because this runs on each step of a
  // drag.
  if (pickedColorView->selectedIndex) {
    pickedColorView->selectedIndex.reset();
    pickedColorView->collectionView->reloadData();
  }
}

void HVPalettePicker::clearPickedSelection() { clearStripSelection(); }

void HVPalettePicker::colorChanged(const UIColor::Ref& color) {
  currentColor = HVPColor::fromColor(color);
  clearStripSelection();
  if (auto d = delegate.lock()) d->changeCurrentColor(color);
}

// Keeps saturation and brightness: (0.1, 0.5, 0.8) with a new hue of 0.6 is reported as (0.6, 0.5,
// 0.8). The square's background takes the hue at full strength, as its gradients supply the rest.
void HVPalettePicker::hueChanged(double hue) {
  currentColor.h = hue;
  gradualColorPickView->selectedHue = hue;
  gradualColorPickView->setBackgroundColor(UIColor::colorWithHue(hue, 1, 1, 1));
  clearStripSelection();
  if (auto d = delegate.lock()) d->changeCurrentColor(currentColor.uiColor());
}

// Puts the current colour in front, even if the list already has it, and drops the oldest ones. At
// a limit of 10 an eleventh colour pushes out the last; at 0 the list ends up empty, and the strip
// is cleared.
void HVPalettePicker::didTapAdd() {
  pickedColors.insert(pickedColors.begin(), currentColor);
  // Down to the limit, also when the picker was given more colours than it keeps.
  const size_t limit = size_t(std::max(config.maxColorNum, 0));
  while (pickedColors.size() > limit) pickedColors.pop_back();
  pickedColorView->update(pickedColors);
  std::vector<std::string> hex;
  for (const auto& c : pickedColors) hex.push_back(c.hexString());
  if (auto d = delegate.lock()) d->changePickedColors(hex);
}

// Brings the square and the slider to a colour without reporting it; callers decide whether to
// report.
void HVPalettePicker::applyColor(const HVPColor& c) {
  currentColor = c;
  gradualColorPickView->currentColor = c;
  // Must follow the assignment above, because the marker is placed from the square's currentColor.
  gradualColorPickView->updateMarker();
  gradualColorPickView->selectedHue = c.h;
  gradualColorPickView->setBackgroundColor(UIColor::colorWithHue(c.h, 1, 1, 1));
  // Stored as well as shown: if the slider has not been laid out yet, its first layout places the
  // thumb again from this value.
  hueSlider->currentHue = c.h;
  hueSlider->placeThumb(c.h);
}

void HVPalettePicker::didSelectColor(const HVPColor& c) {
  applyColor(c);
  if (auto d = delegate.lock()) d->changeCurrentColor(c.uiColor());
}

// Ignores null. The delegate is not called and the strip's tick stays; clearPickedSelection
// removes that.
void HVPalettePicker::setColor(const UIColor::Ref& color) {
  if (!color) return;
  applyColor(HVPColor::fromColor(color));
}
