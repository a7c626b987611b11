/*
 * Shows a fixed table of sticker names as a sectioned strip and reports the tapped name to the
 * delegate. setupViews copies the table into stickers, which then answers the collection view's
 * questions about counts and cells, while the header titles come from the table itself; both are
 * indexed by section and must keep the same order. The choice is held in selectedSticker, and the
 * cells show a change after reloadData.
 */
#include "app/edit/KVRStickerSelectPannel.h"

#include "app/edit/KVRColorSelectPannel.h"
#include "app/edit/KVREditPannelStyle.h"
#include "app/foundation/AppColors.h"
#include "platform/ui/UIView+Masonry.h"
#include "uikit/veloxa/Veloxa.h"

// The sticker "male_1" takes its icon from the image "male_1_icon".
std::shared_ptr<UIImage> KVRSticker::iconImage() const {
  return UIImage::imageNamed(stickerName.value_or("") + "_icon");
}

KVRStickerSelectHeader::KVRStickerSelectHeader(CGRect frame) : UICollectionReusableView(frame) {
  nameLabel = std::make_shared<UILabel>();
  nameLabel->setTextColor(AppColors::appDarkTextColor());
  nameLabel->setFont(UIFont::systemFontOfSize(12, UIFontWeightLight));
  // Zero means no line limit, which lets the title wrap into as many lines as it has characters.
  nameLabel->setNumberOfLines(0);
  nameLabel->setTextAlignment(NSTextAlignmentCenter);
  addSubview(nameLabel);
}

void KVRStickerSelectHeader::layoutSubviews() {
  UICollectionReusableView::layoutSubviews();
  // 12 wide and as tall as the header, centred: a column of characters.
  const CGRect b = bounds();
  // The 6 is half the label's width: in a header 42 wide the label starts at 21 - 6 = 15 and ends
  // at 27.
  nameLabel->setFrame(CGRectMake(b.origin.x + b.size.width / 2 - 6, b.origin.y, 12, b.size.height));
}

// Built once on first call and shared by all panels. A group's position is its section number, so
// reordering the groups moves headers and stickers together.
const std::vector<KVRStickerSelectPannel::Group>& KVRStickerSelectPannel::stickerTable() {
  static const std::vector<Group> table = {
      {"男装", {"male_1", "male_2", "male_3", "male_4", "male_5", "male_6"}},
      {"女装", {"female_1", "female_2", "female_3", "female_4", "female_5", "female_6", "female_7"}},
      {"童装", {"child_1", "child_2", "child_3"}},
  };
  return table;
}

std::shared_ptr<KVRStickerSelectPannel> KVRStickerSelectPannel::initWithFrame(CGRect frame) {
  auto panel = std::make_shared<KVRStickerSelectPannel>(frame);
  panel->setupViews();
  return panel;
}

void KVRStickerSelectPannel::setupViews() {
  auto me = self<KVRStickerSelectPannel>();
  KVREditPannel_applyCardLook(*this);
  // One inner vector per group, in table order, giving sections of 6, 7 and 3 stickers.
  for (const Group& g : stickerTable()) {
    std::vector<KVRSticker> group;
    for (const std::string& name : g.names) group.push_back({name});
    stickers.push_back(std::move(group));
  }
  closeBtn = KVREditPannel_addCloseButton(me);
  closeBtn->addTarget(me, &KVRStickerSelectPannel::closeActionWithSender, UIControlEventTouchUpInside);

  // The line spacing stays the layout's default of 10.
  collectionView = KVRSwatchStrip_add(me, {50, 50}, 30, std::nullopt, 66);
  // The identifier must match the one used when a header is dequeued, and the class has to be
  // registered before the strip asks for its first header.
  collectionView->registerClassForSupplementaryViewOfKind<KVRStickerSelectHeader>(UICollectionElementKindSectionHeader,
                                                                                  "KVRStickerSelectHeader");

  cancelBtn = KVREditPannel_makeImageButton("取消", {24, 24});
  cancelBtn->imageView()->setContentMode(UIViewContentModeScaleAspectFit);
  cancelBtn->layer()->setCornerRadius(20);
  cancelBtn->setClipsToBounds(true);
  cancelBtn->addTarget(me, &KVRStickerSelectPannel::cancelActionWithSender, UIControlEventTouchUpInside);
  addSubview(cancelBtn);
  // The button is centred on the strip, so the strip has to exist and be in the panel by now.
  mas_makeConstraints(cancelBtn, [&](MASConstraintMaker& make) {
    make.size().equalTo(CGSizeMake(50, 50));
    make.leading().equalTo(me).offset(24);
    make.centerY().equalTo(collectionView);
  });
}

NSInteger KVRStickerSelectPannel::numberOfSectionsInCollectionView(UICollectionView*) {
  return NSInteger(stickers.size());
}

NSInteger KVRStickerSelectPannel::collectionViewNumberOfItemsInSection(UICollectionView*, NSInteger section) {
  // A section below zero or past the last group has no items, so the index is not used on
  // stickers.
  return section >= 0 && size_t(section) < stickers.size() ? NSInteger(stickers[size_t(section)].size()) : 0;
}

std::shared_ptr<UICollectionViewCell> KVRStickerSelectPannel::collectionViewCellForItemAtIndexPath(UICollectionView* cv,
                                                                                                  NSIndexPath ip) {
  auto cell = cv->dequeueReusableCellWithReuseIdentifier("KVRColorPannelCell", ip);
  auto swatch = std::dynamic_pointer_cast<KVRColorPannelCell>(cell);
  // A cell of another class is handed back as it came, without icon or mark.
  if (!swatch) return cell;
  const KVRSticker& sticker = stickers[size_t(ip.section)][size_t(ip.item)];
  // Cells are reused while scrolling, so icon, mark and label are set on each request; one left
  // out would show the previous sticker's value.
  swatch->setColorImg(sticker.iconImage());
  // With nothing chosen this is false for each cell; otherwise stickers are equal when their names
  // are.
  swatch->setColorSelected(selectedSticker && *selectedSticker == sticker);
  swatch->setAccessibilityLabel(sticker.stickerName.value_or(""));
  return swatch;
}

std::shared_ptr<UICollectionReusableView> KVRStickerSelectPannel::collectionViewViewForSupplementaryElementOfKind(
    UICollectionView* cv, const std::string& kind, NSIndexPath ip) {
  if (kind != UICollectionElementKindSectionHeader)
    return cv->dequeueReusableSupplementaryViewOfKind(kind, "UICollectionReusableViewf", ip);
  auto view = cv->dequeueReusableSupplementaryViewOfKind(kind, "KVRStickerSelectHeader", ip);
  // Reads the title by section from the table, not from stickers, which holds names alone.
  if (auto header = std::dynamic_pointer_cast<KVRStickerSelectHeader>(view))
    header->nameLabel->setText(stickerTable()[size_t(ip.section)].title);
  return view;
}

std::optional<CGSize> KVRStickerSelectPannel::collectionViewReferenceSizeForHeaderInSection(UICollectionView*,
                                                                                           NSInteger) {
  // The width leaves 15 on either side of the 12-wide title column; the size is the same for each
  // section.
  return CGSizeMake(42, 50);
}

// Stores the choice before calling the delegate, then reloads so the mark leaves the old cell and
// appears on the new one. Tapping the chosen sticker again does not clear it; that is left to
// cancelActionWithSender.
void KVRStickerSelectPannel::collectionViewDidSelectItemAtIndexPath(UICollectionView* cv, NSIndexPath ip) {
  selectedSticker = stickers[size_t(ip.section)][size_t(ip.item)];
  if (auto d = delegate.lock()) d->stickerPannelDidSelect(selectedSticker->stickerName.value_or(""));
  cv->reloadData();
}

void KVRStickerSelectPannel::cancelActionWithSender(UIButton*) {
  // With the choice empty, the reload below finds no cell to mark.
  selectedSticker.reset();
  // "none" is a reserved word to the delegate; no name in stickerTable() may equal it.
  if (auto d = delegate.lock()) d->stickerPannelDidSelect("none");
  collectionView->reloadData();
}

// Keeps selectedSticker, so the mark is still there when the panel is shown again.
void KVRStickerSelectPannel::closeActionWithSender(UIButton*) {
  if (auto d = delegate.lock()) d->stickerPannelDidClose();
}
