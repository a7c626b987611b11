// The mask layer the user paints on. It starts fully opaque (the photo it
// masks shows everywhere); a clear stroke hides the photo, an opaque one
// brings it back. Finished strokes are flattened into one bitmap
// (tmpImage); only the stroke in progress is a path. The loupe follows the
// finger while it paints.
//
//   auto painter = PainterView::initWithFrame(bounds);
//   painter->delegate = canvas;                       // weak; told where the brush is
//   painter->paintColor = UIColor::clearColor();      // erase (black: restore)
//   photoView->layer()->setMask(painter->layer());
#pragma once

#include "app/edit/MagnifierView.h"
#include "platform/graphics/UIBezierPath.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIView.h"

#include <memory>

// One stroke.
class PainterContent {
 public:
  PainterContent();
  UIBezierPath::Ref path;
  UIColor::Ref color;
};

class PainterViewDelegate {
 public:
  virtual ~PainterViewDelegate() = default;
  // The brush is at p (painter coordinates); ended: the stroke is over.
  virtual void paintCenterDidChange(CGPoint p, bool ended) = 0;
};

class PainterView : public UIView {
 public:
  static std::shared_ptr<PainterView> initWithFrame(CGRect frame);
  explicit PainterView(CGRect frame);

  std::shared_ptr<PainterContent> content;
  // The whole mask after the last finished stroke; nil before the first.
  std::shared_ptr<UIImage> tmpImage;
  UIColor::Ref paintColor;
  double paintWidth = 10;
  std::weak_ptr<UIView> manifierTarget;  // not used
  std::weak_ptr<PainterViewDelegate> delegate;

  // Made on first use (circular, 110 wide, offset 20, 20, no cross) with the
  // painting canvas (this view's superview) as its target.
  std::shared_ptr<MagnifierView> manifier();
  // Whether a loupe shows now (between a touch-down and its touch-up).
  bool hasManifier() const { return manifier_ != nullptr; }

  void drawRect(CGRect rect) override;
  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

  // Where the first touch of the set that belongs to this view is (or was
  // before its last move); (-1, -1) when none does.
  CGPoint touchPoint(const UITouchSet& touches) const;
  CGPoint touchPrePoint(const UITouchSet& touches) const;

  // The mask as an image of the view's size at scale 1.
  std::shared_ptr<UIImage> snapImage();
  // The image with the mask's opaque parts cut out of it.
  std::shared_ptr<UIImage> mergeImage(const std::shared_ptr<UIImage>& image);

 private:
  CGPoint locate(const UITouchSet& touches, bool previous) const;
  void finishStroke(const UITouchSet& touches);
  std::shared_ptr<UIImage> snapImageAtScale(CGFloat scale);
  // The box of the newest curve segment, grown by half the brush and a point.
  void markDirty(CGPoint c, CGPoint q, CGPoint p);
  void dropManifier();
  std::shared_ptr<MagnifierView> manifier_;
  // The size the mask bitmap and the stroke's path were drawn at; a later
  // size (the result at the photo's pixels) stretches them.
  CGSize drawnSize_ = CGSizeZero;
  bool stroking_ = false;
};
