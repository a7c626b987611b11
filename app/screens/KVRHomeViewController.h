// The home tab ("首页"): a header (banner, tool strip, category bar) and up to
// eight spec cards of the chosen category, then "查看更多尺寸" for the full
// spec list. Cards open the camera; the tools open the spec list, the album,
// the crop tool, the compress tool and the change-background tool.
#pragma once
#include "app/foundation/VantorProduct.h"
#include "app/screens/HomeStoryBannerView.h"
#include "app/screens/KVRBaseViewController.h"
#include "app/screens/KVRHomeFuncView.h"
#include "platform/services/SegmentedTitleBar.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UICollectionView.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class KVRHomeBannerCell : public UICollectionViewCell {
 public:
  explicit KVRHomeBannerCell(CGRect frame);
  const std::shared_ptr<HomeStoryBannerView>& banner() const { return banner_; }
  const std::shared_ptr<KVRHomeFuncView>& funcView() const { return funcView_; }
  const std::shared_ptr<SegmentedTitleBar>& segment() const { return segment_; }
  std::function<void(NSInteger)> valueChange;
  std::function<void(const KVRHomeFuncModel&)> funcHandle;

  // The header's height: status bar + banner (width × 1387 / 1920) + 60.
  static CGFloat height();

 private:
  std::shared_ptr<HomeStoryBannerView> banner_;
  std::shared_ptr<KVRHomeFuncView> funcView_;
  std::shared_ptr<SegmentedTitleBar> segment_;
};

class KVRHomeBannerFooter : public UICollectionReusableView {
 public:
  explicit KVRHomeBannerFooter(CGRect frame);
  std::function<void()> clickHandle;
  const std::shared_ptr<UIButton>& button() const { return button_; }
  void clickActionWithSender(UIButton*);

 private:
  std::shared_ptr<UIButton> button_;
};

class KVRHomeViewController : public KVRBaseViewController,
                              public UICollectionViewDataSource,
                              public UICollectionViewDelegateFlowLayout {
 public:
  KVRHomeViewController();
  void viewDidLoad() override;
  bool prefersStatusBarHidden() const override;

  const std::shared_ptr<UICollectionView>& collectionView() const { return collectionView_; }
  NSInteger currentIndex() const { return currentIndex_; }
  const std::vector<std::string>& productNames() const { return productNames_; }
  const std::shared_ptr<KVRHomeBannerCell>& headerCell() const { return headerCell_; }

  NSInteger numberOfSectionsInCollectionView(UICollectionView*) override { return 2; }
  NSInteger collectionViewNumberOfItemsInSection(UICollectionView*, NSInteger section) override;
  std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(UICollectionView* cv,
                                                                             NSIndexPath ip) override;
  std::shared_ptr<UICollectionReusableView> collectionViewViewForSupplementaryElementOfKind(
      UICollectionView* cv, const std::string& kind, NSIndexPath ip) override;
  std::optional<CGSize> collectionViewSizeForItemAtIndexPath(UICollectionView*, NSIndexPath ip) override;
  std::optional<UIEdgeInsets> collectionViewInsetForSectionAtIndex(UICollectionView*, NSInteger section) override;
  std::optional<CGSize> collectionViewReferenceSizeForHeaderInSection(UICollectionView*, NSInteger) override;
  std::optional<CGSize> collectionViewReferenceSizeForFooterInSection(UICollectionView*, NSInteger section) override;
  void collectionViewDidSelectItemAtIndexPath(UICollectionView*, NSIndexPath ip) override;

  void openFunction(KVRHomeFunc type);
  void prepareBackground(const std::shared_ptr<UIImage>& picked);
  void openCompress(const std::shared_ptr<UIImage>& photo);

  // The border trimmed off a W × H photo before the change of background.
  struct Trim {
    CGFloat insetX, insetY;
    CGRect rect;  // what stays; empty when nothing would
  };
  static Trim trimFor(CGSize size);

 private:
  void setupUI();
  // The chosen category's specs, at most 8; none when it has no entry.
  VantorProduct::Products shownSpecs() const;
  void showBackgroundTool(const std::shared_ptr<UIImage>& upright, CGFloat insetX, CGFloat insetY,
                          const std::shared_ptr<UIImage>& picked, const std::shared_ptr<UIImage>& matte);

  std::shared_ptr<UICollectionView> collectionView_;
  std::map<std::string, VantorProduct::Products> dataSource_;
  std::vector<std::string> productNames_;
  NSInteger currentIndex_ = 0;
  std::shared_ptr<KVRHomeBannerCell> headerCell_;
};
