/*
 * Builds three function buttons from one small table and keeps one of them selected. A tap runs
 * that button's action, which calls choose; choose sets the selected flags, moves the mask and
 * only then tells the delegate, so the delegate finds the new state on the buttons. setupViews has
 * to run before that, since choose works on the buttons and the mask it makes.
 */
#include "app/edit/KVRBeautySelectPannel.h"

#include "app/edit/KVREditPannelStyle.h"
#include "platform/ui/UIView+Masonry.h"
#include "uikit/veloxa/Veloxa.h"

std::shared_ptr<KVRBeautySelectPannel> KVRBeautySelectPannel::initWithFrame(CGRect frame) {
  auto panel = std::make_shared<KVRBeautySelectPannel>(frame);
  // Runs after make_shared, because setupViews passes a shared pointer to the panel around and
  // that needs an owner to exist already.
  panel->setupViews();
  return panel;
}

void KVRBeautySelectPannel::setupViews() {
  auto me = self<KVRBeautySelectPannel>();
  KVREditPannel_applyCardLook(*this);
  const CGFloat W = Veloxa::w(), x = W / 5;
  struct Item {
    // A reference to the panel's own member, so the assignments in the loop below fill whiteBtn,
    // whiteL and the others.
    std::shared_ptr<UIButton>& button;
    std::shared_ptr<UILabel>& label;
    const char* name;
    double centre;
    void (KVRBeautySelectPannel::*action)(UIButton*);
  };
  const Item items[] = {
      {whiteBtn, whiteL, "美白", 0.25, &KVRBeautySelectPannel::whiteActionWithSender},
      {smoothBtn, smoothL, "磨皮", 0.5, &KVRBeautySelectPannel::smoothActionWithSender},
      {thinBtn, thinL, "瘦脸", 0.75, &KVRBeautySelectPannel::thinActionWithSender},
  };
  for (const Item& item : items) {
    item.button = KVREditPannel_makeImageButton(item.name, {0.6 * x, 0.6 * x});
    item.button->addTarget(me, item.action, UIControlEventTouchUpInside);
    addSubview(item.button);
    mas_makeConstraints(item.button, [&](MASConstraintMaker& make) {
      make.size().equalTo(CGSizeMake(x, x));
      // Measured from the panel's left edge: at a screen width of 400 the centres fall at 100, 200
      // and 300.
      make.centerX().equalTo(mas_left(me)).offset(W * item.centre);
      make.centerY().equalTo(me).offset(-10);
    });
    item.label = KVREditPannel_addLabelUnder(me, item.button, item.name, UIFont::systemFontOfSize(12, UIFontWeightMedium));
  }
  // Set directly and not through choose, so the delegate is not told of the initial selection.
  whiteBtn->setSelected(true);
  selectedMask = KVREditPannel_makeSelectedMask(true);
  addSubview(selectedMask);
  mas_makeConstraints(selectedMask, [&](MASConstraintMaker& make) {
    make.center().equalTo(whiteBtn);
    make.size().equalTo(CGSizeMake(0.6 * x, 0.6 * x));
  });
  closeBtn = KVREditPannel_addCloseButton(me);
  closeBtn->addTarget(me, &KVRBeautySelectPannel::closeActionWithSender, UIControlEventTouchUpInside);
}

void KVRBeautySelectPannel::choose(const std::shared_ptr<UIButton>& button) {
  for (auto& b : {whiteBtn, smoothBtn, thinBtn}) b->setSelected(b == button);
  const CGFloat side = 0.6 * Veloxa::w() / 5;
  // Remake drops the old centre constraint first; adding a new one would leave the mask tied to
  // two buttons at once.
  mas_remakeConstraints(selectedMask, [&](MASConstraintMaker& make) {
    make.center().equalTo(button);
    make.size().equalTo(CGSizeMake(side, side));
  });
  setNeedsLayout();
  if (auto d = delegate.lock()) d->beautyPannelDidChange();
}

void KVRBeautySelectPannel::whiteActionWithSender(UIButton*) { choose(whiteBtn); }
void KVRBeautySelectPannel::smoothActionWithSender(UIButton*) { choose(smoothBtn); }
void KVRBeautySelectPannel::thinActionWithSender(UIButton*) { choose(thinBtn); }

void KVRBeautySelectPannel::closeActionWithSender(UIButton*) {
  if (auto d = delegate.lock()) d->beautyPannelDidClose();
}
