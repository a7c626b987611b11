// The crop-to-size tool: a photo under a grey mask with a clear hole of the
// chosen size's aspect, moved and zoomed by hand, cut and scaled to exactly
// the size's pixels and saved as PNG. Sizes are the "寸照" specs or one the
// user types in the custom sheet.
#pragma once

#include "app/foundation/VantorProduct.h"
#include "app/screens/KVRBaseViewController.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

#include <memory>
#include <optional>
#include <vector>

// The grey mask with its clear hole; it takes every touch inside it.
class CropCoverView : public UIView {
 public:
  explicit CropCoverView(CGRect frame);
  std::optional<double> cropRatio;
  CGRect cropRect = CGRectZero;
  double maxRatio = 0.8;
  std::shared_ptr<CAShapeLayer> cropAreaLayer;
  std::shared_ptr<UIView> maskV;

  void setCropRatio(std::optional<double> r);
  void updateCropArea();
  UIView::Ref hitTest(CGPoint point, UIEvent* event) override;
};

// A view that lets every touch pass, black at 40 %, with four lines; the
// tool keeps it for a guide that no screen shows.
class EditCoverView : public UIView {
 public:
  explicit EditCoverView(CGRect frame = CGRectZero);
  std::shared_ptr<UIView> line1, line2, line3, line4;
  std::weak_ptr<UIView> targetView;
  UIView::Ref hitTest(CGPoint point, UIEvent* event) override;
};

class KVRCropTooBarDelegate {
 public:
  virtual ~KVRCropTooBarDelegate() = default;
  virtual void didSelectProduct(const std::shared_ptr<VantorProduct>& product) = 0;
};

class KVRCropToolCell : public UICollectionViewCell {
 public:
  explicit KVRCropToolCell(CGRect frame);
  std::shared_ptr<UILabel> nameLabel, detailLabel;
  void setProduct(const std::shared_ptr<VantorProduct>& product);
};

class KVRCropTooBar : public UIView, public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
 public:
  static std::shared_ptr<KVRCropTooBar> make();
  KVRCropTooBar() = default;
  std::weak_ptr<KVRCropTooBarDelegate> delegate;
  size_t seletedIndex = 1;
  std::shared_ptr<UICollectionView> collectionView;
  // The custom entry first, then the "寸照" specs; made on first use.
  const std::vector<std::shared_ptr<VantorProduct>>& products();
  // The preselection, 0.1 s after set-up.
  void selectDefaultProduct();
  static bool isCustom(const std::shared_ptr<VantorProduct>& p);

  NSInteger collectionViewNumberOfItemsInSection(UICollectionView*, NSInteger) override;
  std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(UICollectionView*, NSIndexPath ip) override;
  void collectionViewDidSelectItemAtIndexPath(UICollectionView*, NSIndexPath ip) override;

 private:
  void setupUI();
  std::optional<std::vector<std::shared_ptr<VantorProduct>>> products_;
};

class CropViewController : public KVRBaseViewController, public KVRCropTooBarDelegate {
 public:
  std::shared_ptr<CropCoverView> converView;
  std::shared_ptr<UIImageView> imgView;
  std::shared_ptr<UIButton> addBtn;
  std::shared_ptr<UIButton> saveBtn;
  std::shared_ptr<VantorProduct> currentSelectedProduct;
  std::shared_ptr<KVRCropTooBar> toolbar;
  double currentScale = 1.0;

  std::shared_ptr<UIImage> selectedImage() const { return selectedImage_; }
  void setSelectedImage(std::shared_ptr<UIImage> image);

  void viewDidLoad() override;
  void setupUI();
  void didSelectProduct(const std::shared_ptr<VantorProduct>& product) override;
  void applyCustomSize(int64_t width, int64_t height);
  void fitImage(bool animated);
  void saveCrop();
  void showSaveResult(bool success);

  void addImageActionWithSender(UIButton*);
  void saveActionWithSender(UIButton*) { saveCrop(); }
  void pinchGenstureActionWithSender(UIPinchGestureRecognizer* g);
  void panGenstureActionWithSender(UIPanGestureRecognizer* g);

 private:
  void chooseSize(const std::shared_ptr<VantorProduct>& product);
  // Height over width of the photo shown; not a number without a photo.
  double aspectOfPhoto() const;
  std::shared_ptr<UIImage> selectedImage_;
  UIView::Ref container_;
  // A save under way: a second tap on "保存" until it answers would save a second copy.
  bool saving_ = false;
};
