/*
 * Reads and changes platform views, layers, colours, fonts and images through free functions, and
 * fades a tinted cover over a view. Apart from BlurView, nothing here keeps state between calls:
 * results live in the view, its layer or the returned object. Functions that draw open an image
 * context and close it before returning, since contexts form a stack and an open one would catch
 * later drawing. UIView_setCornerRadius, UIView_border and UIView_shadow write the same
 * masksToBounds flag of the layer, so the last one called decides whether content is clipped or a
 * shadow can show.
 */
#include "uikit/veloxa/UIKit+Veloxa.h"

#include "platform/foundation/NSString.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/UIView+Masonry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// ---- UIButton ----

std::shared_ptr<UIImage> UIButton_image(UIButton* b) { return b->imageForState(UIControlStateNormal); }
void UIButton_setImage(UIButton* b, std::shared_ptr<UIImage> image) {
  b->setImage(std::move(image), UIControlStateNormal);
}
std::shared_ptr<UIImage> UIButton_backgroundImage(UIButton* b) { return b->backgroundImageForState(UIControlStateNormal); }
void UIButton_setBackgroundImage(UIButton* b, std::shared_ptr<UIImage> image) {
  b->setBackgroundImage(std::move(image), UIControlStateNormal);
}
// An empty title and a missing one read alike. This mirrors UIButton_setTitle, which stores a
// missing title as "", so a nullopt that is set comes back as nullopt.
std::optional<std::string> UIButton_title(UIButton* b) {
  std::string t = b->titleForState(UIControlStateNormal);
  if (t.empty()) return std::nullopt;
  return t;
}
void UIButton_setTitle(UIButton* b, const std::optional<std::string>& title) {
  b->setTitle(title.value_or(""), UIControlStateNormal);
}
UIColor::Ref UIButton_titleColor(UIButton* b) { return b->titleColorForState(UIControlStateNormal); }
void UIButton_setTitleColor(UIButton* b, UIColor::Ref color) { b->setTitleColor(std::move(color), UIControlStateNormal); }
UIFont::Ref UIButton_titleFont(UIButton* b) {
  auto label = b->titleLabel();
  return label ? label->font() : nullptr;
}
// A button without a title label drops the font silently, and UIButton_titleFont then reports
// null.
void UIButton_setTitleFont(UIButton* b, UIFont::Ref font) {
  if (auto label = b->titleLabel()) label->setFont(std::move(font));
}

// Shared body of the templated UIButton_init, kept out of the header because it does not depend on
// the button class. It can also restyle an existing button.
void UIButton_setUp(UIButton* b, const std::optional<std::string>& title, UIColor::Ref titleColor, UIFont::Ref titleFont,
                    UIColor::Ref backgroundColor, CGFloat cornerRadius) {
  UIButton_setTitle(b, title);
  b->setTitleColor(std::move(titleColor), UIControlStateNormal);
  UIButton_setTitleFont(b, std::move(titleFont));
  b->setBackgroundColor(std::move(backgroundColor));
  // A radius of 0 or less leaves the layer as it is, so a radius set earlier is kept rather than
  // cleared.
  if (cornerRadius > 0) {
    b->layer()->setMasksToBounds(true);
    b->layer()->setCornerRadius(cornerRadius);
  }
}

// ---- UIColor ----

UIColor::Ref UIColor_hex(const std::string& text, CGFloat alpha) {
  // Parsing stops at the first character that is not a hex digit, and text without digits gives 0,
  // which is black. "#26A1DE" gives 0x26A1DE: red 38, green 161, blue 222. Short forms are not
  // expanded: "FFF" is 0x000FFF, so red 0, green 15, blue 255.
  const std::string s = NSString_stringByTrimmingWhitespaceAndNewlines(text);
  size_t i = 0;
  while (i < s.size() && s[i] == '#') ++i;
  // The prefix must go before the digit loop, which would otherwise read the "0" and stop at the
  // "x".
  if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) i += 2;
  uint64_t value = 0;
  bool overflow = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      break;
    value = value * 16 + uint64_t(digit);
    // Once set, the flag pins the value at the maximum through all later digits, so the 64-bit
    // product cannot wrap. Nine digits such as "123456789" therefore end as 0xFFFFFFFF, which is
    // white.
    if (value > 0xFFFFFFFFull) overflow = true;
    if (overflow) value = 0xFFFFFFFFull;  // the scanner saturates
  }
  // Bits 24–31 take no part in the colour; opacity comes from the alpha argument alone.
  const uint32_t v = uint32_t(value);
  return UIColor::colorWithRed(double((v >> 16) & 0xFF) / 255.0, double((v >> 8) & 0xFF) / 255.0,
                               double(v & 0xFF) / 255.0, alpha);
}

std::optional<std::string> UIColor_hex(const UIColor::Ref& color) {
  CGFloat r, g, b, a;
  // The four components are uninitialised until getRed succeeds, so its result has to be checked
  // before they are read.
  if (!color || !color->getRed(&r, &g, &b, &a)) return std::nullopt;
  // Extended-range components would print as long runs of digits, and a NaN
  // has no byte at all: the text holds two digits per displayable component.
  for (CGFloat* c : {&r, &g, &b, &a}) {
    // Tested before the clamp, because std::clamp hands a NaN back unchanged and converting it to
    // an integer is undefined.
    if (std::isnan(*c)) return std::nullopt;
    *c = std::clamp<CGFloat>(*c, 0, 1);
  }
  // Truncates after scaling by just under 256, so 1.0 gives 255 and 0.5 gives 127 (7F). A
  // component made as k / 255 lands slightly above k and so returns to k: 38 / 255 becomes about
  // 38.15, then 38.
  auto part = [](CGFloat c) { return long(int64_t(c * 255.999999)); };
  char buf[40];
  if (a == 1.0)
    std::snprintf(buf, sizeof buf, "#%02lX%02lX%02lX", part(r), part(g), part(b));
  else
    std::snprintf(buf, sizeof buf, "#%02lX%02lX%02lX%02lX", part(r), part(g), part(b), part(a));
  return std::string(buf);
}

// Both colours must be non-null. The layer is returned unattached, and its frame does not follow
// any view, so the caller inserts it and resizes it.
std::shared_ptr<CAGradientLayer> UIColor_gradient(const UIColor::Ref& left, const UIColor::Ref& right, CGRect rect) {
  auto g = std::make_shared<CAGradientLayer>();
  g->setFrame(rect);
  g->setColors({left->CGColor(), right->CGColor()});
  // Start and end points are in unit coordinates of the layer; equal y values make the blend run
  // straight from left to right.
  g->setStartPoint({0, 0.5});
  g->setEndPoint({1, 0.5});
  return g;
}

UIColor::Ref UIColor_randrom() {
  // Each component is one of the 256 steps k / 255, which UIColor_hex turns back into the same
  // byte.
  auto part = [] { return double(arc4random() & 0xFF) / 255.0; };
  const double r = part(), g = part(), b = part();
  return UIColor::colorWithRed(r, g, b, 1);
}

// ---- UIFont ----

namespace {
// Keeps the font getters from returning null on a system where the named face is not installed.
UIFont::Ref namedOrSystem(const char* name, CGFloat size) {
  auto f = UIFont::fontWithName(name, size);
  return f ? f : UIFont::systemFontOfSize(size);
}
}  // namespace

UIFont::Ref UIFont_sc_medium(CGFloat size) { return namedOrSystem("PingFangSC-Medium", size); }
UIFont::Ref UIFont_sc_semibold(CGFloat size) { return namedOrSystem("PingFangSC-Semibold", size); }
UIFont::Ref UIFont_sc_regular(CGFloat size) { return namedOrSystem("PingFangSC-Regular", size); }

// ---- UIImage ----

std::shared_ptr<UIImage> UIImage_empty() { return std::make_shared<UIImage>(CGImageRef(), 1.0, UIImageOrientationUp); }

std::shared_ptr<UIImage> UIImage_initWithColor(const UIColor::Ref& color, CGSize size) {
  // Written as a negated comparison so that a NaN side is refused along with zero and negative
  // ones.
  if (!(size.width > 0) || !(size.height > 0)) return nullptr;
  // Scale 0 selects the screen's scale. The matching end call below runs even when no context was
  // obtained.
  UIGraphicsBeginImageContextWithOptions(size, true, 0);
  CGContextRef ctx = UIGraphicsGetCurrentContext();
  std::shared_ptr<UIImage> image;
  if (ctx) {
    CGContextSetFillColorWithColor(ctx, color->CGColor());
    CGContextFillRect(ctx, CGRectMake(0, 0, size.width, size.height));
    CGContextSetShouldAntialias(ctx, true);
    if (auto drawn = UIGraphicsGetImageFromCurrentImageContext(); drawn && drawn->CGImage())
      image = UIImage::imageWithCGImage(drawn->CGImage(), drawn->scale());
  }
  UIGraphicsEndImageContext();
  return image;
}

std::optional<NSData> UIImage_compressMaxSize(const std::shared_ptr<UIImage>& image, long maxSize) {
  if (!image) return std::nullopt;
  NSData data = UIImageJPEGRepresentation(image, 1.0);
  if (data.empty()) return std::nullopt;
  if (long(data.size()) < maxSize) return data;
  // Bisects the JPEG quality: lower is the best quality known to fit, upper the lowest known to be
  // too large. If each try fits, the qualities run 0.5, 0.75, 0.875 and so on up to 63/64. Six
  // passes bound the number of encodings, and an exact match of maxSize ends the search early.
  double lower = 0, upper = 1;
  for (int pass = 0; pass < 6; ++pass) {
    const double quality = (lower + upper) / 2;
    data = UIImageJPEGRepresentation(image, quality);
    // A failed encoding at any step gives up with nothing rather than returning an earlier
    // attempt.
    if (data.empty()) return std::nullopt;
    const long n = long(data.size());
    if (n < maxSize)
      lower = quality;
    else if (n > maxSize)
      upper = quality;
    else
      break;
  }
  return data;
}

std::shared_ptr<UIImage> UIImage_compressMaxLength(const std::shared_ptr<UIImage>& image, CGFloat maxLength) {
  // No positive target (a NaN one included): the image as it is.
  if (!image || !(maxLength > 0)) return image;
  const CGSize s = image->size();
  // Picks the longer side in points, not pixels. With zero height and positive width the ratio is
  // infinite and the width is chosen; 0 / 0 is NaN, which picks the zero height, and the image is
  // returned unchanged below.
  const CGFloat longer = s.width / s.height >= 1 ? s.width : s.height;
  if (longer <= maxLength) return image;
  // One factor for both sides keeps the proportions: 4000 × 3000 with maxLength 1000 gives 0.25
  // and a target of 1000 × 750.
  const CGFloat factor = maxLength / longer;
  const CGSize target{s.width * factor, s.height * factor};
  // At scale 1 a point is a pixel, so the result has as many pixels as the target size says. Not
  // opaque, so transparency survives.
  UIGraphicsBeginImageContextWithOptions(target, false, 1.0);
  image->drawInRect({{0, 0}, target});
  auto out = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return out;
}

// ---- UILabel ----

namespace {
// Measures with a throwaway label that copies the layout settings, so the real label is neither
// resized nor changed. A setting that affects text size has to be copied here too, or the
// prediction will differ from what is shown.
CGSize predicted(const UILabel* label, CGRect frame, NSInteger maxLine) {
  UILabel scratch(frame);
  scratch.setNumberOfLines(0);
  scratch.setBackgroundColor(label->backgroundColor());
  scratch.setLineBreakMode(label->lineBreakMode());
  scratch.setFont(label->font());
  scratch.setText(label->text());
  scratch.setTextAlignment(label->textAlignment());
  scratch.setNumberOfLines(maxLine);
  // Comes after the plain text and font so that the styled text, when there is one, decides the
  // measurement.
  if (auto styled = label->attributedText()) scratch.setAttributedText(styled);
  scratch.sizeToFit();
  return scratch.frame().size;
}
}  // namespace

CGFloat UILabel_pre_h(const UILabel* label, CGFloat maxWidth, NSInteger maxLine) {
  // The height is left practically unbounded, so the width and maxLine determine the result; a
  // maxLine of 0 means no line limit.
  return predicted(label, CGRectMake(0, 0, maxWidth, DBL_MAX), maxLine).height;
}

CGFloat UILabel_pre_w(const UILabel* label, CGFloat maxHeight, NSInteger maxLine) {
  return predicted(label, CGRectMake(0, 0, DBL_MAX, maxHeight), maxLine).width;
}

// ---- UITableView ----

std::optional<NSIndexPath> UITableView_indexPath(UITableView* table, const UIView::Ref& view) {
  if (!view) return std::nullopt;
  // Uses the view's top left corner, moved into the table's coordinates, so the row found is the
  // one under that corner. The view may sit at any depth inside the cell.
  const CGPoint p = view->convertPointToView({0, 0}, table->self<UIView>());
  return table->indexPathForRowAtPoint(p);
}

std::shared_ptr<UITableViewCell> UITableView_cell(UITableView* table, const UIView::Ref& view) {
  auto ip = UITableView_indexPath(table, view);
  return ip ? table->cellForRowAtIndexPath(*ip) : nullptr;
}

// ---- UIView ----

std::optional<LinePosition> LinePosition_init(long rawValue) {
  // The bounds must follow the LinePosition enumerators; a value added there is refused here until
  // the range grows.
  if (rawValue < 0 || rawValue > 2) return std::nullopt;
  return LinePosition(rawValue);
}

CGFloat UIView_cornerRadius(const UIView* view) { return view->layer()->cornerRadius(); }

void UIView_setCornerRadius(UIView* view, CGFloat radius) {
  view->layer()->setMasksToBounds(true);
  view->layer()->setCornerRadius(radius);
}

// Sets a mask of a fixed shape, replacing any mask the layer had. It does not follow a later
// resize, so call it again after the view's layout changes.
void UIView_cornerRadius(UIView* view, unsigned position, CGFloat cornerRadius, CGRect roundedRect) {
  auto path = UIBezierPath::bezierPathWithRoundedRect(roundedRect, position, {cornerRadius, cornerRadius});
  auto mask = std::make_shared<CAShapeLayer>();
  mask->setFrame(roundedRect);
  mask->setPath(path->CGPath());
  view->layer()->setMask(mask);
}

void UIView_topCornerRadius(UIView* view, CGRect rect, CGFloat radius) {
  UIView_cornerRadius(view, UIRectCornerTopLeft | UIRectCornerTopRight, radius, rect);
}

void UIView_border(UIView* view, const UIColor::Ref& color, CGFloat width) {
  view->layer()->setMasksToBounds(true);
  view->layer()->setBorderColor(color->CGColor());
  view->layer()->setBorderWidth(width);
}

void UIView_shadow(UIView* view, const UIColor::Ref& color, CGFloat radius, CGSize offset, float opacity) {
  auto& layer = view->layer();
  layer->setShadowColor(color->CGColor());
  layer->setShadowOffset(offset);
  layer->setShadowRadius(radius);
  layer->setShadowOpacity(opacity);
  // A layer that clips to its bounds also cuts off its own shadow. Rounding or bordering the view
  // afterwards turns clipping on again.
  layer->setMasksToBounds(false);
}

void UIView_shadowLayer(UIView* view, const UIColor::Ref& color, CGFloat radius, CGSize offset, float opacity,
                        CGFloat cornerRadius, CGRect bounds) {
  auto shadow = std::make_shared<CALayer>();
  shadow->setFrame(bounds);
  shadow->setShadowColor(color->CGColor());
  shadow->setShadowOffset(offset);
  shadow->setShadowRadius(radius);
  shadow->setShadowOpacity(opacity);
  shadow->setCornerRadius(cornerRadius);
  shadow->setMasksToBounds(false);
  // An opaque fill gives the shadow a solid shape to be cast from; the layer has no other content.
  shadow->setBackgroundColor(UIColor::whiteColor()->CGColor());
  // Index 0 puts it beneath the other sublayers. Each call inserts another layer, so call this
  // once per view.
  view->layer()->insertSublayerAtIndex(shadow, 0);
}

UIView::Ref UIView_line(UIView* view, LinePosition position, const UIColor::Ref& color, CGFloat ply,
                        CGFloat leftPadding, CGFloat rightPadding) {
  auto line = std::make_shared<UIView>();
  line->setBackgroundColor(color);
  // The line must be in the view hierarchy before constraints tie it to the host, since both need
  // a common ancestor.
  view->addSubview(line);
  auto host = view->self<UIView>();
  mas_makeConstraints(line, [&](MASConstraintMaker& make) {
    make.left().equalTo(mas_left(host)).offset(leftPadding);
    make.right().equalTo(mas_right(host)).offset(rightPadding);
    make.height().equalTo(ply);
    switch (position) {
      case LinePosition::top: make.top().equalTo(mas_top(host)); break;
      case LinePosition::bottom: make.bottom().equalTo(mas_bottom(host)); break;
      case LinePosition::center:
        make.centerY().equalTo(mas_centerY(host));
        // Left and right already fix the horizontal position, so this agrees with them only when
        // the paddings are opposite, such as 16 and -16.
        make.centerX().equalTo(mas_centerX(host));
        break;
    }
  });
  return line;
}

std::shared_ptr<UITapGestureRecognizer> UIView_tapGestureRecognizer(UIView* view, UIGestureRecognizer::Action action,
                                                                    NSUInteger numberOfTapsRequired,
                                                                    NSUInteger numberOfTouchesRequired) {
  auto tap = std::make_shared<UITapGestureRecognizer>();
  if (action) tap->addTarget(std::move(action));
  tap->setNumberOfTapsRequired(numberOfTapsRequired);
  tap->setNumberOfTouchesRequired(numberOfTouchesRequired);
  tap->setCancelsTouchesInView(true);
  // Touches are held back from the view while the tap is still undecided, and cancelled once it is
  // recognised.
  tap->setDelaysTouchesBegan(true);
  tap->setDelaysTouchesEnded(true);
  view->addGestureRecognizer(tap);
  // Labels and image views ignore touches by default, so without this the recognizer would not
  // fire on them.
  view->setUserInteractionEnabled(true);
  return tap;
}

std::shared_ptr<UILongPressGestureRecognizer> UIView_addLongPressGestureRecognizer(UIView* view,
                                                                                   UIGestureRecognizer::Action action,
                                                                                   double pressDuration) {
  auto press = std::make_shared<UILongPressGestureRecognizer>();
  if (action) press->addTarget(std::move(action));
  press->setMinimumPressDuration(pressDuration);
  view->addGestureRecognizer(press);
  view->setUserInteractionEnabled(true);
  return press;
}

std::shared_ptr<UIViewController> UIView_parentViewController(const UIView* view) {
  // A controller's root view has the controller as its next responder, so climbing the superviews
  // finds it there. Starting at the superview skips the view's own responder.
  for (auto v = view->superview(); v; v = v->superview())
    if (auto vc = std::dynamic_pointer_cast<UIViewController>(v->nextResponder())) return vc;
  return nullptr;
}

std::shared_ptr<UIImage> UIView_screenshots(UIView* view) {
  const CGRect b = view->bounds();
  UIGraphicsBeginImageContextWithOptions(b.size, false, 0);
  std::shared_ptr<UIImage> image;
  if (CGContextRef ctx = UIGraphicsGetCurrentContext()) {
    view->layer()->renderInContext(ctx);
    image = UIGraphicsGetImageFromCurrentImageContext();
  }
  UIGraphicsEndImageContext();
  return image;
}

// ---- BlurView ----

BlurView::BlurView(UIView::Ref to) : superview_(to) {}

// Stores the values for the next enable call; a cover already showing does not change until then.
// Returns itself so that calls can be chained.
BlurView& BlurView::setup(UIBlurEffectStyle s, CGFloat a) {
  style = s;
  alpha = a;
  return *this;
}

// Passing true hides the cover. The views are built on the first call whose host is still alive
// and then reused, so the content view accessors return null before that.
void BlurView::enable(bool isHidden) {
  auto host = superview_.lock();
  if (!host) return;
  if (!blur_) {
    blur_ = std::make_shared<UIView>(host->bounds());
    blurContentView_ = std::make_shared<UIView>(host->bounds());
    vibrancyContentView_ = std::make_shared<UIView>(host->bounds());
    blur_->addSubview(blurContentView_);
    blurContentView_->addSubview(vibrancyContentView_);
  }
  const CGFloat white = style == UIBlurEffectStyle::dark ? 0.1 : style == UIBlurEffectStyle::light ? 0.97 : 1.0;
  blur_->setBackgroundColor(UIColor::colorWithWhite(white, 0.8));
  if (!isHidden) {
    // A cover still fading out keeps its superview, so it is neither added again nor reset to
    // transparent, and just animates back to the wanted alpha.
    if (!blur_->superview()) {
      blur_->setAlpha(0);
      host->addSubview(blur_);
      mas_makeConstraints(blur_, [&](MASConstraintMaker& make) { make.edges().equalTo(host); });
    }
    *shown_ = true;
    auto b = blur_;
    const CGFloat to = alpha;
    UIView::animateWithDuration(animationDuration, [b, to] { b->setAlpha(to); });
  } else if (blur_->superview()) {
    *shown_ = false;
    auto b = blur_;
    // Removal waits for the fade to end. The closures hold the cover and the flag themselves
    // rather than this object, so they stay valid if the BlurView is destroyed meanwhile.
    UIView::animateWithDuration(animationDuration, [b] { b->setAlpha(0); }, [b, shown = shown_](bool) {
      if (!*shown) b->removeFromSuperview();
    });
  }
}
