// The background colour panel: eighteen colour pairs in three groups in a
// sideways strip of round swatches, a grey separator between groups, the
// chosen pair ringed in the theme colour, and the collapse button.
//
// KVRColorPannelCell, the round swatch, is the sticker panel's cell too.
#pragma once

#include "app/edit/widgets/KVRBGColor.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIImageView.h"

#include <memory>
#include <optional>
#include <vector>

class KVRColorPannelCell : public UICollectionViewCell {
 public:
  explicit KVRColorPannelCell(CGRect frame = CGRectZero);
  bool colorSelected() const { return colorSelected_; }
  // The ring: the theme colour when selected, light grey otherwise.
  void setColorSelected(bool selected);
  const std::shared_ptr<UIImage>& colorImg() const { return colorImg_; }
  void setColorImg(std::shared_ptr<UIImage> image);
  const std::shared_ptr<UIImageView>& imgV() const { return imgV_; }
  void layoutSubviews() override;

 private:
  bool colorSelected_ = false;
  std::shared_ptr<UIImage> colorImg_;
  std::shared_ptr<UIImageView> imgV_;
};

// The separator between two groups (it serves as their footer).
class KVRColorPannelHeader : public UICollectionReusableView {
 public:
  explicit KVRColorPannelHeader(CGRect frame = CGRectZero);
};

class KVRColorSelectPannelDelegate {
 public:
  virtual ~KVRColorSelectPannelDelegate() = default;
  virtual void colorPannelDidSelect(const KVRBGColor& color) = 0;
  virtual void colorPannelDidClose() = 0;
};

class KVRColorSelectPannel : public UIView,
                             public UICollectionViewDataSource,
                             public UICollectionViewDelegateFlowLayout {
 public:
  static std::shared_ptr<KVRColorSelectPannel> initWithFrame(CGRect frame);
  using UIView::UIView;

  // The pairs in display order.
  static std::vector<std::vector<KVRBGColor>> colorTable();

  std::weak_ptr<KVRColorSelectPannelDelegate> delegate;
  std::shared_ptr<UICollectionView> collectionView;
  std::vector<std::vector<KVRBGColor>> colors;
  std::optional<KVRBGColor> selectedColor;
  std::shared_ptr<UIButton> closeBtn;

  void closeActionWithSender(UIButton*);

  NSInteger numberOfSectionsInCollectionView(UICollectionView*) override;
  NSInteger collectionViewNumberOfItemsInSection(UICollectionView*, NSInteger section) override;
  std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(UICollectionView*, NSIndexPath ip) override;
  std::shared_ptr<UICollectionReusableView> collectionViewViewForSupplementaryElementOfKind(UICollectionView*,
                                                                                            const std::string& kind,
                                                                                            NSIndexPath ip) override;
  std::optional<CGSize> collectionViewReferenceSizeForFooterInSection(UICollectionView*, NSInteger) override;
  void collectionViewDidSelectItemAtIndexPath(UICollectionView*, NSIndexPath ip) override;

 private:
  void setupViews();
};

// A sideways strip of round swatches in a panel, the layout both the colour
// and the sticker panel use: the swatch cell and the plain reusable views
// registered, the panel its delegate and data source, its leading edge
// `leading` in, 12 from the trailing edge, 23 below the top and the bottom
// safe area above the bottom.
std::shared_ptr<UICollectionView> KVRSwatchStrip_make(const std::shared_ptr<UIView>& panel, CGSize itemSize,
                                                      CGFloat interitemSpacing, std::optional<CGFloat> lineSpacing,
                                                      CGFloat leading);
template <class Panel>
std::shared_ptr<UICollectionView> KVRSwatchStrip_add(const std::shared_ptr<Panel>& panel, CGSize itemSize,
                                                     CGFloat interitemSpacing, std::optional<CGFloat> lineSpacing,
                                                     CGFloat leading) {
  auto cv = KVRSwatchStrip_make(panel, itemSize, interitemSpacing, lineSpacing, leading);
  cv->setDelegate(panel);
  cv->setDataSource(panel);
  return cv;
}
