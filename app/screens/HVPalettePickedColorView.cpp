/*
 * Builds and runs the horizontal strip: a cell draws one colour slot, and the strip view fills the
 * cells from dataSource and selectedIndex. Set-up runs once from make, after the values it reads
 * are stored. After that a change goes one way: dataSource or selectedIndex is written, then the
 * collection view is reloaded and draws its cells from that state. Taps leave through the weakly
 * held delegate. A tap on the add button changes nothing here; the owner answers it with a new
 * list through update.
 */
#include "app/screens/HVPalettePickedColorView.h"

#include "platform/ui/UIView+Masonry.h"

#include <algorithm>
#include <cmath>

namespace {
// Channels run from 0 to 255; dividing by 255.0 keeps the fraction, so 216 becomes about 0.847.
UIColor::Ref rgb(int r, int g, int b) { return UIColor::colorWithRed(r / 255.0, g / 255.0, b / 255.0, 1); }
}  // namespace

HVPaletteColorCell::HVPaletteColorCell(CGRect frame) : UICollectionViewCell(frame) { setupUI(); }

// Sizes come from the frame given to the constructor. With a 40 pt cell and a margin of 6 the disc
// is 28 pt wide with corner radius 14, a full circle. The ring has radius 28 / 2 - 1 = 13, so a
// visible disc covers it and hiding the disc is enough to reveal it.
void HVPaletteColorCell::setupUI() {
  const CGRect b = bounds();
  auto ring = CAShapeLayer::layer();
  ring->setFrame(b);
  auto path = CGPathCreateMutable();
  CGPathAddArc(path, nullptr, b.size.width / 2, b.size.height / 2, (b.size.width - 2 * insetMargin) / 2 - 1,
               -M_PI / 2, 3 * M_PI / 2, false);
  ring->setPath(path);
  ring->setStrokeColor(rgb(216, 216, 216)->CGColor());
  ring->setLineWidth(1);
  ring->setLineDashPattern({5, 4});
  ring->setLineDashPhase(0);
  ring->setFillColor(UIColor::clearColor()->CGColor());
  // Index 0 keeps the ring beneath the disc and the tick, which are added later.
  contentView()->layer()->insertSublayerAtIndex(ring, 0);
  colorView = std::make_shared<UIView>();
  colorView->layer()->setCornerRadius(b.size.width / 2 - insetMargin);
  colorView->layer()->setBorderWidth(0.5);
  contentView()->addSubview(colorView);
  const CGFloat m = insetMargin;
  mas_makeConstraints(colorView, [&](MASConstraintMaker& make) { make.edges().equalTo(contentView()).insets({m, m, m, m}); });
  choosedFlagView = std::make_shared<UIImageView>();
  choosedFlagView->setImage(UIImage::imageNamed("hvpalette_color_choosed"));
  choosedFlagView->setContentMode(UIViewContentModeScaleToFill);
  choosedFlagView->setHidden(true);
  contentView()->addSubview(choosedFlagView);
  mas_makeConstraints(choosedFlagView, [&](MASConstraintMaker& make) {
    make.center().equalTo(contentView());
    make.size().equalTo(CGSizeMake(24, 24));
  });
}

// Cells are reused, so both branches set the visibility again instead of relying on what the
// previous use left.
void HVPaletteColorCell::configure(std::optional<HVPColor> c, bool selected) {
  color = c;
  if (c) {
    colorView->setBackgroundColor(c->uiColor());
    colorView->setHidden(false);
    // Colours with luma above 0.9 get a thin grey edge, or they would vanish on the white sheet:
    // luma 0.95 leaves 0.05 and gets the edge, luma 0.5 does not.
    if (1 - c->luma() < 0.1) {
      colorView->layer()->setBorderWidth(0.5);
      colorView->layer()->setBorderColor(rgb(238, 238, 238)->CGColor());
    } else {
      colorView->layer()->setBorderWidth(0);
    }
  } else {
    colorView->setHidden(true);
  }
  choosedFlagView->setHidden(!selected);
}

std::shared_ptr<HVPalettePickedColorView> HVPalettePickedColorView::make(
    int maxColorNum, const std::string& addi18n, const std::shared_ptr<HVPalettePickedColorViewDelegate>& delegate,
    const std::vector<HVPColor>& colors) {
  auto v = std::make_shared<HVPalettePickedColorView>();
  v->addi18n = addi18n;
  v->delegate = delegate;
  v->dataSource = colors;
  v->maxColorNum = maxColorNum;
  // Has to come last: setupUI reads addi18n and hands the view to the collection view as its data
  // source. selectedIndex stays unset, so the initial colours show without a tick.
  v->setupUI();
  return v;
}

void HVPalettePickedColorView::setupUI() {
  auto me = self<HVPalettePickedColorView>();
  addBtn = UIButton::buttonWithType(UIButtonTypeCustom);
  addBtn->setImage(UIImage::imageNamed("hvpalette_color_add"), UIControlStateNormal);
  addBtn->setTitle(addi18n, UIControlStateNormal);
  auto font = UIFont::fontWithName("PingFangSC-Semibold", 11);
  addBtn->titleLabel()->setFont(font ? font : UIFont::boldSystemFontOfSize(11));
  addBtn->setTitleColor(rgb(45, 45, 45), UIControlStateNormal);
  addBtn->setContentEdgeInsets({0, 4, 0, 10});
  addBtn->layer()->setBorderWidth(1);
  addBtn->layer()->setBorderColor(rgb(238, 238, 238)->CGColor());
  addBtn->layer()->setCornerRadius(param.addBtnSize.height / 2);
  addBtn->sizeToFit();
  // The button belongs to this view, so a strong capture in its action would form a cycle and keep
  // the view alive.
  std::weak_ptr<HVPalettePickedColorView> weak = me;
  addBtn->addAction([weak](UIControl*) {
    if (auto s = weak.lock()) s->addAction();
  }, UIControlEventTouchUpInside);
  addSubview(addBtn);
  // Read after sizeToFit, so the width follows the title, image and insets; a longer translation
  // gets a wider button.
  const CGFloat fitted = addBtn->frame().size.width;
  mas_makeConstraints(addBtn, [&](MASConstraintMaker& make) {
    make.leading().equalTo(me).offset(32);
    make.centerY().equalTo(me);
    make.width().equalTo(fitted);
    make.height().equalTo(param.addBtnSize.height);
  });
  auto layout = std::make_shared<UICollectionViewFlowLayout>();
  layout->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
  layout->setSectionInset({0, 0, 0, 0});
  layout->setMinimumLineSpacing(0);
  layout->setMinimumInteritemSpacing(0);
  layout->setItemSize({param.cellDimensions, param.cellDimensions});
  collectionView = std::make_shared<UICollectionView>(frame(), layout);
  collectionView->setContentInset({0, param.sideMargin, 0, param.sideMargin});
  // The offset matches the left inset, so the row starts with its 6 pt margin in view.
  collectionView->setContentOffset({-param.sideMargin, 0});
  collectionView->setAlwaysBounceHorizontal(true);
  collectionView->setAlwaysBounceVertical(false);
  collectionView->setBackgroundColor(UIColor::clearColor());
  collectionView->setShowsHorizontalScrollIndicator(false);
  collectionView->setDelegate(me);
  collectionView->setDataSource(me);
  collectionView->registerClass<HVPaletteColorCell>(param.cellIdentifier);
  collectionView->setPrefetchingEnabled(false);
  addSubview(collectionView);
  mas_makeConstraints(collectionView, [&](MASConstraintMaker& make) {
    make.leading().equalTo(mas_trailing(addBtn)).offset(6);
    make.top().equalTo(me);
    make.bottom().equalTo(me);
    make.trailing().equalTo(me);
  });
}

// Adds the white fades at both ends of the row once, on the first pass where the collection view
// has a width; leftGradientLayer doubles as the "done" mark. They can't be made in setupUI,
// because their frames come from the finished layout.
void HVPalettePickedColorView::layoutSubviews() {
  UIView::layoutSubviews();
  if (collectionView->frame().size.width <= 0 || leftGradientLayer) return;
  const CGFloat h = bounds().size.height;
  leftGradientLayer = CAGradientLayer::layer();
  leftGradientLayer->setFrame(CGRectMake(collectionView->frame().origin.x, 0, 8, h));
  // The clear end is white with alpha 0 rather than clearColor, which is transparent black and
  // could tint the fade grey.
  leftGradientLayer->setColors({UIColor::whiteColor()->CGColor(), UIColor::colorWithWhite(1, 0)->CGColor()});
  leftGradientLayer->setStartPoint({0, 0.5});
  leftGradientLayer->setEndPoint({1, 0.5});
  rightGradientLayer = CAGradientLayer::layer();
  rightGradientLayer->setFrame(CGRectMake(bounds().size.width - 10, 0, 10, h));
  rightGradientLayer->setColors({UIColor::colorWithWhite(1, 0)->CGColor(), UIColor::whiteColor()->CGColor()});
  rightGradientLayer->setStartPoint({0, 0.5});
  rightGradientLayer->setEndPoint({1, 0.5});
  layer()->addSublayer(leftGradientLayer);
  layer()->addSublayer(rightGradientLayer);
}

// Replaces the list and redraws without telling the delegate. A missing list and an empty one both
// clear the strip. Otherwise index 0 is ticked, which is the colour just added when the picker
// calls this from didTapAdd.
void HVPalettePickedColorView::update(const std::optional<std::vector<HVPColor>>& colors) {
  if (colors && !colors->empty()) {
    dataSource = *colors;
    selectedIndex = 0;
  } else {
    selectedIndex.reset();
    dataSource.reset();
  }
  collectionView->reloadData();
  collectionView->setContentOffset({0, 0}, false);
}

void HVPalettePickedColorView::addAction() {
  if (auto d = delegate.lock()) d->didTapAdd();
}

// The count is the limit, not the number of colours: with a limit of 10 and 3 colours there are 10
// cells, and items 3 to 9 are drawn empty. A negative limit counts as 0.
NSInteger HVPalettePickedColorView::collectionViewNumberOfItemsInSection(UICollectionView*, NSInteger) {
  return std::max(maxColorNum, 0);
}

std::shared_ptr<UICollectionViewCell> HVPalettePickedColorView::collectionViewCellForItemAtIndexPath(UICollectionView* cv,
                                                                                                     NSIndexPath ip) {
  auto cell = cv->dequeueReusableCell<HVPaletteColorCell>(param.cellIdentifier, ip);
  const auto i = ip.item;
  if (dataSource && i < NSInteger(dataSource->size())) {
    cell->configure((*dataSource)[size_t(i)], selectedIndex && *selectedIndex == i);
  } else {
    // Clears what a reused cell may still show from an earlier colour, leaving just the dashed
    // ring.
    cell->color.reset();
    cell->colorView->setHidden(true);
    cell->choosedFlagView->setHidden(true);
  }
  return cell;
}

void HVPalettePickedColorView::collectionViewDidSelectItemAtIndexPath(UICollectionView* cv, NSIndexPath ip) {
  // Empty cells can be tapped too; they have no colour to report, and this check keeps the index
  // below within range.
  if (!dataSource || ip.item >= NSInteger(dataSource->size())) return;
  selectedIndex = int(ip.item);
  // The reload removes the old tick and draws the new one; the layout pass completes it before the
  // scroll starts.
  cv->reloadData();
  cv->layoutIfNeeded();
  cv->scrollToItemAtIndexPath(ip, UICollectionViewScrollPositionCenteredHorizontally, true);
  if (auto d = delegate.lock()) d->didSelectColor((*dataSource)[size_t(ip.item)]);
}

std::optional<CGSize> HVPalettePickedColorView::collectionViewSizeForItemAtIndexPath(UICollectionView*, NSIndexPath) {
  return CGSizeMake(param.cellDimensions, param.cellDimensions);
}
