// The beauty function's panel: whitening, smoothing and face thinning side
// by side, the chosen one under a yellow square, and the collapse button.
// It keeps no strengths: its delegate (the tool bar) reads which button is
// selected and drives the shared slider.
//
//   auto panel = KVRBeautySelectPannel::initWithFrame(CGRectZero);
//   panel->delegate = toolBar;                 // weak
#pragma once

#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIView.h"

#include <memory>

class KVRBeautySelectPannelDelegate {
 public:
  virtual ~KVRBeautySelectPannelDelegate() = default;
  // Also sent when the selected function is chosen again.
  virtual void beautyPannelDidChange() = 0;
  virtual void beautyPannelDidClose() = 0;
};

class KVRBeautySelectPannel : public UIView {
 public:
  static std::shared_ptr<KVRBeautySelectPannel> initWithFrame(CGRect frame);
  using UIView::UIView;

  std::weak_ptr<KVRBeautySelectPannelDelegate> delegate;
  std::shared_ptr<UIButton> whiteBtn, smoothBtn, thinBtn;
  std::shared_ptr<UILabel> whiteL, smoothL, thinL;
  std::shared_ptr<UIButton> closeBtn;
  std::shared_ptr<UIView> selectedMask;

  virtual void setupViews();
  virtual void closeActionWithSender(UIButton*);
  virtual void whiteActionWithSender(UIButton*);
  virtual void smoothActionWithSender(UIButton*);
  virtual void thinActionWithSender(UIButton*);

 private:
  void choose(const std::shared_ptr<UIButton>& button);
};
