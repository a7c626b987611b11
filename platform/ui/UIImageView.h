// UIImageView: an image drawn by the view's content mode; template images
// (rendering mode always-template) are drawn in the tint colour.
//
//   auto iv = std::make_shared<UIImageView>(UIImage::imageNamed("证件"));
//   iv->setContentMode(UIViewContentModeScaleAspectFit);
//
// No touches by default. The intrinsic size is the image's size in points.
// Resizable images keep their caps when stretched (scale-to-fill).
#pragma once

#include "platform/graphics/UIImage.h"
#include "platform/ui/UIView.h"

#include <memory>

class UIImageView : public UIView {
 public:
  explicit UIImageView(CGRect frame = CGRectZero);
  explicit UIImageView(std::shared_ptr<UIImage> image);

  std::shared_ptr<UIImage> image() const { return image_; }
  void setImage(std::shared_ptr<UIImage> image);
  std::shared_ptr<UIImage> highlightedImage() const { return highlightedImage_; }
  void setHighlightedImage(std::shared_ptr<UIImage> image);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h);
  void setContentMode(UIViewContentMode m) override;
  // Darkens the picture (a custom button's highlight).
  void setDimmed(bool d);

  CGSize sizeThatFits(CGSize size) const override;
  CGSize intrinsicContentSize() const override;
  void drawRect(CGRect rect) override;
  void tintColorDidChange() override { setNeedsDisplay(); }
  CGRect directDrawingBounds(const CALayer* layer) const override;
  // The picture averaged down to the size it was last drawn at, drawn in its
  // place while picture, size, screen scale and content mode stay; nullptr
  // when it is drawn as it is.
  std::shared_ptr<UIImage> drawnReduction() const { return reduction_; }
  // Averages a large picture down, on any thread, as a view of `size` with
  // content mode `mode` draws it at `scale`: its first draw then finds the
  // reduction made (a worker that reads a picture makes it ahead).
  static void prepareReduction(const std::shared_ptr<UIImage>& image, CGSize size, UIViewContentMode mode, CGFloat scale);
  // A template's shape in the tint colour as last drawn, kept while picture
  // and colour stay; nullptr when no template has been drawn.
  std::shared_ptr<UIImage> drawnTint() const { return tinted_; }

 private:
  std::shared_ptr<UIImage> image_, highlightedImage_;
  bool highlighted_ = false;
  bool dimmed_ = false;
  std::shared_ptr<UIImage> reduction_;
  // Tinting a whole picture at every render (each frame of a scroll, a held
  // button) is done once: the tint of tintedFrom_ in tintedIn_, and the
  // dimming shade of shadeFrom_ with its reduction for the drawn size.
  std::shared_ptr<UIImage> tintedPicture(const std::shared_ptr<UIImage>& image);
  std::shared_ptr<UIImage> tinted_, tintedFrom_;
  CGFloat tintedIn_[4] = {};
  std::shared_ptr<UIImage> shade_, shadeFrom_, shadeReduction_;
};
