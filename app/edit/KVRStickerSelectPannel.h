// The clothing panel: sixteen stickers in three titled groups (men's,
// women's, children's) in a sideways strip of round icons, a cancel button
// on the left that removes the sticker, and the collapse button. A tap
// reports the sticker's name; cancel reports "none".
#pragma once

#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UILabel.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct KVRSticker {
  std::optional<std::string> stickerName;
  // The image named stickerName + "_icon"; nil when there is none.
  std::shared_ptr<UIImage> iconImage() const;
  bool operator==(const KVRSticker& other) const = default;
};

class KVRStickerSelectHeader : public UICollectionReusableView {
 public:
  explicit KVRStickerSelectHeader(CGRect frame = CGRectZero);
  void layoutSubviews() override;
  // The group's title as a column, one character a line.
  std::shared_ptr<UILabel> nameLabel;

};

class KVRStickerSelectPannelDelegate {
 public:
  virtual ~KVRStickerSelectPannelDelegate() = default;
  virtual void stickerPannelDidSelect(const std::string& name) = 0;
  virtual void stickerPannelDidClose() = 0;
};

class KVRStickerSelectPannel : public UIView,
                               public UICollectionViewDataSource,
                               public UICollectionViewDelegateFlowLayout {
 public:
  static std::shared_ptr<KVRStickerSelectPannel> initWithFrame(CGRect frame);
  using UIView::UIView;

  struct Group {
    std::string title;
    std::vector<std::string> names;
  };
  // The groups in display order.
  static const std::vector<Group>& stickerTable();

  std::weak_ptr<KVRStickerSelectPannelDelegate> delegate;
  std::shared_ptr<UICollectionView> collectionView;
  std::vector<std::vector<KVRSticker>> stickers;
  std::optional<KVRSticker> selectedSticker;
  std::shared_ptr<UIButton> closeBtn;
  std::shared_ptr<UIButton> cancelBtn;

  void closeActionWithSender(UIButton*);
  void cancelActionWithSender(UIButton*);

  NSInteger numberOfSectionsInCollectionView(UICollectionView*) override;
  NSInteger collectionViewNumberOfItemsInSection(UICollectionView*, NSInteger section) override;
  std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(UICollectionView*, NSIndexPath ip) override;
  std::shared_ptr<UICollectionReusableView> collectionViewViewForSupplementaryElementOfKind(UICollectionView*,
                                                                                            const std::string& kind,
                                                                                            NSIndexPath ip) override;
  std::optional<CGSize> collectionViewReferenceSizeForHeaderInSection(UICollectionView*, NSInteger) override;
  void collectionViewDidSelectItemAtIndexPath(UICollectionView*, NSIndexPath ip) override;

 private:
  void setupViews();
};
