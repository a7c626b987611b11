// The edit screen: the prepared photo rendered through KVRRender with the
// canvas above the tool bar. Save composes background, masked photo and
// sticker at the photo's pixel size and presents the save sheet.
//
//   auto edit = std::make_shared<KVREditViewController>();
//   edit->setProduct(spec); edit->setCroppedImage(cut); edit->setMattingImage(matte); edit->setFace(face);
//   nav->pushViewController(edit, true);
//
// The first render (whitening 1, unless the user chose one before it) runs
// 1.5 s after the view loads, the export one main-queue turn after the save
// tap; both hold the screen until they ran.
// A screen that goes after the next one has opened leaves the shared render
// controller to that one.
#pragma once

#include "app/edit/KVREditCanvas.h"
#include "app/edit/KVREditToolBar.h"
#include "app/edit/KVREditViewModel.h"
#include "app/face/QVUFaceFeature.h"
#include "app/foundation/VantorProduct.h"
#include "app/screens/KVRBaseViewController.h"
#include "platform/ui/UIButton.h"

#include <memory>

class KVREditViewController : public KVRBaseViewController,
                              public KVREditToolBarDelegate,
                              public KVREditCanvasDelegate {
 public:
  KVREditViewController() = default;
  ~KVREditViewController() override;

  const std::shared_ptr<VantorProduct>& product() const { return product_; }
  void setProduct(std::shared_ptr<VantorProduct> p) { product_ = std::move(p); }
  std::shared_ptr<UIImage> croppedImage() const override { return croppedImage_; }
  void setCroppedImage(std::shared_ptr<UIImage> i) { croppedImage_ = std::move(i); }
  const std::shared_ptr<UIImage>& mattingImage() const { return mattingImage_; }
  void setMattingImage(std::shared_ptr<UIImage> i) { mattingImage_ = std::move(i); }
  const std::shared_ptr<QVUFaceFeature>& face() const { return face_; }
  void setFace(std::shared_ptr<QVUFaceFeature> f) { face_ = std::move(f); }
  const std::shared_ptr<UIButton>& doneBtn() const { return doneBtn_; }
  std::shared_ptr<KVREditViewModel> viewModel() const override { return viewModel_; }
  std::shared_ptr<KVREditCanvas> canvas() const override { return canvas_; }
  std::shared_ptr<KVREditToolBar> toolbar() const override { return toolbar_; }

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void setup();
  void doneActionWithSender(UIButton*);

  void toolBarBrushSizeDidChange(float size, bool ended) override;
  void toolBarDidReturnToMain() override;
  void toolBarDidSelectSticker() override;
  void toolBarDidSelectPaint() override;
  void toolBarDidSelectBackgroundColor(const KVRBGColor& color) override;

 private:
  void firstRender();
  void showTexture();
  void exportResult();
  void switchMode(KVREditCanvas::KVREditModel mode, const std::string& click, bool paint);

  std::shared_ptr<VantorProduct> product_;
  std::shared_ptr<UIImage> croppedImage_, mattingImage_;
  std::shared_ptr<QVUFaceFeature> face_;
  std::shared_ptr<UIButton> doneBtn_;
  std::shared_ptr<KVREditViewModel> viewModel_;
  std::shared_ptr<KVREditCanvas> canvas_;
  std::shared_ptr<KVREditToolBar> toolbar_;
  // Set from the save tap until the export has run: a second tap in between
  // would compose and present a second time.
  bool exporting_ = false;
};
