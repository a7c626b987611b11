/*
 * Lists the saved orders as cards, reads their pictures in the background, and opens an order's
 * save sheet or deletes chosen orders. viewDidLoad waits for pending order writes, then loadOrders
 * fills the grid and queues a read for each picture not yet loaded. A worker reads and reduces the
 * picture, and imageRead takes the answer on the main queue, where the screen's lists are changed.
 * unread_ decides which answers still count, opening_ marks a tapped card waiting for its picture,
 * and presenting_ one waiting for its sheet. In select mode taps change selectedOrders_ instead,
 * which the bottom bar's delete then works through.
 */
#include "app/screens/KVRAlbumViewController.h"

#include "app/foundation/AppColors.h"
#include "app/foundation/VantorOrderManager.h"
#include "app/screens/KVRSaveViewController.h"
#include "app/screens/KVRStyle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/services/BottomSheet.h"
#include "platform/services/ProgressHUD.h"
#include "platform/ui/UIWindow.h"
#include "uikit/veloxa/Veloxa.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace {
const char* const kCellId = "KVRAlbumCollectionViewCell";

// Two objects with the same orderId count as one order, so a selection still matches if the list
// holds another object for the same record. Null matches nothing, not even null.
bool sameRecord(const std::shared_ptr<KVRCameraOrder>& a, const std::shared_ptr<KVRCameraOrder>& b) {
  return a && b && (a == b || a->orderId() == b->orderId());
}

// The album's reads of the orders' pictures, one at a time, in the order asked.
const dispatch_queue_t& imageQueue() {
  static const auto queue = dispatch_queue_create("org.kalmora.album.images", DISPATCH_QUEUE_SERIAL);
  return queue;
}

// Refused memory for a large picture is a picture that did not load.
std::shared_ptr<UIImage> readPicture(const std::string& path) {
  try {
    return KVRCameraOrder::readImageFile(path);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Image height over width, or nothing when the order's image did not load.
std::optional<CGFloat> aspect(const std::shared_ptr<UIImage>& image) {
  // An image 400 wide and 600 high gives 1.5. Where this returns nothing, the card and its size
  // fall back to a square picture.
  if (!image || !(image->size().width > 0)) return std::nullopt;
  return image->size().height / image->size().width;
}
}  // namespace

// ---- the bottom bar

KVRAlbumTooBar::KVRAlbumTooBar(CGRect frame) : UIView(frame) {
  setBackgroundColor(UIColor::whiteColor());
  KVRCard_applyShadow(*layer(), 15, {AppColors::appGrayTextColor(), 0.1f, 2, {0, -1}});
  // The mask holds the bits for the two top corners, so the bar's lower edge stays square against
  // the screen's end.
  layer()->setMaskedCorners(CACornerMask(3));
  deleteButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
  deleteButton_->setTitleColor(UIColor::systemRedColor(), UIControlStateNormal);
  deleteButton_->setTitleColor(AppColors::appGrayTextColor(), UIControlStateDisabled);
  // The disabled title is fixed because the button is disabled exactly when the count is 0;
  // refreshDeleteButton therefore rewrites just the normal title.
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

// setDeleteCount merely stores the number, so this has to be called after it for the title and the
// enabled state to follow.
void KVRAlbumTooBar::refreshDeleteButton() {
  deleteButton_->setTitle("删除(" + std::to_string(deleteCount_) + ")", UIControlStateNormal);
  deleteButton_->setEnabled(deleteCount_ != 0);
}

// The delegate is held weakly; if it has gone, the tap does nothing.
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
    // A starting height only; refresh replaces it with one that fits the order's picture.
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
  // The labels are stacked upward from the card's bottom: time, then detail, then title. Their
  // three gaps of 12 take 36 of the 95 points the cell size adds below the picture, leaving 59 for
  // the text.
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
  // As a template the mark is drawn in the tint color set below rather than in its own colors.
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

// Fills the card from the order given to setOrder, which must come first; without an order the
// card keeps what it showed.
void KVRAlbumCollectionViewCell::refresh() {
  if (!order_) return;
  // Only a picture already read: reading it here held the main thread.
  imgV_->setImage(order_->loadedImage());
  auto spec = order_->product();
  titleL_->setText(spec ? spec->name() : "");
  // Starts empty, so that an order without a product clears the text a reused card had before.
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
  // The same rule as in collectionViewSizeForItemAtIndexPath, and the two must stay in step:
  // otherwise the picture would run into the labels or leave a gap above them.
  const CGFloat height = a ? column * *a : column;
  // Updates the height constraint made in the constructor; making another at each refresh would
  // pile up conflicting heights on a reused card.
  mas_updateConstraints(imgV_, [&](MASConstraintMaker& make) { make.height().equalTo(height); });
  layoutIfNeeded();
}

// ---- the screen

CGFloat KVRAlbumViewController::columnWidth() { return (Veloxa::w() - 36) * 0.5; }

// On a screen 812 high with a bottom safe area of 34 this gives y = 718 and height 94, so the bar
// reaches the screen's end.
CGRect KVRAlbumViewController::showToolBar() const {
  const CGFloat s = Veloxa::safeBottomHeight();
  return {0, Veloxa::h() - s - 60, Veloxa::w(), s + 60};
}

// The same size as the shown frame but starting at the screen's bottom edge, so the slide moves
// the bar without resizing it.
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
  // These side insets and the spacing of 12 between columns make up the 36 that columnWidth
  // subtracts; changing one calls for changing the other.
  collectionView_->setContentInset({12, 12, 12, 12});
  // Starts the list at its top inset, so that the first row lies 12 below the navigation bar.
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

  // The spinner stays until loadOrders hides it, or until the callback below finds the screen gone
  // and hides it itself.
  ProgressHUD::show();
  // After the orders still being written (a save sheet's order just saved).
  VantorOrderManager::shareManager()->afterWrites([weak = weakSelf<KVRAlbumViewController>()] {
    if (auto self = weak.lock()) self->loadOrders();
    else ProgressHUD::dismiss();
  });
}

// Queued reads share the flag through their own pointer, so they can still test it after the
// screen is destroyed. A read already past that test runs to its end, and its answer is dropped
// because the weak reference no longer locks.
KVRAlbumViewController::~KVRAlbumViewController() {
  *alive_ = false;
  // A tapped card's read answers nothing once the screen has gone.
  if (opening_) ProgressHUD::dismiss();
}

// The grid appears before any picture is read here; the cards without one are square until
// imageRead reloads them one by one.
void KVRAlbumViewController::loadOrders() {
  orders_ = VantorOrderManager::shareManager()->fetchOrders();
  collectionView_->reloadData();
  ProgressHUD::dismiss();
  loadImages();
}

void KVRAlbumViewController::loadImages() {
  unread_.clear();
  for (const auto& order : orders_)
    if (!order->loadedImage()) {
      // imageRead accepts an answer only for an order in this list, so each queued order has to be
      // entered.
      unread_.push_back(order);
      readImage(order, false);
    }
}

// A tapped card's read does not wait behind the others.
void KVRAlbumViewController::readImage(const std::shared_ptr<KVRCameraOrder>& order, bool tapped) {
  // Held weakly, so that a waiting read does not keep an order alive that the album has let go.
  // The path is copied into the block, so the worker does not need the order.
  std::weak_ptr<KVRCameraOrder> weakOrder = order;
  auto weak = weakSelf<KVRAlbumViewController>();
  auto queue = tapped ? dispatch_get_global_queue(QOS_CLASS_USER_INITIATED, 0) : imageQueue();
  // Taken before the block is queued, so the worker does not touch the screen's metrics.
  const CGFloat column = columnWidth(), scale = UIScreen::mainScreen()->scale();
  dispatch_async(queue, [weak, weakOrder, alive = alive_, path = order->imageFilePath(), column, scale] {
    // The worker tests the flag and leaves weak unlocked; locking it here could make the worker
    // drop the last reference and destroy the screen off the main thread.
    if (!*alive) return;
    auto image = readPicture(path);
    // Averaged down here for its card, so that scrolling to it does not.
    if (const auto a = aspect(image)) {
      try {
        // If memory runs out in this step the picture is still passed on, just without its reduced
        // copy.
        UIImageView::prepareReduction(image, {column, column * *a}, UIViewContentModeScaleAspectFit, scale);
      } catch (const std::bad_alloc&) {
      }
    }
    // A failed read is reported too, with a null image, so that the order leaves unread_ and a
    // spinner waiting for it is hidden.
    dispatch_async(dispatch_get_main_queue(), [weak, weakOrder, image] {
      auto self = weak.lock();
      auto order = weakOrder.lock();
      if (self && order) self->imageRead(order, image);
    });
  });
}

void KVRAlbumViewController::imageRead(const std::shared_ptr<KVRCameraOrder>& order,
                                       const std::shared_ptr<UIImage>& image) {
  // Either read of a tapped order may answer first, the queued one or the tapped one. Whichever
  // does ends the wait, and the later one no longer finds the order in opening_ or unread_.
  const bool opening = opening_ == order;
  if (opening) {
    opening_ = nullptr;
    ProgressHUD::dismiss();
  }
  // The first answer for an order counts; the other read's finds it read.
  auto it = std::find(unread_.begin(), unread_.end(), order);
  if (it == unread_.end()) return;
  // Taken out even when the image is null: a later tap then goes straight to presentSheet instead
  // of reading the file again.
  unread_.erase(it);
  order->setHightDisplayImage(image);
  // Only the card of this order, if it is still listed, takes it (with its
  // height); a cell reused meanwhile for another order is left alone.
  auto listed = std::find(orders_.begin(), orders_.end(), order);
  if (listed != orders_.end())
    collectionView_->reloadItemsAtIndexPaths({NSIndexPath::indexPathForItem(listed - orders_.begin(), 0)});
  // The tap is dropped if, while the picture was read, the order was deleted, the screen was left
  // or select mode was turned on.
  if (opening && listed != orders_.end() && isShown() && !selectMode_) presentSheet(order);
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
  // Set on each use, because a reused cell may still carry the mark of another order.
  cell->setHasSelected(isSelected(cell->order()));
  return cell;
}

// The picture's height plus 95 for the labels. On a screen 390 wide a column is (390 - 36) / 2 =
// 177; a picture with ratio 1.5 is 265.5 high and its card 360.5, while one not yet loaded gets
// 177 + 95 = 272.
std::optional<CGSize> KVRAlbumViewController::collectionViewSizeForItemAtIndexPath(UICollectionView*, NSIndexPath ip) {
  const CGFloat w = columnWidth();
  if (size_t(ip.item) >= orders_.size()) return CGSize{w, w + 95};
  const auto a = aspect(orders_[size_t(ip.item)]->loadedImage());
  return CGSize{w, (a ? w * *a : w) + 95};
}

void KVRAlbumViewController::collectionViewDidSelectItemAtIndexPath(UICollectionView* cv, NSIndexPath ip) {
  // The collection view's own selection is not used; what is chosen is kept in selectedOrders_ and
  // survives reloads.
  cv->deselectItemAtIndexPath(ip, true);
  // Sliding in, a card tap is the second tap of the one that opened the album.
  if (!isShown() || size_t(ip.item) >= orders_.size()) return;
  auto order = orders_[size_t(ip.item)];
  if (selectMode_) {
    // A tap toggles: an order already chosen is taken out, another is added. The list, the count
    // and the button are then brought up to date together.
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
  // A card whose picture is still being read opens its sheet once it is in.
  if (std::find(unread_.begin(), unread_.end(), order) != unread_.end()) {
    // One card waits at a time; further taps on unread cards are ignored until imageRead clears
    // opening_.
    if (opening_) return;
    opening_ = order;
    ProgressHUD::show();
    // The order may still be queued behind others, so this starts a second read of the same file
    // on a concurrent queue.
    return readImage(order, true);
  }
  presentSheet(order);
}

void KVRAlbumViewController::presentSheet(const std::shared_ptr<KVRCameraOrder>& order) {
  // The sheet slides in once a worker has averaged the photo down for its
  // preview, under the spinner; one card at a time.
  if (presenting_) return;
  presenting_ = order;
  ProgressHUD::show();
  auto image = order->loadedImage();
  KVRSaveViewController::preparePreview(image, [weak = weakSelf<KVRAlbumViewController>(), order, image] {
    // Hidden before the checks, so the spinner also goes when the screen no longer exists.
    ProgressHUD::dismiss();
    auto self = weak.lock();
    if (!self || self->presenting_ != order) return;
    // Cleared before the next test, so that a sheet that is not shown does not block later taps.
    self->presenting_ = nullptr;
    // Left, switched to choosing or deleted meanwhile: no sheet.
    const bool listed = std::find(self->orders_.begin(), self->orders_.end(), order) != self->orders_.end();
    if (!listed || !self->isShown() || self->selectMode_) return;
    auto sheet = std::make_shared<KVRSaveViewController>();
    sheet->setProduct(order->product());
    // The very image that preparePreview was given, held by the block meanwhile, so the preview
    // made for it belongs to what the sheet shows.
    sheet->setImage(image);
    sheet->setOrder(order);
    BottomSheet_present(self, sheet, nullptr, CGRectZero);
  });
}

void KVRAlbumViewController::moveToolBar(bool shown) {
  const CGRect frame = shown ? showToolBar() : hideToolBar();
  // Beginning from the current state lets a quick second tap turn the bar around where it is,
  // without a jump. The block holds the bar itself, not the screen.
  UIView::animateWithDuration(0.4, 0, UIViewAnimationOptionBeginFromCurrentState,
                              [bar = toolBar_, frame] { bar->setFrame(frame); }, [](bool) {});
  // While the bar shows, the list ends 12 above it, so the last card can be
  // scrolled into sight whole; the safe area the list already keeps clear
  // lies under the bar.
  UIEdgeInsets inset = collectionView_->contentInset();
  // The adjusted inset is the list's own inset plus the safe area, so the difference is the safe
  // area alone.
  const CGFloat safe = collectionView_->adjustedContentInset().bottom - inset.bottom;
  // With a bar 94 high and a safe area of 34 the inset is 12 + 60 = 72; with the 34 added by the
  // system the list ends 106 above the bottom, 12 above the bar. Hidden, it returns to 12.
  inset.bottom = 12 + (shown ? std::max<CGFloat>(0, frame.size.height - safe) : 0);
  collectionView_->setContentInset(inset);
}

// The button's selected state and selectMode_ are flipped separately, so they must be equal
// beforehand; both start false, and albumTooBarDidDelete resets both.
void KVRAlbumViewController::editActionWithSender(UIButton*) {
  feedBackGenertor()->impactOccurred();
  saveBtn_->setSelected(!saveBtn_->isSelected());
  selectMode_ = !selectMode_;
  // Emptied on entering and on leaving, so each round of choosing starts from nothing and "完成"
  // drops the choice without deleting.
  selectedOrders_.clear();
  toolBar_->setDeleteCount(0);
  toolBar_->refreshDeleteButton();
  collectionView_->reloadData();
  moveToolBar(selectMode_);
}

void KVRAlbumViewController::albumTooBarDidDelete() {
  feedBackGenertor()->impactOccurred();
  selectMode_ = false;
  saveBtn_->setSelected(false);
  moveToolBar(false);
  // Removes the chosen orders from the manager first, then from the screen's own list, which is
  // not fetched again.
  for (const auto& order : selectedOrders_) VantorOrderManager::shareManager()->deleteOrder(order);
  // isSelected reads selectedOrders_, so that list may be cleared only after this step; otherwise
  // the deleted cards would stay in the grid.
  orders_.erase(std::remove_if(orders_.begin(), orders_.end(), [&](const auto& o) { return isSelected(o); }),
                orders_.end());
  selectedOrders_.clear();
  toolBar_->setDeleteCount(0);
  toolBar_->refreshDeleteButton();
  collectionView_->reloadData();
}
