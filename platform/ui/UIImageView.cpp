/*
 * Draws a picture straight into the rectangle its content mode gives, and keeps the costly results
 * of tinting, shading and averaging down from one draw to the next. A draw picks the picture,
 * tints it if it is a template, reduces it for the rectangle and, when dimmed, lays a shade on
 * top. Cached results are checked against the picture at hand before use, so a draw rebuilds just
 * what no longer matches, while setImage drops them all.
 */
#include "platform/ui/UIImageView.h"

#include "platform/graphics/UIGraphics.h"

#include <algorithm>

UIImageView::UIImageView(CGRect frame) : UIView(frame) {
  setUserInteractionEnabled(false);
  setOpaque(false);
  // The picture is drawn at the frame each time: no backing store to redo on a resize.
  setDrawsDirectly(true);
}

UIImageView::UIImageView(std::shared_ptr<UIImage> image) : UIImageView(CGRectZero) {
  // The size is read before the move below empties the pointer. A null image leaves the zero
  // frame, and setImage then returns early because image_ is null too.
  if (image) setFrame({{0, 0}, image->size()});
  setImage(std::move(image));
}

void UIImageView::setImage(std::shared_ptr<UIImage> image) {
  if (image == image_) return;
  image_ = std::move(image);
  // tintedIn_ may keep its old components: with tinted_ null the next template is tinted anew
  // whatever the colour.
  reduction_ = tinted_ = tintedFrom_ = shade_ = shadeFrom_ = shadeReduction_ = nullptr;
  setNeedsDisplay();
  invalidateIntrinsicContentSize();
}

// No cache is dropped here: drawRect compares them with the picture it is about to draw.
void UIImageView::setHighlightedImage(std::shared_ptr<UIImage> image) {
  highlightedImage_ = std::move(image);
  if (highlighted_) setNeedsDisplay();
}

void UIImageView::setHighlighted(bool h) {
  if (highlighted_ == h) return;
  highlighted_ = h;
  setNeedsDisplay();
}

void UIImageView::setDimmed(bool d) {
  if (dimmed_ == d) return;
  dimmed_ = d;
  if (!d) shade_ = shadeFrom_ = shadeReduction_ = nullptr;
  setNeedsDisplay();
}

void UIImageView::setContentMode(UIViewContentMode m) {
  UIView::setContentMode(m);
  setNeedsDisplay();
}

CGSize UIImageView::sizeThatFits(CGSize) const { return image_ ? image_->size() : CGSizeZero; }

CGSize UIImageView::intrinsicContentSize() const {
  if (!image_) return {UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric};
  return image_->size();
}

CGRect UIImageView::directDrawingBounds(const CALayer*) const {
  auto img = highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
  if (!img) return bounds();
  // The picture can reach past the bounds when the mode keeps its size: a 100 by 50 image centred
  // in a 40 by 40 view spans x -30 to 70 and y -5 to 45.
  return CGRectUnion(bounds(), CALayer_rectForGravity(UIViewContentMode_gravity(contentMode()), bounds(), img->size()));
}

std::shared_ptr<UIImage> UIImageView::tintedPicture(const std::shared_ptr<UIImage>& image) {
  auto color = tintColor();
  // -1 stands for no colour, so a missing tint is remembered and compared like the others and does
  // not match black's zeros.
  CGFloat rgba[4] = {-1, -1, -1, -1};
  if (color) color->getRed(&rgba[0], &rgba[1], &rgba[2], &rgba[3]);
  if (!tinted_ || tintedFrom_ != image || !std::equal(rgba, rgba + 4, tintedIn_)) {
    tinted_ = image->imageWithTintColor(color);
    tintedFrom_ = image;
    std::copy(rgba, rgba + 4, tintedIn_);
  }
  return tinted_;
}

void UIImageView::prepareReduction(const std::shared_ptr<UIImage>& image, CGSize size, UIViewContentMode mode,
                                   CGFloat scale) {
  // Written as negated comparisons so that a NaN size or scale returns here as well.
  if (!image || !(size.width > 0) || !(size.height > 0) || !(scale > 0)) return;
  const CGRect r = CALayer_rectForGravity(UIViewContentMode_gravity(mode), {{0, 0}, size}, image->size());
  // The size made depends only on the drawn size and scale: a one-pixel context gives it.
  UIGraphicsBeginImageContextWithOptions({1, 1}, false, scale);
  image->reductionForDrawingInRect(r);
  UIGraphicsEndImageContext();
}

void UIImageView::drawRect(CGRect) {
  auto img = highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
  if (!img) return;
  const CGRect r = CALayer_rectForGravity(UIViewContentMode_gravity(contentMode()), bounds(), img->size());
  if (img->renderingMode() == UIImageRenderingModeAlwaysTemplate) img = tintedPicture(img);
  // A large photo shown small would be averaged down at every render
  // (each frame of a scroll or a sliding sheet): that is done once.
  if (!img->isReductionForDrawingInRect(reduction_, r)) reduction_ = img->reductionForDrawingInRect(r);
  img->drawInRect(r, reduction_);
  if (dimmed_) {
    // The shade has the picture's own shape, so clear parts stay clear. It is made again when
    // highlighting or a new tint changes img, and its reduction goes with it.
    if (!shade_ || shadeFrom_ != img) {
      shade_ = img->imageWithTintColor(UIColor::colorWithWhite(0, 0.33));
      shadeFrom_ = img;
      shadeReduction_ = nullptr;
    }
    if (!shade_->isReductionForDrawingInRect(shadeReduction_, r)) shadeReduction_ = shade_->reductionForDrawingInRect(r);
    shade_->drawInRect(r, shadeReduction_);
  }
}
