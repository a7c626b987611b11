// The smallest view controller: a lazily made root view and its loading
// hooks, so that a window can hold a screen. Navigation, presentation and
// the appearance cycle build on it.
//
//   class Screen : public UIViewController {
//     void viewDidLoad() override { view()->setBackgroundColor(UIColor::whiteColor()); }
//   };
#pragma once

#include "platform/ui/UIView.h"

#include <memory>

class UIViewController : public UIResponder {
 public:
  // Loads the view on first use (loadView, then viewDidLoad).
  UIView::Ref view();
  void setView(const UIView::Ref& v);
  bool isViewLoaded() const { return view_ != nullptr; }
  UIView::Ref viewIfLoaded() const { return view_; }
  void loadViewIfNeeded() { view(); }
  // Default: a plain view of the main screen's size.
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillLayoutSubviews() {}
  virtual void viewDidLayoutSubviews() {}

  std::shared_ptr<UIResponder> nextResponder() const override;

 private:
  UIView::Ref view_;
};
