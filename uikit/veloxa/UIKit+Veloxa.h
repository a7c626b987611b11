// View members of the library: buttons, colours, fonts, images, labels,
// table rows and views (corners, borders, shadows, lines, gestures, the
// parent screen, snapshots), with LinePosition and BlurView.
//
//   auto c = UIColor_hex("#26A1DE", 1);                      // "#", "0x" and blanks are passed over
//   UIColor_hex(UIColor::redColor());                        // "#FF0000"
//   auto b = UIButton_init("下一步", UIColor::blackColor(), UIFont_sc_medium(16), nullptr, 8);
//   UIView_line(card.get(), LinePosition::bottom, UIColor_hex("eeeeee", 1), 0.5, 16, -16);
//   std::optional<NSData> jpg = UIImage_compressMaxSize(photo, 200 * 1024);
//
// Members that make an object of "the receiving class" are templates over
// that class (UIButton by default).
#pragma once

#include "platform/foundation/NSBundle.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/graphics/UIBezierPath.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINib.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIViewController.h"

#include "uikit/veloxa/Foundation+Veloxa.h"

#include <memory>
#include <optional>
#include <string>

// ---- UIButton (normal-state values) ----

std::shared_ptr<UIImage> UIButton_image(UIButton* b);
void UIButton_setImage(UIButton* b, std::shared_ptr<UIImage> image);
std::shared_ptr<UIImage> UIButton_backgroundImage(UIButton* b);
void UIButton_setBackgroundImage(UIButton* b, std::shared_ptr<UIImage> image);
// Nothing when the button has no normal-state title.
std::optional<std::string> UIButton_title(UIButton* b);
void UIButton_setTitle(UIButton* b, const std::optional<std::string>& title);
UIColor::Ref UIButton_titleColor(UIButton* b);
void UIButton_setTitleColor(UIButton* b, UIColor::Ref color);
UIFont::Ref UIButton_titleFont(UIButton* b);
void UIButton_setTitleFont(UIButton* b, UIFont::Ref font);

template <class T = UIButton>
std::shared_ptr<T> UIButton_init(const std::string& imageName) {
  auto b = std::make_shared<T>();
  b->setImage(UIImage::imageNamed(imageName), UIControlStateNormal);
  return b;
}
template <class T = UIButton>
std::shared_ptr<T> UIButton_init(const std::string& normalImageName, const std::string& selectImageName) {
  auto b = std::make_shared<T>();
  b->setImage(UIImage::imageNamed(normalImageName), UIControlStateNormal);
  b->setImage(UIImage::imageNamed(selectImageName), UIControlStateSelected);
  b->setImage(UIImage::imageNamed(selectImageName), UIControlStateHighlighted);
  return b;
}
void UIButton_setUp(UIButton* b, const std::optional<std::string>& title, UIColor::Ref titleColor, UIFont::Ref titleFont,
                    UIColor::Ref backgroundColor, CGFloat cornerRadius);
template <class T = UIButton>
std::shared_ptr<T> UIButton_init(const std::optional<std::string>& title, UIColor::Ref titleColor,
                                 UIFont::Ref titleFont, UIColor::Ref backgroundColor, CGFloat cornerRadius) {
  auto b = std::make_shared<T>();
  UIButton_setUp(b.get(), title, std::move(titleColor), std::move(titleFont), std::move(backgroundColor), cornerRadius);
  return b;
}

// ---- UIColor ----

// Skips blanks and "#", reads one 32-bit hexadecimal number (an optional
// "0x", saturating), red = bits 16–23, green 8–15, blue 0–7.
UIColor::Ref UIColor_hex(const std::string& text, CGFloat alpha);
// "#RRGGBB", or "#RRGGBBAA" when alpha is not 1; nothing without RGB components
// or with a NaN one. Components outside 0…1 count as the nearer end.
std::optional<std::string> UIColor_hex(const UIColor::Ref& color);
std::shared_ptr<CAGradientLayer> UIColor_gradient(const UIColor::Ref& left, const UIColor::Ref& right, CGRect rect);
// A random opaque colour.
UIColor::Ref UIColor_randrom();

// ---- UIFont: the named font, else the system font of the size ----

UIFont::Ref UIFont_sc_medium(CGFloat size);
UIFont::Ref UIFont_sc_semibold(CGFloat size);
UIFont::Ref UIFont_sc_regular(CGFloat size);

// ---- UIImage ----

// An image without pixels, as a plain new UIImage is.
std::shared_ptr<UIImage> UIImage_empty();
// An opaque image of the colour at the screen's scale; nil for an empty size.
std::shared_ptr<UIImage> UIImage_initWithColor(const UIColor::Ref& color, CGSize size);
// JPEG under the byte budget: quality 1, else at most six halving steps.
std::optional<NSData> UIImage_compressMaxSize(const std::shared_ptr<UIImage>& image, long maxSize);
// Scaled down so that the longer side is maxLength (scale 1); the image itself
// when it is no longer or maxLength is not positive.
std::shared_ptr<UIImage> UIImage_compressMaxLength(const std::shared_ptr<UIImage>& image, CGFloat maxLength);

// ---- UILabel ----

template <class T = UILabel>
std::shared_ptr<T> UILabel_init(const std::optional<std::string>& text, UIColor::Ref textColor, UIFont::Ref textFont,
                                NSTextAlignment textAlignment, NSInteger numberLines) {
  auto l = std::make_shared<T>();
  l->setText(text.value_or(""));
  l->setTextColor(textColor ? textColor : UIColor::blackColor());
  l->setFont(textFont ? textFont : UIFont::systemFontOfSize(17));
  l->setTextAlignment(textAlignment);
  l->setNumberOfLines(numberLines);
  l->setClipsToBounds(false);
  return l;
}
CGFloat UILabel_pre_h(const UILabel* label, CGFloat maxWidth, NSInteger maxLine);
CGFloat UILabel_pre_w(const UILabel* label, CGFloat maxHeight, NSInteger maxLine);

// ---- UITableView: the row of a control inside a cell ----

std::optional<NSIndexPath> UITableView_indexPath(UITableView* table, const UIView::Ref& view);
std::shared_ptr<UITableViewCell> UITableView_cell(UITableView* table, const UIView::Ref& view);

// ---- UIView ----

enum class LinePosition : long { top = 0, bottom = 1, center = 2 };
std::optional<LinePosition> LinePosition_init(long rawValue);

template <class T = UIView>
std::shared_ptr<T> UIView_init(const UIColor::Ref& backgroundColor, std::optional<CGFloat> cornerRadius) {
  auto v = std::make_shared<T>();
  v->setBackgroundColor(backgroundColor);
  if (cornerRadius) {
    v->layer()->setMasksToBounds(true);
    v->layer()->setCornerRadius(*cornerRadius);
  }
  return v;
}
// The first object of the nib named after the class; nil when there is no
// such nib or its first object is not a T.
template <class T>
std::shared_ptr<T> UIView_nib(const std::shared_ptr<NSBundle>& bundle = nullptr) {
  auto nib = UINib::nibWithNibName(NSObject_named(NSObject_bareTypeName(typeid(T))), bundle ? bundle : NSBundle::mainBundle());
  if (!nib) return nullptr;
  auto objects = nib->instantiateWithOwner(nullptr);
  return objects.empty() ? nullptr : std::dynamic_pointer_cast<T>(objects.front());
}
CGFloat UIView_cornerRadius(const UIView* view);
void UIView_setCornerRadius(UIView* view, CGFloat radius);
// Rounds only the given corners through a shape-layer mask over the rectangle.
void UIView_cornerRadius(UIView* view, unsigned position, CGFloat cornerRadius, CGRect roundedRect);
void UIView_topCornerRadius(UIView* view, CGRect rect, CGFloat radius);
void UIView_border(UIView* view, const UIColor::Ref& color, CGFloat width);
void UIView_shadow(UIView* view, const UIColor::Ref& color, CGFloat radius, CGSize offset, float opacity);
void UIView_shadowLayer(UIView* view, const UIColor::Ref& color, CGFloat radius, CGSize offset, float opacity,
                        CGFloat cornerRadius, CGRect bounds);
// A line view constrained along an edge (or the middle) of the view; the
// right padding is an offset along x (negative to inset).
UIView::Ref UIView_line(UIView* view, LinePosition position, const UIColor::Ref& color, CGFloat ply,
                        CGFloat leftPadding, CGFloat rightPadding);
std::shared_ptr<UITapGestureRecognizer> UIView_tapGestureRecognizer(UIView* view, UIGestureRecognizer::Action action,
                                                                    NSUInteger numberOfTapsRequired,
                                                                    NSUInteger numberOfTouchesRequired);
std::shared_ptr<UILongPressGestureRecognizer> UIView_addLongPressGestureRecognizer(UIView* view,
                                                                                   UIGestureRecognizer::Action action,
                                                                                   double pressDuration);
// The nearest controller above the view's superview chain (a controller's
// own root view does not report it).
std::shared_ptr<UIViewController> UIView_parentViewController(const UIView* view);
std::shared_ptr<UIImage> UIView_screenshots(UIView* view);

// A blur over a view: a tinted, translucent cover standing in for the
// effect view, shown and hidden with a fade. Nothing in the kit uses it.
enum class UIBlurEffectStyle { extraLight, light, dark };
class BlurView {
 public:
  explicit BlurView(UIView::Ref to);
  const UIView::Ref& blurContentView() const { return blurContentView_; }
  const UIView::Ref& vibrancyContentView() const { return vibrancyContentView_; }
  double animationDuration = 0.1;
  UIBlurEffectStyle style = UIBlurEffectStyle::light;
  CGFloat alpha = 1;
  BlurView& setup(UIBlurEffectStyle style, CGFloat alpha);
  void enable(bool isHidden = false);

 private:
  std::weak_ptr<UIView> superview_;
  UIView::Ref blur_;
  // Whether the cover is meant to show; shared with a fade-out still running,
  // so that a show after it keeps the cover.
  std::shared_ptr<bool> shown_ = std::make_shared<bool>(false);
  UIView::Ref blurContentView_, vibrancyContentView_;
};
