/*
 * Lets the user place a photo behind a fixed hole and cuts out the part the hole shows. The size
 * strip reports a chosen product to the controller, which passes its aspect ratio to the cover;
 * the cover works out the hole, and fitImage then grows and shifts the photo until it covers that
 * hole. Pinch and pan change the photo's frame freely and end in the same fitImage, so the save
 * can map the hole onto the image by proportion. The image view's container and the cover have the
 * same frame, which lets the photo's frame and cropRect be compared without conversion.
 */
#include "app/screens/CropViewController.h"

#include "app/foundation/AppColors.h"
#include "app/matting/EditImageUtils.h"
#include "app/screens/KVRSaveViewController.h"
#include "app/screens/KVRCropCustomViewController.h"
#include "app/screens/ToolScreens.h"
#include "platform/foundation/Dispatch.h"
#include "platform/services/BottomSheet.h"
#include "platform/services/ProgressHUD.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIView+Masonry.h"
#include "uikit/veloxa/UIKit+Veloxa.h"
#include "uikit/veloxa/Veloxa.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
// An aspect ratio a frame can be built from: a photo without pixels, or a
// frame pinched to nothing, gives none.
bool isAspect(double r) { return r > 0 && std::isfinite(r); }

// The largest side the save cuts.
constexpr int64_t kMaxSidePx = 2000;

// The hole's width / height. A side past what the save cuts is taken at that
// bound: 99999999999999 x 50 would leave a hole thinner than a pixel, lost to
// the eye, for a size the save refuses anyway.
double holeRatio(const VantorProduct& p) {
  // Both sides must be positive, which callers ensure by sorting out custom entries and sizes
  // below 1 first. 300 x 400 gives 0.75; 5000 x 1000 is taken as 2000 x 1000 and gives 2.
  return double(std::min(p.width_px(), kMaxSidePx)) / double(std::min(p.height_px(), kMaxSidePx));
}
}  // namespace

// ---------------------------------------------------------------- cover

CropCoverView::CropCoverView(CGRect frame) : UIView(frame) {
  setBackgroundColor(UIColor::clearColor());
  maskV = std::make_shared<UIView>(bounds());
  maskV->setBackgroundColor(UIColor::systemGrayColor()->colorWithAlphaComponent(0.8));
  addSubview(maskV);
  // Not yet set as the mask: until a ratio arrives the grey covers the whole view and cropRect
  // stays zero.
  cropAreaLayer = CAShapeLayer::layer();
}

// An empty ratio is stored, but the last hole and cropRect stay, because updateCropArea returns
// early.
void CropCoverView::setCropRatio(std::optional<double> r) {
  cropRatio = r;
  updateCropArea();
}

// Works from the bounds at the time of the call, so a resized cover keeps its old hole until this
// runs again.
void CropCoverView::updateCropArea() {
  if (!cropRatio) return;
  const CGSize b = bounds().size;
  const double Wm = maxRatio * b.width, Hm = maxRatio * b.height, r = *cropRatio;
  // The hole is the largest one of ratio r inside the central 80 % of the view. In a 400 x 600
  // cover the limits are 320 x 480, a ratio of 0.667: r = 0.5 is bound by height and gives 240 x
  // 480, r = 1 is bound by width and gives 320 x 320.
  CGSize hole = r < Wm / Hm ? CGSizeMake(r * Hm, Hm) : CGSizeMake(Wm, Wm / r);
  const CGRect rect = CGRectMake((b.width - hole.width) / 2, (b.height - hole.height) / 2, hole.width, hole.height);
  // The whole mask less the hole.
  auto path = CGPathCreateMutable();
  CGPathAddRect(path, nullptr, maskV->bounds());
  CGPathAddRect(path, nullptr, rect);
  cropAreaLayer->setPath(path);
  // A point in the hole lies inside both rectangles, an even count, so the mask leaves it out and
  // the grey vanishes there. The non-zero rule would fill the hole, as both rectangles wind the
  // same way.
  cropAreaLayer->setFillRule(kCAFillRuleEvenOdd);
  maskV->layer()->setMask(cropAreaLayer);
  // Kept in the cover's own coordinates; fitImage, the pinch and the save all measure against it.
  cropRect = rect;
}

// Answers with the cover itself, never maskV, so views behind it get no touches within its bounds.
UIView::Ref CropCoverView::hitTest(CGPoint point, UIEvent* event) {
  if (isHidden() || !isUserInteractionEnabled() || !pointInside(point, event)) return nullptr;
  return self<UIView>();
}

EditCoverView::EditCoverView(CGRect frame) : UIView(frame) {
  setBackgroundColor(UIColor::colorWithWhite(0, 0.4));
  for (auto* line : {&line1, &line2, &line3, &line4}) {
    *line = std::make_shared<UIView>();
    addSubview(*line);
  }
}

UIView::Ref EditCoverView::hitTest(CGPoint, UIEvent*) { return nullptr; }

// ---------------------------------------------------------------- size list

KVRCropToolCell::KVRCropToolCell(CGRect frame) : UICollectionViewCell(frame) {
  setBackgroundColor(UIColor::clearColor());
  layer()->setCornerRadius(8);
  layer()->setShadowColor(UIColor_hex("272727", 1)->CGColor());
  layer()->setShadowOpacity(0.2);
  layer()->setShadowRadius(2);
  layer()->setShadowOffset({0, 1});
  auto content = contentView();
  content->setBackgroundColor(UIColor_hex("f9d436", 0.9));
  content->layer()->setCornerRadius(8);
  nameLabel = std::make_shared<UILabel>();
  nameLabel->setTextColor(AppColors::appDarkTextColor());
  nameLabel->setFont(UIFont::systemFontOfSize(12));
  nameLabel->setTextAlignment(NSTextAlignmentCenter);
  detailLabel = std::make_shared<UILabel>();
  detailLabel->setTextColor(AppColors::appGrayTextColor());
  detailLabel->setFont(UIFont::systemFontOfSize(9));
  detailLabel->setTextAlignment(NSTextAlignmentCenter);
  detailLabel->setNumberOfLines(2);
  content->addSubview(nameLabel);
  content->addSubview(detailLabel);
  // In the strip's 56-point cells the centre is at 28, so the name is centred at 16 and the detail
  // line at 40.
  mas_makeConstraints(nameLabel, [&](MASConstraintMaker& make) {
    make.left().right().equalTo(content);
    make.centerY().equalTo(content).offset(-12);
  });
  mas_makeConstraints(detailLabel, [&](MASConstraintMaker& make) {
    make.left().right().equalTo(content);
    make.centerY().equalTo(content).offset(12);
  });
}

// Cells are reused, so both branches must set both labels; otherwise a recycled cell would show
// part of another size.
void KVRCropToolCell::setProduct(const std::shared_ptr<VantorProduct>& p) {
  if (KVRCropTooBar::isCustom(p)) {
    nameLabel->setText("自定义");
    detailLabel->setText("点击输入规格");
    return;
  }
  nameLabel->setText(p->name());
  // Two 64-bit numbers take at most 20 characters each, and with "x", "px" and the final zero that
  // makes 44, so 64 is enough.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%lldx%lldpx", static_cast<long long>(p->width_px()),
                static_cast<long long>(p->height_px()));
  detailLabel->setText(buf);
}

// Any product lacking a positive side counts as the custom entry, not just the -1 x -1 one. This
// also keeps zero sides out of holeRatio, which divides by the height.
bool KVRCropTooBar::isCustom(const std::shared_ptr<VantorProduct>& p) { return p->width_px() <= 0 || p->height_px() <= 0; }

std::shared_ptr<KVRCropTooBar> KVRCropTooBar::make() {
  auto bar = std::make_shared<KVRCropTooBar>();
  // Runs after construction because it hands out shared and weak pointers to the bar, which need
  // an owner to exist already.
  bar->setupUI();
  return bar;
}

const std::vector<std::shared_ptr<VantorProduct>>& KVRCropTooBar::products() {
  // Built once, so the item indexes of the collection view and seletedIndex keep pointing into the
  // same list, and the returned reference stays valid for the bar's life.
  if (!products_) {
    std::vector<std::shared_ptr<VantorProduct>> list{VantorProduct::productWithWidth(-1, -1)};
    for (const auto& p : VantorProduct::getProductsWithName("寸照")) list.push_back(p);
    products_ = std::move(list);
  }
  return *products_;
}

void KVRCropTooBar::setupUI() {
  auto me = self<KVRCropTooBar>();
  setBackgroundColor(UIColor::whiteColor());
  layer()->setCornerRadius(15);
  // These are the two top corners; the bottom ones stay square because the controller pins the bar
  // to the screen's lower edge.
  layer()->setMaskedCorners(kCALayerMinXMinYCorner | kCALayerMaxXMinYCorner);
  layer()->setShadowColor(UIColor_hex("777777", 1)->CGColor());
  layer()->setShadowOpacity(0.1);
  layer()->setShadowRadius(2);
  layer()->setShadowOffset({0, -1});
  auto layout = std::make_shared<UICollectionViewFlowLayout>();
  layout->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
  layout->setItemSize({56, 56});
  layout->setMinimumLineSpacing(12);
  layout->setMinimumInteritemSpacing(12);
  collectionView = std::make_shared<UICollectionView>(CGRectZero, layout);
  collectionView->setBackgroundColor(UIColor::clearColor());
  collectionView->setContentInset({0, 18, 0, 18});
  collectionView->setContentOffset({-18, 0});  // the list starts at its inset
  collectionView->setShowsHorizontalScrollIndicator(false);
  collectionView->setShowsVerticalScrollIndicator(false);
  collectionView->registerClass<KVRCropToolCell>("KVRCropToolCell");
  collectionView->setDataSource(me);
  collectionView->setDelegate(me);
  addSubview(collectionView);
  mas_makeConstraints(collectionView, [&](MASConstraintMaker& make) {
    make.left().right().equalTo(me);
    make.top().equalTo(me).offset(20);
    // Room for a single row: two rows of 56 with 12 between them would need 124.
    make.height().equalTo(62);
  });
  // The delay gives the owner time to set the delegate after make() returns; an immediate call
  // would find none and choose nothing. The weak pointer lets a bar that is closed within that
  // time go.
  std::weak_ptr<KVRCropTooBar> weak = me;
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(0.1 * NSEC_PER_SEC)), dispatch_get_main_queue(), [weak] {
    if (auto bar = weak.lock()) bar->selectDefaultProduct();
  });
}

void KVRCropTooBar::selectDefaultProduct() {
  // An empty "寸照" group has no entry there: nothing is chosen.
  if (seletedIndex >= products().size()) return;
  // The starting index 1 skips the custom entry at 0, whose choice would open the input sheet
  // unasked.
  if (auto d = delegate.lock()) d->didSelectProduct(products()[seletedIndex]);
}

NSInteger KVRCropTooBar::collectionViewNumberOfItemsInSection(UICollectionView*, NSInteger) {
  return NSInteger(products().size());
}

std::shared_ptr<UICollectionViewCell> KVRCropTooBar::collectionViewCellForItemAtIndexPath(UICollectionView* cv,
                                                                                         NSIndexPath ip) {
  auto cell = cv->dequeueReusableCell<KVRCropToolCell>("KVRCropToolCell", ip);
  cell->setProduct(products()[size_t(ip.item)]);
  return cell;
}

void KVRCropTooBar::collectionViewDidSelectItemAtIndexPath(UICollectionView* cv, NSIndexPath ip) {
  // The list keeps no selection of its own; the choice is recorded by the controller, in
  // currentSelectedProduct.
  cv->deselectItemAtIndexPath(ip, false);
  if (auto d = delegate.lock()) d->didSelectProduct(products()[size_t(ip.item)]);
}

// ---------------------------------------------------------------- screen

void CropViewController::viewDidLoad() {
  KVRBaseViewController::viewDidLoad();
  fakeNav()->titleLabel()->setText("裁剪");
  saveBtn = ToolScreens_barButton(this, "保存", {44, 44}, UIFont::systemFontOfSize(15));
  saveBtn->addTarget(self<CropViewController>(), &CropViewController::saveActionWithSender,
                     UIControlEventTouchUpInside);
  // The navigation bar stores this handler, so a strong pointer to the screen that holds the bar
  // would keep both alive.
  std::weak_ptr<CropViewController> weak = self<CropViewController>();
  fakeNav()->setLeftButtonHandler([weak] {
    auto s = weak.lock();
    if (!s || !s->isShown()) return;
    // Without an image fitImage and both gestures return at once and a save stops at its check, so
    // nothing works on the photo while the screen closes.
    s->imgView->setImage(nullptr);
    if (auto nav = s->navigationController())
      nav->popViewControllerAnimated(true);
    else
      s->dismissViewControllerAnimated(true, nullptr);
  });
  setupUI();
}

void CropViewController::setupUI() {
  auto me = self<CropViewController>();
  auto root = view();
  const CGFloat W = Veloxa::w(), H = Veloxa::h(), N = Veloxa::statusWithNavBarHeight(), S = Veloxa::safeBottomHeight();
  // What is left between the navigation bar and the bottom strip. With H = 800, N = 88 and S = 34
  // it is 558, and the strip starts at 646, exactly where the cover ends.
  const CGFloat A = H - N - S - 120;
  container_ = std::make_shared<UIView>(CGRectMake(0, N, W, A));
  root->addSubview(container_);
  imgView = std::make_shared<UIImageView>();
  imgView->setFrame(CGRectZero);
  container_->addSubview(imgView);
  // Must keep the same frame as container_: the photo's frame is in the container's coordinates
  // and cropRect in the cover's, and they are compared directly.
  converView = std::make_shared<CropCoverView>(CGRectMake(0, N, W, A));
  root->addSubview(converView);
  auto strip = std::make_shared<UIView>(CGRectMake(0, H - S - 120, W, S + 120));
  strip->setBackgroundColor(UIColor::systemGrayColor()->colorWithAlphaComponent(0.8));
  root->addSubview(strip);
  addBtn = UIButton::buttonWithType(UIButtonTypeCustom);
  addBtn->setImage(ToolScreens_templateImage("选择照片"), UIControlStateNormal);
  addBtn->setTintColor(AppColors::appDarkTextColor());
  addBtn->addTarget(me, &CropViewController::addImageActionWithSender, UIControlEventTouchUpInside);
  // Added after the cover and so above it; below it the button would never receive a tap.
  root->addSubview(addBtn);
  mas_makeConstraints(addBtn, [&](MASConstraintMaker& make) {
    make.center().equalTo(converView);
    make.size().equalTo(CGSizeMake(72, 72));
  });
  toolbar = KVRCropTooBar::make();
  // Has to be set before the bar's delayed preselection fires, or no size would be chosen at the
  // start.
  toolbar->delegate = me;
  root->addSubview(toolbar);
  mas_makeConstraints(toolbar, [&](MASConstraintMaker& make) {
    make.left().right().bottom().equalTo(root);
    make.height().equalTo(S + 80);
  });
  auto pinch = std::make_shared<UIPinchGestureRecognizer>();
  pinch->addTarget(me, &CropViewController::pinchGenstureActionWithSender);
  // The recognizers sit on the cover, not on the image view, because the cover takes the touches
  // over the photo.
  converView->addGestureRecognizer(pinch);
  auto pan = std::make_shared<UIPanGestureRecognizer>();
  pan->addTarget(me, &CropViewController::panGenstureActionWithSender);
  converView->addGestureRecognizer(pan);
  // The photo can grow beyond its container, so the bar is raised above everything added here.
  root->bringSubviewToFront(fakeNav());
}

// A custom entry only opens the sheet. currentSelectedProduct and the hole stay as they are until
// the sheet reports a size, so closing it without one changes nothing.
void CropViewController::didSelectProduct(const std::shared_ptr<VantorProduct>& product) {
  if (KVRCropTooBar::isCustom(product)) {
    auto sheet = std::make_shared<KVRCropCustomViewController>();
    std::weak_ptr<CropViewController> weak = self<CropViewController>();
    sheet->handle = [weak](int64_t w, int64_t h) {
      if (auto s = weak.lock()) s->applyCustomSize(w, h);
    };
    BottomSheet_present(self<UIViewController>(), sheet, nullptr, CGRectZero, KVRCropCustomViewController::sheetOptions());
    return;
  }
  chooseSize(product);
}

void CropViewController::chooseSize(const std::shared_ptr<VantorProduct>& product) {
  currentSelectedProduct = product;
  // The hole has to be updated before fitImage, which reads cropRect. Without a photo fitImage
  // does nothing and the new hole simply waits for one.
  converView->setCropRatio(holeRatio(*product));
  fitImage(true);
}

void CropViewController::applyCustomSize(int64_t width, int64_t height) {
  // The sheet gives whole numbers of at least 1; a size without an area
  // would leave no hole to cut, so the current size stays.
  if (width < 1 || height < 1) return;
  // Sizes above the save limit are accepted here: holeRatio bounds them for display and saveCrop
  // refuses them.
  auto p = VantorProduct::productWithWidth(width, height);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%lldx%lldpx", static_cast<long long>(width), static_cast<long long>(height));
  p->setName(buf);
  chooseSize(p);
}

void CropViewController::addImageActionWithSender(UIButton*) {
  feedBackGenertor()->impactOccurred();
  std::weak_ptr<CropViewController> weak = self<CropViewController>();
  pickImageFromAlbum(1, [weak](std::shared_ptr<UIImage> image) {
    if (auto s = weak.lock()) s->setSelectedImage(std::move(image));
  });
}

void CropViewController::setSelectedImage(std::shared_ptr<UIImage> image) {
  selectedImage_ = std::move(image);
  if (!selectedImage_) {
    addBtn->setHidden(false);
    return;
  }
  addBtn->setHidden(true);
  imgView->setImage(selectedImage_);
  if (currentSelectedProduct)
    converView->setCropRatio(holeRatio(*currentSelectedProduct));
  const CGSize is = selectedImage_->size();
  const double d = is.width / is.height;
  const CGRect hole = converView->cropRect;
  // With no size chosen yet the hole is empty and the photo gets an empty frame; the fitImage call
  // in chooseSize later rebuilds it from the photo's own aspect.
  const double r = converView->cropRatio.value_or(d);
  // A photo without pixels has no aspect: it takes the hole's frame.
  const CGSize fill = !isAspect(d) ? hole.size
                      : r < d ? CGSizeMake(hole.size.height * d, hole.size.height)
                              : CGSizeMake(hole.size.width, hole.size.width / d);
  imgView->setFrame(CGRectMake(CGRectGetMidX(hole) - fill.width / 2, CGRectGetMidY(hole) - fill.height / 2, fill.width,
                               fill.height));
  fitImage(true);
}

// Brings the photo back to a state the save can cut from: at least as large as the hole, with no
// edge inside it, and currentScale matching the result. Call it after any change to the hole or
// the photo's frame.
void CropViewController::fitImage(bool animated) {
  if (!imgView->image()) return;
  const CGRect hole = converView->cropRect;
  const CGRect f = imgView->frame();
  double b = f.size.width, c = f.size.height;
  const double Wh = hole.size.width, Hh = hole.size.height;
  // Written as a negation so that a side that is not a number is caught as well as zero.
  if (!(b > 0 && c > 0)) {
    // Pinched down to nothing the frame has lost its aspect: start again
    // from the photo's own, at the hole's width.
    const double k = aspectOfPhoto();
    b = Wh;
    c = isAspect(k) ? Wh * k : Hh;
  }
  // Grow, aspect kept, until the hole is covered; never shrink.
  if (b < Wh) {
    // c is scaled first because the factor needs the old b. For a 300 x 400 hole, 200 x 300
    // becomes 300 x 450 and is done; 200 x 200 becomes 300 x 300, is still too low, and grows to
    // 400 x 400.
    c = c * Wh / b;
    b = Wh;
    if (c < Hh) {
      b = b * Hh / c;
      c = Hh;
    }
  } else if (c < Hh) {
    b = b * Hh / c;
    c = Hh;
  }
  // Shift the centre so that no edge lies inside the hole. For a hole from 50 to 350 and a photo
  // 400 wide centred at 100, the right edge is at 300, so x becomes 150. As the photo is at least
  // as large as the hole, closing one side cannot open the other.
  double x = CGRectGetMidX(f), y = CGRectGetMidY(f);
  if (CGRectGetMaxX(hole) > x + b / 2) x = CGRectGetMaxX(hole) - b / 2;
  if (CGRectGetMinX(hole) < x - b / 2) x = CGRectGetMinX(hole) + b / 2;
  if (CGRectGetMaxY(hole) > y + c / 2) y = CGRectGetMaxY(hole) - c / 2;
  if (CGRectGetMinY(hole) < y - c / 2) y = CGRectGetMinY(hole) + c / 2;
  // Scale is counted in hole widths, so it must be renewed whenever the hole changes: a photo 450
  // wide over a 300 hole stands at 1.5.
  currentScale = b / Wh;
  auto view = imgView;
  const CGRect target = CGRectMake(x - b / 2, y - c / 2, b, c);
  auto apply = [view, target] { view->setFrame(target); };
  if (animated)
    UIView::animateWithDuration(0.3, apply);
  else
    apply();
}

void CropViewController::pinchGenstureActionWithSender(UIPinchGestureRecognizer* g) {
  if (!imgView->image()) return;
  // The recognizer's scale counts from the start of the pinch, so currentScale stays fixed until
  // the end; updating it on each move would multiply the zoom again and again.
  const double s = currentScale * g->scale();
  const CGRect f = imgView->frame();
  const double w = converView->cropRect.size.width * s;
  // The photo's aspect, not the frame's: a frame pinched to nothing has none.
  double k = aspectOfPhoto();
  if (!isAspect(k)) k = f.size.height / f.size.width;
  const double h = w * k;
  // With an empty hole currentScale is 0 / 0, and this keeps such a value out of the frame.
  if (!std::isfinite(w) || !std::isfinite(h)) return;
  imgView->setFrame(CGRectMake(CGRectGetMidX(f) - w / 2, CGRectGetMidY(f) - h / 2, w, h));
  // A pinch the system cancels ends as a lifted one does: from the size shown.
  if (g->state() == UIGestureRecognizerStateEnded || g->state() == UIGestureRecognizerStateCancelled) {
    currentScale = s;
    // Replaces currentScale with the corrected value: a pinch down to 0.5 grows back to at least
    // 1.
    fitImage(true);
  }
}

// The inverse of the width / height ratios used for the hole. A photo without width gives infinity
// or no number, so callers test the result with isAspect.
double CropViewController::aspectOfPhoto() const {
  const CGSize is = imgView->image() ? imgView->image()->size() : CGSizeZero;
  return is.height / is.width;
}

void CropViewController::panGenstureActionWithSender(UIPanGestureRecognizer* g) {
  if (!imgView->image()) return;
  const CGPoint t = g->translationInView(view());
  const CGPoint c = imgView->center();
  imgView->setCenter({c.x + t.x, c.y + t.y});
  // Reset so that the next call brings only the new movement; otherwise readings of 10 and then 20
  // would move the photo by 30.
  g->setTranslation(CGPointZero, view());
  if (g->state() == UIGestureRecognizerStateEnded || g->state() == UIGestureRecognizerStateCancelled) fitImage(true);
}

void CropViewController::saveCrop() {
  if (saving_) return;
  if (!currentSelectedProduct) return Veloxa::toast("请选择尺寸");
  auto image = imgView->image();
  if (!image) return Veloxa::toast("请选择照片");
  const auto wpx = currentSelectedProduct->width_px(), hpx = currentSelectedProduct->height_px();
  // Checked before the progress display appears and before any image work, so a refusal has
  // nothing to undo.
  if (wpx > kMaxSidePx || hpx > kMaxSidePx) return Veloxa::toast("宽高须小于2000px");
  ProgressHUD::show(true);
  const CGRect P = imgView->frame(), R = converView->cropRect;
  const CGSize is = image->size();
  // The hole's place within the photo's frame, scaled to the image. A 3000 x 4000 image shown as
  // 600 x 800 at (-100, -50), with a 300 x 400 hole at (50, 100), is cut at (750, 750) with size
  // 1500 x 2000.
  const CGRect cut = CGRectMake((R.origin.x - P.origin.x) / P.size.width * is.width,
                                (R.origin.y - P.origin.y) / P.size.height * is.height, R.size.width / P.size.width * is.width,
                                R.size.height / P.size.height * is.height);
  // Null when the image has no bitmap or the rectangle misses it entirely; the progress display
  // must then be taken down here, as no callback will follow.
  CGImageRef piece = image->CGImage() ? CGImageCreateWithImageInRect(image->CGImage(), cut) : nullptr;
  if (!piece) {
    ProgressHUD::dismiss();
    return Veloxa::toast("图像处理失败");
  }
  // Both sides have passed the limit, so holeRatio used them unbounded and the piece has the
  // target's aspect: scaling does not distort it.
  auto out = EditImageUtils::scaleImage(UIImage::imageWithCGImage(piece), CGSizeMake(double(wpx), double(hpx)));
  std::weak_ptr<CropViewController> weak = self<CropViewController>();
  // Set after the last early return, which would leave it stuck, and before the call, so that an
  // answer given at once can still clear it.
  saving_ = true;
  KVRSaveViewController::saveImageToAlbum(true, out, [weak](bool ok, std::shared_ptr<PHAsset>) {
    if (auto s = weak.lock()) {
      // Cleared on failure too, so the user can try again.
      s->saving_ = false;
      s->showSaveResult(ok);
    } else {
      // The screen is gone and cannot show a result, but the progress display would otherwise stay
      // up.
      ProgressHUD::dismiss();
    }
  });
}

void CropViewController::showSaveResult(bool success) { ToolScreens_showSaveResult(view(), success); }
