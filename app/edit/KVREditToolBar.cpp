/*
 * Builds the edit screen's bottom controls and routes their events. A tap in the main bar reaches
 * openFunction through selectionHandle; it points the shared slider at a value, then slides that
 * function's panel in and the main bar out. Panel callbacks may retarget the slider through
 * currentEditType, and sliderValueDidChange uses that field to decide which parameter a drag
 * writes and who redraws. So currentEditType and the slider's value have to change together.
 * Closing a panel reverses the slide and tells the delegate, which resets the canvas mode.
 */
#include "app/edit/KVREditToolBar.h"

#include "app/edit/KVREditCanvas.h"
#include "app/edit/KVREditPannelStyle.h"
#include "app/edit/KVREditViewModel.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIView+Masonry.h"
#include "uikit/veloxa/Veloxa.h"

#include <cmath>

namespace {
// Top offset that parks a bar below the content area. The edit controller makes the tool bar 160
// plus the bottom inset high, and 44 of that lies above the content, so the content is 116 plus
// the inset: 200 clears it for insets up to 84.
constexpr double kOutOfView = 200;
}  // namespace

// ---- the main bar ----

std::shared_ptr<KVREditMainBar> KVREditMainBar::initWithFrame(CGRect frame) {
  // setupViews runs after make_shared, not from a constructor, because it needs a shared pointer
  // to the bar for its button targets.
  auto bar = std::make_shared<KVREditMainBar>(frame);
  bar->setupViews();
  return bar;
}

void KVREditMainBar::setupViews() {
  auto me = self<KVREditMainBar>();
  KVREditPannel_applyCardLook(*this);
  // A fifth of the screen width, so five square cells fill the row: at a width of 375 each is 75
  // wide and they start at 0, 75, 150, 225 and 300. A sixth item would need another divisor.
  const CGFloat x = Veloxa::w() / 5;
  struct Item {
    // References to the bar's own members, so that assigning through the table in the loop below
    // fills beautyBtn, beautyL and the rest.
    std::shared_ptr<UIButton>& button;
    std::shared_ptr<UILabel>& label;
    const char* image;
    const char* text;
    void (KVREditMainBar::*action)(UIButton*);
  };
  // Row order sets the position from left to right; the function opened comes from the action, so
  // rows can be reordered without touching the enum.
  const Item items[] = {
      {beautyBtn, beautyL, "美颜", "美颜", &KVREditMainBar::beautyFuncWithSender},
      {makeupBtn, makeupL, "美妆", "美妆", &KVREditMainBar::makeupFuncWithSender},
      {bgcolorBtn, bgcolorL, "背景色", "背景色", &KVREditMainBar::bgcolorFuncWithSender},
      {stickerBtn, stickerL, "服装", "服装", &KVREditMainBar::stickerFuncWithSender},
      {paintBtn, paintL, "涂抹修复", "擦除", &KVREditMainBar::paintFuncWithSender},
  };
  int i = 0;
  for (const Item& item : items) {
    item.button = KVREditPannel_makeImageButton(item.image, {25, 25});
    item.button->addTarget(me, item.action, UIControlEventTouchUpInside);
    addSubview(item.button);
    mas_makeConstraints(item.button, [&](MASConstraintMaker& make) {
      make.size().equalTo(CGSizeMake(x, x));
      make.leading().equalTo(me).offset(i * x);
      make.centerY().equalTo(me).offset(-10);
    });
    item.label = KVREditPannel_addLabelUnder(me, item.button, item.text, UIFont::systemFontOfSize(13, UIFontWeightSemibold));
    ++i;
  }
}

// Shared end of the five button actions; a tap does nothing until selectionHandle has been set.
void KVREditMainBar::select(KVREditMainFunc f) {
  if (selectionHandle) selectionHandle(f);
}
void KVREditMainBar::beautyFuncWithSender(UIButton*) { select(KVREditMainFunc::beauty); }
void KVREditMainBar::makeupFuncWithSender(UIButton*) { select(KVREditMainFunc::makeup); }
void KVREditMainBar::bgcolorFuncWithSender(UIButton*) { select(KVREditMainFunc::bgcolor); }
void KVREditMainBar::stickerFuncWithSender(UIButton*) { select(KVREditMainFunc::sticker); }
void KVREditMainBar::paintFuncWithSender(UIButton*) { select(KVREditMainFunc::paint); }

// ---- the tool bar ----

std::shared_ptr<KVREditToolBar> KVREditToolBar::init(std::shared_ptr<KVREditViewModel> viewModel) {
  // The model must not be null: the slider and panel handlers use it unchecked.
  auto bar = std::make_shared<KVREditToolBar>(CGRectZero);
  bar->viewModel = std::move(viewModel);
  bar->setupViews();
  return bar;
}

void KVREditToolBar::setupViews() {
  auto me = self<KVREditToolBar>();
  // The slider and the main bar belong to this view and keep the closures below, so a strong
  // capture would form a cycle and the bar would never be freed.
  std::weak_ptr<KVREditToolBar> weak = me;

  compareBtn = UIButton::buttonWithType(UIButtonTypeCustom);
  compareBtn->setImage(UIImage::imageNamed("对比"), UIControlStateNormal);
  compareBtn->setAccessibilityLabel("对比");
  // The comparison lasts as long as the button is held: touch down shows the unedited photo, and
  // the events registered next bring the edit back.
  compareBtn->addTarget(me, &KVREditToolBar::showOriginalWithSender, UIControlEventTouchDown);
  // A touch the system takes away ends the comparison too, or the photo
  // would stay unedited on screen.
  compareBtn->addTarget(me, &KVREditToolBar::showEditedWithSender,
                        UIControlEventTouchUpInside | UIControlEventTouchUpOutside | UIControlEventTouchCancel);
  addSubview(compareBtn);
  mas_makeConstraints(compareBtn->imageView(), [](MASConstraintMaker& make) { make.size().equalTo(CGSizeMake(34, 34)); });
  mas_makeConstraints(compareBtn, [&](MASConstraintMaker& make) {
    make.right().equalTo(me).offset(-18);
    make.top().equalTo(me);
    make.size().equalTo(CGSizeMake(44, 44));
  });

  slider = SorrelEditUniversalSlider::make(CGRectZero, RQSliderLayout{false, true, false, false}, 0);
  // Beauty and makeup strengths use 0 to 100 as it stands; brush sizes are a third of it, so they
  // run from 0 to about 33.3.
  slider->setMaximumValue(100);
  slider->setMinimumValue(0);
  slider->setShowDefaultValueIndicator(false);
  // The value passed in is ignored, since sliderValueDidChange reads the slider itself. Moves
  // during a drag arrive with ended false, the release with true.
  slider->continueEvent = [weak](double) {
    if (auto s = weak.lock()) s->sliderValueDidChange(false);
  };
  slider->endEvent = [weak](double) {
    if (auto s = weak.lock()) s->sliderValueDidChange(true);
  };
  slider->setValue(0);
  addSubview(slider);
  mas_makeConstraints(slider, [&](MASConstraintMaker& make) {
    make.leading().equalTo(me).offset(18);
    // The compare button takes the last 62 points (18 margin and 44 width), so 80 leaves a gap of
    // 18 between the two.
    make.trailing().equalTo(me).offset(-80);
    make.centerY().equalTo(compareBtn);
  });
  slider->setHidden(true);

  contentView = std::make_shared<UIView>();
  addSubview(contentView);
  mas_makeConstraints(contentView, [&](MASConstraintMaker& make) {
    make.bottom().leading().trailing().equalTo(me);
    // Leaves a 44-point strip, the compare button's height, for the slider and that button.
    make.top().equalTo(me).offset(44);
  });

  mainBar = KVREditMainBar::initWithFrame(CGRectZero);
  contentView->addSubview(mainBar);
  mas_makeConstraints(mainBar, [&](MASConstraintMaker& make) {
    make.leading().trailing().equalTo(contentView);
    make.height().equalTo(contentView);
    make.top().equalTo(contentView).offset(0);
  });
  mainBar->selectionHandle = [weak](KVREditMainFunc f) {
    if (auto s = weak.lock()) s->openFunction(f);
  };

  beautyBar = KVRBeautySelectPannel::initWithFrame(CGRectZero);
  beautyBar->delegate = me;
  makeupBar = KVRMakeupSelectPannel::initWithFrame(CGRectZero);
  makeupBar->delegate = me;
  bgcolorBar = KVRColorSelectPannel::initWithFrame(CGRectZero);
  bgcolorBar->delegate = me;
  stickerBar = KVRStickerSelectPannel::initWithFrame(CGRectZero);
  stickerBar->delegate = me;
  paintBar = KVRPaintFuncPannel::initWithFrame(CGRectZero);
  paintBar->delegate = me;
  // The panels have different classes; the explicit element type converts them all to UIView
  // pointers so that one loop can place them. They start out of view, and setTop later changes the
  // same top constraint made here.
  for (const std::shared_ptr<UIView>& panel : std::initializer_list<std::shared_ptr<UIView>>{
           beautyBar, makeupBar, bgcolorBar, stickerBar, paintBar}) {
    contentView->addSubview(panel);
    mas_makeConstraints(panel, [&](MASConstraintMaker& make) {
      make.leading().trailing().equalTo(contentView);
      make.height().equalTo(mainBar);
      make.top().equalTo(contentView).offset(kOutOfView);
    });
  }
}

// Changes the constraint only. The bar moves at the next layout pass, so callers make all their
// setTop calls first and then call slide once.
void KVREditToolBar::setTop(const std::shared_ptr<UIView>& bar, bool inView) {
  mas_updateConstraints(bar, [&](MASConstraintMaker& make) {
    make.top().equalTo(contentView).offset(inView ? 0 : kOutOfView);
  });
}

// Animates the pending constraint changes by laying out inside the block. The block holds the bar
// strongly, so the bar and its view model can outlive the screen until the animation lets go.
void KVREditToolBar::slide() {
  auto me = self<KVREditToolBar>();
  UIView::animateWithDuration(0.4, 0, UIViewAnimationOptionCurveEaseInOut, [me] { me->layoutIfNeeded(); });
}

// Loads the stored strength, so switching between functions shows each one's own last value. Thin
// is the fallback, also taken when no button is selected.
void KVREditToolBar::takeBeautySelection() {
  const auto& p = viewModel->param.faceBeauty;
  if (beautyBar->whiteBtn->isSelected()) {
    currentEditType = KVRBeautyType::white;
    slider->setValue(p.whiteValue);
  } else if (beautyBar->smoothBtn->isSelected()) {
    currentEditType = KVRBeautyType::smooth;
    slider->setValue(p.smoothValue);
  } else {
    currentEditType = KVRBeautyType::thin;
    slider->setValue(p.thinValue);
  }
}

// Background colour and sticker leave currentEditType as it was, which does no harm while the
// slider is hidden. The delegate hears only of sticker and paint, the two that put the canvas into
// a mode of their own.
void KVREditToolBar::openFunction(KVREditMainFunc f) {
  auto d = delegate.lock();
  switch (f) {
    case KVREditMainFunc::beauty:
      takeBeautySelection();
      slider->setHidden(false);
      setTop(beautyBar, true);
      break;
    case KVREditMainFunc::makeup: {
      slider->setHidden(false);
      currentEditType = makeupBar->selectedType();
      if (currentEditType == KVRBeautyType::makeupNone) slider->setHidden(true);
      slider->setValue(double(viewModel->param.makeup.makeupValue));
      setTop(makeupBar, true);
      break;
    }
    case KVREditMainFunc::bgcolor:
      slider->setHidden(true);
      setTop(bgcolorBar, true);
      break;
    case KVREditMainFunc::sticker:
      if (d) d->toolBarDidSelectSticker();
      slider->setHidden(true);
      setTop(stickerBar, true);
      break;
    case KVREditMainFunc::paint:
      if (d) d->toolBarDidSelectPaint();
      currentEditType = KVRBeautyType::paint;
      // Inverse of the division by 3 in sliderValueDidChange: a brush size of 10 puts the slider
      // at 30, and 30 gives 10 back. Change both together.
      slider->setValue(viewModel->param.brush.brushSize * 3);
      slider->setHidden(false);
      setTop(paintBar, true);
      break;
  }
  setTop(mainBar, false);
  slide();
}

void KVREditToolBar::sliderValueDidChange(bool ended) {
  const double v = slider->value();
  auto& p = viewModel->param;
  // Strengths drop their fraction, so 59.8 is stored and rendered as 59. The brush size keeps it:
  // 50 becomes about 16.67.
  const auto whole = [v] { return float(std::trunc(v)); };
  switch (currentEditType) {
    case KVRBeautyType::white:
      p.faceBeauty.whiteValue = whole();
      viewModel->render->whiteFace(p.faceBeauty.whiteValue, ended);
      break;
    case KVRBeautyType::smooth:
      p.faceBeauty.smoothValue = whole();
      viewModel->render->moPiFace(p.faceBeauty.smoothValue, ended);
      break;
    case KVRBeautyType::thin:
      p.faceBeauty.thinValue = whole();
      viewModel->render->thinFace(p.faceBeauty.thinValue, ended);
      break;
    // One path serves all three suits because changeMakeupValue renders the makeupType already
    // stored by makeupPannelDidChange.
    case KVRBeautyType::makeup1:
    case KVRBeautyType::makeup2:
    case KVRBeautyType::makeup3:
      viewModel->changeMakeupValue(int64_t(std::trunc(v)), ended);
      break;
    case KVRBeautyType::paint:
      p.brush.brushSize = float(v / 3);
      if (auto d = delegate.lock()) d->toolBarBrushSizeDidChange(p.brush.brushSize, ended);
      break;
    case KVRBeautyType::makeupNone:
    case KVRBeautyType::sticker:
      break;
  }
}

// Moves all five panels without asking which is open; for those already out the offset stays the
// same.
void KVREditToolBar::returnToMainBar() {
  slider->setHidden(true);
  if (auto d = delegate.lock()) d->toolBarDidReturnToMain();
  for (const std::shared_ptr<UIView>& panel : std::initializer_list<std::shared_ptr<UIView>>{
           beautyBar, makeupBar, bgcolorBar, stickerBar, paintBar})
    setTop(panel, false);
  setTop(mainBar, true);
  slide();
}

// Used when a panel closes itself, so just that one has to move. The delegate call is what takes
// the canvas out of sticker or paint mode.
void KVREditToolBar::closePanel(const std::shared_ptr<UIView>& panel) {
  if (auto d = delegate.lock()) d->toolBarDidReturnToMain();
  slider->setHidden(true);
  setTop(panel, false);
  setTop(mainBar, true);
  slide();
}

// A touch on a child view reports that child as its view, so touches passed up from the slider or
// a panel do not match this bar and leave the open panel alone.
void KVREditToolBar::touchesEnded(const UITouchSet& touches, UIEvent* event) {
  UIView::touchesEnded(touches, event);
  // A touch on the bar's bare strip beside the slider brings the main bar back.
  if (!touches.empty() && touches.front()->view().get() == this) returnToMainBar();
}

void KVREditToolBar::showOriginalWithSender(UIButton*) {
  auto d = delegate.lock();
  if (!d) return;
  if (auto canvas = d->canvas()) canvas->showOriginal(d->croppedImage());
}

// The controller's export reads brushView's hidden flag to tell whether a comparison is being
// held, so that flag has to be restored here.
void KVREditToolBar::showEditedWithSender(UIButton*) {
  auto d = delegate.lock();
  if (!d) return;
  if (auto canvas = d->canvas()) {
    canvas->brushView->setHidden(false);
    canvas->originalImageView->setHidden(true);
  }
}

// Retargets the slider without rendering, as no strength has changed yet.
void KVREditToolBar::beautyPannelDidChange() {
  takeBeautySelection();
  slider->setHidden(false);
}

void KVREditToolBar::beautyPannelDidClose() { closePanel(beautyBar); }

void KVREditToolBar::makeupPannelDidChange() {
  slider->setHidden(false);
  currentEditType = makeupBar->selectedType();
  // Has to be a reference: changeMakeupType below resets makeupValue to 75, and a copy would put
  // the previous suit's strength on the slider.
  auto& makeup = viewModel->param.makeup;
  switch (currentEditType) {
    case KVRBeautyType::makeup1:
    case KVRBeautyType::makeup2:
    case KVRBeautyType::makeup3:
      // Turns the panel's type into a suit number counted from 1: makeup1 gives 0 + 1 = 1, makeup3
      // gives 2 + 1 = 3. This needs the three KVRBeautyType values to stay consecutive.
      viewModel->changeMakeupType(KVREditMakeuptype(int(currentEditType) - int(KVRBeautyType::makeup1) + 1));
      viewModel->changeMakeupValue(makeup.makeupValue, false);
      slider->setValue(double(makeup.makeupValue));
      break;
    // Any other type removes the makeup. The stored strength becomes 75 here too, but the slider
    // stays hidden.
    default:
      slider->setHidden(true);
      viewModel->changeMakeupType(KVREditMakeuptype::none);
      slider->setValue(double(makeup.makeupValue));
      break;
  }
}

void KVREditToolBar::makeupPannelDidClose() { closePanel(makeupBar); }

void KVREditToolBar::colorPannelDidSelect(const KVRBGColor& color) {
  slider->setHidden(true);
  if (auto d = delegate.lock()) d->toolBarDidSelectBackgroundColor(color);
}

void KVREditToolBar::colorPannelDidClose() { closePanel(bgcolorBar); }

void KVREditToolBar::stickerPannelDidSelect(const std::string& name) {
  slider->setHidden(true);
  // Stored before the delegate check, so the choice is kept even when there is no canvas to show
  // it.
  viewModel->param.sticker.stickName = name;
  auto d = delegate.lock();
  if (!d) return;
  if (auto canvas = d->canvas()) {
    // updateSticker takes no argument, so the name has to be on the canvas before the call.
    canvas->sticker = name;
    canvas->updateSticker();
  }
}

void KVREditToolBar::stickerPannelDidClose() { closePanel(stickerBar); }

// The pairing runs crosswise: restoring stores BrushType::eraser with brush view type 1, erasing
// stores BrushType::paint with type 0. Both handlers set the same three things, so nothing of the
// other tool's state is left behind.
void KVREditToolBar::paintPannelDidSelectRestore() {
  viewModel->param.brush.brushType = BrushType::eraser;
  auto d = delegate.lock();
  if (!d) return;
  if (auto canvas = d->canvas()) {
    canvas->isPaintMode = false;
    canvas->brushView->setType(1);
  }
}

void KVREditToolBar::paintPannelDidSelectErase() {
  viewModel->param.brush.brushType = BrushType::paint;
  auto d = delegate.lock();
  if (!d) return;
  if (auto canvas = d->canvas()) {
    canvas->isPaintMode = true;
    canvas->brushView->setType(0);
  }
}

void KVREditToolBar::paintPannelDidClose() { closePanel(paintBar); }
