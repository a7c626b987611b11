// The home banner: full-width picture pages that turn every 3 s on the main
// queue's clock, swipe by hand, wrap endlessly (the models repeated 100
// times, starting in the middle copy) and show page dots.
//
//   auto banner = std::make_shared<HomeStoryBannerView>(CGRect{0, 44, w, w * 1387 / 1920});
//   parent->addSubview(banner); parent->layoutIfNeeded();
//   banner->configure({{"banner1"}, {"banner2"}});
//
// The timer runs only while the banner is in a window; it stops when a drag
// starts or the app resigns active and starts again when a swipe settles or
// the app becomes active.
#pragma once
#include "app/foundation/QVPageControl.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIImageView.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct HomeStoryBannerModel {
  std::optional<std::string> imageName;
};

class HomeStoryBannerCell : public UICollectionViewCell {
 public:
  explicit HomeStoryBannerCell(CGRect frame);
  const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }
  const std::optional<HomeStoryBannerModel>& bannerModel() const { return bannerModel_; }
  void setBannerModel(const HomeStoryBannerModel& m);

 private:
  std::shared_ptr<UIImageView> imageView_;
  std::optional<HomeStoryBannerModel> bannerModel_;
};

// Every content-offset change also invalidates the layout.
class HomePageBannerCollectionView : public UICollectionView {
 public:
  using UICollectionView::UICollectionView;
  using UIScrollView::setContentOffset;
  void setContentOffset(CGPoint p) override;
};

class HomeStoryBannerView : public UIView {
 public:
  struct LayoutParam {
    NSInteger cellMultiple = 100;
    std::string cellIdentifier = "HomeStoryBannerCell";
  };

  explicit HomeStoryBannerView(CGRect frame);
  ~HomeStoryBannerView() override;

  void configure(const std::optional<std::vector<HomeStoryBannerModel>>& models);
  void suspendTimer();
  void resumeTimer();
  void willResignActive() { suspendTimer(); }
  void didBecomeActive() { resumeTimer(); }

  NSInteger rotateInterval() const { return rotateInterval_; }
  const std::vector<HomeStoryBannerModel>& dataSource() const { return dataSource_; }
  bool isTimerRunning() const { return timer_ != nullptr; }
  const std::shared_ptr<HomePageBannerCollectionView>& collectionView() const { return collectionView_; }
  const std::shared_ptr<QVPageControl>& pageControl() const { return pageControl_; }
  const LayoutParam& param() const { return param_; }
  NSInteger itemCount() const { return itemCount_; }
  // Items of the strip: 0, 1, or itemCount × cellMultiple.
  NSInteger totalItems() const;
  std::optional<NSInteger> visiblePageIndex() const;

 private:
  class Lister;
  void setupUI();
  void setupPageControl();
  std::shared_ptr<UICollectionViewFlowLayout> makeLayout() const;
  void scrollToItem(NSInteger item, bool animated);
  void recenterIfNeeded();
  void startTimer();
  void scrollToNextPage();
  void settle(UIScrollView* sv);
  // Scroll delegate steps.
  void willBeginDragging(UIScrollView* sv);
  void didScroll(UIScrollView* sv);

  NSInteger rotateInterval_ = 3;
  std::vector<HomeStoryBannerModel> dataSource_;
  dispatch_source_t timer_;
  std::shared_ptr<HomePageBannerCollectionView> collectionView_;
  std::shared_ptr<QVPageControl> pageControl_;
  LayoutParam param_;
  NSInteger itemCount_ = 0;
  CGFloat beginDragOffset_ = 0;
  bool isNeedHandlePageControl_ = false;
  std::shared_ptr<Lister> lister_;
};
