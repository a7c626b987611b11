// A one-row strip of tool tiles (icon over title). The owner sets the
// records and the tap handler; a tap hands the tapped record over.
//
//   auto strip = std::make_shared<KVRHomeFuncView>(CGRectZero);
//   strip->setDataSource(KVRHomeFuncModel::homeItems());
//   strip->collectionView()->reloadData();
//   strip->setFuncHandle([weak](const KVRHomeFuncModel& m) { ... m.funcType ... });
#pragma once
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum class KVRHomeFunc {
  allProducts,
  albulm,
  crop,
  changeSize,
  changeFormate,
  changeColor,
  batch,
  saveHD,
  saveSD,
  saveTS,
  share,
  backHome,
};

struct KVRHomeFuncModel {
  KVRHomeFunc funcType = KVRHomeFunc::allProducts;
  std::optional<std::string> funcName;
  std::optional<std::string> funcIcon;
  bool operator==(const KVRHomeFuncModel&) const = default;

  // The five tools of the home header, in order.
  static std::vector<KVRHomeFuncModel> homeItems();
};

class KVRHomeFuncCell : public UICollectionViewCell {
 public:
  explicit KVRHomeFuncCell(CGRect frame);
  const std::shared_ptr<UIImageView>& imgView() const { return imgView_; }
  const std::shared_ptr<UILabel>& nameLabel() const { return nameLabel_; }

 private:
  void setupUI();
  std::shared_ptr<UIImageView> imgView_;
  std::shared_ptr<UILabel> nameLabel_;
};

class KVRHomeFuncView : public UIView {
 public:
  using FuncHandle = std::function<void(const KVRHomeFuncModel&)>;
  explicit KVRHomeFuncView(CGRect frame);

  const FuncHandle& funcHandle() const { return funcHandle_; }
  void setFuncHandle(FuncHandle h) { funcHandle_ = std::move(h); }
  const std::shared_ptr<UICollectionView>& collectionView() const { return collectionView_; }
  const std::vector<KVRHomeFuncModel>& dataSource() const { return dataSource_; }
  void setDataSource(std::vector<KVRHomeFuncModel> d) { dataSource_ = std::move(d); }

 private:
  class Lister;
  void setupUI();
  FuncHandle funcHandle_;
  std::shared_ptr<UICollectionView> collectionView_;
  std::vector<KVRHomeFuncModel> dataSource_;
  std::shared_ptr<Lister> lister_;
};
