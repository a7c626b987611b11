// The erase-and-restore panel: the restore tool ("恢复", its strokes bring
// the photo back) and the erase tool ("擦除", its strokes let the
// background show), a translucent square on the current one, and the
// collapse button. The brush size comes from the tool bar's slider.
#pragma once

#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIView.h"

#include <memory>

class KVRPaintFuncPannelDelegate {
 public:
  virtual ~KVRPaintFuncPannelDelegate() = default;
  virtual void paintPannelDidSelectRestore() = 0;
  virtual void paintPannelDidSelectErase() = 0;
  virtual void paintPannelDidClose() = 0;
};

class KVRPaintFuncPannel : public UIView {
 public:
  static std::shared_ptr<KVRPaintFuncPannel> initWithFrame(CGRect frame);
  using UIView::UIView;

  std::weak_ptr<KVRPaintFuncPannelDelegate> delegate;
  std::shared_ptr<UIButton> eraserbtn;  // restore
  std::shared_ptr<UIButton> paintBtn;   // erase
  std::shared_ptr<UILabel> eraserL, paintL;
  std::shared_ptr<UIButton> closeBtn;
  std::shared_ptr<UIView> selectedMask;

  void eraserActionWithSender(UIButton*);
  void paintActionWithSender(UIButton*);
  void closeActionWithSender(UIButton*);

 private:
  void setupViews();
  void markTool(const std::shared_ptr<UIButton>& button);
};
