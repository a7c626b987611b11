/*
 * Shows one child screen at a time above a row of tab buttons and keeps the two in step. Changes
 * to an item travel through its weak link to the bar, which refreshes the matching button. A tap
 * goes from button to bar to the bar's delegate, here the controller, which asks its own delegate
 * and then swaps the screens in show(). The highlighted item, the selected index and the bar's
 * hidden state are all settled there. While the bar is lent to another view for a slide, placing
 * and hiding it wait until it is returned.
 */
#include "platform/ui/UITabBarController.h"

#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>

namespace {
UIColor::Ref defaultUnselected() { return UIColor::colorWithRed(0.6, 0.6, 0.6, 1); }
}  // namespace

// ---- controller links ----

std::shared_ptr<UITabBarController> UIViewController::tabBarController() const {
  // The walk starts at the parent, so a tab controller asked for its own gets an enclosing one or
  // null, not itself.
  for (auto p = parent_.lock(); p; p = p->parentViewController())
    if (auto t = std::dynamic_pointer_cast<UITabBarController>(p)) return t;
  return nullptr;
}

std::shared_ptr<UITabBarItem> UIViewController::tabBarItem() {
  // A navigation controller shows its root screen's item unless given one of its own.
  if (!tabBarItem_)
    if (auto* nav = dynamic_cast<UINavigationController*>(this); nav && !nav->viewControllers().empty())
      return nav->viewControllers().front()->tabBarItem();
  // Made once from the current title and then kept. Later calls return the same pointer, which
  // matters because bar and controller match items by identity.
  if (!tabBarItem_) tabBarItem_ = std::make_shared<UITabBarItem>(title(), nullptr, nullptr);
  return tabBarItem_;
}

// ---- item ----

NSAttributes UITabBarItem::titleTextAttributesForState(UIControlState state) const {
  // A state without an entry gives empty attributes, and the button then falls back to its default
  // font and tint.
  auto it = attributes_.find(state);
  return it == attributes_.end() ? NSAttributes{} : it->second;
}

void UITabBarItem::changed() {
  // An item that was not put in a bar, or whose bar is gone, has nothing to lock here and the
  // change is simply stored.
  if (auto bar = std::dynamic_pointer_cast<UITabBar>(bar_.lock())) bar->itemChanged(this);
}

// ---- button ----

UITabBarButton::UITabBarButton(std::shared_ptr<UITabBarItem> item) : item_(std::move(item)) {
  imageView_ = std::make_shared<UIImageView>();
  imageView_->setContentMode(UIViewContentModeCenter);
  titleLabel_ = std::make_shared<UILabel>();
  titleLabel_->setTextAlignment(NSTextAlignmentCenter);
  addSubview(imageView_);
  addSubview(titleLabel_);
  // There is no superview yet, so this pass uses the button's own tint; setItems refreshes again
  // once the button is in the bar.
  refresh();
}

void UITabBarButton::setSelected(bool s) {
  // The base must store the flag first, since refresh() reads it back through isSelected().
  UIControl::setSelected(s);
  refresh();
}

void UITabBarButton::refresh() {
  auto bar = superview();
  UIColor::Ref selectedTint = bar ? bar->tintColor() : tintColor();
  UIColor::Ref plainTint = defaultUnselected();
  if (auto tb = std::dynamic_pointer_cast<UITabBar>(bar))
    if (tb->unselectedItemTintColor()) plainTint = tb->unselectedItemTintColor();
  const bool sel = isSelected();
  // A selected item without a selected image keeps its normal one and shows the selection by tint
  // alone.
  auto img = sel && item_->selectedImage() ? item_->selectedImage() : item_->image();
  if (img && img->renderingMode() != UIImageRenderingModeAlwaysOriginal)
    img = img->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate);
  imageView_->setTintColor(sel ? selectedTint : plainTint);
  imageView_->setImage(img);
  NSAttributes a = item_->titleTextAttributesForState(UIControlStateNormal);
  if (sel) {
    NSAttributes s = item_->titleTextAttributesForState(UIControlStateSelected);
    if (s.font) a.font = s.font;
    // The font falls back to the normal state's, but the colour does not: a selected title without
    // a colour of its own takes the selected tint, even if the normal state sets one.
    a.foregroundColor = s.foregroundColor;
  }
  titleLabel_->setFont(a.font ? a.font : UIFont::systemFontOfSize(10, UIFontWeightMedium));
  titleLabel_->setTextColor(a.foregroundColor ? a.foregroundColor : (sel ? selectedTint : plainTint));
  titleLabel_->setText(item_->title());
  setAccessibilityLabel(item_->title());
  setNeedsLayout();
}

void UITabBarButton::layoutSubviews() {
  UIControl::layoutSubviews();
  const CGRect b = bounds();
  const bool hasTitle = !item_->title().empty();
  // In a 49 point button a title leaves the image 49 - 8 - 14 = 27 points from y 4, and the label
  // runs from 31 to 45. Without a title the image gets 41 points.
  const CGFloat titleH = hasTitle ? 14 : 0;
  imageView_->setFrame({{0, 4}, {b.size.width, b.size.height - 8 - titleH}});
  titleLabel_->setFrame({{0, b.size.height - 4 - titleH}, {b.size.width, titleH}});
}

// ---- bar ----

UITabBar::UITabBar(CGRect frame) : UIView(frame), hairline_(CALayer::layer()) {
  setBackgroundColor(UIColor::colorWithRed(0.98, 0.98, 0.98, 1));
  hairline_->setBackgroundColor(UIColor::colorWithWhite(0, 0.3)->CGColor());
  // Buttons are added after this layer, so the raised z position is what keeps the line drawn over
  // them.
  hairline_->setZPosition(1);
  layer()->addSublayer(hairline_);
}

void UITabBar::setShadowImage(std::shared_ptr<UIImage> i) {
  shadowImage_ = std::move(i);
  // The plain colour goes whenever an image is set, so an image without pixels leaves nothing
  // visible.
  hairline_->setBackgroundColor(shadowImage_ ? nullptr : UIColor::colorWithWhite(0, 0.3)->CGColor());
  hairline_->setContents(shadowImage_ ? shadowImage_->CGImage() : nullptr);
  hairline_->setContentsScale(shadowImage_ ? shadowImage_->scale() : 1);
  setNeedsLayout();
}

void UITabBar::setItems(const std::vector<std::shared_ptr<UITabBarItem>>& items) {
  // tabButtons() returns a copy, so removing views does not disturb the loop.
  for (auto& b : tabButtons()) b->removeFromSuperview();
  items_.clear();
  // Needs the bar to be owned by a shared_ptr already, so this method cannot be called from a
  // constructor.
  auto me = std::static_pointer_cast<UIView>(shared_from_this());
  for (auto& item : items) {
    if (!item) continue;
    items_.push_back(item);
    item->bar_ = me;
    auto b = std::make_shared<UITabBarButton>(item);
    UITabBarButton* raw = b.get();
    // The button owns this action. Capturing it by raw pointer avoids a cycle that would keep the
    // button alive.
    b->addAction([this, raw](UIControl*) { tapped(raw); }, UIControlEventTouchUpInside);
    addSubview(b);
    b->refresh();
  }
  // A selected item that is still in the list stays selected. It is applied again below because
  // all the buttons are new.
  if (std::find(items_.begin(), items_.end(), selected_) == items_.end()) selected_ = nullptr;
  setSelectedItem(selected_);
  setNeedsLayout();
}

void UITabBar::setSelectedItem(const std::shared_ptr<UITabBarItem>& item) {
  selected_ = item;
  // Null, or an item not in this bar, leaves every button unselected.
  for (auto& b : tabButtons()) b->setSelected(b->item() == item);
}

void UITabBar::setUnselectedItemTintColor(UIColor::Ref c) {
  unselectedTint_ = std::move(c);
  for (auto& b : tabButtons()) b->refresh();
}

void UITabBar::tintColorDidChange() {
  for (auto& b : tabButtons()) b->refresh();
}

void UITabBar::itemChanged(UITabBarItem* item) {
  for (auto& b : tabButtons())
    if (b->item().get() == item) b->refresh();
}

std::vector<std::shared_ptr<UITabBarButton>> UITabBar::tabButtons() const {
  std::vector<std::shared_ptr<UITabBarButton>> out;
  // Subviews that are not tab buttons are passed over. The result follows subview order, so
  // reordering the buttons as subviews also reorders them on screen.
  for (auto& v : subviews())
    if (auto b = std::dynamic_pointer_cast<UITabBarButton>(v)) out.push_back(b);
  return out;
}

void UITabBar::layoutSubviews() {
  UIView::layoutSubviews();
  // Without image pixels the line is one device pixel, such as 0.5 points at scale 2.
  const CGFloat h = shadowImage_ && shadowImage_->CGImage() ? shadowImage_->size().height
                                                             : 1 / UIScreen::mainScreen()->scale();
  hairline_->setFrame({{0, 0}, {bounds().size.width, h}});
  auto buttons = tabButtons();
  if (buttons.empty()) return;
  // Four buttons in 320 points get 80 each. They are kHeight tall rather than as tall as the bar,
  // which leaves the bottom safe area below them.
  const CGFloat w = bounds().size.width / CGFloat(buttons.size());
  for (size_t i = 0; i < buttons.size(); ++i) buttons[i]->setFrame({{w * CGFloat(i), 0}, {w, kHeight}});
}

void UITabBar::tapped(UITabBarButton* b) {
  auto item = b->item();
  // With a delegate the bar does not move the highlight itself, so a refused tap leaves it on the
  // old tab.
  if (auto d = delegate()) return d->tabBarDidSelectItem(this, item.get());
  setSelectedItem(item);
}

// ---- controller ----

const std::shared_ptr<UITabBar>& UITabBarController::tabBar() {
  if (!bar_) installBar(std::make_shared<UITabBar>());
  return bar_;
}

bool UITabBarController::setValue(const std::shared_ptr<NSObject>& value, const std::string& key) {
  if (key != "tabBar") return false;
  auto bar = std::dynamic_pointer_cast<UITabBar>(value);
  if (!bar) return false;
  installBar(bar);
  return true;
}

void UITabBarController::installBar(const std::shared_ptr<UITabBar>& bar) {
  // A lent bar has to come home before it is replaced or refilled, as returnTabBar() works on bar_
  // and its saved place. setViewControllers passes the current bar again just to rebuild its
  // items.
  returnTabBar();
  if (bar_) bar_->removeFromSuperview();
  bar_ = bar;
  bar_->setDelegate(std::static_pointer_cast<UITabBarController>(shared_from_this()));
  std::vector<std::shared_ptr<UITabBarItem>> items;
  for (auto& vc : tabs_) items.push_back(vc->tabBarItem());
  bar_->setItems(items);
  if (selectedIndex_ < items.size()) bar_->setSelectedItem(items[selectedIndex_]);
  if (isViewLoaded()) {
    viewIfLoaded()->addSubview(bar_);
    viewIfLoaded()->setNeedsLayout();
  }
}

void UITabBarController::loadView() {
  auto v = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
  v->setBackgroundColor(UIColor::whiteColor());
  // The view is set before show() runs, which needs the container, and the bar is added first
  // because screens are inserted below it.
  setView(v);
  v->addSubview(tabBar());
  if (!tabs_.empty()) show(selectedIndex_);
}

CGRect UITabBarController::barFrame() const {
  const CGRect b = viewIfLoaded()->bounds();
  // In a view 812 points high with a bottom inset of 34 the bar is 49 + 34 = 83 high and starts at
  // y 729. The view must be loaded.
  const CGFloat h = tabBarHeight();
  return {{b.origin.x, b.origin.y + b.size.height - h}, {b.size.width, h}};
}

void UITabBarController::viewDidLayoutSubviews() {
  // A lent bar is placed by the pop it rides with.
  if (!lent_) bar_->setFrame(barFrame());
  if (auto vc = selectedViewController(); vc && vc->isViewLoaded()) vc->viewIfLoaded()->setFrame(frameFor(vc));
}

CGFloat UITabBarController::tabBarHeight() const {
  return UITabBar::kHeight + (isViewLoaded() ? viewIfLoaded()->safeAreaInsets().bottom : 0);
}

CGRect UITabBarController::frameFor(const std::shared_ptr<UIViewController>& vc) const {
  CGRect b = viewIfLoaded()->bounds();
  // A navigation controller (all edges by default) places its own screens.
  if (!(vc->edgesForExtendedLayout() & UIRectEdgeBottom) && !(bar_ && bar_->isHidden()))
    b.size.height = std::max(0.0, b.size.height - tabBarHeight());
  return b;
}

void UITabBarController::setViewControllers(const std::vector<std::shared_ptr<UIViewController>>& vcs, bool) {
  // Null entries, this controller itself and repeats are dropped; the first of each repeat keeps
  // its place.
  std::vector<std::shared_ptr<UIViewController>> next;
  for (auto& vc : vcs)
    if (vc && vc.get() != this && std::find(next.begin(), next.end(), vc) == next.end()) next.push_back(vc);
  // The selected controller stays selected where it is still among them;
  // else the same place is, else the first.
  auto old = selectedViewController();
  // With index 2 selected and a new list of two that lacks the old controller, neither rule below
  // applies and the first tab is taken.
  NSUInteger index = 0;
  if (auto it = std::find(next.begin(), next.end(), old); it != next.end()) index = NSUInteger(it - next.begin());
  else if (selectedIndex_ < next.size()) index = selectedIndex_;
  const bool stays = old && index < next.size() && next[index] == old;
  const bool visible = isViewLoaded() && viewIfLoaded()->window();
  if (!stays && old && old->isViewLoaded() && old->viewIfLoaded()->superviewPtr() == viewIfLoaded().get()) {
    if (visible) old->viewWillDisappear(false);
    old->viewIfLoaded()->removeFromSuperview();
    if (visible) old->viewDidDisappear(false);
  }
  // Controllers that stay are also detached and added again, but their views are not touched here.
  for (auto& vc : tabs_) vc->removeFromParentViewController();
  tabs_.clear();
  auto me = std::static_pointer_cast<UIViewController>(shared_from_this());
  for (auto& vc : next) {
    tabs_.push_back(vc);
    addChildViewController(vc);
    vc->didMoveToParentViewController(me);
  }
  // Set before installBar(), which highlights the item at this index.
  selectedIndex_ = index;
  installBar(tabBar());
  // A controller that stays shown is left as it is.
  if (isViewLoaded() && !tabs_.empty()) show(index);
}

std::shared_ptr<UIViewController> UITabBarController::selectedViewController() const {
  return selectedIndex_ < tabs_.size() ? tabs_[selectedIndex_] : nullptr;
}

void UITabBarController::setSelectedViewController(const std::shared_ptr<UIViewController>& vc) {
  auto it = std::find(tabs_.begin(), tabs_.end(), vc);
  if (it != tabs_.end()) setSelectedIndex(NSUInteger(it - tabs_.begin()));
}

void UITabBarController::setSelectedIndex(NSUInteger i) {
  if (i >= tabs_.size()) return;
  // Before the view loads only the index and highlight change; loadView() shows the screen later.
  if (!isViewLoaded()) {
    selectedIndex_ = i;
    if (bar_) bar_->setSelectedItem(tabs_[i]->tabBarItem());
    return;
  }
  show(i);
}

void UITabBarController::show(NSUInteger index) {
  auto old = selectedViewController();
  auto next = tabs_[index];
  auto container = viewIfLoaded();
  const bool visible = container->window() != nullptr;
  const bool oldShown = old && old->isViewLoaded() && old->viewIfLoaded()->superviewPtr() == container.get();
  // Choosing the tab already on screen ends here, with no appearance calls sent.
  if (old == next && oldShown) return;
  // Loads the view before any appearance call, so viewWillAppear finds it ready. The will calls
  // come before the swap and the did calls after it, the old screen first each time.
  auto v = next->view();
  if (visible) {
    if (oldShown && old != next) old->viewWillDisappear(false);
    next->viewWillAppear(false);
  }
  if (oldShown && old != next) old->viewIfLoaded()->removeFromSuperview();
  v->setFrame(frameFor(next));
  container->insertSubviewBelowSubview(v, bar_);
  // Updated before updateTabBarVisibility(), which looks at the selected controller.
  selectedIndex_ = index;
  bar_->setSelectedItem(next->tabBarItem());
  updateTabBarVisibility();
  if (visible) {
    if (oldShown && old != next) old->viewDidDisappear(false);
    next->viewDidAppear(false);
  }
  setNeedsStatusBarAppearanceUpdate();
}

void UITabBarController::updateTabBarVisibility() {
  if (!bar_ || lent_) return;  // a lent bar shows until it comes back
  auto nav = std::dynamic_pointer_cast<UINavigationController>(selectedViewController());
  bar_->setHidden(nav && nav->hidesBottomBar());
}

void UITabBarController::lendTabBar(const UIView::Ref& below, CGFloat dx) {
  auto host = below ? below->superview() : nullptr;
  auto v = viewIfLoaded();
  if (!bar_ || !host || !v || bar_->superviewPtr() != v.get()) return;
  const auto& subs = v->subviews();
  // The place is noted before the move, because inserting the bar elsewhere takes it out of this
  // view. A bar already lent fails the superview check above.
  barIndex_ = size_t(std::find(subs.begin(), subs.end(), bar_) - subs.begin());
  lent_ = true;
  UIView::performWithoutAnimation([&] {
    host->insertSubviewAboveSubview(bar_, below);
    bar_->setHidden(false);
  });
  UIView::performWithoutAnimation([&] { moveLentTabBar(dx); });
}

void UITabBarController::moveLentTabBar(CGFloat dx) {
  auto host = bar_ ? bar_->superview() : nullptr;
  if (!lent_ || !host) return;
  // Worked out from the resting frame each time, so dx is the whole distance from rest and does
  // not add up over calls.
  CGRect f = host->convertRectFromView(barFrame(), viewIfLoaded());
  f.origin.x += dx;
  bar_->setFrame(f);
}

void UITabBarController::returnTabBar() {
  if (!lent_) return;
  // Cleared first, as updateTabBarVisibility() at the end does nothing while the bar counts as
  // lent.
  lent_ = false;
  auto v = viewIfLoaded();
  // A slide cut short leaves nothing moving on the bar.
  bar_->layer()->removeAllAnimations();
  UIView::performWithoutAnimation([&] {
    // This view may hold fewer subviews than when the bar left, so the saved index is limited to
    // the current count.
    v->insertSubviewAtIndex(bar_, std::min(barIndex_, v->subviews().size()));
    bar_->setFrame(barFrame());
  });
  updateTabBarVisibility();
}

void UITabBarController::tabBarDidSelectItem(UITabBar*, UITabBarItem* item) {
  for (size_t i = 0; i < tabs_.size(); ++i) {
    if (tabs_[i]->tabBarItem().get() != item) continue;
    auto d = delegate();
    if (d && !d->tabBarControllerShouldSelectViewController(this, tabs_[i].get())) return;
    // A tap on the current tab changes nothing in show(), yet the delegate is still told of the
    // selection.
    setSelectedIndex(NSUInteger(i));
    if (d) d->tabBarControllerDidSelectViewController(this, tabs_[i].get());
    return;
  }
}

void UITabBarController::viewWillAppear(bool animated) {
  // These four pass the container's own appearance on to the selected tab only; swaps between tabs
  // send theirs from show() and setViewControllers().
  if (auto t = selectedViewController()) t->viewWillAppear(animated);
}
void UITabBarController::viewDidAppear(bool animated) {
  if (auto t = selectedViewController()) t->viewDidAppear(animated);
}
void UITabBarController::viewWillDisappear(bool animated) {
  if (auto t = selectedViewController()) t->viewWillDisappear(animated);
}
void UITabBarController::viewDidDisappear(bool animated) {
  if (auto t = selectedViewController()) t->viewDidDisappear(animated);
}
