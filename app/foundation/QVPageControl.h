// A page indicator drawn as a row of small bars: the current page's is wider.
// It can follow a scroll view, stretching the two bars between which the
// scroll view stands.
//
//   auto dots = std::make_shared<QVPageControl>(CGRectMake(0, 150, 375, 10));
//   dots->setNumberOfPages(3);
//   dots->setCurrentPage(1, true);          // sends one value-changed event
//   dots->setScrollView(banner);            // follows "contentOffset"
//
// Colours and geometry take effect when the dots are rebuilt or the page
// changes. A negative page makes no dot current (every dot is drawn as
// another page's).
#pragma once

#include "platform/foundation/NSKeyValueObserving.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UIScrollView.h"

#include <memory>
#include <vector>

class QVPageControl : public UIControl {
 public:
  explicit QVPageControl(CGRect frame = CGRectZero);
  // initWithFrame:indicatorMargin:indicatorWidth:currentIndicatorWidth:indicatorHeight:
  QVPageControl(CGRect frame, CGFloat indicatorMargin, CGFloat indicatorWidth, CGFloat currentIndicatorWidth,
                CGFloat indicatorHeight);
  ~QVPageControl() override;

  NSInteger numberOfPages() const { return numberOfPages_; }
  void setNumberOfPages(NSInteger count);
  NSInteger currentPage() const { return currentPage_; }
  void setCurrentPage(NSInteger page) { setCurrentPage(page, false); }
  void setCurrentPage(NSInteger page, bool sendEvent);

  void setCurrentPageColor(UIColor::Ref c) { currentPageIndicatorColor_ = std::move(c); }
  UIColor::Ref currentPageIndicatorColor() const { return currentPageIndicatorColor_; }
  void setCurrentPageIndicatorColor(UIColor::Ref c) { currentPageIndicatorColor_ = std::move(c); }
  UIColor::Ref pageIndicatorColor() const { return pageIndicatorColor_; }
  void setPageIndicatorColor(UIColor::Ref c) { pageIndicatorColor_ = std::move(c); }

  const std::shared_ptr<UIScrollView>& scrollView() const { return scrollView_; }
  void setScrollView(const std::shared_ptr<UIScrollView>& scrollView);

  bool dimOtherIndicator = false;
  bool roundIndicators = true;
  CGFloat indicatorMargin = 10;
  CGFloat indicatorWidth = 2;
  CGFloat currentIndicatorWidth = 12;
  CGFloat indicatorHeight = 2;

  const std::vector<UIView::Ref>& indicatorViews() const { return indicatorViews_; }
  const UIView::Ref& contentView() const { return contentView_; }

 private:
  void initialize(CGRect contentFrame);
  void contentOffsetChanged(CGPoint oldOffset, CGPoint newOffset);

  NSInteger numberOfPages_ = 0;
  NSInteger currentPage_ = 0;
  UIColor::Ref pageIndicatorColor_, currentPageIndicatorColor_;
  std::vector<UIView::Ref> indicatorViews_;
  UIView::Ref contentView_;
  std::shared_ptr<UIScrollView> scrollView_;
  std::shared_ptr<NSKeyValueObservation> offsetObservation_;
};
