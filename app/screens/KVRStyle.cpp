/*
 * Styles card layers and builds the category title bar, keeping no state between calls.
 */
#include "app/screens/KVRStyle.h"

#include "app/foundation/AppColors.h"

void KVRCard_applyShadow(CALayer& layer, CGFloat cornerRadius, const KVRCardShadow& shadow) {
  layer.setCornerRadius(cornerRadius);
  // The struct has defaults for opacity, radius and offset but none for colour, so the caller must
  // set one before it is dereferenced here.
  layer.setShadowColor(shadow.color->CGColor());
  layer.setShadowOpacity(shadow.opacity);
  layer.setShadowRadius(shadow.radius);
  layer.setShadowOffset(shadow.offset);
  layer.setBorderColor(shadow.color->CGColor());
  layer.setBorderWidth(0.000001);
}

std::shared_ptr<SegmentedTitleBar> KVRCategoryBar_make(const std::vector<std::string>& titles) {
  SegmentedTitleBarStyle style;
  style.indicatorColor = AppColors::themeColor();
  style.indicatorAlpha = 0.75;
  style.itemSpacing = 12;
  style.titleMargin = {12, 12};
  // One font serves both states, so selecting a title changes its colour but not its font.
  style.titleFont = style.selectedTitleFont = UIFont::systemFontOfSize(14, UIFontWeightSemibold);
  style.titleColor = AppColors::appGrayTextColor();
  style.selectedTitleColor = AppColors::appDarkTextColor();
  auto bar = std::make_shared<SegmentedTitleBar>(CGRectZero, style, titles);
  bar->setBackgroundColor(UIColor::whiteColor());
  return bar;
}
