// The shooting-tips sheet: the animated guide "unreceipt.gif" and three
// rules on a yellow card, raised from the bottom.
#pragma once

#include "app/screens/KVRBaseViewController.h"
#include "platform/services/AnimatedImageView.h"
#include "platform/services/BottomSheet.h"
#include "platform/ui/UILabel.h"

#include <memory>
#include <string>

class KVRProductNoticeViewController : public KVRBaseViewController, public BottomSheetContent {
 public:
  // The rules as one text, a line break before and after, a blank line between.
  static const std::string& tipsText();
  // (W − 24) / 750 × 680 + 170, plus the lines the rules wrap onto when the
  // card is narrower than they are.
  static CGFloat contentHeight();

  std::shared_ptr<AnimatedImageView> animationImgView;
  std::shared_ptr<UILabel> noticeLabel;

  void viewDidLoad() override;
  // The content and the bottom safe area under the card.
  CGFloat bottomSheetHeight() const override;
  // Shows the sheet over a screen with the bottom-sheet presenter.
  static void presentFrom(const std::shared_ptr<UIViewController>& presenter);
};
