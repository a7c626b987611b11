// The smallest view controller: a lazily made root view and its loading
// hooks, so that a window can hold a screen. Navigation, presentation and
// the appearance cycle build on it.
//
//   class Screen : public UIViewController {
//     void viewDidLoad() override { view()->setBackgroundColor(UIColor::whiteColor()); }
//   };
#pragma once

#include "platform/ui/UIGestureRecognizer.h"  // UIRectEdge
#include "platform/ui/UIView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class UINavigationController;
class UITabBarController;
class UITabBarItem;

enum UIStatusBarStyle {
  UIStatusBarStyleDefault = 0,
  UIStatusBarStyleLightContent = 1,
  UIStatusBarStyleDarkContent = 3,
};

enum UIModalPresentationStyle {
  UIModalPresentationFullScreen = 0,
  UIModalPresentationOverFullScreen = 5,
};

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

  // Appearance (UIViewController.cpp): containers and presentation call
  // these around their transitions.
  virtual void viewWillAppear(bool) {}
  virtual void viewDidAppear(bool) {}
  virtual void viewWillDisappear(bool) {}
  virtual void viewDidDisappear(bool) {}

  const std::string& title() const { return title_; }
  virtual void setTitle(const std::string& t);

  // Containment.
  std::shared_ptr<UIViewController> parentViewController() const { return parent_.lock(); }
  const std::vector<std::shared_ptr<UIViewController>>& childViewControllers() const { return children_; }
  void addChildViewController(const std::shared_ptr<UIViewController>& child);
  void removeFromParentViewController();
  virtual void willMoveToParentViewController(const std::shared_ptr<UIViewController>&) {}
  virtual void didMoveToParentViewController(const std::shared_ptr<UIViewController>&) {}
  // Whether the receiver is vc or holds it: a parent or presenter up vc's
  // chain. Such a controller is not taken in or presented by vc.
  bool holds(const UIViewController* vc) const;
  // The nearest navigation controller up the parent chain.
  std::shared_ptr<UINavigationController> navigationController() const;
  // The nearest tab bar controller up the parent chain (UITabBarController.cpp).
  std::shared_ptr<UITabBarController> tabBarController() const;
  // Made on first use, titled with the controller's title; a navigation
  // controller answers its root screen's unless it was given its own.
  std::shared_ptr<UITabBarItem> tabBarItem();
  void setTabBarItem(const std::shared_ptr<UITabBarItem>& item) { tabBarItem_ = item; }
  // While a controller with this flag is on a navigation stack inside a tab
  // bar controller, that controller's tab bar is hidden (UINavigationController.h).
  bool hidesBottomBarWhenPushed() const { return hidesBottomBarWhenPushed_; }
  void setHidesBottomBarWhenPushed(bool h) { hidesBottomBarWhenPushed_ = h; }
  // The edges where the view reaches under a container's bars (all by
  // default). Off the top edge the view starts below a shown navigation bar,
  // off the bottom it ends above a shown tab bar. The bars here count as
  // translucent, so the opaque-bars flag changes nothing; it is kept.
  UIRectEdge edgesForExtendedLayout() const { return extendedEdges_; }
  void setEdgesForExtendedLayout(UIRectEdge e);
  bool extendedLayoutIncludesOpaqueBars() const { return includesOpaqueBars_; }
  void setExtendedLayoutIncludesOpaqueBars(bool b) { includesOpaqueBars_ = b; }

  // Presentation over the window's screen: the presented view covers the
  // window (sliding up when animated); full screen takes the presenting
  // view away until dismissal, over-full-screen keeps it below.
  UIModalPresentationStyle modalPresentationStyle() const { return modalStyle_; }
  void setModalPresentationStyle(UIModalPresentationStyle s) { modalStyle_ = s; }
  std::shared_ptr<UIViewController> presentingViewController() const { return presenting_.lock(); }
  // What the receiver presents; for a child, what it asked its container to
  // present, as long as that stays presented.
  std::shared_ptr<UIViewController> presentedViewController() const;
  // False (and no completion) when the receiver already presents, the
  // controller is presented elsewhere or has a parent, or no window shows the receiver.
  bool presentViewController(const std::shared_ptr<UIViewController>& vc, bool animated,
                             const std::function<void()>& completion = nullptr);
  // Dismisses what the receiver presents, or the receiver when it is presented.
  bool dismissViewControllerAnimated(bool animated, const std::function<void()>& completion = nullptr);

  // Status bar appearance, per controller: the key window's root decides,
  // handing over to what it presents full screen and to the child its
  // childViewControllerFor... names (a navigation controller's top, a tab bar
  // controller's selected tab). Containers and presentation re-read it after
  // their transitions; a controller whose answers change calls
  // setNeedsStatusBarAppearanceUpdate. What is read is written into
  // UIApplication's status bar, so a direct setStatusBarStyle/Hidden there
  // holds until the next such update.
  virtual bool prefersStatusBarHidden() const { return false; }
  virtual UIStatusBarStyle preferredStatusBarStyle() const { return UIStatusBarStyleDefault; }
  virtual std::shared_ptr<UIViewController> childViewControllerForStatusBarStyle() const { return nullptr; }
  virtual std::shared_ptr<UIViewController> childViewControllerForStatusBarHidden() const { return nullptr; }
  void setNeedsStatusBarAppearanceUpdate();

 protected:
  // The completion for a slide's `finish`, which runs it once, whichever
  // comes first: the slide's end, or `endNow` (set here) while the slide
  // still runs, which first calls `stop` and then ends it with `finishedEarly`.
  static std::function<void(bool)> endable(std::function<void(bool)> finish, std::function<void()>& endNow,
                                           bool finishedEarly, std::function<void()> stop = {});
  std::weak_ptr<UIViewController> parent_;
  // How the view comes on screen when presented with animation (presenting)
  // and leaves when dismissed; `bounds` is where it sits once presented. The
  // default slides it up from the bottom edge and back down. Change the view
  // in UIView animation blocks and call done once they end.
  virtual void animatePresentation(bool presenting, CGRect bounds, NSTimeInterval duration,
                                   const std::function<void(bool)>& done);

 private:
  UIView::Ref view_;
  std::string title_;
  std::vector<std::shared_ptr<UIViewController>> children_;
  bool hidesBottomBarWhenPushed_ = false;
  UIRectEdge extendedEdges_ = UIRectEdgeAll;
  bool includesOpaqueBars_ = false;
  std::shared_ptr<UITabBarItem> tabBarItem_;
  UIModalPresentationStyle modalStyle_ = UIModalPresentationFullScreen;
  std::weak_ptr<UIViewController> presenting_;
  std::shared_ptr<UIViewController> presented_;
  std::weak_ptr<UIViewController> presentedForChild_;
  bool transitioning_ = false;
  // Ends the presentation or dismissal still sliding as its slide would
  // (after the slide it does nothing).
  std::function<void()> endTransition_;
  void endTransitionNow();
};
