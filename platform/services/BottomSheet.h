// The bottom-sheet presenter: a screen shown over another from the bottom
// edge at a height, with rounded top corners on a dimmed backdrop; a tap on
// the backdrop dismisses it.
//
//   BottomSheet_present(screen, sheet);                        // the sheet's own height
//   BottomSheet_present(screen, sheet, nullptr, CGRectZero, {.height = 450});
//
// The sheet's height is its BottomSheetContent answer when it has one, else
// the options' height. The sheet slides up in 0.3 s and down when dismissed
// (from the backdrop, or by the sheet's own dismissViewControllerAnimated),
// the backdrop fading in and out where it is.
#pragma once

#include "platform/ui/UIViewController.h"

#include <functional>
#include <memory>

// Optional for the sheet's controller.
class BottomSheetContent {
 public:
  virtual ~BottomSheetContent() = default;
  virtual CGFloat bottomSheetHeight() const = 0;
};

struct BottomSheetOptions {
  CGFloat height = 450;
  CGFloat cornerRadius = 12;
  CGFloat backdropAlpha = 0.4;
  bool dismissOnBackdropTap = true;
};

// Holds the sheet as its child; what the presenter actually presents.
class BottomSheetController : public UIViewController {
 public:
  BottomSheetController(std::shared_ptr<UIViewController> content, BottomSheetOptions options);
  const std::shared_ptr<UIViewController>& content() const { return content_; }
  CGFloat sheetHeight() const;
  const UIView::Ref& backdrop() const { return backdrop_; }

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;

 protected:
  void animatePresentation(bool presenting, CGRect bounds, NSTimeInterval duration,
                           const std::function<void(bool)>& done) override;

 private:
  std::shared_ptr<UIViewController> content_;
  BottomSheetOptions options_;
  UIView::Ref backdrop_, container_;
};

// The source view and rectangle are accepted for callers that pass them and
// not used: the sheet always comes from the bottom. Returns the container,
// or nil when the presenter refuses (already presenting, not on screen).
std::shared_ptr<BottomSheetController> BottomSheet_present(const std::shared_ptr<UIViewController>& presenter,
                                                           const std::shared_ptr<UIViewController>& sheet,
                                                           const UIView::Ref& sourceView = nullptr,
                                                           CGRect sourceRect = CGRectZero, BottomSheetOptions options = {},
                                                           const std::function<void()>& completion = nullptr);
