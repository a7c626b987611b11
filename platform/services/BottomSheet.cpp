/*
 * Shows a view controller as a sheet that rises from the bottom edge over a dimmed backdrop.
 * BottomSheet_present wraps the sheet in a container controller and presents that; viewDidLoad
 * then builds the backdrop and the rounded container and adopts the sheet as a child. Layout
 * places the container at rest, while animatePresentation moves it only by transform, so the two
 * don't disturb each other. Appearance calls on the container are passed on to the sheet.
 */
#include "platform/services/BottomSheet.h"

#include "platform/ui/UIGestureRecognizer.h"

#include <algorithm>

BottomSheetController::BottomSheetController(std::shared_ptr<UIViewController> content, BottomSheetOptions options)
    : content_(std::move(content)), options_(options) {
  // Over full screen keeps the presenter's view on screen, so it shows through the clear view and
  // the dimmed backdrop.
  setModalPresentationStyle(UIModalPresentationOverFullScreen);
}

CGFloat BottomSheetController::sheetHeight() const {
  // The sheet's own answer wins over the options, and a negative height from either counts as 0.
  if (auto c = std::dynamic_pointer_cast<BottomSheetContent>(content_)) return std::max(0.0, c->bottomSheetHeight());
  return std::max(0.0, options_.height);
}

void BottomSheetController::viewDidLoad() {
  // shared_from_this needs a shared_ptr owner, so this set-up can't move into the constructor.
  auto me = std::static_pointer_cast<UIViewController>(shared_from_this());
  view()->setBackgroundColor(UIColor::clearColor());
  backdrop_ = std::make_shared<UIView>(view()->bounds());
  backdrop_->setBackgroundColor(UIColor::colorWithRed(0, 0, 0, options_.backdropAlpha));
  backdrop_->setAccessibilityIdentifier("bottom sheet backdrop");
  view()->addSubview(backdrop_);
  if (options_.dismissOnBackdropTap) {
    auto tap = std::make_shared<UITapGestureRecognizer>();
    // The view may outlive the container (its presenter gone): then the tap finds no one.
    std::weak_ptr<UIViewController> weak = me;
    tap->addTarget([weak](UIGestureRecognizer* g) {
      // Acts once per tap, when the recogniser reports its end, and not on its other states.
      if (g->state() != UIGestureRecognizerStateEnded) return;
      if (auto self = weak.lock()) self->dismissViewControllerAnimated(true);
    });
    backdrop_->addGestureRecognizer(tap);
  }
  container_ = std::make_shared<UIView>();
  container_->setClipsToBounds(true);
  container_->layer()->setCornerRadius(options_.cornerRadius);
  // The two MinY corners are the top ones, as y grows downwards; the bottom corners stay square
  // against the screen edge.
  container_->layer()->setMaskedCorners(kCALayerMinXMinYCorner | kCALayerMaxXMinYCorner);
  view()->addSubview(container_);
  // Containment goes in this order: adopt the child, add its view, then tell it that the move is
  // complete.
  addChildViewController(content_);
  container_->addSubview(content_->view());
  content_->didMoveToParentViewController(me);
}

void BottomSheetController::viewDidLayoutSubviews() {
  const CGRect b = view()->bounds();
  // The height is asked for again at each layout and capped at the view's: 450 in a view 400 high
  // gives 400.
  const CGFloat h = std::min(sheetHeight(), b.size.height);
  backdrop_->setFrame(b);
  // Bounds and centre, not the frame: the sheet carries a transform while it slides.
  container_->setBounds({{0, 0}, {b.size.width, h}});
  // Half the height above the bottom edge puts the sheet's lower side on it: in an 800-high view
  // at origin 0, a 450-high sheet is centred at y = 575 and spans 350 to 800.
  container_->setCenter({b.origin.x + b.size.width / 2, b.origin.y + b.size.height - h / 2});
  content_->view()->setFrame(container_->bounds());
}

// The sheet slides while the backdrop fades where it is: a backdrop sliding
// with the sheet would sweep a dark band down the screen.
void BottomSheetController::animatePresentation(bool presenting, CGRect b, NSTimeInterval duration,
                                                const std::function<void(bool)>& done) {
  auto v = view();
  // The offset is the sheet's own height, which is just enough to put its top edge at the screen's
  // bottom.
  auto below = [this] { return CGAffineTransformMakeTranslation(0, container_->bounds().size.height); };
  if (presenting) {
    UIView::performWithoutAnimation([&] {
      v->setFrame(b);
      // Layout must come before the transform: viewDidLayoutSubviews gives the container its
      // height, and below() reads it. With a height of 0 the sheet would start in place and not
      // slide.
      v->layoutIfNeeded();
      backdrop_->setAlpha(0);
      container_->setTransform(below());
    });
    UIView::animateWithDuration(duration, 0, UIViewAnimationOptionCurveEaseOut, [&] {
      backdrop_->setAlpha(1);
      container_->setTransform(CGAffineTransformIdentity);
    }, done);
  } else {
    UIView::animateWithDuration(duration, 0, UIViewAnimationOptionCurveEaseIn, [&] {
      backdrop_->setAlpha(0);
      container_->setTransform(below());
    }, done);
  }
}

// The sheet's appearance follows the container's.
void BottomSheetController::viewWillAppear(bool animated) { content_->viewWillAppear(animated); }
void BottomSheetController::viewDidAppear(bool animated) { content_->viewDidAppear(animated); }
void BottomSheetController::viewWillDisappear(bool animated) { content_->viewWillDisappear(animated); }
void BottomSheetController::viewDidDisappear(bool animated) { content_->viewDidDisappear(animated); }

std::shared_ptr<BottomSheetController> BottomSheet_present(const std::shared_ptr<UIViewController>& presenter,
                                                           const std::shared_ptr<UIViewController>& sheet,
                                                           const UIView::Ref&, CGRect, BottomSheetOptions options,
                                                           const std::function<void()>& completion) {
  // A sheet that already has a parent or a presenter is refused, since it can't belong to two
  // containers at once.
  if (!presenter || !sheet || sheet->parentViewController() || sheet->presentingViewController()) return nullptr;
  auto holder = std::make_shared<BottomSheetController>(sheet, options);
  if (!presenter->presentViewController(holder, true, completion)) {
    // The sheet may have been adopted by the holder if its view was loaded; left with a parent, it
    // would be turned away by the check above on the next try.
    sheet->removeFromParentViewController();
    return nullptr;
  }
  return holder;
}
