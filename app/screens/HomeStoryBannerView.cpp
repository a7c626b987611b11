/*
 * Shows a strip of full-width pictures that turns by timer or by finger and seems to have no end.
 * configure stores the models, rebuilds the layout, scrolls to the middle of the repeated strip
 * and starts the timer. The nested Lister answers the collection view from the banner's state and
 * hands scroll events back to it. A drag stops the timer and may move the dot early; once the
 * strip rests, settle sets the dot from the real offset and recenters at either end. Timer ticks
 * arrive on the main queue, like the scroll callbacks, so the shared state has no lock.
 */
#include "app/screens/HomeStoryBannerView.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIView+Masonry.h"
#include "platform/ui/UIWindow.h"
#include "uikit/veloxa/Veloxa.h"

#include <cmath>
#include <cstdio>

HomeStoryBannerCell::HomeStoryBannerCell(CGRect frame) : UICollectionViewCell(frame) {
  imageView_ = std::make_shared<UIImageView>();
  imageView_->setContentMode(UIViewContentModeScaleAspectFill);
  imageView_->setClipsToBounds(true);
  imageView_->layer()->setCornerRadius(0);
  contentView()->addSubview(imageView_);
  mas_makeConstraints(imageView_, [&](MASConstraintMaker& make) { make.edges().equalTo(contentView()); });
}

// A model without an image name sets a null image, so a reused cell does not go on showing the
// picture of the model it held before.
void HomeStoryBannerCell::setBannerModel(const HomeStoryBannerModel& m) {
  bannerModel_ = m;
  imageView_->setImage(m.imageName ? UIImage::imageNamed(*m.imageName) : nullptr);
  layoutIfNeeded();
}

void HomePageBannerCollectionView::setContentOffset(CGPoint p) {
  UICollectionView::setContentOffset(p);
  if (collectionViewLayout()) collectionViewLayout()->invalidateLayout();
}

// Maps the long strip onto the short model list and relays scrolling. A drag released in motion is
// settled when its deceleration ends, one released at rest is settled at once, and both restart
// the timer. The end of a programmed animation settles too but leaves the timer alone, because a
// timer turn never stopped it.
class HomeStoryBannerView::Lister : public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
 public:
  explicit Lister(HomeStoryBannerView* owner) : owner_(owner) {}
  NSInteger collectionViewNumberOfItemsInSection(UICollectionView*, NSInteger) override { return owner_->totalItems(); }
  std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(UICollectionView* cv,
                                                                             NSIndexPath ip) override {
    auto cell = cv->dequeueReusableCell<HomeStoryBannerCell>(owner_->param_.cellIdentifier, ip);
    if (owner_->itemCount_ > 0) {
      // With 3 models, item 152 shows model 152 % 3 = 2. The test above keeps the remainder from
      // being taken with zero.
      const auto k = size_t(ip.item % owner_->itemCount_);
      if (k < owner_->dataSource_.size()) cell->setBannerModel(owner_->dataSource_[k]);
    }
    return cell;
  }
  void collectionViewDidSelectItemAtIndexPath(UICollectionView*, NSIndexPath) override {}
  void scrollViewWillBeginDragging(UIScrollView* sv) override { owner_->willBeginDragging(sv); }
  void scrollViewDidScroll(UIScrollView* sv) override { owner_->didScroll(sv); }
  // Let go on a page and still, a drag has no deceleration to end: it settles here.
  void scrollViewDidEndDragging(UIScrollView* sv, bool willDecelerate) override {
    if (willDecelerate) return;
    owner_->settle(sv);
    owner_->resumeTimer();
  }
  void scrollViewDidEndDecelerating(UIScrollView* sv) override {
    owner_->settle(sv);
    owner_->resumeTimer();
  }
  void scrollViewDidEndScrollingAnimation(UIScrollView* sv) override { owner_->settle(sv); }

 private:
  HomeStoryBannerView* owner_;  // owns this object
};

HomeStoryBannerView::HomeStoryBannerView(CGRect frame) : UIView(frame) { setupUI(); }

// The timer's handler holds the banner weakly, so a running timer does not keep it alive;
// cancelling here ends the ticks.
HomeStoryBannerView::~HomeStoryBannerView() {
  if (timer_) dispatch_source_cancel(timer_);
  NSNotificationCenter::defaultCenter()->removeObserver(static_cast<const void*>(this));
}

std::shared_ptr<UICollectionViewFlowLayout> HomeStoryBannerView::makeLayout() const {
  auto layout = std::make_shared<UICollectionViewFlowLayout>();
  layout->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
  layout->setMinimumLineSpacing(0);
  layout->setMinimumInteritemSpacing(0);
  layout->setSectionInset({0, 0, 0, 0});
  // The size is read at the time of the call and does not follow later changes of the bounds,
  // which is why configure builds a new layout. settle divides by the scroll view's width instead,
  // so the page numbers agree as long as the banner is Veloxa::w() wide.
  layout->setItemSize({Veloxa::w(), bounds().size.height});
  return layout;
}

void HomeStoryBannerView::setupUI() {
  collectionView_ = std::make_shared<HomePageBannerCollectionView>(frame(), makeLayout());
  collectionView_->setPagingEnabled(true);
  collectionView_->setBounces(true);
  collectionView_->setDecelerationRate(0);
  collectionView_->setPrefetchingEnabled(false);
  collectionView_->setShowsHorizontalScrollIndicator(false);
  collectionView_->setBackgroundColor(UIColor::clearColor());
  collectionView_->registerClass<HomeStoryBannerCell>(param_.cellIdentifier);
  lister_ = std::make_shared<Lister>(this);
  collectionView_->setDataSource(lister_);
  collectionView_->setDelegate(lister_);
  addSubview(collectionView_);
  mas_makeConstraints(collectionView_, [&](MASConstraintMaker& make) { make.edges().equalTo(this).inset(0); });
  // Comes after the collection view has been added, so that the dots lie above the pictures.
  setupPageControl();
}

void HomeStoryBannerView::setupPageControl() {
  const CGRect b = bounds();
  pageControl_ = std::make_shared<QVPageControl>(CGRect{0, b.size.height - 14, b.size.width, 2}, 6, 14, 22, 2);
  pageControl_->setPageIndicatorColor(UIColor::whiteColor()->colorWithAlphaComponent(0.3));
  pageControl_->setCurrentPageColor(UIColor::whiteColor());
  pageControl_->roundIndicators = true;
  pageControl_->setHidden(itemCount_ < 2);
  addSubview(pageControl_);
}

// With 3 models the strip has 3 × 100 = 300 items. A single model is not repeated, so it has
// nothing to wrap to.
NSInteger HomeStoryBannerView::totalItems() const {
  if (itemCount_ <= 0) return 0;
  if (itemCount_ == 1) return 1;
  return itemCount_ * param_.cellMultiple;
}

// An index into the repeated strip, not into the models: offset 1000 at item width 390 gives
// floor(2.56) = 2. In the middle of a turn it names the left of the two pages. Without a positive
// width there is no page to name.
std::optional<NSInteger> HomeStoryBannerView::visiblePageIndex() const {
  auto layout = std::dynamic_pointer_cast<UICollectionViewFlowLayout>(collectionView_->collectionViewLayout());
  if (!(collectionView_->frame().size.width > 0) || !layout || !(layout->itemSize().width > 0)) return std::nullopt;
  return NSInteger(std::floor(collectionView_->contentOffset().x / layout->itemSize().width));
}

void HomeStoryBannerView::scrollToItem(NSInteger item, bool animated) {
  if (item < 0 || item >= totalItems()) return;
  collectionView_->scrollToItemAtIndexPath({0, item}, UICollectionViewScrollPositionCenteredHorizontally, animated);
}

void HomeStoryBannerView::configure(const std::optional<std::vector<HomeStoryBannerModel>>& models) {
  // Registered again on every call; one registration is kept.
  auto nc = NSNotificationCenter::defaultCenter();
  nc->removeObserver(static_cast<const void*>(this));
  auto weak = weakSelf<HomeStoryBannerView>();
  nc->addObserver(
      self<NSObject>(),
      [weak](const NSNotification&) {
        if (auto self = weak.lock()) self->willResignActive();
      },
      UIApplicationWillResignActiveNotification, nullptr);
  nc->addObserver(
      self<NSObject>(),
      [weak](const NSNotification&) {
        if (auto self = weak.lock()) self->didBecomeActive();
      },
      UIApplicationDidBecomeActiveNotification, nullptr);
  // Without models the call has only renewed the observers; pictures, position and timer stay as
  // they were.
  if (!models) return;

  const CGRect b = bounds();
  pageControl_->setFrame({0, 0.7 * b.size.height, b.size.width, 2});
  dataSource_ = *models;
  itemCount_ = NSInteger(dataSource_.size());
  // The current dot survives a reload if the new list still has that page; page 4 with 3 new
  // models falls back to 0.
  const NSInteger p = pageControl_->currentPage() < itemCount_ ? pageControl_->currentPage() : 0;
  pageControl_->setNumberOfPages(itemCount_);
  pageControl_->setCurrentPage(p);
  pageControl_->setHidden(itemCount_ < 2);

  collectionView_->collectionViewLayout()->invalidateLayout();
  collectionView_->setCollectionViewLayout(makeLayout());
  collectionView_->reloadData();
  // Laid out before the scroll, so that the new items have their places when one is asked for.
  collectionView_->layoutIfNeeded();
  // Half the strip is itemCount_ × 50, a multiple of itemCount_, so the start shows model p: with
  // 3 models and p = 1 it is item 151, and 151 % 3 = 1. This needs an even cellMultiple.
  scrollToItem(itemCount_ < 2 ? 0 : p + totalItems() / 2, false);

  layoutIfNeeded();
  recenterIfNeeded();
  // startTimer does nothing while a timer exists, so the old one goes first; the next turn then
  // comes a full interval after this call.
  if (timer_) dispatch_source_cancel(timer_);
  timer_ = nullptr;
  startTimer();
}

void HomeStoryBannerView::suspendTimer() {
  if (!timer_) return;
  if (!dispatch_source_testcancel(timer_)) dispatch_source_cancel(timer_);
  // A null timer_ is what startTimer and isTimerRunning take as stopped; a cancelled source cannot
  // be restarted, so resuming creates a new one.
  timer_ = nullptr;
}

void HomeStoryBannerView::resumeTimer() {
  if (window()) startTimer();
}

void HomeStoryBannerView::startTimer() {
  if (itemCount_ <= 1 || timer_) return;
  auto t = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, dispatch_get_main_queue());
  const uint64_t interval = uint64_t(rotateInterval_) * NSEC_PER_SEC;
  // The first tick comes one interval from now, 3 s or 3,000,000,000 ns, and the others at the
  // same spacing, with 50 ms of leeway.
  dispatch_source_set_timer(t, dispatch_time(DISPATCH_TIME_NOW, int64_t(interval)), interval, 50 * NSEC_PER_MSEC);
  dispatch_source_set_event_handler(t, [weak = weakSelf<HomeStoryBannerView>()] {
    if (auto self = weak.lock()) self->scrollToNextPage();
  });
  dispatch_resume(t);
  timer_ = t;
}

// One tick of the timer. On the last item it jumps, unanimated, to the same picture in the middle:
// with 3 models 299 goes to 149, and both show model 2. The tick after that turns the page again.
void HomeStoryBannerView::scrollToNextPage() {
  if (itemCount_ < 2 || collectionView_->visibleCells().empty()) return;
  const auto c = visiblePageIndex();
  if (!c) return;
  const NSInteger total = totalItems();
  if (*c + 1 < total)
    scrollToItem(*c + 1, true);
  else
    scrollToItem(total / 2 - 1, false);
}

// Moves from either end of the strip to an item showing the same model, so the jump is not seen
// and there is room to swipe both ways. With 3 models, 299 goes to 149 (model 2) and 0 goes to 150
// (model 0).
void HomeStoryBannerView::recenterIfNeeded() {
  if (itemCount_ < 2 || collectionView_->visibleCells().empty()) return;
  const auto c = visiblePageIndex();
  if (!c) return;
  const NSInteger total = totalItems();
  if (*c >= total - 1)
    scrollToItem(total / 2 - 1, false);
  else if (*c == 0)
    scrollToItem(total / 2, false);
}

void HomeStoryBannerView::willBeginDragging(UIScrollView* sv) {
  suspendTimer();
  beginDragOffset_ = sv->contentOffset().x;
  isNeedHandlePageControl_ = true;
}

// Moves the dot as soon as the strip is more than half a page from where the drag began, without
// waiting for it to rest. The flag set by willBeginDragging is cleared after one step, so a drag
// shifts the dot here at most once. The step wraps: with 3 pages, forward from 2 gives 0 and back
// from 0 gives 2.
void HomeStoryBannerView::didScroll(UIScrollView* sv) {
  if (!pageControl_ || !isNeedHandlePageControl_ || itemCount_ <= 0) return;
  NSInteger a = pageControl_->currentPage();
  const CGFloat w = sv->frame().size.width, x = sv->contentOffset().x;
  if (x > beginDragOffset_ + 0.5 * w) {
    a = a + 1 >= itemCount_ ? 0 : a + 1;
    std::fputs("前进\n", stderr);
  } else if (x < beginDragOffset_ - 0.5 * w) {
    a = a - 1 < 0 ? itemCount_ - 1 : a - 1;
    std::fputs("后退\n", stderr);
  } else {
    return;
  }
  pageControl_->setCurrentPage(a);
  isNeedHandlePageControl_ = false;
}

// Replaces didScroll's early step with the page really reached: at width 390, offset 58890 is page
// 151, and with 3 models the dot is 151 % 3 = 1. Recentering afterwards keeps the model, so the
// dot still fits.
void HomeStoryBannerView::settle(UIScrollView* sv) {
  const CGFloat w = sv->frame().size.width;
  if (w > 0 && itemCount_ > 0) {
    const auto page = NSInteger(std::floor(sv->contentOffset().x / w));
    pageControl_->setCurrentPage(page % itemCount_);
  }
  recenterIfNeeded();
}
