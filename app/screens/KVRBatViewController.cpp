/*
 * Fills in the batch screen once the base class has shown its bar, which the title needs. The
 * scroll view takes the space below the bar and holds the square.
 */
#include "app/screens/KVRBatViewController.h"

#include "app/screens/ToolScreens.h"
#include "platform/ui/UIView+Masonry.h"
#include "uikit/veloxa/UIKit+Veloxa.h"
#include "uikit/veloxa/Veloxa.h"

void KVRBatViewController::viewDidLoad() {
  KVRBaseViewController::viewDidLoad();
  fakeNav()->titleLabel()->setText("批量处理");
  doneBtn = ToolScreens_barButton(this, "开始", {44, 44}, UIFont::boldSystemFontOfSize(15));
  doneBtn->addTarget(self<KVRBatViewController>(), &KVRBatViewController::doneActionWithSender,
                     UIControlEventTouchUpInside);
  auto root = view();
  const CGFloat S = Veloxa::safeBottomHeight();
  scrollView = std::make_shared<UIScrollView>();
  // The bottom inset adds the safe area, so with S = 34 it is 50 and content can scroll clear of
  // it.
  scrollView->setContentInset({16, 16, 16 + S, 16});
  root->addSubview(scrollView);
  mas_makeConstraints(scrollView, [&](MASConstraintMaker& make) {
    make.left().right().bottom().equalTo(root);
    make.top().equalTo(root).offset(Veloxa::statusWithNavBarHeight());
  });
  auto square = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
  square->setBackgroundColor(UIColor_randrom());
  scrollView->addSubview(square);
  // The scroll view was added after the bar and would otherwise lie above it.
  root->bringSubviewToFront(fakeNav());
}
