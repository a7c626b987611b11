// The card of one photo spec in the home list, the spec list and the search
// results: icon, name with the "常用" mark, and the size line
// "600x800px  |  51x68mm  |  300DPI  |  20k~60k".
//
//   auto cell = cv->dequeueReusableCell<KVRHomeListCell>("KVRHomeListCell", ip);
//   cell->fill(spec);          // product, texts, hot mark: the same in every list
#pragma once
#include "app/foundation/VantorProduct.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

#include <memory>
#include <string>

class KVRHomeListCell : public UICollectionViewCell {
 public:
  explicit KVRHomeListCell(CGRect frame);

  const std::shared_ptr<VantorProduct>& product() const { return product_; }
  void setProduct(std::shared_ptr<VantorProduct> p) { product_ = std::move(p); }
  bool isHot() const { return isHot_; }
  void setIsHot(bool h) { isHot_ = h; }
  const std::shared_ptr<UILabel>& markLabel() const { return markLabel_; }
  const std::shared_ptr<UILabel>& nameLabel() const { return nameLabel_; }
  const std::shared_ptr<UILabel>& detailLabel() const { return detailLabel_; }
  const std::shared_ptr<UIImageView>& imgView() const { return imgView_; }

  // Fills the labels from product (which must be set).
  void updateTexts();
  // Sets the product, fills the texts and shows the mark for "一寸"/"二寸" specs.
  void fill(const std::shared_ptr<VantorProduct>& spec);

  static std::string sizeLine(VantorProduct& spec);
  static bool isHotName(const std::string& name);

 private:
  void setupUI();
  std::shared_ptr<VantorProduct> product_;
  bool isHot_ = false;
  std::shared_ptr<UILabel> markLabel_, nameLabel_, detailLabel_;
  std::shared_ptr<UIImageView> imgView_;
};
