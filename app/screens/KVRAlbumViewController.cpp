#include "app/screens/KVRAlbumViewController.h"

#include "app/foundation/AppColors.h"
#include "app/foundation/VantorOrderManager.h"
#include "app/screens/KVRSaveViewController.h"
#include "app/screens/KVRStyle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/services/BottomSheet.h"
#include "platform/services/ProgressHUD.h"
#include "uikit/veloxa/Veloxa.h"

#include <algorithm>
#include <cstdio>

namespace {
const char* const kCellId = "KVRAlbumCollectionViewCell";

bool sameRecord(const std::shared_ptr<KVRCameraOrder>& a, const std::shared_ptr<KVRCameraOrder>& b) {
  return a && b && (a == b || a->orderId() == b->orderId());
}

// Image height over width, or nothing when the order's image did not load.
std::optional<CGFloat> aspect(const std::shared_ptr<UIImage>& image) {
  if (!image || !(image->size().width > 0)) return std::nullopt;
  return image->size().height / image->size().width;
}
}  // namespace

// ---- the bottom bar

KVRAlbumTooBar::KVRAlbumTooBar(CGRect frame) : UIView(frame) {
  setBackgroundColor(UIColor::whiteColor());
  KVRCard_applyShadow(*layer(), 15, {AppColors::appGrayTextColor(), 0.1f, 2, {0, -1}});
  layer()->setMaskedCorners(CACornerMask(3));
  deleteButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
  deleteButton_->setTitleColor(UIColor::systemRedColor(), UIControlStateNormal);
  deleteButton_->setTitleColor(AppColors::appGrayTextColor(), UIControlStateDisabled);
  deleteButton_->setTitle("删除(0)", UIControlStateDisabled);
  deleteButton_->titleLabel()->setFont(UIFont::systemFontOfSize(15));
  deleteButton_->setEnabled(false);
  deleteButton_->addAction([this](UIControl* c) { deleteActionWithSender(dynamic_cast<UIButton*>(c)); },
                           UIControlEventTouchUpInside);
  addSubview(deleteButton_);
  mas_makeConstraints(deleteButton_, [&](MASConstraintMaker& make) {
    make.centerX().equalTo(this);
    make.top().equalTo(this).offset(20);
    make.height().equalTo(36);
  });
}

void KVRAlbumTooBar::refreshDeleteButton() {
  deleteButton_->setTitle("删除(" + std::to_string(deleteCount_) + ")", UIControlStateNormal);
  deleteButton_->setEnabled(deleteCount_ != 0);
}

void KVRAlbumTooBar::deleteActionWithSender(UIButton*) {
  if (auto d = delegate_.lock()) d->albumTooBarDidDelete();
}

// ---- the card

KVRAlbumCollectionViewCell::KVRAlbumCollectionViewCell(CGRect frame) : UICollectionViewCell(frame) {
  setBackgroundColor(UIColor::clearColor());
  KVRCard_applyShadow(*layer(), 8, {AppColors::appDarkTextColor()});
  auto content = contentView();
  content->setBackgroundColor(UIColor::whiteColor());
  content->layer()->setCornerRadius(8);
  content->setClipsToBounds(true);

  imgV_ = std::make_shared<UIImageView>();
  imgV_->setContentMode(UIViewContentModeScaleAspectFit);
  content->addSubview(imgV_);
  mas_makeConstraints(imgV_, [&](MASConstraintMaker& make) {
    make.leading().top().trailing().equalTo(content);
    make.height().equalTo(60);
  });

  auto label = [&](UIFont::Ref font, UIColor::Ref color) {
    auto l = std::make_shared<UILabel>();
    l->setFont(std::move(font));
    l->setTextColor(std::move(color));
    content->addSubview(l);
    return l;
  };
  timeL_ = label(UIFont::systemFontOfSize(12, UIFontWeightMedium), AppColors::appGrayTextColor());
  detailL_ = label(UIFont::systemFontOfSize(12, UIFontWeightMedium), AppColors::appGrayTextColor());
  detailL_->setNumberOfLines(2);
  titleL_ = label(UIFont::systemFontOfSize(14, UIFontWeightSemibold), AppColors::appDarkTextColor());
  mas_makeConstraints(timeL_, [&](MASConstraintMaker& make) {
    make.leading().equalTo(content).offset(12);
    make.trailing().equalTo(content).offset(-12);
    make.bottom().equalTo(content).offset(-12);
  });
  mas_makeConstraints(detailL_, [&](MASConstraintMaker& make) {
    make.leading().equalTo(content).offset(12);
    make.trailing().equalTo(content).offset(-12);
    make.bottom().equalTo(mas_top(timeL_)).offset(-12);
  });
  mas_makeConstraints(titleL_, [&](MASConstraintMaker& make) {
    make.leading().equalTo(content).offset(12);
    make.trailing().equalTo(content).offset(-12);
    make.bottom().equalTo(mas_top(detailL_)).offset(-12);
  });

  auto mark = UIImage::imageNamed("选中");
  selectImg_ = std::make_shared<UIImageView>(mark ? mark->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate)
                                                  : nullptr);
  selectImg_->setTintColor(AppColors::themeColor());
  selectImg_->setBackgroundColor(UIColor::clearColor());
  selectImg_->setHidden(true);
  content->addSubview(selectImg_);
  mas_makeConstraints(selectImg_, [&](MASConstraintMaker& make) {
    make.center().equalTo(content);
    make.size().equalTo(CGSizeMake(60, 41.860465116279066));
  });
}

void KVRAlbumCollectionViewCell::setHasSelected(bool s) {
  hasSelected_ = s;
  selectImg_->setHidden(!s);
}

void KVRAlbumCollectionViewCell::refresh() {
  if (!order_) return;
  auto image = order_->hightDisplayImage();
  imgV_->setImage(image);
  auto spec = order_->product();
  titleL_->setText(spec ? spec->name() : "");
  char detail[128] = "";
  if (spec)
    std::snprintf(detail, sizeof detail, "%dx%dpx\t%dx%dmm", int(spec->width_px()), int(spec->height_px()),
                  int(spec->width_mm()), int(spec->height_mm()));
  detailL_->setText(detail);
  NSDateFormatter formatter;
  formatter.setDateFormat("yyyy-MM-dd\tHH:mm:ss");
  timeL_->setText(formatter.stringFromDate(order_->orderDate()));
  const auto a = aspect(imgV_->image());
  const CGFloat column = KVRAlbumViewController::columnWidth();
  const CGFloat height = a ? column * *a : column;
  mas_updateConstraints(imgV_, [&](MASConstraintMaker& make) { make.height().equalTo(height); });
  layoutIfNeeded();
}

// ---- the screen

CGFloat KVRAlbumViewController::columnWidth() { return (Veloxa::w() - 36) * 0.5; }

CGRect KVRAlbumViewController::showToolBar() const {
  const CGFloat s = Veloxa::safeBottomHeight();
  return {0, Veloxa::h() - s - 60, Veloxa::w(), s + 60};
}

CGRect KVRAlbumViewController::hideToolBar() const {
  return {0, Veloxa::h(), Veloxa::w(), Veloxa::safeBottomHeight() + 60};
}

void KVRAlbumViewController::viewDidLoad() {
  KVRBaseViewController::viewDidLoad();
  fakeNav()->titleLabel()->setText("图库");

  saveBtn_ = UIButton::buttonWithType(UIButtonTypeCustom);
  saveBtn_->setTitle("编辑", UIControlStateNormal);
  saveBtn_->setTitle("完成", UIControlStateSelected);
  saveBtn_->setTitleColor(AppColors::appDarkTextColor(), UIControlStateNormal);
  saveBtn_->titleLabel()->setFont(UIFont::systemFontOfSize(15));
  saveBtn_->addTarget(self<KVRAlbumViewController>(), &KVRAlbumViewController::editActionWithSender,
                      UIControlEventTouchUpInside);
  fakeNav()->addSubview(saveBtn_);
  mas_makeConstraints(saveBtn_, [&](MASConstraintMaker& make) {
    make.right().equalTo(fakeNav()).offset(-10);
    make.bottom().equalTo(fakeNav());
    make.size().equalTo(CGSizeMake(44, 44));
  });
  mas_makeConstraints(saveBtn_->imageView(), [&](MASConstraintMaker& make) { make.size().equalTo(CGSizeMake(20, 20)); });

  auto layout = std::make_shared<UICollectionViewFlowLayout>();
  layout->setMinimumLineSpacing(12);
  layout->setMinimumInteritemSpacing(12);
  collectionView_ = std::make_shared<UICollectionView>(CGRectZero, layout);
  collectionView_->setContentInset({12, 12, 12, 12});
  collectionView_->setContentOffset({-12, -12});
  collectionView_->setBackgroundColor(UIColor::clearColor());
  collectionView_->setShowsVerticalScrollIndicator(false);
  collectionView_->setShowsHorizontalScrollIndicator(false);
  collectionView_->registerClass<KVRAlbumCollectionViewCell>(kCellId);
  collectionView_->setDataSource(self<KVRAlbumViewController>());
  collectionView_->setDelegate(self<KVRAlbumViewController>());
  view()->addSubview(collectionView_);
  mas_makeConstraints(collectionView_, [&](MASConstraintMaker& make) {
    make.leading().trailing().bottom().equalTo(view());
    make.top().equalTo(mas_bottom(fakeNav()));
  });

  toolBar_ = std::make_shared<KVRAlbumTooBar>(hideToolBar());
  toolBar_->setDelegate(self<KVRAlbumViewController>());
  view()->addSubview(toolBar_);

  ProgressHUD::show();
  // After the orders still being written (a save sheet's order just saved).
  VantorOrderManager::shareManager()->afterWrites([weak = weakSelf<KVRAlbumViewController>()] {
    if (auto self = weak.lock()) self->loadOrders();
    else ProgressHUD::dismiss();
  });
}

void KVRAlbumViewController::loadOrders() {
  orders_ = VantorOrderManager::shareManager()->fetchOrders();
  collectionView_->reloadData();
  ProgressHUD::dismiss();
}

bool KVRAlbumViewController::isSelected(const std::shared_ptr<KVRCameraOrder>& order) const {
  return std::any_of(selectedOrders_.begin(), selectedOrders_.end(),
                     [&](const auto& o) { return sameRecord(o, order); });
}

NSInteger KVRAlbumViewController::collectionViewNumberOfItemsInSection(UICollectionView*, NSInteger) {
  return NSInteger(orders_.size());
}

std::shared_ptr<UICollectionViewCell> KVRAlbumViewController::collectionViewCellForItemAtIndexPath(UICollectionView* cv,
                                                                                                 NSIndexPath ip) {
  auto cell = cv->dequeueReusableCell<KVRAlbumCollectionViewCell>(kCellId, ip);
  cell->setOrder(orders_.at(size_t(ip.item)));
  cell->refresh();
  cell->setHasSelected(isSelected(cell->order()));
  return cell;
}

std::optional<CGSize> KVRAlbumViewController::collectionViewSizeForItemAtIndexPath(UICollectionView*, NSIndexPath ip) {
  const CGFloat w = columnWidth();
  if (size_t(ip.item) >= orders_.size()) return CGSize{w, w + 95};
  const auto a = aspect(orders_[size_t(ip.item)]->hightDisplayImage());
  return CGSize{w, (a ? w * *a : w) + 95};
}

void KVRAlbumViewController::collectionViewDidSelectItemAtIndexPath(UICollectionView* cv, NSIndexPath ip) {
  cv->deselectItemAtIndexPath(ip, true);
  // Sliding in, a card tap is the second tap of the one that opened the album.
  if (!isShown() || size_t(ip.item) >= orders_.size()) return;
  auto order = orders_[size_t(ip.item)];
  if (selectMode_) {
    auto it = std::find_if(selectedOrders_.begin(), selectedOrders_.end(),
                           [&](const auto& o) { return sameRecord(o, order); });
    if (it != selectedOrders_.end())
      selectedOrders_.erase(it);
    else
      selectedOrders_.push_back(order);
    collectionView_->reloadData();
    toolBar_->setDeleteCount(NSInteger(selectedOrders_.size()));
    toolBar_->refreshDeleteButton();
    return;
  }
  auto sheet = std::make_shared<KVRSaveViewController>();
  sheet->setProduct(order->product());
  sheet->setImage(order->hightDisplayImage());
  sheet->setOrder(order);
  BottomSheet_present(self<UIViewController>(), sheet, nullptr, CGRectZero);
}

void KVRAlbumViewController::moveToolBar(CGRect frame) {
  UIView::animateWithDuration(0.4, 0, UIViewAnimationOptionBeginFromCurrentState,
                              [bar = toolBar_, frame] { bar->setFrame(frame); }, [](bool) {});
}

void KVRAlbumViewController::editActionWithSender(UIButton*) {
  feedBackGenertor()->impactOccurred();
  saveBtn_->setSelected(!saveBtn_->isSelected());
  selectMode_ = !selectMode_;
  selectedOrders_.clear();
  toolBar_->setDeleteCount(0);
  toolBar_->refreshDeleteButton();
  collectionView_->reloadData();
  moveToolBar(selectMode_ ? showToolBar() : hideToolBar());
}

void KVRAlbumViewController::albumTooBarDidDelete() {
  feedBackGenertor()->impactOccurred();
  selectMode_ = false;
  saveBtn_->setSelected(false);
  moveToolBar(hideToolBar());
  for (const auto& order : selectedOrders_) VantorOrderManager::shareManager()->deleteOrder(order);
  orders_.erase(std::remove_if(orders_.begin(), orders_.end(), [&](const auto& o) { return isSelected(o); }),
                orders_.end());
  selectedOrders_.clear();
  toolBar_->setDeleteCount(0);
  toolBar_->refreshDeleteButton();
  collectionView_->reloadData();
}
