// The control area at the bottom of the edit screen: the compare button,
// one shared strength slider and a content area showing the main bar (the
// five edit functions) or one function's panel. It turns slider moves into
// beauty strengths (straight to the render controller), makeup strengths
// (through the view model) and brush sizes (through its delegate, the
// controller), and is the delegate of all five panels.
//
//   auto bar = KVREditToolBar::init(viewModel);
//   bar->delegate = controller;               // weak
#pragma once

#include "app/edit/KVRBeautySelectPannel.h"
#include "app/edit/KVRBeautyType.h"
#include "app/edit/KVRColorSelectPannel.h"
#include "app/edit/KVRMakeupSelectPannel.h"
#include "app/edit/KVRPaintFuncPannel.h"
#include "app/edit/KVRStickerSelectPannel.h"
#include "app/edit/widgets/SorrelEditUniversalSlider.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"

#include <functional>
#include <memory>

class KVREditCanvas;
class KVREditViewModel;

// The main bar: the five functions in a row.
class KVREditMainBar : public UIView {
 public:
  enum class KVREditMainFunc { beauty = 0, makeup = 1, bgcolor = 2, sticker = 3, paint = 4 };

  static std::shared_ptr<KVREditMainBar> initWithFrame(CGRect frame);
  using UIView::UIView;

  std::shared_ptr<UIButton> beautyBtn, makeupBtn, bgcolorBtn, stickerBtn, paintBtn;
  std::shared_ptr<UILabel> beautyL, makeupL, bgcolorL, stickerL, paintL;
  std::function<void(KVREditMainFunc)> selectionHandle;

  virtual void setupViews();
  virtual void beautyFuncWithSender(UIButton*);
  virtual void makeupFuncWithSender(UIButton*);
  virtual void bgcolorFuncWithSender(UIButton*);
  virtual void stickerFuncWithSender(UIButton*);
  virtual void paintFuncWithSender(UIButton*);

 private:
  void select(KVREditMainFunc f);
};
using KVREditMainFunc = KVREditMainBar::KVREditMainFunc;

// What the tool bar asks of the edit screen.
class KVREditToolBarDelegate {
 public:
  virtual ~KVREditToolBarDelegate() = default;
  virtual void toolBarBrushSizeDidChange(float size, bool ended) = 0;
  virtual void toolBarDidReturnToMain() = 0;
  virtual void toolBarDidSelectSticker() = 0;
  virtual void toolBarDidSelectPaint() = 0;
  virtual void toolBarDidSelectBackgroundColor(const KVRBGColor& color) = 0;
  // The screen's canvas and its unedited photo.
  virtual std::shared_ptr<KVREditCanvas> canvas() const = 0;
  virtual std::shared_ptr<UIImage> croppedImage() const = 0;
};

class KVREditToolBar : public UIView,
                       public KVRBeautySelectPannelDelegate,
                       public KVRMakeupPannelDelegate,
                       public KVRColorSelectPannelDelegate,
                       public KVRStickerSelectPannelDelegate,
                       public KVRPaintFuncPannelDelegate {
 public:
  static std::shared_ptr<KVREditToolBar> init(std::shared_ptr<KVREditViewModel> viewModel);
  using UIView::UIView;

  std::weak_ptr<KVREditToolBarDelegate> delegate;
  KVRBeautyType currentEditType = KVRBeautyType::white;
  std::shared_ptr<KVREditViewModel> viewModel;
  std::shared_ptr<UIButton> previousBtn, nextBtn;  // never made
  std::shared_ptr<SorrelEditUniversalSlider> slider;
  std::shared_ptr<UIButton> compareBtn;
  std::shared_ptr<UIView> contentView;
  std::shared_ptr<KVREditMainBar> mainBar;
  std::shared_ptr<KVRBeautySelectPannel> beautyBar;
  std::shared_ptr<KVRMakeupSelectPannel> makeupBar;
  std::shared_ptr<KVRColorSelectPannel> bgcolorBar;
  std::shared_ptr<KVRStickerSelectPannel> stickerBar;
  std::shared_ptr<KVRPaintFuncPannel> paintBar;

  virtual void setupViews();
  // Applies the slider's value to the current edit type.
  virtual void sliderValueDidChange(bool ended);
  // Slides the main bar back in and every panel out.
  virtual void returnToMainBar();
  virtual void previousActionWithSender(UIButton*) {}
  virtual void nextActionWithSender(UIButton*) {}
  virtual void showOriginalWithSender(UIButton*);
  virtual void showEditedWithSender(UIButton*);
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;

  // Opens a function of the main bar.
  void openFunction(KVREditMainFunc f);

  void beautyPannelDidChange() override;
  void beautyPannelDidClose() override;
  void makeupPannelDidChange() override;
  void makeupPannelDidClose() override;
  void colorPannelDidSelect(const KVRBGColor& color) override;
  void colorPannelDidClose() override;
  void stickerPannelDidSelect(const std::string& name) override;
  void stickerPannelDidClose() override;
  void paintPannelDidSelectRestore() override;
  void paintPannelDidSelectErase() override;
  void paintPannelDidClose() override;

 private:
  // The type and slider value of the beauty panel's selected function.
  void takeBeautySelection();
  // Puts a bar's top at 0 (in view) or 200 (out of view).
  void setTop(const std::shared_ptr<UIView>& bar, bool inView);
  void slide();
  void closePanel(const std::shared_ptr<UIView>& panel);
};
