/*
 * Builds two tool buttons with labels and one mask view that marks the current tool. A tap moves
 * the mask through markTool and then tells the delegate which tool was picked. The panel keeps no
 * field for the current tool: the mask's position is the sole record here, so the delegate has to
 * remember the choice itself.
 */
#include "app/edit/KVRPaintFuncPannel.h"

#include "app/edit/KVREditPannelStyle.h"
#include "app/foundation/AppColors.h"
#include "platform/ui/UIView+Masonry.h"
#include "uikit/veloxa/Veloxa.h"

std::shared_ptr<KVRPaintFuncPannel> KVRPaintFuncPannel::initWithFrame(CGRect frame) {
  auto panel = std::make_shared<KVRPaintFuncPannel>(frame);
  panel->setupViews();
  return panel;
}

void KVRPaintFuncPannel::setupViews() {
  auto me = self<KVRPaintFuncPannel>();
  KVREditPannel_applyCardLook(*this);
  const CGFloat W = Veloxa::w(), s = W / 5;
  // Adds the button before constraining it, as the constraints refer to the panel. With W = 300
  // the buttons are 60 square, centred at 100 and 200.
  auto place = [&](const std::shared_ptr<UIButton>& b, double centre) {
    b->imageView()->setContentMode(UIViewContentModeScaleAspectFit);
    addSubview(b);
    mas_makeConstraints(b, [&](MASConstraintMaker& make) {
      make.size().equalTo(CGSizeMake(s, s));
      make.centerX().equalTo(mas_left(me)).offset(W * centre);
      make.centerY().equalTo(me).offset(-10);
    });
  };
  const auto font = UIFont::systemFontOfSize(13, UIFontWeightMedium);
  eraserbtn = KVREditPannel_makeImageButton("画笔", {25, 25});
  eraserbtn->setTintColor(AppColors::themeColor());
  eraserbtn->addTarget(me, &KVRPaintFuncPannel::eraserActionWithSender, UIControlEventTouchUpInside);
  place(eraserbtn, 1.0 / 3);
  // The label hangs under the button, so the button has to be placed first.
  eraserL = KVREditPannel_addLabelUnder(me, eraserbtn, "恢复", font);
  paintBtn = KVREditPannel_makeImageButton("橡皮擦", {25, 25});
  paintBtn->addTarget(me, &KVRPaintFuncPannel::paintActionWithSender, UIControlEventTouchUpInside);
  place(paintBtn, 2.0 / 3);
  paintL = KVREditPannel_addLabelUnder(me, paintBtn, "擦除", font);

  // The erase tool is marked at the start, as the painter starts with it.
  selectedMask = KVREditPannel_makeSelectedMask(true);
  addSubview(selectedMask);
  // This size holds until the first tap, when markTool remakes the constraints at a fixed 30 × 30.
  mas_makeConstraints(selectedMask, [&](MASConstraintMaker& make) {
    make.center().equalTo(paintBtn);
    make.size().equalTo(CGSizeMake(0.6 * s, 0.6 * s));
  });
  closeBtn = KVREditPannel_addCloseButton(me);
  closeBtn->addTarget(me, &KVRPaintFuncPannel::closeActionWithSender, UIControlEventTouchUpInside);
}

// Replaces the mask's constraints as a whole, since a second centre beside the old one would
// conflict with it.
void KVRPaintFuncPannel::markTool(const std::shared_ptr<UIButton>& button) {
  mas_remakeConstraints(selectedMask, [&](MASConstraintMaker& make) {
    make.center().equalTo(button);
    make.size().equalTo(CGSizeMake(30, 30));
  });
  setNeedsLayout();
}

// Despite its name this picks the restore tool, and paintActionWithSender picks the erase tool;
// keep the pairing with the delegate calls when renaming.
void KVRPaintFuncPannel::eraserActionWithSender(UIButton*) {
  markTool(eraserbtn);
  if (auto d = delegate.lock()) d->paintPannelDidSelectRestore();
}

void KVRPaintFuncPannel::paintActionWithSender(UIButton*) {
  markTool(paintBtn);
  if (auto d = delegate.lock()) d->paintPannelDidSelectErase();
}

// Leaves the mask where it is, so the current tool is still marked if the panel is shown again.
void KVRPaintFuncPannel::closeActionWithSender(UIButton*) {
  if (auto d = delegate.lock()) d->paintPannelDidClose();
}
