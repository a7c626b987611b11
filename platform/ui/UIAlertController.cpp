/*
 * Builds an alert or action sheet from plain views, places them by hand and turns a tap into one
 * run of an action's handler. viewDidLoad makes labels, buttons and separators from what the
 * controller holds at that moment, so title, message, actions and preferred action need to be set
 * before the view loads. viewDidLayoutSubviews then stacks these views into frames, and
 * animatePresentation relies on those frames to know how far a sheet has to slide. Button taps and
 * backdrop taps meet in choose, which dismisses first and leaves the handler to the dismissal's
 * completion.
 */
#include "platform/ui/UIAlertController.h"

#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>

namespace {
// A sheet has no fixed width: it spans the view less kMargin on both sides, so 375 gives 359.
// kMargin is also the gap between its two cards.
constexpr CGFloat kAlertWidth = 270, kButtonHeight = 44, kSheetButtonHeight = 57, kMargin = 8;
UIColor::Ref actionBlue() { return UIColor::colorWithRed(0, 122 / 255.0, 1, 1); }
// The argument scales the dimming and is not the opacity itself: 1 gives black at 0.4, 0 gives
// clear. The animations run between these two ends.
UIColor::Ref backdrop(CGFloat alpha) { return UIColor::colorWithRed(0, 0, 0, 0.4 * alpha); }
}  // namespace

// An empty handler is fine, since choose checks it before calling.
std::shared_ptr<UIAlertAction> UIAlertAction::actionWithTitle(const std::string& title, UIAlertActionStyle style,
                                                              Handler handler) {
  auto a = std::make_shared<UIAlertAction>();
  a->title_ = title;
  a->style_ = style;
  a->handler_ = std::move(handler);
  return a;
}

std::shared_ptr<UIAlertController> UIAlertController::alertControllerWithTitle(const std::string& title,
                                                                               const std::string& message,
                                                                               UIAlertControllerStyle style) {
  return std::make_shared<UIAlertController>(title, message, style);
}

UIAlertController::UIAlertController(const std::string& title, const std::string& message,
                                     UIAlertControllerStyle style)
    : style_(style), message_(message) {
  setTitle(title);
  // Over full screen, the presenter's views stay in place beneath, so they show through the
  // translucent backdrop.
  setModalPresentationStyle(UIModalPresentationOverFullScreen);
}

// Null is refused too. The order of adding becomes the order of the buttons, apart from the cancel
// action, which viewDidLoad pulls out.
bool UIAlertController::addAction(const std::shared_ptr<UIAlertAction>& action) {
  if (!action) return false;
  if (action->style() == UIAlertActionStyleCancel)
    for (auto& a : actions_)
      if (a->style() == UIAlertActionStyleCancel) return false;
  actions_.push_back(action);
  return true;
}

// Matches by pointer, so the action must have been added before. Null clears the preference; an
// action not in the list leaves the old one standing.
void UIAlertController::setPreferredAction(const std::shared_ptr<UIAlertAction>& a) {
  if (!a || std::find(actions_.begin(), actions_.end(), a) != actions_.end()) preferred_ = a;
}

// Copies title, style and enabled state into the button once. A later setEnabled on the action
// does not change the button's look, but choose reads the action again and ignores the tap if it
// is disabled.
std::shared_ptr<UIButton> UIAlertController::makeButton(const std::shared_ptr<UIAlertAction>& action) {
  auto b = UIButton::buttonWithType(UIButtonTypeCustom);
  b->setTitle(action->title(), UIControlStateNormal);
  // The cancel action is bold only while nothing is preferred: with Cancel and a preferred Delete,
  // only Delete is bold.
  const bool bold = action == preferred_ || (action->style() == UIAlertActionStyleCancel && !preferred_);
  b->titleLabel()->setFont(UIFont::systemFontOfSize(style_ == UIAlertControllerStyleAlert ? 17 : 20,
                                                   bold ? UIFontWeightSemibold : UIFontWeightRegular));
  b->setTitleColor(action->style() == UIAlertActionStyleDestructive ? UIColor::systemRedColor() : actionBlue(),
                   UIControlStateNormal);
  b->setTitleColor(UIColor::grayColor(), UIControlStateDisabled);
  b->setEnabled(action->isEnabled());
  // The button holds its action weakly; actions_ is what keeps it alive for the tap.
  std::weak_ptr<UIAlertAction> weakAction = action;
  b->addAction([this, weakAction](UIControl*) {
    if (auto a = weakAction.lock()) choose(a);
  }, UIControlEventTouchUpInside);
  return b;
}

void UIAlertController::viewDidLoad() {
  view()->setBackgroundColor(backdrop(1));
  card_ = std::make_shared<UIView>();
  card_->setBackgroundColor(UIColor::colorWithRed(0.97, 0.97, 0.97, 1));
  card_->layer()->setCornerRadius(style_ == UIAlertControllerStyleAlert ? 14 : 13);
  card_->setClipsToBounds(true);
  view()->addSubview(card_);
  titleLabel_ = std::make_shared<UILabel>();
  titleLabel_->setText(title());
  titleLabel_->setNumberOfLines(0);
  titleLabel_->setTextAlignment(NSTextAlignmentCenter);
  titleLabel_->setFont(UIFont::systemFontOfSize(style_ == UIAlertControllerStyleAlert ? 17 : 13, UIFontWeightSemibold));
  messageLabel_ = std::make_shared<UILabel>();
  messageLabel_->setText(message_);
  messageLabel_->setNumberOfLines(0);
  messageLabel_->setTextAlignment(NSTextAlignmentCenter);
  messageLabel_->setFont(UIFont::systemFontOfSize(13));
  card_->addSubview(titleLabel_);
  card_->addSubview(messageLabel_);

  // The cancel action goes last (alert) or into its own group (sheet).
  std::shared_ptr<UIAlertAction> cancel;
  // buttons_ receives the ordinary actions only. One variable is enough for the cancel action
  // because addAction lets in no second one.
  for (auto& a : actions_) {
    if (a->style() == UIAlertActionStyleCancel) {
      cancel = a;
      continue;
    }
    buttons_.push_back(makeButton(a));
    card_->addSubview(buttons_.back());
  }
  // One separator per button inside the main card: two ordinary actions plus cancel make three in
  // an alert, but two in a sheet, whose cancel button sits in its own card.
  const size_t inCard = buttons_.size() + (cancel && style_ == UIAlertControllerStyleAlert ? 1 : 0);
  for (size_t i = 0; i < inCard; ++i) {
    auto line = std::make_shared<UIView>();
    line->setBackgroundColor(UIColor::colorWithWhite(0, 0.2));
    separators_.push_back(line);
  }
  if (cancel) {
    cancelButton_ = makeButton(cancel);
    if (style_ == UIAlertControllerStyleAlert) {
      card_->addSubview(cancelButton_);
    } else {
      cancelCard_ = std::make_shared<UIView>();
      cancelCard_->setBackgroundColor(UIColor::whiteColor());
      cancelCard_->layer()->setCornerRadius(13);
      cancelCard_->setClipsToBounds(true);
      cancelCard_->addSubview(cancelButton_);
      view()->addSubview(cancelCard_);
    }
  }
  // Added after the buttons so that the lines are drawn on top of them.
  for (auto& line : separators_) card_->addSubview(line);
  if (style_ == UIAlertControllerStyleActionSheet) {
    auto tap = std::make_shared<UITapGestureRecognizer>();
    // The recognizer covers the whole view, so a tap inside either card has to be sorted out by
    // its frame. Without a cancel action a backdrop tap does nothing, and the sheet stays up.
    tap->addTarget([this](UIGestureRecognizer* g) {
      if (g->state() != UIGestureRecognizerStateEnded) return;
      const CGPoint p = g->locationInView(view());
      for (auto& c : {card_, cancelCard_}) {
        if (!c) continue;
        const CGRect f = c->frame();
        if (p.x >= f.origin.x && p.x < f.origin.x + f.size.width && p.y >= f.origin.y && p.y < f.origin.y + f.size.height)
          return;
      }
      for (auto& a : actions_)
        if (a->style() == UIAlertActionStyleCancel) return choose(a);
    });
    view()->addGestureRecognizer(tap);
  }
}

// y runs down the card and ends as its height. An alert with a 20-point title, no message and two
// buttons: 20 + 20 + 4 + 16 = 60 above the buttons, plus 2 * 44, gives 148. An empty label is
// hidden and takes no room.
void UIAlertController::viewDidLayoutSubviews() {
  if (!card_) return;
  const CGRect b = view()->bounds();
  const bool alert = style_ == UIAlertControllerStyleAlert;
  const CGFloat width = alert ? kAlertWidth : b.size.width - 2 * kMargin;
  const CGFloat buttonH = alert ? kButtonHeight : kSheetButtonHeight;
  CGFloat y = 0;
  const bool hasText = !title().empty() || !message_.empty();
  if (hasText) y += alert ? 20 : 14;
  for (auto& l : {titleLabel_, messageLabel_}) {
    l->setHidden(l->text().empty());
    if (l->text().empty()) continue;
    const CGFloat h = l->intrinsicHeightForWidth(width - 32);
    l->setFrame({{16, y}, {width - 32, h}});
    y += h + 4;
  }
  if (hasText) y += alert ? 16 : 10;
  // Same order and count as the separators, so one index serves both. A sheet's cancel button is
  // left out here and placed further down.
  std::vector<std::shared_ptr<UIButton>> stacked = buttons_;
  if (alert && cancelButton_) stacked.push_back(cancelButton_);
  // A hairline (one pixel) above each button, except the first of a card
  // without text.
  const CGFloat hairline = 1 / UIScreen::mainScreen()->scale();
  for (size_t i = 0; i < stacked.size(); ++i) {
    stacked[i]->setFrame({{0, y}, {width, buttonH}});
    if (i < separators_.size()) {
      separators_[i]->setHidden(i == 0 && !hasText);
      separators_[i]->setFrame({{0, y}, {width, hairline}});
    }
    y += buttonH;
  }
  const CGFloat safeBottom = view()->safeAreaInsets().bottom;
  if (alert) {
    card_->setFrame({{(b.size.width - width) / 2, (b.size.height - y) / 2}, {width, y}});
    return;
  }
  // The sheet is built upwards from here. At height 800 with a bottom inset of 34, bottom is 766,
  // the cancel card starts at 709, and the main card ends at 701, leaving the 8-point gap.
  CGFloat bottom = b.size.height - std::max(kMargin, safeBottom);
  if (cancelCard_) {
    // Relative to cancelCard_, which has exactly the button's size.
    cancelButton_->setFrame({{0, 0}, {width, buttonH}});
    cancelCard_->setFrame({{kMargin, bottom - buttonH}, {width, buttonH}});
    bottom -= buttonH + kMargin;
  }
  card_->setFrame({{kMargin, bottom - y}, {width, y}});
}

void UIAlertController::choose(const std::shared_ptr<UIAlertAction>& action) {
  // chosen_ drops further taps while a dismissal is under way, so one presentation runs one
  // handler.
  if (chosen_ || !action->isEnabled()) return;
  chosen_ = true;
  // The completion may run after the presenter has let go of the controller, so the closure owns
  // it until then.
  auto keep = std::static_pointer_cast<UIAlertController>(shared_from_this());
  auto run = [keep, action] {
    // Reset before the handler, so that the same controller can be shown again, even from inside
    // the handler.
    keep->chosen_ = false;
    if (action->handler_) action->handler_(action.get());
  };
  // True means the dismissal has taken over run as its completion; false means run has not been
  // handed on, and the cases below decide.
  if (dismissViewControllerAnimated(true, run)) return;
  // Presented but still sliding in or out: the tap is lost, as touches are
  // during a transition; running the handler now would leave the alert up
  // for a second tap to run it again.
  if (presentingViewController()) {
    chosen_ = false;
    return;
  }
  // Not presented at all, so there is nothing to dismiss and the handler runs at once.
  run();
}

void UIAlertController::animatePresentation(bool presenting, CGRect b, NSTimeInterval duration,
                                            const std::function<void(bool)>& done) {
  auto v = view();
  const bool alert = style_ == UIAlertControllerStyleAlert;
  // An alert has no cancelCard_, nor does a sheet without a cancel action, hence the null check.
  std::vector<UIView::Ref> cards;
  for (auto& c : {card_, cancelCard_})
    if (c) cards.push_back(c);
  // Cards of a sheet start (and end) just below the screen.
  auto below = [&](const UIView::Ref& c) { return CGAffineTransformMakeTranslation(0, b.size.height - c->frame().origin.y); };
  if (presenting) {
    // The starting state must be set without animation, or it would itself be animated. Layout
    // comes before the transforms because below reads the card's frame: a card at y 500 in a
    // height of 800 is moved down by 300.
    UIView::performWithoutAnimation([&] {
      v->setFrame(b);
      v->layoutIfNeeded();
      v->setBackgroundColor(backdrop(0));
      for (auto& c : cards) {
        if (alert) {
          c->setAlpha(0);
          c->setTransform(CGAffineTransformMakeScale(1.2, 1.2));
        } else {
          c->setTransform(below(c));
        }
      }
    });
    // Ends at the resting state for both styles; the alpha of a sheet's cards was not lowered, so
    // setting it to 1 changes nothing there.
    UIView::animateWithDuration(duration, 0, UIViewAnimationOptionCurveEaseOut, [&] {
      v->setBackgroundColor(backdrop(1));
      for (auto& c : cards) {
        c->setAlpha(1);
        c->setTransform(CGAffineTransformIdentity);
      }
    }, done);
  } else {
    // The way out mirrors the way in, except that an alert's card only fades and does not scale.
    UIView::animateWithDuration(duration, 0, UIViewAnimationOptionCurveEaseIn, [&] {
      v->setBackgroundColor(backdrop(0));
      for (auto& c : cards) {
        if (alert)
          c->setAlpha(0);
        else
          c->setTransform(below(c));
      }
    }, done);
  }
}
