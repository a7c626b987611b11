/*
 * Builds a row of four choice buttons with one mask view, and turns a tap into a new selection
 * plus a call to the delegate. The choice has no field of its own: it lives in the buttons'
 * selected flags, which choose() writes and selectedType() reads back. The panel must come from
 * initWithFrame, because the buttons stay null until setupViews has run.
 */
#include "app/edit/KVRMakeupSelectPannel.h"

#include "app/edit/KVREditPannelStyle.h"
#include "platform/ui/UIView+Masonry.h"
#include "uikit/veloxa/Veloxa.h"

namespace {
// The suit pictures keep 162 : 204.
CGSize suitSize() {
  // A width of 324 gives s = 54 and a height of 54 / 162 * 204 = 68.
  const CGFloat s = Veloxa::w() / 6;
  return {s, s / 162 * 204};
}
}  // namespace

// The views are built after make_shared rather than in the constructor, since setupViews needs a
// shared pointer to the panel for its button targets.
std::shared_ptr<KVRMakeupSelectPannel> KVRMakeupSelectPannel::initWithFrame(CGRect frame) {
  auto panel = std::make_shared<KVRMakeupSelectPannel>(frame);
  panel->setupViews();
  return panel;
}

void KVRMakeupSelectPannel::setupViews() {
  auto me = self<KVRMakeupSelectPannel>();
  KVREditPannel_applyCardLook(*this);
  const CGFloat W = Veloxa::w(), s = W / 6;
  // The button is a reference to the panel's own member, so the loop below fills the members
  // themselves; centre is a fraction of W, so with W = 300 the four centres lie at 60, 120, 180
  // and 240.
  struct Item {
    std::shared_ptr<UIButton>& button;
    const char* image;
    CGSize size;
    double centre;  // × W
    void (KVRMakeupSelectPannel::*action)(UIButton*);
  };
  const Item items[] = {
      {makeupNontBtn, "取消", {s, s}, 1.0 / 5, &KVRMakeupSelectPannel::makeupNoneActionWithSender},
      {makeup1Btn, "makeup1", suitSize(), 2.0 / 5, &KVRMakeupSelectPannel::makeup1ActionWithSender},
      {makeup2Btn, "makeup2", suitSize(), 3.0 / 5, &KVRMakeupSelectPannel::makeup2ActionWithSender},
      {makeup3Btn, "makeup3", suitSize(), 4.0 / 5, &KVRMakeupSelectPannel::makeup3ActionWithSender},
  };
  for (const Item& item : items) {
    auto b = UIButton::buttonWithType(UIButtonTypeCustom);
    b->setImage(UIImage::imageNamed(item.image), UIControlStateNormal);
    b->setAccessibilityLabel(item.image);
    b->layer()->setCornerRadius(12);
    b->setClipsToBounds(true);
    b->addTarget(me, item.action, UIControlEventTouchUpInside);
    // Must come before the constraints, which tie the button to the panel and need both in one
    // view hierarchy.
    addSubview(b);
    mas_makeConstraints(b, [&](MASConstraintMaker& make) {
      make.size().equalTo(item.size);
      make.centerX().equalTo(mas_left(me)).offset(W * item.centre);
      make.centerY().equalTo(me).offset(-10);
    });
    // Until this assignment the member is null; the code after the loop relies on all four being
    // set.
    item.button = b;
  }
  // The suit pictures fill their buttons; the no-makeup sign stays small.
  for (auto& b : {makeup1Btn, makeup2Btn, makeup3Btn})
    mas_makeConstraints(b->imageView(), [&](MASConstraintMaker& make) { make.edges().equalTo(b); });
  makeup1Btn->setImage(UIImage::imageNamed("makeup1"), UIControlStateSelected);
  makeup2Btn->setImage(UIImage::imageNamed("makeup2"), UIControlStateSelected);
  makeupNontBtn->setImage(UIImage::imageNamed("取消"), UIControlStateSelected);
  mas_makeConstraints(makeupNontBtn->imageView(), [&](MASConstraintMaker& make) { make.size().equalTo(CGSizeMake(30, 30)); });
  // Makes selectedType() answer makeupNone before the first tap; with no flag set it would fall
  // through to makeup3.
  makeupNontBtn->setSelected(true);

  selectedMask = KVREditPannel_makeSelectedMask(false);
  addSubview(selectedMask);
  mas_makeConstraints(selectedMask, [&](MASConstraintMaker& make) { make.edges().equalTo(makeup1Btn); });
  closeBtn = KVREditPannel_addCloseButton(me);
  closeBtn->addTarget(me, &KVRMakeupSelectPannel::closeActionWithSender, UIControlEventTouchUpInside);
}

// Tests three flags in turn and takes makeup3 as the remaining case, so it is right only while one
// button is selected, which setupViews and choose() see to.
KVRBeautyType KVRMakeupSelectPannel::selectedType() const {
  if (makeupNontBtn->isSelected()) return KVRBeautyType::makeupNone;
  if (makeup1Btn->isSelected()) return KVRBeautyType::makeup1;
  if (makeup2Btn->isSelected()) return KVRBeautyType::makeup2;
  return KVRBeautyType::makeup3;
}

// Moves the mask, then the flags, and calls the delegate last, so that a delegate reading
// selectedType() inside the callback gets the new choice. Tapping the current button again reports
// again.
void KVRMakeupSelectPannel::choose(const std::shared_ptr<UIButton>& button) {
  const CGSize size = suitSize();
  // Remaking drops the mask's former constraints; if they stayed, the mask would be tied to two
  // buttons at once.
  mas_remakeConstraints(selectedMask, [&](MASConstraintMaker& make) {
    make.size().equalTo(size);
    make.center().equalTo(button);
  });
  // Compares pointers, so the one button passed in is set and the other three are cleared.
  for (auto& b : {makeupNontBtn, makeup1Btn, makeup2Btn, makeup3Btn}) b->setSelected(b == button);
  // No makeup shows no mask; a suit shows it again, even after closeActionWithSender has hidden
  // it.
  selectedMask->setHidden(button == makeupNontBtn);
  setNeedsLayout();
  if (auto d = delegate.lock()) d->makeupPannelDidChange();
}

void KVRMakeupSelectPannel::makeupNoneActionWithSender(UIButton*) { choose(makeupNontBtn); }
void KVRMakeupSelectPannel::makeup1ActionWithSender(UIButton*) { choose(makeup1Btn); }
void KVRMakeupSelectPannel::makeup2ActionWithSender(UIButton*) { choose(makeup2Btn); }
void KVRMakeupSelectPannel::makeup3ActionWithSender(UIButton*) { choose(makeup3Btn); }

// Hides the mask but leaves the selected flags alone, so selectedType() still gives the last
// choice after closing.
void KVRMakeupSelectPannel::closeActionWithSender(UIButton*) {
  selectedMask->setHidden(true);
  if (auto d = delegate.lock()) d->makeupPannelDidClose();
}
