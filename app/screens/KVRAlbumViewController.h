// The album ("图库"): every saved order as a two-column grid of cards, newest
// first. A card reopens the save sheet for its order; "编辑" turns on
// selection and the bottom bar's "删除(n)" deletes the selected orders.
#pragma once
#include "app/foundation/KVRCameraOrder.h"
#include "app/screens/KVRBaseViewController.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIView+Masonry.h"

#include <atomic>
#include <memory>
#include <vector>

class KVRAlbumTooBarDelegate {
 public:
  virtual ~KVRAlbumTooBarDelegate() = default;
  virtual void albumTooBarDidDelete() = 0;
};

class KVRAlbumTooBar : public UIView {
 public:
  explicit KVRAlbumTooBar(CGRect frame);
  NSInteger deleteCount() const { return deleteCount_; }
  void setDeleteCount(NSInteger n) { deleteCount_ = n; }
  void setDelegate(const std::shared_ptr<KVRAlbumTooBarDelegate>& d) { delegate_ = d; }
  const std::shared_ptr<UIButton>& deleteButton() const { return deleteButton_; }
  void refreshDeleteButton();
  void deleteActionWithSender(UIButton*);

 private:
  NSInteger deleteCount_ = 0;
  std::weak_ptr<KVRAlbumTooBarDelegate> delegate_;
  std::shared_ptr<UIButton> deleteButton_;
};

class KVRAlbumCollectionViewCell : public UICollectionViewCell {
 public:
  explicit KVRAlbumCollectionViewCell(CGRect frame);
  const std::shared_ptr<KVRCameraOrder>& order() const { return order_; }
  void setOrder(std::shared_ptr<KVRCameraOrder> o) { order_ = std::move(o); }
  bool hasSelected() const { return hasSelected_; }
  void setHasSelected(bool s);
  const std::shared_ptr<UIImageView>& imgV() const { return imgV_; }
  const std::shared_ptr<UILabel>& titleL() const { return titleL_; }
  const std::shared_ptr<UILabel>& detailL() const { return detailL_; }
  const std::shared_ptr<UILabel>& timeL() const { return timeL_; }
  const std::shared_ptr<UIImageView>& selectImg() const { return selectImg_; }
  void refresh();

 private:
  std::shared_ptr<KVRCameraOrder> order_;
  bool hasSelected_ = false;
  std::shared_ptr<UIImageView> imgV_, selectImg_;
  std::shared_ptr<UILabel> titleL_, detailL_, timeL_;
};

class KVRAlbumViewController : public KVRBaseViewController,
                               public UICollectionViewDataSource,
                               public UICollectionViewDelegateFlowLayout,
                               public KVRAlbumTooBarDelegate {
 public:
  ~KVRAlbumViewController() override;
  void viewDidLoad() override;
  void loadOrders();
  void editActionWithSender(UIButton*);
  void albumTooBarDidDelete() override;
  CGRect showToolBar() const;
  CGRect hideToolBar() const;

  const std::vector<std::shared_ptr<KVRCameraOrder>>& orders() const { return orders_; }
  const std::vector<std::shared_ptr<KVRCameraOrder>>& selectedOrders() const { return selectedOrders_; }
  bool selectMode() const { return selectMode_; }
  const std::shared_ptr<UIButton>& saveBtn() const { return saveBtn_; }
  const std::shared_ptr<UICollectionView>& collectionView() const { return collectionView_; }
  const std::shared_ptr<KVRAlbumTooBar>& toolBar() const { return toolBar_; }

  NSInteger collectionViewNumberOfItemsInSection(UICollectionView*, NSInteger) override;
  std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(UICollectionView* cv,
                                                                             NSIndexPath ip) override;
  std::optional<CGSize> collectionViewSizeForItemAtIndexPath(UICollectionView*, NSIndexPath ip) override;
  void collectionViewDidSelectItemAtIndexPath(UICollectionView* cv, NSIndexPath ip) override;

  // The column width, (screen width − 36) / 2.
  static CGFloat columnWidth();

 private:
  bool isSelected(const std::shared_ptr<KVRCameraOrder>& order) const;
  // Slides the bar in or out; the list's bottom inset follows it.
  void moveToolBar(bool shown);
  // The orders' pictures are read on a worker, newest first; each card
  // shows an empty picture until its own has been read.
  void loadImages();
  void readImage(const std::shared_ptr<KVRCameraOrder>& order, bool tapped);
  void imageRead(const std::shared_ptr<KVRCameraOrder>& order, const std::shared_ptr<UIImage>& image);
  void presentSheet(const std::shared_ptr<KVRCameraOrder>& order);
  // Orders whose picture has not been read yet, and the one tapped meanwhile.
  std::vector<std::shared_ptr<KVRCameraOrder>> unread_;
  std::shared_ptr<KVRCameraOrder> opening_;
  // The order whose sheet waits for its preview to be made.
  std::shared_ptr<KVRCameraOrder> presenting_;
  // Cleared as the screen goes: reads still queued are skipped.
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  std::vector<std::shared_ptr<KVRCameraOrder>> orders_;
  std::shared_ptr<UICollectionView> collectionView_;
  std::shared_ptr<UIButton> saveBtn_;
  bool selectMode_ = false;
  std::vector<std::shared_ptr<KVRCameraOrder>> selectedOrders_;
  std::shared_ptr<KVRAlbumTooBar> toolBar_;
};
