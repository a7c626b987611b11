// The picture area of the edit screen: the mask-painting canvas centred at
// the photo's aspect in 80 % of the area, the clothing sticker over the
// photo (moved with one finger, scaled with two, in sticker mode), the three
// edit modes, and the unedited photo while compare is held.
//
// Sticker geometry is relative to the painting canvas: width = stickerScale
// × its width, centre = (stickerX × width, stickerY × height), so the same
// numbers place the sticker on the saved image.
#pragma once

#include "app/edit/PainterCanvas.h"
#include "platform/gl/EAGLContext.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImageView.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class KVREditViewModel;
class KVREditToolBar;

class KVREditCanvasDelegate {
 public:
  virtual ~KVREditCanvasDelegate() = default;
  virtual std::shared_ptr<KVREditViewModel> viewModel() const = 0;
  virtual std::shared_ptr<KVREditToolBar> toolbar() const = 0;
};

class KVREditCanvas : public UIView {
 public:
  enum class KVREditModel { none, paint, sticker };

  static std::shared_ptr<KVREditCanvas> init(CGRect frame, std::shared_ptr<EAGLContext> context, CGSize renderSize);
  using UIView::UIView;
  ~KVREditCanvas() override;

  float paintSize = 12;
  bool isPaintMode = true;
  std::optional<KVREditModel> editMode;
  std::weak_ptr<KVREditCanvasDelegate> delegate;
  std::string sticker;
  float stickerScale = 1.1f;
  float stickerX = 0.5f, stickerY = 0.85f;
  std::shared_ptr<UIImage> bgColor;
  std::shared_ptr<UIView> gestureView;
  std::shared_ptr<UIImageView> stickerImageView;
  double stickerMaxScale = 3, stickerMinScale = 0.3;
  std::shared_ptr<PainterCanvas> brushView;
  std::shared_ptr<UIImageView> originalImageView;
  std::shared_ptr<UIPanGestureRecognizer> pan;
  std::shared_ptr<UIPinchGestureRecognizer> pinch;
  std::optional<CGSize> renderSize;
  std::optional<uint32_t> renderTid;
  std::shared_ptr<EAGLContext> context;

  void setupViews();
  void updateEditMode();
  // Loads the sticker named `sticker` (none when there is no such file) and places it.
  void updateSticker();
  void layoutSticker();
  void showOriginal(std::shared_ptr<UIImage> image);
  void pinchActionWithPinch(UIPinchGestureRecognizer* pinch);
  void panActionWithPan(UIPanGestureRecognizer* pan);
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;

  // The painting canvas's size for a photo in an area: the photo's aspect
  // in 80 % of the area.
  static CGSize painterSize(CGSize area, CGSize photo);
  // The sticker's frame in the painting canvas for its relative geometry.
  static CGRect stickerFrame(CGSize painter, CGSize image, double scale, double x, double y);

 private:
  void placeSticker(double scale);
};

// A preview of the brush over an image; no screen makes one.
class KVREditMiniCanvas : public UIView {
 public:
  explicit KVREditMiniCanvas(CGRect frame);
  std::shared_ptr<UIImageView> imageV;
  std::shared_ptr<UIView> brushSizeView;
  std::shared_ptr<UIImage> miniImage;
  float brushSize = 12;
};
