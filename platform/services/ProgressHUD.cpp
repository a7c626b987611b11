/*
 * Shows one heads-up box over the key window: a spinner while busy, or a check mark or cross that
 * fades by itself. The show calls all go through present, which reuses the HUD already on that
 * window or builds a new one, then apply sets its content and fadeOut takes it away. A file-wide
 * weak slot finds the current HUD, while the window's view tree keeps it alive. A generation
 * counter, raised by each apply and fadeOut, lets delayed blocks see that they are out of date.
 */
#include "platform/services/ProgressHUD.h"

#include "platform/foundation/Dispatch.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UILabel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr CGFloat kBoxSide = 100, kIconSide = 37, kMargin = 16, kTextGap = 10, kMaxTextWidth = 200;

std::weak_ptr<ProgressHUD>& slot() {
  static std::weak_ptr<ProgressHUD> hud;
  return hud;
}

// A check mark or a cross, stroked in white.
class ProgressHUDIcon : public UIView {
 public:
  ProgressHUDIcon() : UIView(CGRectMake(0, 0, kIconSide, kIconSide)) {
    setOpaque(false);
    setUserInteractionEnabled(false);
  }
  // One icon view serves both results, so it must be redrawn when the mark changes.
  void setFailure(bool f) {
    failure_ = f;
    setNeedsDisplay();
  }
  // Points are fractions of the bounds, so the mark scales with the view: at 37 points wide the
  // cross runs from about 8.1 to 28.9.
  void drawRect(CGRect) override {
    CGContextRef c = UIGraphicsGetCurrentContext();
    const CGRect b = bounds();
    const CGFloat w = b.size.width, h = b.size.height;
    CGContextSetStrokeColorWithColor(c, UIColor::whiteColor()->CGColor());
    CGContextSetLineWidth(c, 3);
    CGContextSetLineCap(c, kCGLineCapRound);
    CGContextSetLineJoin(c, kCGLineJoinRound);
    if (failure_) {
      CGContextMoveToPoint(c, w * 0.22, h * 0.22);
      CGContextAddLineToPoint(c, w * 0.78, h * 0.78);
      CGContextMoveToPoint(c, w * 0.78, h * 0.22);
      CGContextAddLineToPoint(c, w * 0.22, h * 0.78);
    } else {
      CGContextMoveToPoint(c, w * 0.15, h * 0.52);
      CGContextAddLineToPoint(c, w * 0.40, h * 0.76);
      CGContextAddLineToPoint(c, w * 0.86, h * 0.26);
    }
    CGContextStrokePath(c);
  }

 private:
  bool failure_ = false;
};

// The key window, when it shows.
std::shared_ptr<UIWindow> hostWindow() {
  auto app = UIApplication::sharedApplication();
  if (auto key = app->keyWindow(); key && !key->isHidden()) return key;
  return nullptr;
}

}  // namespace

ProgressHUD::ProgressHUD() {
  setOpaque(false);
  setBackgroundColor(UIColor::clearColor());
  setAccessibilityIdentifier("progress hud");
  box_ = std::make_shared<UIView>(CGRectMake(0, 0, kBoxSide, kBoxSide));
  box_->setBackgroundColor(UIColor::colorWithWhite(0, 0.8));
  box_->layer()->setCornerRadius(12);
  box_->setUserInteractionEnabled(false);
  addSubview(box_);
  spinner_ = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyleWhiteLarge);
  box_->addSubview(spinner_);
  icon_ = std::make_shared<ProgressHUDIcon>();
  icon_->setHidden(true);
  box_->addSubview(icon_);
  label_ = std::make_shared<UILabel>();
  label_->setFont(UIFont::systemFontOfSize(15, UIFontWeightMedium));
  label_->setTextColor(UIColor::whiteColor());
  label_->setTextAlignment(NSTextAlignmentCenter);
  label_->setNumberOfLines(0);
  box_->addSubview(label_);
}

const std::string& ProgressHUD::status() const { return label_->text(); }

double ProgressHUD::resultDisplayDuration() { return 1.5; }
double ProgressHUD::fadeDuration() { return 0.15; }

void ProgressHUD::show(bool interactionAllowed) { present(ProgressHUDStateBusy, "", interactionAllowed); }
void ProgressHUD::showWithStatus(const std::string& status, bool interactionAllowed) {
  present(ProgressHUDStateBusy, status, interactionAllowed);
}
void ProgressHUD::showSuccess(const std::string& status, bool interactionAllowed) {
  present(ProgressHUDStateSuccess, status, interactionAllowed);
}
void ProgressHUD::showFailure(const std::string& status, bool interactionAllowed) {
  present(ProgressHUDStateFailure, status, interactionAllowed);
}

// A HUD that has left its superview may still be held by an animation block, so a live pointer
// alone does not count as current.
std::shared_ptr<ProgressHUD> ProgressHUD::current() {
  auto hud = slot().lock();
  return hud && hud->superviewPtr() ? hud : nullptr;
}

// False as soon as a fade-out begins, though the view is still attached until the fade ends.
bool ProgressHUD::isVisible() {
  auto hud = current();
  return hud && !hud->dismissing_;
}

void ProgressHUD::present(ProgressHUDState state, const std::string& status, bool interactionAllowed) {
  auto window = hostWindow();
  if (!window) return;
  auto hud = current();
  // A HUD left on another window is not moved: it is removed at once, without a fade, and a new
  // one is built here.
  const bool fresh = !hud || hud->window() != window;
  if (hud && fresh) hud->removeFromSuperview();
  if (fresh) {
    hud = std::make_shared<ProgressHUD>();
    slot() = hud;
    hud->setAlpha(0);
  }
  hud->setFrame(window->bounds());
  if (fresh)
    window->addSubview(hud);
  else
    window->bringSubviewToFront(hud);
  hud->apply(state, status, interactionAllowed);
  // A HUD already fully shown just changes its content. One caught fading out is brought back:
  // apply has raised the generation, so the old fade's completion no longer removes it.
  if (fresh || hud->dismissing_ || hud->alpha() < 1) {
    hud->dismissing_ = false;
    UIView::animateWithDuration(fadeDuration(), 0, UIViewAnimationOptionAllowUserInteraction,
                                [hud] { hud->setAlpha(1); });
  }
}

void ProgressHUD::apply(ProgressHUDState state, const std::string& status, bool interactionAllowed) {
  const uint64_t gen = ++generation_;
  state_ = state;
  // The HUD covers the whole window, so while it takes touches, the screen below gets none.
  setUserInteractionEnabled(!interactionAllowed);
  label_->setText(status);
  label_->setHidden(status.empty());
  if (state == ProgressHUDStateBusy) {
    icon_->setHidden(true);
    spinner_->startAnimating();
  } else {
    spinner_->stopAnimating();
    static_cast<ProgressHUDIcon*>(icon_.get())->setFailure(state == ProgressHUDStateFailure);
    icon_->setHidden(false);
    // Held weakly so that the timer does not prolong the HUD's life. With results shown at 0 s and
    // 1 s, the first timer fires at 1.5 s, finds a newer generation and does nothing; the second
    // starts the fade at 2.5 s.
    std::weak_ptr<ProgressHUD> weak = std::static_pointer_cast<ProgressHUD>(shared_from_this());
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(resultDisplayDuration() * NSEC_PER_SEC)),
                   dispatch_get_main_queue(), [weak, gen] {
                     auto self = weak.lock();
                     if (self && self->generation_ == gen && !self->dismissing_) self->fadeOut();
                   });
  }
  setNeedsLayout();
}

void ProgressHUD::dismiss() {
  // A fade already running is left to finish rather than started over.
  if (auto hud = current(); hud && !hud->dismissing_) hud->fadeOut();
}

void ProgressHUD::fadeOut() {
  // Raising the generation also cancels a pending result timer.
  const uint64_t gen = ++generation_;
  dismissing_ = true;
  // Touches reach the screen again at once, not when the fade ends.
  setUserInteractionEnabled(false);
  auto self = std::static_pointer_cast<ProgressHUD>(shared_from_this());
  UIView::animateWithDuration(
      fadeDuration(), 0, UIViewAnimationOptionAllowUserInteraction, [self] { self->setAlpha(0); },
      [self, gen](bool) {
        if (self->generation_ != gen) return;
        self->spinner_->stopAnimating();
        self->removeFromSuperview();
      });
}

void ProgressHUD::layoutSubviews() {
  UIView::layoutSubviews();
  const CGRect b = bounds();
  CGSize text = CGSizeZero;
  if (!label_->isHidden()) text = label_->sizeThatFits({kMaxTextWidth, 1e6});
  text.width = std::min(text.width, kMaxTextWidth);
  const CGFloat w = std::max(kBoxSide, text.width + 2 * kMargin);
  // With text, the fixed parts take 16 + 37 + 10 + 16 = 79 points, so the box grows past 100 only
  // when the text is taller than 21. Text 36 high gives 115, and text at the full 200 width makes
  // the box 232 wide.
  const CGFloat h = label_->isHidden() ? kBoxSide : std::max(kBoxSide, kMargin + kIconSide + kTextGap + text.height + kMargin);
  box_->setFrame({{b.origin.x + (b.size.width - w) / 2, b.origin.y + (b.size.height - h) / 2}, {w, h}});
  const CGFloat iconTop = label_->isHidden() ? (h - kIconSide) / 2 : kMargin;
  const CGRect iconFrame{{(w - kIconSide) / 2, iconTop}, {kIconSide, kIconSide}};
  spinner_->setFrame(iconFrame);
  icon_->setFrame(iconFrame);
  label_->setFrame({{(w - text.width) / 2, iconTop + kIconSide + kTextGap}, text});
}
