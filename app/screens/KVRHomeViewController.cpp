/*
 * Presents the home screen as one collection view: section 0 holds a single header cell with
 * banner, tool strip and category bar, section 1 the cards of the chosen category. The header and
 * footer views only forward events through their handler members; the controller sets these and
 * does the work. A category tap changes currentIndex_, from which shownSpecs derives the count,
 * the cells and the tap targets, and then reloads section 1. Tool taps go through openFunction,
 * where the background tool first runs the photo through prepareBackground and showBackgroundTool
 * before a screen is pushed.
 */
#include "app/screens/KVRHomeViewController.h"

#include "app/foundation/AppColors.h"
#include "app/matting/EditImageUtils.h"
#include "app/matting/EditProcessManager.h"
#include "app/matting/ImageEnhance.h"
#include "app/screens/KVRAlbumViewController.h"
#include "app/screens/KVRHomeListCell.h"
#include "app/screens/KVRProductListViewController.h"
#include "app/screens/KVRRoutes.h"
#include "app/screens/KVRStyle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/services/ProgressHUD.h"
#include "platform/ui/UIView+Masonry.h"
#include "uikit/veloxa/VXToastConfigure.h"
#include "uikit/veloxa/Veloxa.h"

#include <cstdio>

namespace {
const char* const kHeaderId = "KVRHomeBannerCell";
const char* const kCardId = "KVRHomeListCell";
const char* const kFooterId = "KVRHomeBannerFooter";
const char* const kBlankFooterId = "KVRBlankViewFooter";
const char* const kBlankHeaderId = "KVRBlankView";
const char* const kNoPerson = "照片没有人像，请重试";
constexpr size_t kMaxCards = 8;

// Keeps the banner at a ratio of 1920 to 1387: a width of 375 gives a height of about 271.
CGFloat bannerHeight() { return Veloxa::w() * 1387 / 1920; }
}  // namespace

// ---- header

CGFloat KVRHomeBannerCell::height() { return Veloxa::statusBarHeight() + bannerHeight() + 60; }

KVRHomeBannerCell::KVRHomeBannerCell(CGRect frame) : UICollectionViewCell(frame) {
  const CGFloat top = Veloxa::statusBarHeight(), w = Veloxa::w(), b = bannerHeight();
  auto strip = std::make_shared<UIView>();
  strip->setBackgroundColor(AppColors::themeColor());
  addSubview(strip);
  mas_makeConstraints(strip, [&](MASConstraintMaker& make) {
    make.leading().trailing().top().equalTo(this);
    make.height().equalTo(top);
  });

  banner_ = std::make_shared<HomeStoryBannerView>(CGRect{0, top, w, b});
  addSubview(banner_);
  mas_makeConstraints(banner_, [&](MASConstraintMaker& make) {
    make.leading().equalTo(this);
    make.top().equalTo(this).offset(top);
    make.width().equalTo(w);
    make.height().equalTo(b);
  });

  funcView_ = std::make_shared<KVRHomeFuncView>(CGRectZero);
  addSubview(funcView_);
  // Counted from the cell's bottom, the category bar takes 0 to 40, the strip 48 to 128, and the
  // banner ends at 60, so the strip lies over the lowest 68 points of the banner. It is added
  // after the banner to be drawn on top.
  mas_makeConstraints(funcView_, [&](MASConstraintMaker& make) {
    make.leading().trailing().equalTo(this);
    make.bottom().equalTo(this).offset(-48);
    make.height().equalTo(80);
  });

  // Resolves the constraints now, so that the banner and the strip have their frames before they
  // get their content.
  layoutIfNeeded();
  banner_->configure(std::vector<HomeStoryBannerModel>{{"banner1"}, {"banner2"}});
  funcView_->setFuncHandle([this](const KVRHomeFuncModel& model) {
    // The strip is the cell's own, so it never outlives it.
    if (funcHandle) funcHandle(model);
  });
  funcView_->setDataSource(KVRHomeFuncModel::homeItems());
  funcView_->collectionView()->reloadData();

  segment_ = KVRCategoryBar_make(VantorProduct::getAllProductsName());
  // The member valueChange is looked up at the time of the tap, which lets the controller set it
  // after the cell has been built; until then a tap goes nowhere.
  segment_->setValueChange([this](NSInteger index) {
    if (valueChange) valueChange(index);
  });
  addSubview(segment_);
  mas_makeConstraints(segment_, [&](MASConstraintMaker& make) {
    make.leading().trailing().bottom().equalTo(this);
    make.height().equalTo(40);
  });

  auto separator = std::make_shared<UIView>();
  separator->setBackgroundColor(AppColors::appViewBGClolor());
  addSubview(separator);
  mas_makeConstraints(separator, [&](MASConstraintMaker& make) {
    make.leading().trailing().bottom().equalTo(this);
    make.height().equalTo(1);
  });
}

// ---- footer

KVRHomeBannerFooter::KVRHomeBannerFooter(CGRect frame) : UICollectionReusableView(frame) {
  button_ = UIButton::buttonWithType(UIButtonTypeCustom);
  button_->setImage(UIImage::imageNamed("全部"), UIControlStateNormal);
  button_->setTitle("  查看更多尺寸", UIControlStateNormal);
  button_->setTitleColor(AppColors::appGrayTextColor(), UIControlStateNormal);
  button_->titleLabel()->setFont(UIFont::systemFontOfSize(15));
  button_->addAction([this](UIControl* c) { clickActionWithSender(dynamic_cast<UIButton*>(c)); },
                     UIControlEventTouchUpInside);
  addSubview(button_);
  mas_makeConstraints(button_, [&](MASConstraintMaker& make) {
    make.top().equalTo(this);
    make.centerX().equalTo(this);
    make.size().equalTo(CGSizeMake(150, 25));
  });
}

void KVRHomeBannerFooter::clickActionWithSender(UIButton*) {
  if (clickHandle) clickHandle();
}

// ---- the screen

KVRHomeViewController::KVRHomeViewController()
    : dataSource_(VantorProduct::getAllProductsMap()), productNames_(VantorProduct::getAllProductsName()) {}

bool KVRHomeViewController::prefersStatusBarHidden() const { return !Veloxa::isX(); }

void KVRHomeViewController::viewDidLoad() {
  KVRBaseViewController::viewDidLoad();
  hideFakeNavBar();
  setupUI();
}

void KVRHomeViewController::setupUI() {
  view()->setBackgroundColor(UIColor::whiteColor());
  auto layout = std::make_shared<UICollectionViewFlowLayout>();
  layout->setScrollDirection(UICollectionViewScrollDirectionVertical);
  layout->setMinimumLineSpacing(12);
  layout->setMinimumInteritemSpacing(12);
  collectionView_ = std::make_shared<UICollectionView>(CGRectZero, layout);
  collectionView_->setBackgroundColor(UIColor::whiteColor());
  collectionView_->setShowsVerticalScrollIndicator(false);
  collectionView_->setShowsHorizontalScrollIndicator(false);
  // The header cell already starts with a strip as tall as the status bar; an automatic inset
  // would push it down by that height a second time.
  collectionView_->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
  collectionView_->registerClass<KVRHomeBannerCell>(kHeaderId);
  collectionView_->registerClass<KVRHomeListCell>(kCardId);
  collectionView_->registerClassForSupplementaryViewOfKind<KVRHomeBannerFooter>(UICollectionElementKindSectionFooter,
                                                                              kFooterId);
  collectionView_->registerClassForSupplementaryViewOfKind<UICollectionReusableView>(
      UICollectionElementKindSectionFooter, kBlankFooterId);
  collectionView_->registerClassForSupplementaryViewOfKind<UICollectionReusableView>(
      UICollectionElementKindSectionHeader, kBlankHeaderId);
  collectionView_->setDataSource(self<KVRHomeViewController>());
  collectionView_->setDelegate(self<KVRHomeViewController>());
  view()->addSubview(collectionView_);
  mas_makeConstraints(collectionView_, [&](MASConstraintMaker& make) { make.edges().equalTo(view()).offset(0); });
}

// Works out the list anew from currentIndex_ at each call, so count, cells and taps agree as long
// as the index does not change without a reload. The name at the index is the key into
// dataSource_; the result is a copy, so cutting it to kMaxCards leaves the catalogue whole.
VantorProduct::Products KVRHomeViewController::shownSpecs() const {
  // A catalogue without groups (or an index past them) lists nothing.
  if (currentIndex_ < 0 || size_t(currentIndex_) >= productNames_.size()) return {};
  auto it = dataSource_.find(productNames_[size_t(currentIndex_)]);
  if (it == dataSource_.end()) return {};
  VantorProduct::Products specs = it->second;
  if (specs.size() > kMaxCards) specs.resize(kMaxCards);
  return specs;
}

NSInteger KVRHomeViewController::collectionViewNumberOfItemsInSection(UICollectionView*, NSInteger section) {
  return section == 0 ? 1 : NSInteger(shownSpecs().size());
}

std::shared_ptr<UICollectionViewCell> KVRHomeViewController::collectionViewCellForItemAtIndexPath(UICollectionView* cv,
                                                                                                NSIndexPath ip) {
  if (ip.section == 0) {
    // The header is made once and kept, so a reload gets the same cell back with its banner and
    // selected category, and the handlers are set a single time. They hold the controller weakly
    // because the controller holds the cell: a strong capture would form a cycle and neither would
    // be freed.
    if (!headerCell_) {
      headerCell_ = cv->dequeueReusableCell<KVRHomeBannerCell>(kHeaderId, ip);
      auto weak = weakSelf<KVRHomeViewController>();
      headerCell_->funcHandle = [weak](const KVRHomeFuncModel& model) {
        auto self = weak.lock();
        if (!self) return;
        self->feedBackGenertor()->impactOccurred();
        self->openFunction(model.funcType);
      };
      headerCell_->valueChange = [weak](NSInteger index) {
        auto self = weak.lock();
        if (!self) return;
        self->feedBackGenertor()->impactOccurred();
        // The index must change before the reload, which asks shownSpecs for the new cards. Only
        // section 1 is reloaded; the header with the bar just tapped stays untouched.
        self->currentIndex_ = index;
        self->collectionView_->reloadSections({1});
      };
    }
    return headerCell_;
  }
  auto cell = cv->dequeueReusableCell<KVRHomeListCell>(kCardId, ip);
  cell->fill(shownSpecs().at(size_t(ip.item)));
  return cell;
}

std::shared_ptr<UICollectionReusableView> KVRHomeViewController::collectionViewViewForSupplementaryElementOfKind(
    UICollectionView* cv, const std::string& kind, NSIndexPath ip) {
  if (kind == UICollectionElementKindSectionFooter && ip.section == 1) {
    auto footer = std::dynamic_pointer_cast<KVRHomeBannerFooter>(
        cv->dequeueReusableSupplementaryViewOfKind(kind, kFooterId, ip));
    if (footer) {
      // Set on each dequeue, since a different footer object may come back. The list opens at the
      // category chosen here, which the allProducts tool does not pass on.
      footer->clickHandle = [weak = weakSelf<KVRHomeViewController>()] {
        auto self = weak.lock();
        if (!self) return;
        self->feedBackGenertor()->impactOccurred();
        auto list = std::make_shared<KVRProductListViewController>();
        list->setCurrentIndex(self->currentIndex_);
        if (auto nav = self->navigationController()) nav->pushViewController(list, true);
      };
    }
    return footer;
  }
  return cv->dequeueReusableSupplementaryViewOfKind(
      kind, kind == UICollectionElementKindSectionFooter ? kBlankFooterId : kBlankHeaderId, ip);
}

std::optional<CGSize> KVRHomeViewController::collectionViewSizeForItemAtIndexPath(UICollectionView*, NSIndexPath ip) {
  if (ip.section == 0) return CGSize{Veloxa::w(), KVRHomeBannerCell::height()};
  // The 24 points are the section's left and right insets of 12 each, so a card fills the row: 351
  // wide at 375, one card per row.
  return CGSize{Veloxa::w() - 24, 60};
}

std::optional<UIEdgeInsets> KVRHomeViewController::collectionViewInsetForSectionAtIndex(UICollectionView*,
                                                                                       NSInteger section) {
  return section == 0 ? UIEdgeInsets{0, 0, 0, 0} : UIEdgeInsets{18, 12, 18, 12};
}

std::optional<CGSize> KVRHomeViewController::collectionViewReferenceSizeForHeaderInSection(UICollectionView*,
                                                                                         NSInteger) {
  return CGSizeZero;
}

std::optional<CGSize> KVRHomeViewController::collectionViewReferenceSizeForFooterInSection(UICollectionView*,
                                                                                         NSInteger section) {
  return section == 1 ? CGSize{Veloxa::w(), 60} : CGSizeZero;
}

void KVRHomeViewController::collectionViewDidSelectItemAtIndexPath(UICollectionView*, NSIndexPath ip) {
  if (ip.section != 1) return;
  feedBackGenertor()->impactOccurred();
  const auto specs = shownSpecs();
  if (size_t(ip.item) < specs.size()) KVRRoutes::pushCamera(navigationController(), specs[size_t(ip.item)]);
}

void KVRHomeViewController::openFunction(KVRHomeFunc type) {
  auto nav = navigationController();
  auto weak = weakSelf<KVRHomeViewController>();
  switch (type) {
    case KVRHomeFunc::allProducts:
      logClickEvent("全部尺寸");
      if (nav) nav->pushViewController(std::make_shared<KVRProductListViewController>(), true);
      return;
    case KVRHomeFunc::albulm:
      logClickEvent("图库");
      if (nav) nav->pushViewController(std::make_shared<KVRAlbumViewController>(), true);
      return;
    case KVRHomeFunc::crop:
      logClickEvent("裁剪");
      KVRRoutes::pushCrop(nav);
      return;
    case KVRHomeFunc::changeSize:
      logClickEvent("修改大小");
      // Picking finishes later, when this screen may be gone, hence the weak capture; the photo is
      // then dropped.
      pickImageFromAlbum(1, [weak](std::shared_ptr<UIImage> photo) {
        if (auto self = weak.lock()) self->openCompress(photo);
      });
      return;
    case KVRHomeFunc::changeFormate:
      logClickEvent("修改格式");
      return;
    case KVRHomeFunc::changeColor:
      logClickEvent("换背景");
      pickImageFromAlbum(1, [weak](std::shared_ptr<UIImage> photo) {
        if (auto self = weak.lock()) self->prepareBackground(photo);
      });
      return;
    case KVRHomeFunc::batch:
      logClickEvent("批量处理");
      KVRRoutes::pushBatch(nav);
      return;
    default:
      return;
  }
}

void KVRHomeViewController::openCompress(const std::shared_ptr<UIImage>& photo) {
  KVRRoutes::pushCompress(navigationController(), photo);
}

// Gives the margin to cut off each side and what is left. Width sets the margin and height follows
// in proportion, so the ratio is kept: 1000 x 2000 gives insets 14 and 28 and a rect of 972 x
// 1944. If nothing is left, as for a width of 20 with insets of 12.04, rect stays empty and the
// caller must check it.
KVRHomeViewController::Trim KVRHomeViewController::trimFor(CGSize size) {
  Trim t{};
  // Written as a negated comparison so that NaN is refused too, and the division by width below
  // never sees zero.
  if (!(size.width > 0) || !(size.height > 0)) return t;
  t.insetX = size.width * 0.002 + 12;
  t.insetY = t.insetX / size.width * size.height;
  const CGFloat w = size.width - 2 * t.insetX, h = size.height - 2 * t.insetY;
  if (w > 0 && h > 0) t.rect = {t.insetX, t.insetY, w, h};
  return t;
}

// Checks and prepares step by step: upright photo, a face, a matte, then the matte trimmed and
// scaled to the picked photo's size. A step that yields nothing ends in fail, which takes down the
// progress display and shows the same toast in each case. The photo itself is cut later in
// showBackgroundTool, with the same insets, so matte and photo stay aligned.
void KVRHomeViewController::prepareBackground(const std::shared_ptr<UIImage>& picked) {
  ProgressHUD::show();
  auto weak = weakSelf<KVRHomeViewController>();
  auto fail = [weak] {
    ProgressHUD::dismiss();
    if (auto self = weak.lock()) UIViewController_toast(self.get(), kNoPerson, 1.0);
  };
  auto upright = picked ? EditImageUtils::fixImageOrientation(picked) : nullptr;
  if (!upright) return fail();
  auto manager = EditProcessManager::defaultManager();
  if (!manager->getMaxFaceWithImage(upright)) return fail();
  auto matte = manager->mattingImage(upright);
  if (!matte) return fail();
  const Trim trim = trimFor(upright->size());
  // A photo too small to keep anything after the trim has no person to cut out.
  if (CGRectIsEmpty(trim.rect)) return fail();
  auto cropped = EditImageUtils::cropImage(matte, trim.rect);
  auto scaledMatte = cropped ? EditImageUtils::scaleImage(cropped, picked->size()) : nullptr;
  // A face without a person around it (a print sheet of turned portraits)
  // leaves a matte that keeps nothing: no person to put on a background.
  if (!scaledMatte || !ImageEnhance::keepsAnyPixel(scaledMatte)) return fail();
  std::fputs("\"开始优化\"\n", stderr);
  const CGFloat insetX = trim.insetX, insetY = trim.insetY;
  dispatch_async(dispatch_get_main_queue(), [weak, upright, insetX, insetY, picked, scaledMatte] {
    auto self = weak.lock();
    // The screen may have gone by the time this runs; the progress display was put up by
    // prepareBackground and still has to come down.
    if (!self) return ProgressHUD::dismiss();
    self->showBackgroundTool(upright, insetX, insetY, picked, scaledMatte);
  });
}

void KVRHomeViewController::showBackgroundTool(const std::shared_ptr<UIImage>& upright, CGFloat insetX, CGFloat insetY,
                                               const std::shared_ptr<UIImage>& picked,
                                               const std::shared_ptr<UIImage>& matte) {
  const CGSize s = upright->size();
  // The same rect that trimFor gave, rebuilt from the insets: for 1000 x 2000 with 14 and 28,
  // again 972 x 1944. It can't be empty, since prepareBackground has refused that case.
  const CGRect rect{insetX, insetY, s.width - 2 * insetX, s.height - 2 * insetY};
  auto cropped = EditImageUtils::cropImage(upright, rect);
  // Brought to the picked photo's size, which the matte already has, so both enter enhanceImage at
  // the same size. A null from one step carries through to the single check on enhanced.
  auto scaled = cropped ? EditImageUtils::scaleImage(cropped, picked->size()) : nullptr;
  auto enhanced = scaled ? ImageEnhance::enhanceImage(scaled, matte) : nullptr;
  // Dismissed before the check, so that failure and success both end the progress display.
  ProgressHUD::dismiss();
  if (!enhanced) return UIViewController_toast(this, kNoPerson, 1.0);
  KVRRoutes::pushChangeBackground(navigationController(), enhanced);
}
