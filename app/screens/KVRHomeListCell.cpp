/*
 * Builds the card of one photo spec and turns the spec into its texts. The constructor lays out
 * the views once; after that, fill stores the product, writes the name and the size line, and
 * decides from the name whether the mark is shown. Since lists recycle cards, fill is the call to
 * make for each new spec: setProduct and setIsHot alone change only the stored values and leave
 * the labels as they are.
 */
#include "app/screens/KVRHomeListCell.h"

#include "app/foundation/AppColors.h"
#include "app/screens/KVRStyle.h"
#include "platform/ui/UIView+Masonry.h"

KVRHomeListCell::KVRHomeListCell(CGRect frame) : UICollectionViewCell(frame) {
  setBackgroundColor(UIColor::whiteColor());
  setupUI();
}

void KVRHomeListCell::setupUI() {
  KVRCard_applyShadow(*layer(), 9, {AppColors::appDarkTextColor()});
  contentView()->layer()->setCornerRadius(9);

  imgView_ = std::make_shared<UIImageView>(UIImage::imageNamed("证件"));
  addSubview(imgView_);
  mas_makeConstraints(imgView_, [&](MASConstraintMaker& make) {
    make.leading().equalTo(this).offset(12);
    make.centerY().equalTo(this);
    make.size().equalTo(CGSizeMake(40, 40));
  });

  nameLabel_ = std::make_shared<UILabel>();
  nameLabel_->setFont(UIFont::systemFontOfSize(14, UIFontWeightSemibold));
  nameLabel_->setTextColor(AppColors::appDarkTextColor());
  addSubview(nameLabel_);
  mas_makeConstraints(nameLabel_, [&](MASConstraintMaker& make) {
    make.leading().equalTo(mas_trailing(imgView_)).offset(8);
    make.top().equalTo(this).offset(8);
  });

  markLabel_ = std::make_shared<UILabel>();
  markLabel_->setText("常用");
  markLabel_->setTextAlignment(NSTextAlignmentCenter);
  markLabel_->setFont(UIFont::systemFontOfSize(10, UIFontWeightRegular));
  markLabel_->setTextColor(AppColors::appDarkTextColor());
  markLabel_->setBackgroundColor(AppColors::themeColor());
  // Half of the 15-point height, which rounds the mark's ends into half circles.
  markLabel_->layer()->setCornerRadius(7.5);
  markLabel_->setClipsToBounds(true);
  addSubview(markLabel_);
  mas_makeConstraints(markLabel_, [&](MASConstraintMaker& make) {
    make.leading().equalTo(mas_trailing(nameLabel_)).offset(6);
    make.centerY().equalTo(nameLabel_);
    make.size().equalTo(CGSizeMake(30, 15));
  });

  detailLabel_ = std::make_shared<UILabel>();
  detailLabel_->setFont(UIFont::systemFontOfSize(11, UIFontWeightRegular));
  detailLabel_->setTextColor(AppColors::appGrayTextColor());
  // A card on a 320-point screen is too narrow for a line with a file-size
  // range: the line shrinks a little rather than run under the arrow.
  detailLabel_->setAdjustsFontSizeToFitWidth(true);
  detailLabel_->setMinimumScaleFactor(0.8);
  addSubview(detailLabel_);
  mas_makeConstraints(detailLabel_, [&](MASConstraintMaker& make) {
    make.leading().equalTo(mas_trailing(imgView_)).offset(8);
    make.bottom().equalTo(this).offset(-8);
  });

  auto arrow = std::make_shared<UIImageView>(UIImage::imageNamed("前往"));
  addSubview(arrow);
  mas_makeConstraints(arrow, [&](MASConstraintMaker& make) {
    make.trailing().equalTo(this).offset(-8);
    make.centerY().equalTo(this);
    make.size().equalTo(CGSizeMake(12, 12));
  });
  // Added apart from the label's other constraints because the arrow did not exist yet. It is an
  // upper bound only, so a short line keeps its natural width and a long one stops 4 points before
  // the arrow and shrinks.
  mas_makeConstraints(detailLabel_,
                      [&](MASConstraintMaker& make) { make.trailing().lessThanOrEqualTo(mas_leading(arrow)).offset(-4); });
}

std::string KVRHomeListCell::sizeLine(VantorProduct& spec) {
  std::string line = std::to_string(spec.width_px()) + "x" + std::to_string(spec.height_px()) + "px  |  " +
                     std::to_string(spec.width_mm()) + "x" + std::to_string(spec.height_mm()) + "mm  |  " +
                     std::to_string(spec.density_ppi()) + "DPI";
  // The range appears only for a positive minimum below the maximum; equal limits or a zero
  // minimum drop it. Division is whole-number: 20480 and 61440 give 20k~60k, while 20000 would
  // show as 19k.
  if (spec.min_bytes() > 0 && spec.min_bytes() < spec.max_bytes())
    line += "  |  " + std::to_string(spec.min_bytes() / 1024) + "k~" + std::to_string(spec.max_bytes() / 1024) + "k";
  return line;
}

bool KVRHomeListCell::isHotName(const std::string& name) {
  return name.find("一寸") != std::string::npos || name.find("二寸") != std::string::npos;
}

void KVRHomeListCell::updateTexts() {
  if (!product_) return;
  nameLabel_->setText(product_->name());
  detailLabel_->setText(sizeLine(*product_));
}

void KVRHomeListCell::fill(const std::shared_ptr<VantorProduct>& spec) {
  setProduct(spec);
  updateTexts();
  // A null spec counts as not hot. The hidden flag is set both ways, as a reused card may still
  // carry the mark of its former spec.
  setIsHot(spec && isHotName(spec->name()));
  markLabel_->setHidden(!isHot_);
}
