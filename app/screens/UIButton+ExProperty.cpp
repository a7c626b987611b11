/*
 * Turns a title size and an image size into edge insets that move a button's title and image
 * around each other. Each setWithImage overload sets the image, then calls the adjust function for
 * its kind of title, which measures the title, asks the button for its image rectangle and passes
 * both to arrangeWithTitleSize. The image has to be set before that, because its rectangle is read
 * back from the button.
 */
#include "app/screens/UIButton+ExProperty.h"

#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

std::optional<Position> Position_fromRawValue(int raw) {
  // An unchecked value would match no case in arrangeWithTitleSize and leave all three insets at
  // zero.
  if (raw < 0 || raw > 3) return std::nullopt;
  return Position(raw);
}

namespace {
CGRect currentImageRect(UIButton* button) {
  const CGRect f = button->frame();
  return button->imageRectForContentRect({0, 0, f.size.width, f.size.height});
}
}  // namespace

void setWithImage(UIButton* button, const std::shared_ptr<UIImage>& image, const std::string& title,
                  Position titlePosition, CGFloat additionalSpacing, UIControlState state) {
  button->imageView()->setContentMode(UIViewContentModeCenter);
  button->setImage(image, state);
  button->setTitle(title, state);
  button->titleLabel()->setContentMode(UIViewContentModeCenter);
  adjustWithTitle(button, title, titlePosition, additionalSpacing);
}

void setWithImage(UIButton* button, const std::shared_ptr<UIImage>& image,
                  const std::shared_ptr<NSAttributedString>& attributedTitle, Position at, CGFloat width,
                  UIControlState state) {
  button->imageView()->setContentMode(UIViewContentModeCenter);
  button->setImage(image, state);
  adjustWithAttributedTitle(button, attributedTitle, at, width);
  button->titleLabel()->setContentMode(UIViewContentModeCenter);
  button->setAttributedTitle(attributedTitle, state);
}

void adjustWithTitle(UIButton* button, const std::string& title, Position at, CGFloat with) {
  NSAttributes attributes;
  attributes.font = button->titleLabel()->font();
  if (!attributes.font) attributes.font = UIFont::systemFontOfSize(17);
  arrangeWithTitleSize(button, NSString_sizeWithAttributes(title, attributes), currentImageRect(button), at, with);
}

void adjustWithAttributedTitle(UIButton* button, const std::shared_ptr<NSAttributedString>& title, Position at,
                               CGFloat with) {
  // A null title measures as zero, so only the image's size and the spacing shape the insets.
  const CGSize size = title ? title->size() : CGSizeZero;
  arrangeWithTitleSize(button, size, currentImageRect(button), at, with);
}

void arrangeWithTitleSize(UIButton* button, CGSize titleSize, CGRect imageRect, Position atPosition,
                          CGFloat withSpacing) {
  const CGFloat tw = titleSize.width, th = titleSize.height;
  const CGFloat iw = imageRect.size.width, ih = imageRect.size.height, s = withSpacing;
  UIEdgeInsets title{}, image{}, content{};
  // With centred content, an inset on one side moves its view by half that amount. For a 40x16
  // title, a 24x24 image and spacing 30, bottom gives the title a top inset of 24 + 16 + 30 = 70,
  // moving it 35 down; the halves of both heights take 20, leaving a gap of 15, half the spacing.
  switch (atPosition) {
    case Position::top:
      title = {-(ih + th + s), -iw, 0, 0};
      image = {0, 0, 0, -tw};
      content = {th + s / 2, -iw / 2, 0, -iw / 2};
      break;
    case Position::bottom:
      title = {ih + th + s, -iw, 0, 0};
      image = {0, 0, 0, -tw};
      content = {0, -iw / 2, th + s / 2, -iw / 2};
      break;
    case Position::left:
      title = {0, -2 * iw, 0, 0};
      image = {0, 0, 0, -(2 * tw + s)};
      content = {0, 0, 0, s / 2};
      break;
    case Position::right:
      title = {0, 0, 0, -s};
      image = {0, 0, 0, 0};
      content = {0, 0, 0, s / 2};
      break;
  }
  button->setTitleEdgeInsets(title);
  button->setImageEdgeInsets(image);
  button->setContentEdgeInsets(content);
}
