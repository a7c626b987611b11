/*
 * Stacks a background, a painter and two alternative photo views, and uses the painter's layer as
 * the mask of whichever photo view is showing. Strokes therefore change the mask, not the photo.
 * maskPhotoView does the switch between live and still view, both for paint mode and for
 * getResult, which briefly enlarges the whole canvas to photo size. Subviews are made on first
 * use, and the canvas must come from initWithFrame so that context and ownership are in place
 * before then.
 */
#include "app/edit/PainterCanvas.h"

#include "platform/graphics/UIGraphics.h"

namespace {
// The platform's pink.
UIColor::Ref systemPink() { return UIColor::colorWithRed(1, 45.0 / 255, 85.0 / 255, 1); }
}  // namespace

std::shared_ptr<PainterCanvas> PainterCanvas::initWithFrame(CGRect frame, std::shared_ptr<EAGLContext> context,
                                                            CGSize textureSize) {
  auto canvas = std::make_shared<PainterCanvas>(frame);
  // Set before commonInit, which makes the live view from this context.
  canvas->context = std::move(context);
  canvas->textureSize = textureSize;
  canvas->commonInit();
  return canvas;
}

// The order of addSubview is the stacking order: background lowest, the photo views above it.
void PainterCanvas::commonInit() {
  setBackgroundColor(UIColor::clearColor());
  addSubview(backgroundImageView());
  addSubview(painterView());
  setType(0);
  addSubview(renderImageView());
  // Without a live view the still image is shown and masked from the start.
  if (auto live = renderTextureView()) addSubview(live);
  else maskPhotoView(renderImageView(), nullptr);
}

std::shared_ptr<UIImageView> PainterCanvas::backgroundImageView() {
  if (!backgroundImageView_) {
    backgroundImageView_ = std::make_shared<UIImageView>(bounds());
    backgroundImageView_->setUserInteractionEnabled(true);
  }
  return backgroundImageView_;
}

std::shared_ptr<UIImageView> PainterCanvas::renderImageView() {
  if (!renderImageView_) {
    renderImageView_ = std::make_shared<UIImageView>(bounds());
    renderImageView_->setUserInteractionEnabled(true);
    renderImageView_->setHidden(true);
  }
  return renderImageView_;
}

std::shared_ptr<SingleTextureRenderView> PainterCanvas::renderTextureView() {
  // Without a GL context there is no live view; the still image stands in.
  if (!renderTextureView_ && !textureViewFailed_) {
    renderTextureView_ = SingleTextureRenderView::initWithFrame(bounds(), context);
    // Remembers a failure, so later calls return null at once and do not try again.
    textureViewFailed_ = !renderTextureView_;
    if (renderTextureView_) {
      renderTextureView_->setUserInteractionEnabled(true);
      renderTextureView_->layer()->setMask(painterView()->layer());
    }
  }
  return renderTextureView_;
}

bool PainterCanvas::showsRenderedPicture() {
  auto live = renderTextureView();
  return live && live->drawsTextures();
}

std::shared_ptr<PainterView> PainterCanvas::painterView() {
  if (!painterView_) {
    painterView_ = PainterView::initWithFrame(bounds());
    // The delegate can be set only when a shared pointer already owns the canvas; it is not tried
    // again once the painter exists.
    if (auto me = weak_from_this().lock()) painterView_->delegate = std::static_pointer_cast<PainterCanvas>(me);
  }
  return painterView_;
}

std::shared_ptr<UIView> PainterCanvas::redFlag() {
  if (!redFlag_) {
    redFlag_ = std::make_shared<UIView>(CGRectZero);
    redFlag_->setBackgroundColor(systemPink());
    redFlag_->setClipsToBounds(true);
    redFlag_->setHidden(true);
    // Keeps the dot from taking touches meant for the painter.
    redFlag_->setUserInteractionEnabled(false);
    addSubview(redFlag_);
  }
  return redFlag_;
}

// Gives photo, painter and background the same frame; a painter of another size would shift the
// mask against the photo.
void PainterCanvas::layoutSubviews() {
  UIView::layoutSubviews();
  const CGRect b = bounds();
  renderImageView()->setFrame(b);
  if (auto live = renderTextureView()) live->setFrame(b);
  painterView()->setFrame(b);
  backgroundImageView()->setFrame(b);
}

void PainterCanvas::setSourceTid(uint32_t tid) {
  // Stored even when no live view exists to draw it.
  sourceTid_ = tid;
  if (auto live = renderTextureView()) live->renderWithTextureId(tid, textureSize);
}

void PainterCanvas::setBackgroundImage(std::shared_ptr<UIImage> image) {
  backgroundImage_ = std::move(image);
  backgroundImageView()->setImage(backgroundImage_);
}

void PainterCanvas::setSourceImage(std::shared_ptr<UIImage> image) {
  sourceImage_ = std::move(image);
  renderImageView()->setImage(sourceImage_);
}

void PainterCanvas::setPaintWidth(double width) {
  paintWidth_ = width;
  painterView()->paintWidth = width;
  auto dot = redFlag();
  const CGPoint c = dot->center();
  // A width of 20 gives a 20 × 20 box with radius 10, a circle as wide as the brush.
  dot->setBounds(CGRectMake(0, 0, width, width));
  dot->setCenter(c);
  dot->layer()->setCornerRadius(width / 2);
}

void PainterCanvas::setType(unsigned long type) {
  // A layer mask uses alpha alone: opaque black lets the photo show, clear hides it. The colour
  // applies to the painter from now on.
  painterView()->paintColor = type == 1 ? UIColor::blackColor() : UIColor::clearColor();
}

// The mask is taken off one view before the other gets it, because a layer can serve as the mask
// of one layer at a time.
void PainterCanvas::maskPhotoView(const std::shared_ptr<UIView>& masked, const std::shared_ptr<UIView>& unmasked) {
  if (!masked) return;  // no live view: the still image keeps the mask
  if (unmasked) {
    unmasked->setHidden(true);
    unmasked->layer()->setMask(nullptr);
  }
  masked->setHidden(false);
  masked->layer()->setMask(painterView()->layer());
}

// The image is used in paint mode alone. Leaving paint mode without a live view changes nothing in
// maskPhotoView, so the still image stays visible and masked.
void PainterCanvas::updatePaintMode(bool paint, std::shared_ptr<UIImage> image) {
  if (paint) {
    renderImageView()->setImage(image);
    maskPhotoView(renderImageView(), renderTextureView());
  } else {
    maskPhotoView(renderTextureView(), renderImageView());
  }
  painterView()->setFrame(bounds());
}

// The dot follows the brush during a stroke and disappears when the stroke ends.
void PainterCanvas::paintCenterDidChange(CGPoint p, bool ended) {
  auto dot = redFlag();
  dot->setCenter(p);
  dot->setHidden(ended);
}

UIView::Ref PainterCanvas::hitTest(CGPoint point, UIEvent* event) {
  if (!pointInside(point, event)) return UIView::hitTest(point, event);
  if (isHidden() || !isUserInteractionEnabled()) return nullptr;
  // Sends touches inside the canvas to the painter, although the photo views lie above it and
  // accept touches themselves.
  return painterView();
}

// Resizes the canvas to the photo, renders the layer tree into a bitmap and puts the sizes back. A
// null photo returns before anything changes; the result is also null if no graphics context could
// be made.
std::shared_ptr<UIImage> PainterCanvas::getResult(std::shared_ptr<UIImage> photo) {
  if (!photo) return nullptr;
  setSourceImage(photo);
  const CGRect kept = bounds();
  const CGSize size = photo->size();
  const CGRect full = CGRectMake(0, 0, size.width, size.height);
  std::shared_ptr<UIImage> result;
  // Keeps the jump to photo size and back from being animated on screen.
  UIView::performWithoutAnimation([&] {
    // A 3000 × 4000 photo on a 300 × 400 canvas makes the canvas ten times larger for the
    // rendering.
    setBounds(full);
    // The frames are set by hand because layoutSubviews would run in a later layout pass, after
    // the picture is taken.
    renderImageView()->setFrame(full);
    if (auto live = renderTextureView()) live->setFrame(full);
    backgroundImageView()->setFrame(full);
    // renderInContext does not capture OpenGL content, so the still copy of the photo has to stand
    // in for the live view.
    maskPhotoView(renderImageView(), renderTextureView());
    // The mask bitmap stretches with the painter, so it lines up at any size.
    painterView()->setFrame(full);

    // Not opaque, so uncovered areas stay transparent; scale 1 makes one point one pixel.
    UIGraphicsBeginImageContextWithOptions(size, false, 1);
    if (CGContextRef c = UIGraphicsGetCurrentContext()) {
      layer()->renderInContext(c);
      result = UIGraphicsGetImageFromCurrentImageContext();
    }
    UIGraphicsEndImageContext();

    setBounds(kept);
    renderImageView()->setFrame(kept);
    if (auto live = renderTextureView()) live->setFrame(kept);
    backgroundImageView()->setFrame(kept);
    painterView()->setFrame(kept);
    // Goes back to the live view; without one this returns at once and the still image keeps the
    // mask.
    maskPhotoView(renderTextureView(), renderImageView());
  });
  return result;
}
