/*
 * Shows a horizontal strip of square tiles, each an icon over a title, and reports the tile that
 * was tapped. The nested Lister feeds the collection view from the strip's records and turns a
 * selection into a call of the strip's handler, reading both from the strip at the time of use.
 * Setting new records does not redraw anything by itself, so the owner has to reload the
 * collection view afterwards; a new handler works from the next tap on.
 */
#include "app/screens/KVRHomeFuncView.h"

#include "app/foundation/AppColors.h"
#include "app/screens/KVRStyle.h"
#include "platform/ui/UIView+Masonry.h"

namespace {
const char* const kCellId = "KVRHomeFuncCell";
}

std::vector<KVRHomeFuncModel> KVRHomeFuncModel::homeItems() {
  return {
      {KVRHomeFunc::allProducts, "全部尺寸", "全部尺寸"}, {KVRHomeFunc::albulm, "图库", "图库"},
      {KVRHomeFunc::crop, "裁剪", "剪切"},                {KVRHomeFunc::changeSize, "改大小", "大小"},
      {KVRHomeFunc::changeColor, "换底色", "颜色"},
  };
}

KVRHomeFuncCell::KVRHomeFuncCell(CGRect frame) : UICollectionViewCell(frame) { setupUI(); }

void KVRHomeFuncCell::setupUI() {
  setBackgroundColor(UIColor::clearColor());
  KVRCard_applyShadow(*layer(), 8, {AppColors::appDarkTextColor()});
  contentView()->setBackgroundColor(AppColors::themeColor()->colorWithAlphaComponent(0.9));
  contentView()->layer()->setCornerRadius(8);

  auto box = std::make_shared<UIView>();
  box->setBackgroundColor(UIColor::clearColor());
  box->layer()->setCornerRadius(4);
  box->setClipsToBounds(true);
  contentView()->addSubview(box);
  // In a 68-point tile the box centre sits at 34 - 6 = 28, so it spans 13 to 43 and leaves room
  // for the title, whose bottom edge is at 60.
  mas_makeConstraints(box, [&](MASConstraintMaker& make) {
    make.size().equalTo(CGSizeMake(30, 30));
    make.centerX().equalTo(contentView());
    make.centerY().equalTo(contentView()).offset(-6);
  });

  imgView_ = std::make_shared<UIImageView>();
  imgView_->setContentMode(UIViewContentModeScaleAspectFill);
  box->addSubview(imgView_);
  mas_makeConstraints(imgView_, [&](MASConstraintMaker& make) {
    make.size().equalTo(CGSizeMake(21, 21));
    make.center().equalTo(box);
  });

  nameLabel_ = std::make_shared<UILabel>();
  nameLabel_->setTextColor(AppColors::appDarkTextColor());
  nameLabel_->setTextAlignment(NSTextAlignmentCenter);
  nameLabel_->setFont(UIFont::systemFontOfSize(12));
  addSubview(nameLabel_);
  mas_makeConstraints(nameLabel_, [&](MASConstraintMaker& make) {
    make.leading().trailing().equalTo(this);
    make.bottom().equalTo(this).offset(-8);
  });
}

class KVRHomeFuncView::Lister : public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
 public:
  explicit Lister(KVRHomeFuncView* owner) : owner_(owner) {}
  NSInteger collectionViewNumberOfItemsInSection(UICollectionView*, NSInteger) override {
    return NSInteger(owner_->dataSource_.size());
  }
  std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(UICollectionView* cv,
                                                                             NSIndexPath ip) override {
    auto cell = cv->dequeueReusableCell<KVRHomeFuncCell>(kCellId, ip);
    const auto& model = owner_->dataSource_.at(size_t(ip.item));
    // Tiles are reused, so text and image are both written every time, with an empty title or no
    // image where the record has none; otherwise the previous record's would remain.
    cell->nameLabel()->setText(model.funcName.value_or(""));
    cell->imgView()->setImage(model.funcIcon ? UIImage::imageNamed(*model.funcIcon) : nullptr);
    return cell;
  }
  void collectionViewDidSelectItemAtIndexPath(UICollectionView*, NSIndexPath ip) override {
    // Records may have been replaced without a reload, so the tapped position is checked against
    // the current count; without a handler the tap does nothing.
    if (size_t(ip.item) >= owner_->dataSource_.size() || !owner_->funcHandle_) return;
    KVRHomeFuncModel copy = owner_->dataSource_[size_t(ip.item)];
    // The handler may replace the strip's records or handler; it gets its own copies.
    auto handle = owner_->funcHandle_;
    handle(copy);
  }

 private:
  KVRHomeFuncView* owner_;  // owns this object
};

KVRHomeFuncView::KVRHomeFuncView(CGRect frame) : UIView(frame) { setupUI(); }

void KVRHomeFuncView::setupUI() {
  setBackgroundColor(UIColor::clearColor());
  auto layout = std::make_shared<UICollectionViewFlowLayout>();
  layout->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
  // Five tiles take 5 * 68 + 4 * 19 = 416 points plus 30 of insets, so the strip scrolls wherever
  // it is narrower than 446.
  layout->setItemSize({68, 68});
  layout->setMinimumLineSpacing(19);
  layout->setMinimumInteritemSpacing(19);
  collectionView_ = std::make_shared<UICollectionView>(bounds(), layout);
  collectionView_->setContentInset({0, 15, 0, 15});
  // The first tile starts at the inset, as a collection view shows it at first.
  collectionView_->setContentOffset({-15, 0});
  collectionView_->setBackgroundColor(UIColor::clearColor());
  collectionView_->setShowsHorizontalScrollIndicator(false);
  collectionView_->setShowsVerticalScrollIndicator(false);
  collectionView_->registerClass<KVRHomeFuncCell>(kCellId);
  // The lister points back to the strip with a plain pointer, which stays valid while the strip
  // holds it in lister_; shared ownership both ways would keep the two alive forever.
  lister_ = std::make_shared<Lister>(this);
  collectionView_->setDataSource(lister_);
  collectionView_->setDelegate(lister_);
  addSubview(collectionView_);
  mas_makeConstraints(collectionView_, [&](MASConstraintMaker& make) { make.edges().equalTo(this); });
}
