/*
 * Shows a cut-out picture over a background the user picks and saves the two as one picture. The
 * views bg and imgView share a frame, so a choice changes bg alone: a list colour or "none" sets
 * its image, a picker colour clears the image and sets the background colour. Header taps travel
 * through callBack to handleHeader, which resets bg or toggles the picker. Saving rebuilds both
 * layers off screen at the source's size, takes a snapshot and passes it to the album on a later
 * main-queue turn, with saving_ held until the album answers.
 */
#include "app/screens/BGColorViewController.h"

#include "app/foundation/AppColors.h"
#include "app/matting/EditImageUtils.h"
#include "app/screens/KVRSaveViewController.h"
#include "app/screens/ToolScreens.h"
#include "platform/foundation/Dispatch.h"
#include "platform/graphics/NSAttributedString.h"
#include "platform/services/ProgressHUD.h"
#include "platform/ui/UIView+Masonry.h"
#include "uikit/veloxa/UIKit+Veloxa.h"
#include "uikit/veloxa/Veloxa.h"

#include <cmath>
#include <cstdio>

// The order here is the order of the cells, since ip.item indexes the list directly. Only the
// fourth pair, 438edb and c4e0ff, has two different ends.
std::vector<KVRBGColor> BGColorViewController::listColors() {
  return {{"ffffff", "ffffff"}, {"ff0000", "ff0000"}, {"408edb", "408edb"}, {"438edb", "c4e0ff"},
          {"ab020b", "ab020b"}, {"20537e", "20537e"}, {"ffdbda", "ffdbda"}, {"d2f1dc", "d2f1dc"},
          {"e6d7f4", "e6d7f4"}, {"d1ddf5", "d1ddf5"}, {"fef7c7", "fef7c7"}, {"c1e8e7", "c1e8e7"}};
}

BGColorSelectHeader::BGColorSelectHeader(CGRect frame) : UICollectionReusableView(frame) {
  setBackgroundColor(UIColor::clearColor());
  auto me = this;
  auto tile = [] {
    auto b = UIButton::buttonWithType(UIButtonTypeCustom);
    b->setBackgroundColor(AppColors::themeColor());
    b->layer()->setCornerRadius(8);
    b->setClipsToBounds(true);
    return b;
  };
  noneBtn = tile();
  noneBtn->setImage(UIImage::imageNamed("无"), UIControlStateNormal);
  noneBtn->setImageEdgeInsets({18, 18, 18, 18});  // a 24 × 24 picture
  customBtn = tile();
  // changeCurrentColor repaints this tile with the picked colour; the black shadow keeps the white
  // title legible on a pale one.
  auto shadow = std::make_shared<NSShadow>();
  shadow->shadowBlurRadius = 3;
  shadow->shadowOffset = {0, 1};
  shadow->shadowColor = UIColor::blackColor();
  NSAttributes a;
  a.font = UIFont::systemFontOfSize(10);
  a.foregroundColor = UIColor::whiteColor();
  a.shadow = shadow;
  customBtn->setAttributedTitle(std::make_shared<NSAttributedString>("自定义颜色", a), UIControlStateNormal);
  addSubview(noneBtn);
  addSubview(customBtn);
  mas_makeConstraints(noneBtn, [&](MASConstraintMaker& make) {
    make.left().equalTo(me).offset(0);
    make.centerY().equalTo(me);
    make.size().equalTo(CGSizeMake(60, 60));
  });
  mas_makeConstraints(customBtn, [&](MASConstraintMaker& make) {
    make.left().equalTo(me).offset(72);
    make.centerY().equalTo(me);
    make.size().equalTo(CGSizeMake(60, 60));
  });
  // In the 156-point header the custom tile ends at 72 + 60 = 132 and this line covers 143 to 144,
  // which leaves 12 points before the header's end.
  auto separator = std::make_shared<UIView>();
  separator->setBackgroundColor(UIColor::colorWithWhite(0, 0.3));
  addSubview(separator);
  mas_makeConstraints(separator, [&](MASConstraintMaker& make) {
    make.right().equalTo(me).offset(-12);
    make.centerY().equalTo(me);
    make.size().equalTo(CGSizeMake(1, 60));
  });
  // The closures take a plain this: the header owns the buttons and they hold their actions, so a
  // strong reference would form a cycle.
  noneBtn->addAction(
      [this](UIControl* c) { noneActionWithSender(static_cast<UIButton*>(c)); }, UIControlEventTouchUpInside);
  customBtn->addAction(
      [this](UIControl* c) { customActionWithSender(static_cast<UIButton*>(c)); }, UIControlEventTouchUpInside);
}

// Shadow and clipping sit on different layers, because clipping the cell itself would cut its
// shadow off. The content view rounds the picture, the outer layer casts the shadow.
BGColorSelectCell::BGColorSelectCell(CGRect frame) : UICollectionViewCell(frame) {
  layer()->setShadowColor(UIColor_hex("272727", 1)->CGColor());
  layer()->setShadowOpacity(0.2);
  layer()->setShadowRadius(2);
  layer()->setShadowOffset({0, 1});
  layer()->setCornerRadius(9);
  contentView()->layer()->setCornerRadius(9);
  contentView()->setClipsToBounds(true);
  imgView = std::make_shared<UIImageView>();
  contentView()->addSubview(imgView);
  mas_makeConstraints(imgView, [&](MASConstraintMaker& make) { make.edges().equalTo(contentView()); });
}

void BGColorSelectCell::setColor(std::optional<KVRBGColor> c) {
  color_ = std::move(c);
  // 60 x 60 is the layout's item size, so the picture fills the cell unscaled.
  if (color_) imgView->setImage(color_->gradientImage({60, 60}));
}

void BGColorViewController::viewDidLoad() {
  KVRBaseViewController::viewDidLoad();
  setupUI();
}

// The source image must be set by now: the frame and imgView's picture are taken from it here,
// while composeAndSave reads its size again later. Setting another image afterwards would leave
// the old picture drawn at the new one's size.
void BGColorViewController::setupUI() {
  auto me = self<BGColorViewController>();
  auto root = view();
  root->setBackgroundColor(UIColor::whiteColor());
  fakeNav()->titleLabel()->setText("换背景");
  colors = listColors();
  doneBtn = ToolScreens_barButton(this, "保存", {44, 44}, UIFont::boldSystemFontOfSize(15));
  doneBtn->addTarget(me, &BGColorViewController::doneActionWithSender, UIControlEventTouchUpInside);

  const CGFloat W = Veloxa::w(), H = Veloxa::h(), N = Veloxa::statusWithNavBarHeight(), S = Veloxa::safeBottomHeight();
  // The photo gets the band between the navigation bar and the 120-point list. With H = 812, S =
  // 34 and N = 88, A is 570 and the list starts at 88 + 570 = 658.
  const CGFloat A = H - S - 120 - N;
  const CGRect frame = ToolScreens_fitInBand(sourceImage_ ? sourceImage_->size() : CGSizeZero, W, N, A);
  // This very object marks "no background": composeAndSave compares pointers, so handleHeader puts
  // the same one back and does not load it again.
  checkerboard_ = UIImage::imageNamed("棋盘");
  bg = std::make_shared<UIImageView>(frame);
  bg->setImage(checkerboard_);
  bg->setContentMode(UIViewContentModeScaleToFill);
  bg->setBackgroundColor(UIColor::clearColor());
  root->addSubview(bg);
  imgView = std::make_shared<UIImageView>(frame);
  imgView->setImage(sourceImage_);
  imgView->setContentMode(UIViewContentModeScaleAspectFit);
  imgView->setBackgroundColor(UIColor::clearColor());
  root->addSubview(imgView);

  auto layout = std::make_shared<UICollectionViewFlowLayout>();
  layout->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
  layout->setItemSize({60, 60});
  layout->setMinimumLineSpacing(12);
  layout->setMinimumInteritemSpacing(12);
  layout->setHeaderReferenceSize({156, 60});
  collectionView = std::make_shared<UICollectionView>(CGRectMake(0, H - S - 120, W, 120), layout);
  collectionView->setBackgroundColor(UIColor::clearColor());
  collectionView->setShowsHorizontalScrollIndicator(false);
  collectionView->setShowsVerticalScrollIndicator(false);
  collectionView->setContentInset({0, 12, 0, 12});
  collectionView->setContentOffset({-12, 0});  // the list starts at its inset
  collectionView->registerClass<BGColorSelectCell>("BGColorSelectCell");
  collectionView->registerClassForSupplementaryViewOfKind<BGColorSelectHeader>(UICollectionElementKindSectionHeader,
                                                                               "BGColorSelectHeader");
  collectionView->setDataSource(me);
  collectionView->setDelegate(me);
  root->addSubview(collectionView);

  // The picker covers the whole view, list included. This controller is its delegate, so picks
  // arrive in changeCurrentColor.
  huePicker = HVPalettePicker::make(currentColor, {}, {"添加", 10}, me);
  root->addSubview(huePicker);
  mas_makeConstraints(huePicker, [&](MASConstraintMaker& make) { make.edges().equalTo(root); });
  root->bringSubviewToFront(huePicker);
}

NSInteger BGColorViewController::collectionViewNumberOfItemsInSection(UICollectionView*, NSInteger) {
  return NSInteger(colors.size());
}

std::shared_ptr<UICollectionViewCell> BGColorViewController::collectionViewCellForItemAtIndexPath(UICollectionView* cv,
                                                                                                 NSIndexPath ip) {
  auto cell = cv->dequeueReusableCell<BGColorSelectCell>("BGColorSelectCell", ip);
  // A reused cell still shows an earlier colour, so it is set on every call.
  cell->setColor(colors[size_t(ip.item)]);
  return cell;
}

std::shared_ptr<UICollectionReusableView> BGColorViewController::collectionViewViewForSupplementaryElementOfKind(
    UICollectionView* cv, const std::string& kind, NSIndexPath ip) {
  // The first header is kept and returned from then on, so its callback is wired once and the
  // colour painted on customBtn survives scrolling. If the cast fails, header stays null and the
  // next call tries again.
  if (!header) {
    header = std::dynamic_pointer_cast<BGColorSelectHeader>(
        cv->dequeueReusableSupplementaryViewOfKind(kind, "BGColorSelectHeader", ip));
    // The controller owns the header and the header owns the callback; a strong capture would keep
    // all of them alive.
    std::weak_ptr<BGColorViewController> weak = self<BGColorViewController>();
    if (header)
      header->callBack = [weak](HandleType t) {
        if (auto s = weak.lock()) s->handleHeader(t);
      };
  }
  return header;
}

void BGColorViewController::collectionViewDidSelectItemAtIndexPath(UICollectionView*, NSIndexPath ip) {
  // Drawn at whole points: a part-point box leaves its last pixels see-through,
  // and the save stretches them into stripes along the photo's edge.
  const CGSize box = bg->frame().size;
  // A box of 250.5 x 333.3 points gets a 251 x 334 picture, which bg then scales to its frame.
  bg->setImage(colors[size_t(ip.item)].gradientImage(CGSizeMake(std::ceil(box.width), std::ceil(box.height))));
  // Drops a colour left by the picker, which composeAndSave would otherwise copy in behind the
  // picture.
  bg->setBackgroundColor(UIColor::clearColor());
}

void BGColorViewController::handleHeader(HandleType type) {
  if (type == HandleType::none) {
    bg->setImage(checkerboard_);
    // composeAndSave turns a null colour into clear.
    bg->setBackgroundColor(nullptr);
    return;
  }
  if (huePicker->isShowing) {
    huePicker->hide(true);
  } else {
    // Set before the slide starts, so a call during its 0.2 seconds takes the hide branch. The
    // picker is unhidden first, or the slide would not be seen.
    huePicker->isShowing = true;
    huePicker->setHidden(false);
    auto sheet = huePicker->mainView;
    UIView::animateWithDuration(0.2, 0, UIViewAnimationOptionCurveEaseOut,
                                [sheet] { sheet->setTransform(CGAffineTransformIdentity); });
  }
}

void BGColorViewController::changeCurrentColor(const UIColor::Ref& color) {
  // An image would cover the colour, so it goes first; composeAndSave then finds a colour and no
  // image.
  bg->setImage(nullptr);
  bg->setBackgroundColor(color);
  // The header is null until the collection view has asked for it.
  if (header) header->customBtn->setBackgroundColor(color);
}

void BGColorViewController::changePickedColors(const std::vector<std::string>&) {
  std::fputs("😁 changePickedColors\n", stderr);
}

void BGColorViewController::composeAndSave() {
  if (saving_) return;
  saving_ = true;
  ProgressHUD::show(true);
  // The size is the source's, not that of the frame on screen: a 1200 x 1600 portrait shown at 300
  // x 400 is composed at 1200 x 1600, with the background picture stretched to match.
  const CGSize size = sourceImage_ ? sourceImage_->size() : CGSizeZero;
  auto canvas = std::make_shared<UIView>(CGRectMake(0, 0, size.width, size.height));
  // With no background chosen, the area round the person has to stay see-through.
  canvas->setOpaque(false);
  auto back = std::make_shared<UIImageView>(canvas->bounds());
  // The checkerboard only stands for "no background" on screen.
  back->setImage(bg->image() == checkerboard_ ? nullptr : bg->image());
  back->setBackgroundColor(bg->backgroundColor() ? bg->backgroundColor() : UIColor::clearColor());
  canvas->addSubview(back);
  auto person = std::make_shared<UIImageView>(canvas->bounds());
  person->setImage(imgView->image());
  canvas->addSubview(person);
  auto snapshot = EditImageUtils::imageWithView(canvas);
  std::weak_ptr<BGColorViewController> weak = self<BGColorViewController>();
  // The snapshot is already taken, so a background picked from here on does not reach the saved
  // picture. Only a weak reference is held: leaving the screen does not stop the save.
  dispatch_async(dispatch_get_main_queue(), [weak, snapshot] {
    KVRSaveViewController::saveImageToAlbum(true, snapshot, [weak](bool ok, std::shared_ptr<PHAsset>) {
      if (auto s = weak.lock()) {
        // Cleared on failure as well as success, so that a failed save can be tried again.
        s->saving_ = false;
        s->showSaveResult(ok);
      } else {
        // With the screen gone there is no view to show the result in, but the progress display
        // put up at the start must still come down.
        ProgressHUD::dismiss();
      }
    });
  });
}

void BGColorViewController::showSaveResult(bool success) { ToolScreens_showSaveResult(view(), success); }
