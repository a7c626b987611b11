// The picker's strip of picked colours: an add button and a row of a fixed
// number of round cells, filled from the left (newest first); empty cells
// show a dashed ring. The picker builds it hidden.
#pragma once

#include "app/screens/HVPColor.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIImageView.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Implemented by the picker, which owns the strip; the strip therefore holds it weakly.
class HVPalettePickedColorViewDelegate {
 public:
  virtual ~HVPalettePickedColorViewDelegate() = default;
  // Carries no colour: the picker adds its own currentColor and returns the new list through
  // update.
  virtual void didTapAdd() = 0;
  // The reference points into the strip's dataSource, so an implementer that keeps the colour must
  // copy it.
  virtual void didSelectColor(const HVPColor& color) = 0;
};

class HVPaletteColorCell : public UICollectionViewCell {
 public:
  explicit HVPaletteColorCell(CGRect frame);
  // Gap between cell edge and disc. The constructor's setupUI already uses it, so a later change
  // doesn't resize the ring or disc.
  CGFloat insetMargin = 6;
  std::shared_ptr<UIView> colorView;
  std::shared_ptr<UIImageView> choosedFlagView;
  std::optional<HVPColor> color;

  virtual void configure(std::optional<HVPColor> c, bool selected);
  // Called from the constructor, where a subclass's override is not reached.
  virtual void setupUI();
};

class HVPalettePickedColorView : public UIView,
                                 public UICollectionViewDataSource,
                                 public UICollectionViewDelegateFlowLayout {
 public:
  struct LayoutParam {
    CGFloat cellDimensions = 40;
    CGSize addBtnSize{60, 28};
    CGFloat sideMargin = 6;
    // Registration and dequeuing must use the same string.
    std::string cellIdentifier = "HVPaletteColorCell";
  };

  static std::shared_ptr<HVPalettePickedColorView> make(int maxColorNum, const std::string& addi18n,
                                                        const std::shared_ptr<HVPalettePickedColorViewDelegate>& delegate,
                                                        const std::vector<HVPColor>& colors);
  // Public for std::make_shared. The subviews exist only after setupUI, so build the strip through
  // make.
  HVPalettePickedColorView() = default;

  std::shared_ptr<UICollectionView> collectionView;
  int maxColorNum = 10;
  std::weak_ptr<HVPalettePickedColorViewDelegate> delegate;
  // Newest first when filled by the picker; colours beyond maxColorNum get no cell.
  std::optional<std::vector<HVPColor>> dataSource;
  LayoutParam param;
  std::string addi18n = "添加";
  std::shared_ptr<UIButton> addBtn;
  // Index into dataSource, or unset for no tick. Whoever changes it must reload collectionView to
  // show it.
  std::optional<int> selectedIndex;
  std::shared_ptr<CAGradientLayer> leftGradientLayer, rightGradientLayer;

  void update(const std::optional<std::vector<HVPColor>>& colors);
  void addAction();
  void layoutSubviews() override;

  NSInteger collectionViewNumberOfItemsInSection(UICollectionView*, NSInteger) override;
  std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(UICollectionView*, NSIndexPath ip) override;
  void collectionViewDidSelectItemAtIndexPath(UICollectionView*, NSIndexPath ip) override;
  std::optional<CGSize> collectionViewSizeForItemAtIndexPath(UICollectionView*, NSIndexPath) override;

 private:
  void setupUI();
};
