// The mask-painting canvas: the background image, the rendered photo over
// it (live from the GL texture, or a still copy in paint mode) masked by
// the painter's layer, and a pink dot that shows the brush size. getResult
// composes background and masked photo at the photo's own pixel size.
//
//   auto canvas = PainterCanvas::initWithFrame(frame, render->context(), photo->size());
//   canvas->setBackgroundImage(gradient);
//   canvas->setSourceTid(render->latestTid());             // draws at once
//   canvas->updatePaintMode(true, render->latestImage());   // paint over a still copy
//   canvas->setType(0);                                     // 0 erase, 1 restore
//   auto result = canvas->getResult(render->latestImage()); // photo-sized, scale 1
#pragma once

#include "app/edit/PainterView.h"
#include "app/render/SingleTextureRenderView.h"
#include "platform/gl/EAGLContext.h"
#include "platform/ui/UIImageView.h"

#include <cstdint>
#include <memory>

class PainterCanvas : public UIView, public PainterViewDelegate {
 public:
  static std::shared_ptr<PainterCanvas> initWithFrame(CGRect frame, std::shared_ptr<EAGLContext> context,
                                                      CGSize textureSize);
  using UIView::UIView;

  // Made on first use.
  std::shared_ptr<UIImageView> backgroundImageView();
  std::shared_ptr<UIImageView> renderImageView();
  // nil when no GL view can be made (no context).
  std::shared_ptr<SingleTextureRenderView> renderTextureView();
  // Whether the render's picture can show: a GL view whose shader built.
  bool showsRenderedPicture();
  std::shared_ptr<PainterView> painterView();
  std::shared_ptr<UIView> redFlag();

  std::shared_ptr<EAGLContext> context;
  CGSize textureSize{0, 0};
  std::shared_ptr<UIImage> backgroundImage() const { return backgroundImage_; }
  std::shared_ptr<UIImage> sourceImage() const { return sourceImage_; }
  uint32_t sourceTid() const { return sourceTid_; }
  uint64_t type() const { return type_; }
  double paintWidth() const { return paintWidth_; }

  void layoutSubviews() override;
  void setSourceTid(uint32_t tid);
  void setBackgroundImage(std::shared_ptr<UIImage> image);
  void setSourceImage(std::shared_ptr<UIImage> image);
  void setPaintWidth(double width);
  // 1: opaque strokes (restore); anything else: clear strokes (erase).
  void setType(unsigned long type);
  // true: paint over the still image; false: back to the live texture.
  void updatePaintMode(bool paint, std::shared_ptr<UIImage> image);
  void paintCenterDidChange(CGPoint p, bool ended) override;
  UIView::Ref hitTest(CGPoint point, UIEvent* event) override;
  // Background and masked photo at the photo's size, scale 1; the canvas
  // ends in texture mode.
  std::shared_ptr<UIImage> getResult(std::shared_ptr<UIImage> photo);

 private:
  void commonInit();
  // The photo view the painter's layer masks (the other one is unmasked).
  void maskPhotoView(const std::shared_ptr<UIView>& masked, const std::shared_ptr<UIView>& unmasked);

  std::shared_ptr<UIImageView> backgroundImageView_, renderImageView_;
  std::shared_ptr<SingleTextureRenderView> renderTextureView_;
  bool textureViewFailed_ = false;
  std::shared_ptr<PainterView> painterView_;
  std::shared_ptr<UIView> redFlag_;
  std::shared_ptr<UIImage> backgroundImage_, sourceImage_;
  uint32_t sourceTid_ = 0;
  uint64_t type_ = 0;  // the setter does not keep it
  double paintWidth_ = 0;
};
