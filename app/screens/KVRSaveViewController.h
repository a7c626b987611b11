// The save sheet and the app's photo-library writer.
//
// The sheet (presented from the bottom, 450 points high) shows the photo,
// its spec and sizes, the PNG/JPG switch and the row of functions; each
// successful save stores the sheet's order (made when the view loads unless
// the album gave one):
//
//   auto sheet = std::make_shared<KVRSaveViewController>();
//   sheet->setProduct(spec); sheet->setImage(result);          // before it loads
//   KVRSaveViewController::preparePreview(result, [=] { BottomSheet_present(editScreen, sheet); });
//
// The writer (used by the sheet and by the tool screens):
//
//   KVRSaveViewController::saveImageToAlbum(true, image, [](bool ok, std::shared_ptr<PHAsset> asset) { ... });
//   KVRSaveViewController::saveImageDataToAlbum(false, UIImageJPEGRepresentation(image, 1.0), completion);
//
// Each save goes through a temporary file of its own ("Kalmorina…" with
// ".png" or ".jpg" by the flag) that is removed once the library has
// answered; the file is written and copied on the writer's own queue, one
// save at a time. A restricted or denied library fails at once (completion
// on the caller's thread); otherwise the completion comes on the main queue.
// The writer shows nothing: callers show "保存成功" (and ask for a store
// review) or "保存失败,请重试".
#pragma once
#include "app/foundation/KVRCameraOrder.h"
#include "app/foundation/VantorProduct.h"
#include "app/screens/KVRBaseViewController.h"
#include "platform/foundation/NSObject.h"
#include "app/screens/KVRHomeFuncView.h"
#include "platform/services/BottomSheet.h"
#include "platform/services/Photos.h"
#include "platform/ui/UIControls.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KVRSaveViewController : public KVRBaseViewController, public BottomSheetContent {
 public:
  ~KVRSaveViewController() override;

  const std::shared_ptr<VantorProduct>& product() const { return product_; }
  void setProduct(std::shared_ptr<VantorProduct> p) { product_ = std::move(p); }
  const std::shared_ptr<UIImage>& image() const { return image_; }
  void setImage(std::shared_ptr<UIImage> i) { image_ = std::move(i); }
  const std::shared_ptr<KVRCameraOrder>& order() const { return order_; }
  void setOrder(std::shared_ptr<KVRCameraOrder> o) { order_ = std::move(o); }
  const std::shared_ptr<UIImageView>& imgV() const { return imgV_; }
  const std::shared_ptr<UILabel>& hdLabel() const { return hdLabel_; }
  const std::shared_ptr<UILabel>& sdLabel() const { return sdLabel_; }
  const std::shared_ptr<UISegmentedControl>& formateSwitch() const { return formateSwitch_; }
  const std::shared_ptr<KVRHomeFuncView>& funcView() const { return funcView_; }

  void viewDidLoad() override;
  CGFloat bottomSheetHeight() const override { return 450; }

  void segmentValueChangedWithSender(UISegmentedControl*);
  void saveHD();
  void saveSD();
  void saveTypeset();
  void share();
  void backHome();
  void openAlbum();
  void handleSaveResult(bool success, const std::string& value);

  // "%.1fKB" of n / 1000, or "%.1fMB" once that passes 1000; nothing is 0 bytes.
  static std::string fileSizeText(const std::optional<NSData>& data);
  // The size (points) the sheet shows `image` at.
  static CGSize previewSize(const std::shared_ptr<UIImage>& image);
  // Averages a large photo down on a worker for the sheet's preview, then
  // calls `then` on the main queue: a sheet presented from there slides in
  // without averaging it on the main thread.
  static void preparePreview(const std::shared_ptr<UIImage>& image, std::function<void()> then);
  // The row's records: the print sheet only for specs of at most 799 px a side.
  static std::vector<KVRHomeFuncModel> functions(const std::shared_ptr<VantorProduct>& spec);

  using SaveCompletion = std::function<void(bool success, std::shared_ptr<PHAsset> asset)>;

  // PNG when isPNG, else JPEG at quality 1.0.
  static void saveImageToAlbum(bool isPNG, const std::shared_ptr<UIImage>& image, SaveCompletion completion);
  // The data as it is; the flag only picks the temporary file's extension.
  // Bytes handed over with std::move are not copied (a large photo's copy
  // held the main thread).
  static void saveImageDataToAlbum(bool isPNG, NSData imageData, SaveCompletion completion);
  // The folder the temporary files go to (the platform's temporary directory).
  static std::string temporaryFolder();

 private:
  void setupUI();
  void updateSizeTexts(UISegmentedControl* sender);
  void fillSizeTexts(bool png, bool sdEmptyLine);
  void runFunction(KVRHomeFunc type);
  // The standard image: the photo scaled to the spec's pixels exactly.
  std::shared_ptr<UIImage> standardImage() const;
  static bool makesStandard(const std::shared_ptr<UIImage>& image, int64_t w, int64_t h);
  static std::shared_ptr<UIImage> standardOf(const std::shared_ptr<UIImage>& image, int64_t w, int64_t h);
  std::shared_ptr<UIImage> printSheet(const std::shared_ptr<UIImage>& standard) const;
  int64_t specWidth() const { return product_ ? product_->width_px() : 0; }
  int64_t specHeight() const { return product_ ? product_->height_px() : 0; }
  // A picker of the standard photo from the photo and spec as they are now.
  std::function<std::shared_ptr<UIImage>()> standardAtTap() const;
  // `pick` runs on a worker, `onMain` (when given) on what it picked.
  void save(const std::string& value, std::function<std::shared_ptr<UIImage>()> pick,
            std::function<std::shared_ptr<UIImage>(const std::shared_ptr<UIImage>&)> onMain = nullptr);
  // The screen that presented the sheet (through the bottom-sheet container).
  std::shared_ptr<UIViewController> presenter() const;

  std::shared_ptr<VantorProduct> product_;
  std::shared_ptr<UIImage> image_;
  std::shared_ptr<KVRCameraOrder> order_;
  std::shared_ptr<UIImageView> imgV_;
  std::shared_ptr<UILabel> hdLabel_, sdLabel_;
  std::shared_ptr<UISegmentedControl> formateSwitch_;
  std::shared_ptr<KVRHomeFuncView> funcView_ = std::make_shared<KVRHomeFuncView>(CGRectZero);
  // The latest request for the size texts; older answers are dropped.
  uint64_t sizeTextsRequest_ = 0;
};
