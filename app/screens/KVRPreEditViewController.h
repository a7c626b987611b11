// The pre-edit placement screen: the prepared photo, its matte's soft edge
// filled, over a checkerboard under a fixed frame of the spec's aspect; the
// user moves and zooms it, it always ends up covering the frame, and
// "下一步" cuts photo and matte at the frame for the edit screen.
#pragma once

#include "app/edit/widgets/KVREditCoverView.h"
#include "app/foundation/VantorProduct.h"
#include "app/screens/KVRBaseViewController.h"
#include "app/screens/KVREditScreenFactory.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImageView.h"

#include <memory>
#include <optional>

class KVRPreEditViewController : public KVRBaseViewController {
 public:
  // Set before the view loads.
  std::shared_ptr<VantorProduct> product;
  std::shared_ptr<UIImage> originalImage;
  std::shared_ptr<UIImage> mattingImage;
  std::optional<CGRect> defaultCropRect;  // in the photo's pixels

  std::shared_ptr<UIView> editCtView;
  std::shared_ptr<UIImageView> imgCtView;
  std::shared_ptr<KVREditCoverView> coverView;
  std::shared_ptr<UIButton> exportBtn;
  double currentScale = 1.0;

  void viewDidLoad() override;
  virtual void setupViews();
  virtual void installCoverView();
  virtual void snapToFrame(bool animated);
  virtual void exportCut();  // export()
  virtual void handlePan(UIPanGestureRecognizer* g);
  virtual void handlePinch(UIPinchGestureRecognizer* g);

  void exportActionWithSender(UIButton*) { exportCut(); }
  void panGestureWithSender(UIPanGestureRecognizer* g) { handlePan(g); }
  void pinchGestureWithSender(UIPinchGestureRecognizer* g) { handlePinch(g); }

  // The cut rectangle in the photo's pixels for photo frame P and frame F.
  static CGRect cutRect(CGRect P, CGRect F, CGSize imageSize);

 private:
  void fillAndPlacePhoto(const std::shared_ptr<UIImage>& filled);
  // Pushes the edit screen for the cut once its face has been sought.
  void showEdit(const KVREditScreenRequest& request);
  bool seekingFace_ = false;
};
