/*
 * Shows a row of page dots in which the current one has its own width, and follows a scroll view's
 * swipes. Setting the page count builds the dots, setting the current page lays them out afresh,
 * and offset changes in between shift width from one neighbour to the other. All three work on
 * indicatorViews_, whose index is the page number. The sizes are read when dots are built or laid
 * out, so set them before the page count.
 */
#include "app/foundation/QVPageControl.h"

#include <algorithm>
#include <cmath>

namespace {
UIColor::Ref defaultColor() { return UIColor::colorWithRed(121 / 255.0, 82 / 255.0, 112 / 255.0, 1); }
}  // namespace

QVPageControl::QVPageControl(CGRect frame) : UIControl(frame) { initialize(bounds()); }

QVPageControl::QVPageControl(CGRect frame, CGFloat margin, CGFloat width, CGFloat currentWidth, CGFloat height)
    : UIControl(frame) {
  // May run before the sizes are stored, since it creates only the empty container; dots come with
  // setNumberOfPages.
  initialize(frame);
  indicatorMargin = margin;
  indicatorWidth = width;
  currentIndicatorWidth = currentWidth;
  indicatorHeight = height;
}

QVPageControl::~QVPageControl() {
  // The observation's callback holds a bare pointer to this control, so it must end before the
  // control does.
  if (offsetObservation_) offsetObservation_->invalidate();
}

void QVPageControl::initialize(CGRect contentFrame) {
  pageIndicatorColor_ = defaultColor();
  currentPageIndicatorColor_ = defaultColor();
  contentView_ = std::make_shared<UIView>(contentFrame);
  addSubview(contentView_);
}

void QVPageControl::setNumberOfPages(NSInteger count) {
  const NSInteger n = std::max<NSInteger>(count, 0);
  if (n == numberOfPages_) return;
  numberOfPages_ = n;
  // A copy of the list, so that removing views does not disturb the loop.
  auto old = contentView_->subviews();
  for (auto& v : old) v->removeFromSuperview();
  indicatorViews_.clear();
  // One current dot, n − 1 others and n − 1 gaps: with widths 20 and 8, margin 6 and 3 pages, 20 +
  // 16 + 12 = 48.
  contentView_->setFrame(CGRectMake(0, 0, currentIndicatorWidth + (n - 1) * indicatorWidth + (n - 1) * indicatorMargin,
                                    indicatorHeight));
  contentView_->setCenter({frame().size.width / 2, indicatorHeight});
  if (count < 1) return;
  CGFloat x = 0;
  for (NSInteger i = 0; i < n; ++i) {
    const bool current = i == currentPage_;
    const CGFloat w = current ? currentIndicatorWidth : indicatorWidth;
    auto dot = std::make_shared<UIView>(CGRectMake(x, 0, w, indicatorHeight));
    dot->setBackgroundColor(current ? currentPageIndicatorColor_ : pageIndicatorColor_);
    dot->setAlpha(current || !dimOtherIndicator ? 1 : 0.4);
    if (roundIndicators) dot->layer()->setCornerRadius(indicatorHeight * 0.5);
    dot->setClipsToBounds(true);
    contentView_->addSubview(dot);
    indicatorViews_.push_back(dot);
    // Continuing that example with page 1 current, the dots start at 0, 14 and 40, and the last
    // ends at 48.
    x += w + indicatorMargin;
  }
}

void QVPageControl::setCurrentPage(NSInteger page, bool sendEvent) {
  if (page == currentPage_) return;
  // A page past the end becomes the last one: asking for 5 of 3 pages gives 2.
  currentPage_ = std::min(page, numberOfPages_ - 1);
  CGFloat x = 0;
  for (NSInteger i = 0; i < NSInteger(indicatorViews_.size()); ++i) {
    const auto& dot = indicatorViews_[size_t(i)];
    const bool current = i == currentPage_;
    const CGFloat w = current ? currentIndicatorWidth : indicatorWidth;
    // Setting every frame anew also clears the partial widths a swipe has left behind.
    dot->setFrame(CGRectMake(x, 0, w, indicatorHeight));
    dot->setBackgroundColor(current ? currentPageIndicatorColor_ : pageIndicatorColor_);
    dot->setAlpha(current || !dimOtherIndicator ? 1 : 0.4);
    x += w + indicatorMargin;
  }
  // Sent after the layout, so a listener finds the new page and dots in place.
  if (sendEvent) sendActionsForControlEvents(UIControlEventValueChanged);
}

void QVPageControl::setScrollView(const std::shared_ptr<UIScrollView>& scrollView) {
  if (scrollView == scrollView_) return;
  // The old observation ends before the view is exchanged, because the callback measures against
  // scrollView_. Passing null just detaches.
  if (offsetObservation_) offsetObservation_->invalidate();
  offsetObservation_ = nullptr;
  scrollView_ = scrollView;
  if (!scrollView_) return;
  QVPageControl* self = this;  // the observation ends with the control
  offsetObservation_ = scrollView_->observe(
      "contentOffset", NSKeyValueObservingOptionOld | NSKeyValueObservingOptionNew,
      [self](const std::string&, NSKeyValueObservable*, const NSKeyValueChange& c) {
        const CGPoint* o = c.oldAs<CGPoint>();
        const CGPoint* n = c.newAs<CGPoint>();
        if (o && n) self->contentOffsetChanged(*o, *n);
      });
}

void QVPageControl::contentOffsetChanged(CGPoint oldOffset, CGPoint newOffset) {
  const CGFloat W = scrollView_->bounds().size.width;
  const double a = oldOffset.x, b = newOffset.x;
  const double d = b / W;
  // The negated test also rejects NaN, which a zero-width scroll view gives at offset 0. Pulling
  // beyond the first or last page leaves the dots alone.
  if (!(d >= 0) || d > double(numberOfPages_ - 1)) return;
  // Rounding to float lets a position a hair off a whole page count as that page.
  const float df = float(d);
  const NSInteger e = NSInteger(std::ceil(df)), h = NSInteger(std::floor(df));
  // Picks the two dots the swipe lies between: 1.25 gives 1 and 2. Exactly on page 2 it takes 1
  // and 2, and on page 0 both are dot 0.
  const NSInteger left = (e == h && e > 0) ? h - 1 : h;
  if (e >= NSInteger(indicatorViews_.size()) || left < 0) return;
  const auto& R = indicatorViews_[size_t(e)];
  const auto& L = indicatorViews_[size_t(left)];
  // Scales the step to the dots: 32 points of a 320-point page with margin 6 and width 8 give 1.4.
  const double delta = (b - a) * (indicatorMargin + indicatorWidth) / W;
  // Both frames are read before either changes (R and L may be one dot).
  const CGRect r = R->frame(), l = L->frame();
  // Going forward, the right dot grows leftwards by what the left one loses, so the gap between
  // them keeps its size. A step that would pass either width limit is skipped whole, not
  // shortened. Going back mirrors this.
  if (delta >= 0) {
    if (!(r.size.width + delta > currentIndicatorWidth))
      R->setFrame(CGRectMake(r.origin.x - delta, r.origin.y, r.size.width + delta, r.size.height));
    if (!(l.size.width - delta < indicatorWidth))
      L->setFrame(CGRectMake(l.origin.x, l.origin.y, l.size.width - delta, l.size.height));
  } else {
    if (!(l.size.width - delta > currentIndicatorWidth))
      L->setFrame(CGRectMake(l.origin.x, l.origin.y, l.size.width - delta, l.size.height));
    if (!(r.size.width + delta < indicatorWidth))
      R->setFrame(CGRectMake(r.origin.x - delta, r.origin.y, r.size.width + delta, r.size.height));
  }
}
