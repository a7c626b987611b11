/*
 * Stacks a gesture view, the painting canvas and an image view for the original, and lets the edit
 * mode decide which of them receives touches. In sticker mode pan and pinch change the sticker's
 * relative geometry, redraw it and write the same numbers into the view model's parameters,
 * reached through the delegate. Positions are kept as fractions of brushView's size, so brushView
 * must have its final size before a sticker is placed. init sets the context, the render size and
 * the background before setupViews, which passes them on to the painting canvas.
 */
#include "app/edit/KVREditCanvas.h"

#include "app/edit/KVREditToolBar.h"
#include "app/edit/KVREditViewModel.h"
#include "app/edit/widgets/KVRBGColor.h"
#include "app/foundation/AppColors.h"
#include "platform/foundation/NSBundle.h"
#include "platform/ui/UITouch.h"

#include <algorithm>
#include <cstdio>

std::shared_ptr<KVREditCanvas> KVREditCanvas::init(CGRect frame, std::shared_ptr<EAGLContext> context,
                                                   CGSize renderSize) {
  auto canvas = std::make_shared<KVREditCanvas>(frame);
  canvas->bgColor = KVRBGColor{"ffffff", "ffffff"}.gradientImage({10, 10});
  // Keeps bgColor non-null even when no gradient image could be made, since setupViews hands it to
  // the painting canvas.
  if (!canvas->bgColor) canvas->bgColor = std::make_shared<UIImage>(nullptr, 1, UIImageOrientationUp);
  canvas->context = std::move(context);
  canvas->renderSize = renderSize;
  canvas->setupViews();
  return canvas;
}

KVREditCanvas::~KVREditCanvas() { std::fputs("***😁KVREditCanvas dealloc\n", stderr); }

// Fits the photo into a box of 80 % of the area by comparing aspects. For an area of 400 × 600 the
// box is 320 × 480: a 1000 × 2000 photo is narrower than the box and becomes 240 × 480, a 3000 ×
// 2000 one is wider and becomes 320 × 213.3. A photo without a positive size gets the whole box.
CGSize KVREditCanvas::painterSize(CGSize area, CGSize photo) {
  const double W = area.width, H = area.height, rW = photo.width, rH = photo.height;
  if (rW <= 0 || rH <= 0) return {0.8 * W, 0.8 * H};
  if (rW / rH < 0.8 * W / (0.8 * H)) return {rW * 0.8 * H / rH, 0.8 * H};
  return {0.8 * W, rH * 0.8 * W / rW};
}

// For a 320 × 480 painter, a 200 × 100 image, scale 1.1 and centre (0.5, 0.85), the width is 352
// and the height 176, so the frame starts at (-16, 320). An image of zero width gets height 0
// instead of a division by zero.
CGRect KVREditCanvas::stickerFrame(CGSize painter, CGSize image, double scale, double x, double y) {
  const double w = painter.width * scale;
  const double h = image.width > 0 ? w * image.height / image.width : 0;
  return CGRectMake(painter.width * x - w / 2, painter.height * y - h / 2, w, h);
}

void KVREditCanvas::setupViews() {
  auto me = self<KVREditCanvas>();
  const CGRect b = bounds();
  gestureView = std::make_shared<UIView>(b);
  pan = std::make_shared<UIPanGestureRecognizer>();
  pan->addTarget(me, &KVREditCanvas::panActionWithPan);
  pinch = std::make_shared<UIPinchGestureRecognizer>();
  pinch->addTarget(me, &KVREditCanvas::pinchActionWithPinch);
  gestureView->addGestureRecognizer(pan);
  gestureView->addGestureRecognizer(pinch);
  addSubview(gestureView);

  const CGSize size = painterSize(b.size, renderSize.value_or(CGSizeZero));
  const CGPoint mid{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
  brushView = PainterCanvas::initWithFrame(CGRectMake(0, 0, size.width, size.height), context,
                                           renderSize.value_or(CGSizeZero));
  brushView->setBackgroundImage(bgColor);
  brushView->setClipsToBounds(true);
  brushView->setPaintWidth(12);
  brushView->setUserInteractionEnabled(false);
  brushView->setCenter(mid);
  addSubview(brushView);

  originalImageView = std::make_shared<UIImageView>(CGRectMake(0, 0, size.width, size.height));
  originalImageView->setCenter(mid);
  addSubview(originalImageView);

  stickerImageView = std::make_shared<UIImageView>(b);
  // A child of brushView, so the sticker is clipped at the photo's edge, moves in brushView's
  // coordinates and is hidden together with it.
  brushView->addSubview(stickerImageView);

  bringSubviewToFront(brushView);
  // The gesture view shrinks to the photo's area, so touches on the surrounding grey reach this
  // view itself, which touchesEnded relies on.
  gestureView->setFrame(brushView->frame());
}

// The view brought forward last ends up on top and gets the touches: the gesture view for a
// sticker, the painting canvas otherwise. An unset mode counts as none, where brushView takes no
// touches.
void KVREditCanvas::updateEditMode() {
  const KVREditModel mode = editMode.value_or(KVREditModel::none);
  if (mode == KVREditModel::sticker) {
    bringSubviewToFront(brushView);
    bringSubviewToFront(gestureView);
  } else {
    bringSubviewToFront(gestureView);
    bringSubviewToFront(brushView);
  }
  brushView->setUserInteractionEnabled(mode != KVREditModel::none);
}

// Takes the scale as an argument so that a pinch in progress can show a size that stickerScale
// does not hold yet. Does nothing without an image.
void KVREditCanvas::placeSticker(double scale) {
  auto image = stickerImageView->image();
  if (!image) return;
  const CGRect f = stickerFrame(brushView->bounds().size, image->size(), scale, stickerX, stickerY);
  stickerImageView->setBounds(CGRectMake(0, 0, f.size.width, f.size.height));
  stickerImageView->setCenter({f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2});
}

void KVREditCanvas::layoutSticker() { placeSticker(stickerScale); }

void KVREditCanvas::updateSticker() {
  const std::string path = NSBundle::mainBundle()->bundlePath() + "/Resource.bundle/StickerMaterrial/" + sticker + "_image.png";
  stickerImageView->setImage(UIImage::imageWithContentsOfFile(path));
  if (stickerImageView->image()) layoutSticker();
}

void KVREditCanvas::showOriginal(std::shared_ptr<UIImage> image) {
  brushView->setHidden(true);
  originalImageView->setImage(std::move(image));
  originalImageView->setHidden(false);
  bringSubviewToFront(originalImageView);
}

void KVREditCanvas::pinchActionWithPinch(UIPinchGestureRecognizer* g) {
  if (editMode != KVREditModel::sticker || !stickerImageView->image()) return;
  // The recogniser's scale counts from the start of the pinch, so stickerScale must stay as it was
  // until the pinch ends; storing it at every step would compound the growth. From 1.1, a pinch of
  // 2 gives 2.2, and one of 4 gives 4.4, which is cut to the maximum of 3.
  const double s = g->scale() * stickerScale;
  const double scale = s > stickerMaxScale ? stickerMaxScale : std::max(s, stickerMinScale);
  placeSticker(scale);
  if (auto d = delegate.lock())
    if (auto vm = d->viewModel()) vm->param.sticker.scale = float(scale);
  // A cancelled pinch keeps the size it showed (the record has it already).
  if (g->state() == UIGestureRecognizerStateEnded || g->state() == UIGestureRecognizerStateCancelled) {
    stickerScale = float(scale);
    layoutSticker();
  }
}

void KVREditCanvas::panActionWithPan(UIPanGestureRecognizer* g) {
  if (editMode != KVREditModel::sticker || !stickerImageView->image()) return;
  const CGPoint t = g->translationInView(gestureView);
  CGPoint c = stickerImageView->center();
  c.x += t.x;
  c.y += t.y;
  stickerImageView->setCenter(c);
  const CGSize P = brushView->bounds().size;
  // Turns the new centre back into fractions: a centre at 176 in a canvas 320 wide gives 0.55.
  stickerX = float(c.x / P.width);
  stickerY = float(c.y / P.height);
  // Resets the translation so the next call brings only the movement since this one. Without it, a
  // drag reported as 5 and then 8 would move the sticker by 13.
  g->setTranslation(CGPointZero, gestureView);
  if (auto d = delegate.lock())
    if (auto vm = d->viewModel()) {
      vm->param.sticker.centerX = stickerX;
      vm->param.sticker.centerY = stickerY;
    }
}

// Looks at the first touch only. One that landed on the photo belongs to the gesture view or the
// painting canvas, so it fails the test.
void KVREditCanvas::touchesEnded(const UITouchSet& touches, UIEvent* event) {
  UIView::touchesEnded(touches, event);
  // A touch on the grey around the photo closes the open panel.
  if (touches.empty() || touches.front()->view().get() != this) return;
  if (auto d = delegate.lock())
    if (auto bar = d->toolbar()) bar->returnToMainBar();
}

KVREditMiniCanvas::KVREditMiniCanvas(CGRect frame) : UIView(frame) {
  imageV = std::make_shared<UIImageView>(bounds());
  imageV->setContentMode(UIViewContentModeScaleAspectFit);
  addSubview(imageV);
  // brushSize already has its default of 12 here, giving a dot of radius 6. Writing the field
  // later does not resize the dot.
  brushSizeView = std::make_shared<UIView>(CGRectMake(0, 0, brushSize, brushSize));
  brushSizeView->setBackgroundColor(UIColor::colorWithRed(1, 45.0 / 255, 85.0 / 255, 1));
  brushSizeView->layer()->setCornerRadius(brushSize / 2);
  brushSizeView->setCenter({frame.size.width / 2, frame.size.height / 2});
  addSubview(brushSizeView);
  setBackgroundColor(AppColors::themeColor()->colorWithAlphaComponent(0.1));
}
