/*
 * Shows a table of colour pairs as swatches and reports the one tapped. The panel is the strip's
 * data source and delegate: the strip asks it for counts, cells and footers, all answered from
 * colors, while selectedColor decides which swatch gets the ring. A tap updates selectedColor,
 * tells the panel's delegate and reloads the strip, so the rings follow from that one field. The
 * strip builder and the swatch cell do not depend on this panel, which lets another panel use them
 * with its own data.
 */
#include "app/edit/KVRColorSelectPannel.h"

#include "app/edit/KVREditPannelStyle.h"
#include "app/foundation/AppColors.h"
#include "platform/ui/UIView+Masonry.h"
#include "uikit/veloxa/Veloxa.h"

namespace {
UIColor::Ref ringColor(bool selected) {
  return selected ? AppColors::themeColor() : UIColor::colorWithWhite(0.8, 1);
}
}  // namespace

// ---- the swatch ----

KVRColorPannelCell::KVRColorPannelCell(CGRect frame) : UICollectionViewCell(frame) {
  setBackgroundColor(UIColor::clearColor());
  contentView()->setBackgroundColor(UIColor::clearColor());
  imgV_ = std::make_shared<UIImageView>(CGRectMake(0, 0, frame.size.width, frame.size.height));
  imgV_->setClipsToBounds(true);
  imgV_->layer()->setBorderWidth(1.5);
  imgV_->layer()->setBorderColor(ringColor(false)->CGColor());
  addSubview(imgV_);
}

void KVRColorPannelCell::setColorSelected(bool selected) {
  colorSelected_ = selected;
  imgV_->layer()->setBorderColor(ringColor(selected)->CGColor());
}

void KVRColorPannelCell::setColorImg(std::shared_ptr<UIImage> image) {
  colorImg_ = std::move(image);
  // Reads the member, since the parameter is empty after the move.
  imgV_->setImage(colorImg_);
}

// The image view follows the cell's size here, as a reused cell can get other bounds than it was
// made with. Half the width as radius gives a circle only for a square cell: 40 by 40 gets a
// radius of 20.
void KVRColorPannelCell::layoutSubviews() {
  UICollectionViewCell::layoutSubviews();
  const CGRect b = bounds();
  imgV_->setFrame(b);
  imgV_->layer()->setCornerRadius(imgV_->bounds().size.width / 2);
}

KVRColorPannelHeader::KVRColorPannelHeader(CGRect frame) : UICollectionReusableView(frame) {
  auto line = std::make_shared<UIView>();
  line->setBackgroundColor(AppColors::appGrayTextColor());
  addSubview(line);
  mas_makeConstraints(line, [this](MASConstraintMaker& make) {
    make.size().equalTo(CGSizeMake(1, 30));
    make.center().equalTo(this);
  });
}

namespace {
// The panels are made with a zero frame and sized by constraints later; a
// reload once the strip has its size places the headers and footers made
// before at their full height.
class KVRSwatchStrip : public UICollectionView {
 public:
  using UICollectionView::UICollectionView;
  // Reloads only when the size differs from the last one handled. The new size is stored before
  // the reload, so a further layout pass caused by it finds nothing changed and does not reload
  // again.
  void layoutSubviews() override {
    const CGSize now = bounds().size;
    if (now.width != laidOut_.width || now.height != laidOut_.height) {
      laidOut_ = now;
      collectionViewLayout()->invalidateLayout();
      reloadData();
    }
    UICollectionView::layoutSubviews();
  }

 private:
  CGSize laidOut_ = CGSizeZero;
};
}  // namespace

// Leaves the delegate and data source unset. KVRSwatchStrip_add sets both, as it knows the panel's
// concrete type and this function sees only a UIView.
std::shared_ptr<UICollectionView> KVRSwatchStrip_make(const std::shared_ptr<UIView>& panel, CGSize itemSize,
                                                      CGFloat interitemSpacing, std::optional<CGFloat> lineSpacing,
                                                      CGFloat leading) {
  auto layout = std::make_shared<UICollectionViewFlowLayout>();
  layout->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
  layout->setItemSize(itemSize);
  // In a flow layout that scrolls sideways this is the vertical gap between swatches of one
  // column. The gap between columns is the line spacing, which keeps the layout's default when
  // none is given.
  layout->setMinimumInteritemSpacing(interitemSpacing);
  if (lineSpacing) layout->setMinimumLineSpacing(*lineSpacing);
  layout->setSectionInset({0, 0, 0, 0});
  auto cv = std::make_shared<KVRSwatchStrip>(CGRectZero, layout);
  cv->setShowsHorizontalScrollIndicator(false);
  cv->setBackgroundColor(UIColor::clearColor());
  // The identifiers registered here are the ones data sources must use when dequeuing; an
  // unregistered one cannot be dequeued.
  cv->registerClass<KVRColorPannelCell>("KVRColorPannelCell");
  cv->registerClassForSupplementaryViewOfKind<UICollectionReusableView>(UICollectionElementKindSectionFooter,
                                                                        "UICollectionReusableViewf");
  cv->registerClassForSupplementaryViewOfKind<UICollectionReusableView>(UICollectionElementKindSectionHeader,
                                                                        "UICollectionReusableViewh");
  // The strip must be in the panel before its constraints are made, because they refer to the
  // panel.
  panel->addSubview(cv);
  const CGFloat S = Veloxa::safeBottomHeight();
  mas_makeConstraints(cv, [&](MASConstraintMaker& make) {
    make.leading().equalTo(panel).offset(leading);
    make.trailing().equalTo(panel).offset(-12);
    make.top().equalTo(panel).offset(23);
    make.bottom().equalTo(panel).offset(-S);
  });
  return cv;
}

// ---- the panel ----

std::vector<std::vector<KVRBGColor>> KVRColorSelectPannel::colorTable() {
  // Position carries meaning: the outer index is the section, the inner one the item, and the
  // first pair of the first group is the initial selection.
  return {
      {{"ffffff", "ffffff"}, {"ff0000", "ff0000"}, {"408edb", "408edb"},
       {"438edb", "c4e0ff"}, {"ab020b", "ab020b"}, {"20537e", "20537e"}},
      {{"25384b", "506a85"}, {"809bb4", "bcd0e0"}, {"7c7c7c", "c5c5c5"},
       {"1a4459", "568daa"}, {"79081d", "b92b44"}, {"ac8b74", "ffe2cb"}},
      {{"ffdbda", "ffdbda"}, {"d2f1dc", "d2f1dc"}, {"e6d7f4", "e6d7f4"},
       {"d1ddf5", "d1ddf5"}, {"fef7c7", "fef7c7"}, {"c1e8e7", "c1e8e7"}},
  };
}

std::shared_ptr<KVRColorSelectPannel> KVRColorSelectPannel::initWithFrame(CGRect frame) {
  auto panel = std::make_shared<KVRColorSelectPannel>(frame);
  panel->setupViews();
  return panel;
}

void KVRColorSelectPannel::setupViews() {
  auto me = self<KVRColorSelectPannel>();
  KVREditPannel_applyCardLook(*this);
  colors = colorTable();
  // Needs colors filled first. The delegate is not told of this initial choice.
  selectedColor = colors[0][0];
  closeBtn = KVREditPannel_addCloseButton(me);
  closeBtn->addTarget(me, &KVRColorSelectPannel::closeActionWithSender, UIControlEventTouchUpInside);

  collectionView = KVRSwatchStrip_add(me, {40, 40}, 30, 30, 12);
  // A second footer class beside the plain one the strip already registered. Its own identifier
  // lets the data source choose between them for each section.
  collectionView->registerClassForSupplementaryViewOfKind<KVRColorPannelHeader>(UICollectionElementKindSectionFooter,
                                                                                "KVRColorPannelHeader");
}

NSInteger KVRColorSelectPannel::numberOfSectionsInCollectionView(UICollectionView*) { return NSInteger(colors.size()); }

NSInteger KVRColorSelectPannel::collectionViewNumberOfItemsInSection(UICollectionView*, NSInteger section) {
  // The sign is checked before the cast, as a negative section would turn into a huge size_t. A
  // section out of range has no items.
  return section >= 0 && size_t(section) < colors.size() ? NSInteger(colors[size_t(section)].size()) : 0;
}

std::shared_ptr<UICollectionViewCell> KVRColorSelectPannel::collectionViewCellForItemAtIndexPath(UICollectionView* cv,
                                                                                                NSIndexPath ip) {
  auto cell = cv->dequeueReusableCellWithReuseIdentifier("KVRColorPannelCell", ip);
  auto swatch = std::dynamic_pointer_cast<KVRColorPannelCell>(cell);
  if (!swatch) return cell;
  const KVRBGColor& pair = colors[size_t(ip.section)][size_t(ip.item)];
  swatch->setColorImg(pair.gradientImage({30, 30}));
  // The ring goes by the pair's value and not by an index path, so it is set afresh for each cell,
  // including a reused one that showed another colour.
  swatch->setColorSelected(selectedColor && *selectedColor == pair);
  return swatch;
}

std::shared_ptr<UICollectionReusableView> KVRColorSelectPannel::collectionViewViewForSupplementaryElementOfKind(
    UICollectionView* cv, const std::string& kind, NSIndexPath ip) {
  if (kind == UICollectionElementKindSectionFooter) {
    // The last group has nothing after it to be separated from, so it gets the plain view: with
    // three groups, section 2 gives 2 + 1 >= 3. Adding to the left side avoids size() - 1, which
    // would wrap round for an empty table.
    const bool last = size_t(ip.section) + 1 >= colors.size();
    return cv->dequeueReusableSupplementaryViewOfKind(kind, last ? "UICollectionReusableViewf" : "KVRColorPannelHeader",
                                                      ip);
  }
  return cv->dequeueReusableSupplementaryViewOfKind(kind, "UICollectionReusableViewh", ip);
}

// With sideways scrolling the flow layout uses only the width, 60, and the footer takes the
// strip's height. The last section gets the same width, which leaves an empty stretch at the end
// of the strip.
std::optional<CGSize> KVRColorSelectPannel::collectionViewReferenceSizeForFooterInSection(UICollectionView*, NSInteger) {
  return CGSizeMake(60, 50);
}

void KVRColorSelectPannel::collectionViewDidSelectItemAtIndexPath(UICollectionView* cv, NSIndexPath ip) {
  selectedColor = colors[size_t(ip.section)][size_t(ip.item)];
  // selectedColor is already set here, so a delegate that reads the panel sees the new choice. The
  // reload afterwards redraws both the old ring and the new one.
  if (auto d = delegate.lock()) d->colorPannelDidSelect(*selectedColor);
  cv->reloadData();
}

// Only reports the tap; the panel does not hide itself, which is left to the delegate.
void KVRColorSelectPannel::closeActionWithSender(UIButton*) {
  if (auto d = delegate.lock()) d->colorPannelDidClose();
}
