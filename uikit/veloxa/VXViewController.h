// The base screen: a drawn navigation bar of its own (`fakeNav`) in place of
// the platform's bar, and the application-wide status-bar switches.
//
//   class Screen : public VXViewController {
//     void viewDidLoad() override {
//       VXViewController::viewDidLoad();
//       showFakeNavBar();                                         // statusBarHeight + 44 points high
//       fakeNav()->titleLabel()->setText("证件照");
//       fakeNav()->setLeftButtonHandler([weak = weakSelf<Screen>()] { ... });
//     }
//   };
//
// The bar exists from construction; it joins the view only through
// showFakeNavBar(). Its buttons do nothing until a handler is set, and the
// handlers may be replaced at any time.
#pragma once

#include "uikit/veloxa/UIViewController+Veloxa.h"

#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIViewController.h"

#include <functional>
#include <memory>

class VXNavigationBar : public UIView {
 public:
  using Handler = std::function<void()>;
  // Makes and builds the bar (of a subclass T): back button, title and the
  // hidden right button in the bottom 44 points, on white.
  template <class T = VXNavigationBar>
  static std::shared_ptr<T> make(CGRect frame = CGRectZero) {
    auto bar = std::make_shared<T>(frame);
    bar->buildUI();
    return bar;
  }

  virtual std::shared_ptr<UIButton> leftButton() const { return leftButton_; }
  virtual void setLeftButton(std::shared_ptr<UIButton> b) { leftButton_ = std::move(b); }
  virtual std::shared_ptr<UILabel> titleLabel() const { return titleLabel_; }
  virtual void setTitleLabel(std::shared_ptr<UILabel> l) { titleLabel_ = std::move(l); }
  virtual std::shared_ptr<UIButton> rightButton() const { return rightButton_; }
  virtual void setRightButton(std::shared_ptr<UIButton> b) { rightButton_ = std::move(b); }
  virtual Handler leftButtonHandler() const { return leftButtonHandler_; }
  virtual void setLeftButtonHandler(Handler h) { leftButtonHandler_ = std::move(h); }
  virtual Handler rightButtonHandler() const { return rightButtonHandler_; }
  virtual void setRightButtonHandler(Handler h) { rightButtonHandler_ = std::move(h); }

  // Only the properties and the white background; make() builds the rest.
  explicit VXNavigationBar(CGRect frame = CGRectZero);

 protected:
  void buildUI();

 private:
  void buildLeftBtn();
  void buildTitleLabel();
  void buildRightButton();
  void leftButtonAction(UIButton*);
  void rightButtonAction(UIButton*);

  std::shared_ptr<UIButton> leftButton_;
  std::shared_ptr<UILabel> titleLabel_;
  std::shared_ptr<UIButton> rightButton_;
  Handler leftButtonHandler_, rightButtonHandler_;
};

class VXViewController : public UIViewController {
 public:
  VXViewController();
  ~VXViewController() override;

  virtual std::shared_ptr<VXNavigationBar> fakeNav() const { return fakeNav_; }
  virtual void setFakeNav(std::shared_ptr<VXNavigationBar> bar) { fakeNav_ = std::move(bar); }
  // left: back (pop one, animated, or dismiss); right: nothing. A hook.
  virtual void handleNavigationBarButton(UINavigationBarButtonType buttonType);
  // Leaves every registration of the screen on the default centre (the
  // destructor calls this class's version; registrations made with the
  // screen held weakly end with it anyway).
  virtual void removeNotifacationObserver();
  virtual void hideNavBar();
  virtual void showNavBar();
  virtual void showFakeNavBar();
  virtual void hideFakeNavBar();
  virtual void blackStateBar();
  virtual void whiteStateBar();
  virtual void hiddenStateBar();
  virtual void showStateBar();

  void viewDidLoad() override;
  bool prefersStatusBarHidden() const override { return false; }

  // did-become-active → didBecomeActive(), did-enter-background →
  // didEnterBackGround(); both do nothing here and are virtual so that a
  // subclass can act on them.
  void addPublicNotification();
  virtual void didBecomeActive() {}
  virtual void didEnterBackGround() {}

 private:
  std::shared_ptr<VXNavigationBar> fakeNav_;
};
