/*
 * Sets up the appearance and constraints of the pieces that edit panels are assembled from.
 * Functions named with add put the new view into the given panel and constrain it there; those
 * named with make return a view that the caller still has to add and place. Button actions and the
 * selected state are left to the caller.
 */
#include "app/edit/KVREditPannelStyle.h"

#include "app/foundation/AppColors.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIView+Masonry.h"
#include "uikit/veloxa/Veloxa.h"

void KVREditPannel_applyCardLook(UIView& view) {
  view.setBackgroundColor(UIColor::whiteColor());
  auto layer = view.layer();
  layer->setCornerRadius(15);
  // The smallest y is the top edge, so these two are the top left and top right corners.
  layer->setMaskedCorners(kCALayerMinXMinYCorner | kCALayerMaxXMinYCorner);
  const auto grey = AppColors::appGrayTextColor()->CGColor();
  layer->setShadowColor(grey);
  layer->setShadowOpacity(0.1f);
  layer->setShadowRadius(2);
  // Moves the shadow up by 1, so that it shows above the card's top edge.
  layer->setShadowOffset({0, -1});
  layer->setBorderColor(grey);
  layer->setBorderWidth(0.000001);
}

std::shared_ptr<UIButton> KVREditPannel_addCloseButton(const std::shared_ptr<UIView>& panel) {
  auto close = UIButton::buttonWithType(UIButtonTypeCustom);
  close->setImage(UIImage::imageNamed("收起"), UIControlStateNormal);
  close->imageView()->setContentMode(UIViewContentModeScaleAspectFit);
  close->setAccessibilityLabel("收起");
  panel->addSubview(close);
  const CGFloat W = Veloxa::w();
  mas_makeConstraints(close, [&](MASConstraintMaker& make) {
    // At a screen width of 390 the button is 130 wide.
    make.width().equalTo(W / 3);
    make.height().equalTo(20);
    make.centerX().equalTo(panel);
    make.top().equalTo(panel).offset(3);
  });
  return close;
}

std::shared_ptr<UIView> KVREditPannel_makeSelectedMask(bool visible) {
  auto mask = std::make_shared<UIView>();
  mask->setBackgroundColor(AppColors::themeColor()->colorWithAlphaComponent(0.35));
  mask->layer()->setCornerRadius(12);
  // The mask lies over the chosen button, so it has to let touches through for that button to be
  // tapped again.
  mask->setUserInteractionEnabled(false);
  mask->setHidden(!visible);
  return mask;
}

std::shared_ptr<UILabel> KVREditPannel_addLabelUnder(const std::shared_ptr<UIView>& panel,
                                                     const std::shared_ptr<UIButton>& button, const std::string& text,
                                                     UIFont::Ref font) {
  auto label = std::make_shared<UILabel>();
  label->setText(text);
  label->setFont(std::move(font));
  label->setTextColor(AppColors::appDarkTextColor());
  label->setTextAlignment(NSTextAlignmentCenter);
  panel->addSubview(label);
  // Needs the button to be in the panel's view tree already. With no top constraint, the text
  // decides the height, and the label sits inside the button along its bottom edge.
  mas_makeConstraints(label, [&](MASConstraintMaker& make) {
    make.leading().trailing().bottom().equalTo(button);
  });
  return label;
}

std::shared_ptr<UIButton> KVREditPannel_makeImageButton(const std::string& imageName, CGSize imageSize) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  auto image = UIImage::imageNamed(imageName);
  button->setImage(image, UIControlStateNormal);
  button->setImage(image, UIControlStateSelected);
  button->setAccessibilityLabel(imageName);
  // Fixes only the picture's size; the button's own size comes from the caller. The beauty panel
  // at a screen width of 400 puts a 48-point picture in an 80-point button.
  mas_makeConstraints(button->imageView(), [&](MASConstraintMaker& make) { make.size().equalTo(imageSize); });
  return button;
}
