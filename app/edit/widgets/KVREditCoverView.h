// The guide overlay of a spec's frame: a dashed rectangle (dark and theme
// dashes taking turns) and the guide picture reaching 12 pt past it. It
// never takes touches, so the photo under it keeps its gestures.
//
//   auto cover = KVREditCoverView::install(workArea, product->width_px, product->height_px);
//   CGRect frame = cover->frame();   // where to cut
#pragma once

#include "platform/ui/UIImageView.h"
#include "platform/ui/UIView.h"

#include <memory>

class KVREditCoverView : public UIView {
 public:
  // Builds the whole overlay for the frame's size.
  explicit KVREditCoverView(CGRect frame);

  // 4/5 of the host's width at the spec's aspect; a tall frame higher than
  // 4/5 of the host's height is brought down to it. Centred, added, pinned.
  static std::shared_ptr<KVREditCoverView> install(const UIView::Ref& host, double widthPx, double heightPx);
  // The frame install gives for a host of that size.
  static CGRect frameIn(CGSize host, double widthPx, double heightPx);

  const std::shared_ptr<UIImageView>& imgV() const { return imgV_; }
  UIView::Ref hitTest(CGPoint point, UIEvent* event) override;

 private:
  std::shared_ptr<UIImageView> imgV_;
};
