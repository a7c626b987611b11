// The makeup function's panel: no makeup and the three suits in one row,
// the chosen suit framed by a translucent theme-coloured mask, and the
// collapse button. Every tap reports a change; the delegate (the tool bar)
// reads selectedType() and applies the suit.
#pragma once

#include "app/edit/KVRBeautyType.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIView.h"

#include <memory>

class KVRMakeupPannelDelegate {
 public:
  virtual ~KVRMakeupPannelDelegate() = default;
  virtual void makeupPannelDidChange() = 0;
  virtual void makeupPannelDidClose() = 0;
};

class KVRMakeupSelectPannel : public UIView {
 public:
  static std::shared_ptr<KVRMakeupSelectPannel> initWithFrame(CGRect frame);
  using UIView::UIView;

  std::weak_ptr<KVRMakeupPannelDelegate> delegate;
  std::shared_ptr<UIButton> makeupNontBtn, makeup1Btn, makeup2Btn, makeup3Btn;
  std::shared_ptr<UIView> selectedMask;
  std::shared_ptr<UIButton> closeBtn;

  // makeupNone, makeup1, makeup2 or makeup3, by the selected button.
  KVRBeautyType selectedType() const;

  void makeupNoneActionWithSender(UIButton* sender);
  void makeup1ActionWithSender(UIButton* sender);
  void makeup2ActionWithSender(UIButton* sender);
  void makeup3ActionWithSender(UIButton* sender);
  void closeActionWithSender(UIButton*);

 private:
  void setupViews();
  void choose(const std::shared_ptr<UIButton>& button);
};
