// The camera screen: a live preview under a guide, flash and tips buttons,
// and a bottom bar to switch cameras, pick a photo or take one. The photo
// goes with the spec (or a fresh 600 × 800 "自定义" one) through the
// preparation flow and on to the pre-edit screen.
#pragma once

#include "app/foundation/VantorProduct.h"
#include "app/screens/KVRBaseViewController.h"
#include "platform/services/Camera.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"

#include <memory>

class KVRCameraToolBarDelegate {
 public:
  virtual ~KVRCameraToolBarDelegate() = default;
  virtual void switchCamera() = 0;
  virtual void pickFromAlbum() = 0;
  virtual void capture() = 0;
};

class KVRCameraToolBar : public UIView {
 public:
  static std::shared_ptr<KVRCameraToolBar> make(CGRect frame);
  explicit KVRCameraToolBar(CGRect frame) : UIView(frame) {}
  std::shared_ptr<UIView> contentView;
  std::shared_ptr<UIButton> toggleBtn, albumBtn, shotBtn;
  std::weak_ptr<KVRCameraToolBarDelegate> delegate;

  void toggleActionWithSender(UIButton*);
  void albumActionWithSender(UIButton*);
  void shotActionWithSender(UIButton*);

 private:
  void setupUI();
};

class KVRCameraViewController : public KVRBaseViewController, public KVRCameraToolBarDelegate {
 public:
  // The spec the photo is for; none from the tab bar's centre button.
  const std::shared_ptr<VantorProduct>& product() const { return product_; }
  void setProduct(std::shared_ptr<VantorProduct> p) { product_ = std::move(p); }

  std::shared_ptr<UIView> cameraView;
  std::shared_ptr<KVRCameraToolBar> toolBar;
  std::shared_ptr<UIButton> flashBtn;
  std::shared_ptr<UIButton> noticeBtn;
  std::shared_ptr<UIImageView> coverImgView;
  // Made and set up on first use, kept for the screen's life.
  const std::shared_ptr<CameraController>& camera();

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  bool prefersStatusBarHidden() const override { return true; }

  virtual void setupViews();
  virtual void toggleFlash(UIButton* sender);
  virtual void showNotice();
  void switchCamera() override;
  void pickFromAlbum() override;
  void capture() override;
  virtual void processImage(const std::shared_ptr<UIImage>& image);
  void didProcessImage(const std::shared_ptr<UIImage>& photo, const std::shared_ptr<UIImage>& matte,
                       const std::shared_ptr<VantorProduct>& spec);

  // The controls answer once the screen has appeared: a second tap of the
  // one that opened it lands on them while it slides in.
  void flashActionWithSender(UIButton* b) {
    if (isShown()) toggleFlash(b);
  }
  void noticeActionWithSender(UIButton*) {
    if (isShown()) showNotice();
  }

 private:
  void setupPreview(const UIView::Ref& view);
  // Pushes the placement screen for the prepared photo and its default crop.
  void showPlacement(const std::shared_ptr<UIImage>& photo, const std::shared_ptr<UIImage>& matte,
                     const std::shared_ptr<VantorProduct>& spec, CGRect crop);
  void showFlash(const std::string& image, const std::string& title);
  std::shared_ptr<VantorProduct> product_;
  std::shared_ptr<CameraController> camera_;
};
