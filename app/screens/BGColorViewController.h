// The change-background screen: a cut-out portrait over no background (a
// checkerboard that never reaches the output), one of twelve list colours
// (one a gradient) or a colour of the HSB picker; saved as a PNG of the
// portrait's size.
#pragma once

#include "app/edit/widgets/KVRBGColor.h"
#include "app/screens/HVPalettePicker.h"
#include "app/screens/KVRBaseViewController.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIImageView.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

enum class HandleType { none, custom };

class BGColorSelectHeader : public UICollectionReusableView {
 public:
  explicit BGColorSelectHeader(CGRect frame);
  std::function<void(HandleType)> callBack;
  std::shared_ptr<UIButton> noneBtn, customBtn;
  void noneActionWithSender(UIButton*) {
    if (callBack) callBack(HandleType::none);
  }
  void customActionWithSender(UIButton*) {
    if (callBack) callBack(HandleType::custom);
  }
};

class BGColorSelectCell : public UICollectionViewCell {
 public:
  explicit BGColorSelectCell(CGRect frame);
  std::shared_ptr<UIImageView> imgView;
  const std::optional<KVRBGColor>& color() const { return color_; }
  void setColor(std::optional<KVRBGColor> c);

 private:
  std::optional<KVRBGColor> color_;
};

class BGColorViewController : public KVRBaseViewController,
                              public HVPalettePickerDelegate,
                              public UICollectionViewDataSource,
                              public UICollectionViewDelegateFlowLayout {
 public:
  // The person image (background transparent); set before the view loads.
  const std::shared_ptr<UIImage>& sourceImage() const { return sourceImage_; }
  void setSourceImage(std::shared_ptr<UIImage> image) { sourceImage_ = std::move(image); }

  std::shared_ptr<UIImageView> imgView;
  std::shared_ptr<UIImageView> bg;
  std::shared_ptr<UICollectionView> collectionView;
  std::shared_ptr<HVPalettePicker> huePicker;
  UIColor::Ref currentColor = UIColor::whiteColor();
  std::vector<KVRBGColor> colors;
  std::shared_ptr<UIButton> doneBtn;
  std::shared_ptr<BGColorSelectHeader> header;

  // The list's twelve colours.
  static std::vector<KVRBGColor> listColors();

  void viewDidLoad() override;
  void setupUI();
  void handleHeader(HandleType type);
  void composeAndSave();
  void showSaveResult(bool success);
  void doneActionWithSender(UIButton*) { composeAndSave(); }

  void changeCurrentColor(const UIColor::Ref& color) override;
  void changePickedColors(const std::vector<std::string>& hexColors) override;

  NSInteger collectionViewNumberOfItemsInSection(UICollectionView*, NSInteger) override;
  std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(UICollectionView*, NSIndexPath ip) override;
  std::shared_ptr<UICollectionReusableView> collectionViewViewForSupplementaryElementOfKind(UICollectionView*,
                                                                                         const std::string& kind,
                                                                                         NSIndexPath ip) override;
  void collectionViewDidSelectItemAtIndexPath(UICollectionView*, NSIndexPath ip) override;

 private:
  std::shared_ptr<UIImage> sourceImage_;
  std::shared_ptr<UIImage> checkerboard_;
  // A save under way: a second tap on "保存" until it answers would save a second copy.
  bool saving_ = false;
};
