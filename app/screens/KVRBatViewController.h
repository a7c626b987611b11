// The batch screen's shell: a title, a start button that does nothing and a
// placeholder square.
#pragma once

#include "app/screens/KVRBaseViewController.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIScrollView.h"

#include <memory>

class KVRBatViewController : public KVRBaseViewController {
 public:
  std::shared_ptr<UIButton> doneBtn;
  std::shared_ptr<UIScrollView> scrollView;
  void viewDidLoad() override;
  void doneActionWithSender(UIButton*) {}
};
