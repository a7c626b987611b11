/*
 * Gives screens a navigation bar drawn as an ordinary view, plus switches for the platform's bar
 * and the status bar. The drawn bar is made with the screen but gets its place and height only
 * when it is shown, and showing either bar hides the other. Taps on its buttons run whatever
 * handler is set at that moment. A screen that wants the application's foreground and background
 * events must ask for them; its destructor ends the registrations.
 */
#include "uikit/veloxa/VXViewController.h"

#include "uikit/veloxa/UIKit+Veloxa.h"
#include "uikit/veloxa/Veloxa.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIView+Masonry.h"

// ---- the bar ----

VXNavigationBar::VXNavigationBar(CGRect frame) : UIView(frame) {
  leftButton_ = std::make_shared<UIButton>();
  titleLabel_ = UILabel_init(std::string(), UIColor_hex("#222222", 1), UIFont_sc_medium(18), NSTextAlignmentCenter, 1);
  rightButton_ = std::make_shared<UIButton>();
  setBackgroundColor(UIColor::whiteColor());
}

// Runs from make() rather than the constructor, because the targets and constraints below take the
// bar through self(), which needs the shared pointer to exist.
void VXNavigationBar::buildUI() {
  buildLeftBtn();
  buildTitleLabel();
  buildRightButton();
}

void VXNavigationBar::buildLeftBtn() {
  auto button = leftButton();
  addSubview(button);
  button->addTarget(self<VXNavigationBar>(), &VXNavigationBar::leftButtonAction, UIControlEventTouchUpInside);
  auto bar = self<UIView>();
  // The button ends at 4 + 40 = 44, where the title begins. Measured from the bar's bottom it
  // spans 2 to 42, the title 11 to 33 and the right button 0 to 44, so all three share a centre
  // line at 22.
  mas_makeConstraints(button, [&](MASConstraintMaker& make) {
    make.left().equalTo(mas_left(bar)).offset(4);
    make.bottom().equalTo(mas_bottom(bar)).offset(-2);
    make.width().equalTo(40);
    make.height().equalTo(40);
  });
}

void VXNavigationBar::buildTitleLabel() {
  auto label = titleLabel();
  addSubview(label);
  auto bar = self<UIView>();
  mas_makeConstraints(label, [&](MASConstraintMaker& make) {
    make.left().equalTo(mas_left(bar)).offset(44);
    make.right().equalTo(mas_right(bar)).offset(-44);
    make.height().equalTo(22);
    make.bottom().equalTo(mas_bottom(bar)).offset(-11);
  });
}

void VXNavigationBar::buildRightButton() {
  setRightButton(UIButton_init(std::string(), UIColor::blackColor(), UIFont::systemFontOfSize(16),
                               UIColor::clearColor(), 0));
  // The constructor's button has just been replaced, so the target, the constraints and the hidden
  // state must go to the one read back here.
  auto button = rightButton();
  button->addTarget(self<VXNavigationBar>(), &VXNavigationBar::rightButtonAction, UIControlEventTouchUpInside);
  addSubview(button);
  // Setting a handler does not reveal the button; a screen that uses it must also unhide it.
  button->setHidden(true);
  auto bar = self<UIView>();
  mas_makeConstraints(button, [&](MASConstraintMaker& make) {
    make.right().equalTo(mas_right(bar)).offset(-10);
    make.bottom().equalTo(mas_bottom(bar));
    make.width().equalTo(44);
    make.height().equalTo(44);
  });
}

void VXNavigationBar::leftButtonAction(UIButton*) {
  // The getter returns a copy, so a handler may replace itself while it runs.
  if (auto h = leftButtonHandler()) h();
}

void VXNavigationBar::rightButtonAction(UIButton*) {
  if (auto h = rightButtonHandler()) h();
}

// ---- the screen ----

VXViewController::VXViewController() : fakeNav_(VXNavigationBar::make()) {}

VXViewController::~VXViewController() { removeNotifacationObserver(); }

void VXViewController::handleNavigationBarButton(UINavigationBarButtonType buttonType) {
  if (buttonType == UINavigationBarButtonType::left) UIViewController_back(this, false, true);
}

void VXViewController::removeNotifacationObserver() {
  // The bare address serves here because the destructor also comes this way, when the last shared
  // pointer to the screen is already gone.
  NSNotificationCenter::defaultCenter()->removeObserver(static_cast<const void*>(this));
}

void VXViewController::hideNavBar() {
  if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
}

void VXViewController::showNavBar() {
  hideFakeNavBar();
  if (auto nav = navigationController()) nav->setNavigationBarHidden(false, false);
}

void VXViewController::showFakeNavBar() {
  hideNavBar();
  auto bar = fakeNav();
  bar->setHidden(false);
  auto root = view();
  root->addSubview(bar);  // moves an added bar to the front
  const CGFloat height = Veloxa::statusBarHeight() + Veloxa::kNavBarHeight;
  // Remade, not made, since this may run many times and old constraints would pile up. The bar
  // must already be in the root view. A status bar of 20 gives 20 + 44 = 64 points.
  mas_remakeConstraints(bar, [&](MASConstraintMaker& make) {
    make.left().equalTo(mas_left(root));
    make.right().equalTo(mas_right(root));
    make.top().equalTo(mas_top(root));
    make.height().equalTo(height);
  });
}

void VXViewController::hideFakeNavBar() { fakeNav()->setHidden(true); }

void VXViewController::blackStateBar() {
  UIApplication::sharedApplication()->setStatusBarStyle(UIStatusBarStyleDefault);
}
void VXViewController::whiteStateBar() {
  UIApplication::sharedApplication()->setStatusBarStyle(UIStatusBarStyleLightContent);
}
void VXViewController::hiddenStateBar() { UIApplication::sharedApplication()->setStatusBarHidden(true); }
void VXViewController::showStateBar() { UIApplication::sharedApplication()->setStatusBarHidden(false); }

void VXViewController::viewDidLoad() {
  UIViewController::viewDidLoad();
  view()->setBackgroundColor(UIColor::whiteColor());
  if (auto nav = navigationController()) nav->navigationBar()->setTintColor(UIColor::whiteColor());
  setEdgesForExtendedLayout(UIRectEdgeNone);
  setExtendedLayoutIncludesOpaqueBars(true);
}

void VXViewController::addPublicNotification() {
  auto center = NSNotificationCenter::defaultCenter();
  auto me = self<NSObject>();
  // Both blocks hold the screen weakly; a strong hold would keep it alive through the centre, and
  // the destructor that removes the registrations would never run.
  center->addObserver(
      me, weakBlock(self<VXViewController>(), [](const auto& s, const NSNotification&) { s->didBecomeActive(); }),
      std::string(UIApplicationDidBecomeActiveNotification), nullptr);
  center->addObserver(
      me, weakBlock(self<VXViewController>(), [](const auto& s, const NSNotification&) { s->didEnterBackGround(); }),
      std::string(UIApplicationDidEnterBackgroundNotification), nullptr);
}
