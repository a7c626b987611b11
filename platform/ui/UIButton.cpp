/*
 * Turns per-state tables of titles, colours and images into the contents and frames of three
 * subviews: a background image view, an image view and a label. The table setters end in
 * refresh(), which looks up the values for the current control state, pushes them into the
 * subviews and asks for layout. layoutSubviews() then has place() compute the image and title
 * rectangles, lets constraints run, and restores whatever they left undecided. Sizes are measured
 * on the subviews, not on the tables, so they are right only after refresh() has run. Hit testing
 * can be replaced for the whole process by one hook.
 */
#include "platform/ui/UIButton.h"

#include "platform/ui/UIView+Masonry.h"

#include <algorithm>
#include <cmath>

std::shared_ptr<UIButton> UIButton::buttonWithType(UIButtonType type) {
  return std::make_shared<UIButton>(CGRectZero, type);
}

// The three subviews must exist before refresh(), which uses them without a check. The font is set
// only here, so one the app later puts on titleLabel() survives every refresh.
UIButton::UIButton(CGRect frame, UIButtonType type) : UIControl(frame), type_(type) {
  setOpaque(false);
  backgroundView_ = std::make_shared<UIImageView>();
  imageView_ = std::make_shared<UIImageView>();
  imageView_->setContentMode(UIViewContentModeScaleToFill);
  titleLabel_ = std::make_shared<UILabel>();
  titleLabel_->setFont(UIFont::systemFontOfSize(type == UIButtonTypeSystem ? 15 : 18));
  addSubview(backgroundView_);
  addSubview(imageView_);
  addSubview(titleLabel_);
  refresh();
}

// Tries the exact state, then Selected alone if that bit is set, then Normal. A stored null counts
// as absent in the first two steps, so setting null for a state brings the fallback back. With
// images for Normal and Selected only, Selected|Highlighted gets the Selected one and Highlighted
// gets the Normal one.
template <class T>
T UIButton::lookup(const std::map<UIControlState, T>& m, UIControlState s) const {
  auto it = m.find(s);
  if (it != m.end() && it->second) return it->second;
  if (s & UIControlStateSelected) {
    it = m.find(UIControlStateSelected);
    if (it != m.end() && it->second) return it->second;
  }
  it = m.find(UIControlStateNormal);
  return it != m.end() ? it->second : T();
}

void UIButton::setTitle(const std::string& title, UIControlState state) {
  auto it = titles_.find(state);
  // An unchanged title costs no refresh. A first title for a state is stored even when empty,
  // since no entry exists to compare with.
  if (it != titles_.end() && it->second == title) return;
  titles_[state] = title;
  refresh();
}

// Same fallback order as lookup(), written out because a string has no null: here the empty string
// means absent. An empty Highlighted title therefore shows the Normal one and does not blank the
// label.
std::string UIButton::titleForState(UIControlState state) const {
  auto it = titles_.find(state);
  if (it != titles_.end() && !it->second.empty()) return it->second;
  if (state & UIControlStateSelected) {
    it = titles_.find(UIControlStateSelected);
    if (it != titles_.end() && !it->second.empty()) return it->second;
  }
  it = titles_.find(UIControlStateNormal);
  return it != titles_.end() ? it->second : std::string();
}

void UIButton::setAttributedTitle(std::shared_ptr<NSAttributedString> title, UIControlState state) {
  attributedTitles_[state] = std::move(title);
  refresh();
}

std::shared_ptr<NSAttributedString> UIButton::attributedTitleForState(UIControlState state) const {
  return lookup(attributedTitles_, state);
}

void UIButton::setTitleColor(UIColor::Ref color, UIControlState state) {
  titleColors_[state] = std::move(color);
  refresh();
}

UIColor::Ref UIButton::titleColorForState(UIControlState state) const { return lookup(titleColors_, state); }

// A colour set by the app wins, even for a disabled system button. Without one, a system button
// uses its tint, or grey when disabled, and a custom button uses white.
UIColor::Ref UIButton::currentTitleColor() const {
  if (auto c = titleColorForState(state())) return c;
  if (type_ == UIButtonTypeSystem)
    return isEnabled() ? tintColor() : UIColor::colorWithWhite(0.6, 1);
  return UIColor::whiteColor();
}

void UIButton::setImage(std::shared_ptr<UIImage> image, UIControlState state) {
  images_[state] = std::move(image);
  refresh();
}

std::shared_ptr<UIImage> UIButton::imageForState(UIControlState state) const { return lookup(images_, state); }

void UIButton::setBackgroundImage(std::shared_ptr<UIImage> image, UIControlState state) {
  backgrounds_[state] = std::move(image);
  refresh();
}

std::shared_ptr<UIImage> UIButton::backgroundImageForState(UIControlState state) const {
  return lookup(backgrounds_, state);
}

std::shared_ptr<UILabel> UIButton::titleLabel() { return titleLabel_; }
std::shared_ptr<UIImageView> UIButton::imageView() { return imageView_; }

// Only the content insets enter sizeThatFits(). Title and image insets move elements inside the
// button without changing its measured size, so their setters ask for layout alone.
void UIButton::setContentEdgeInsets(UIEdgeInsets i) {
  contentInsets_ = i;
  invalidateIntrinsicContentSize();
}

void UIButton::setTitleEdgeInsets(UIEdgeInsets i) {
  titleInsets_ = i;
  setNeedsLayout();
}

void UIButton::setImageEdgeInsets(UIEdgeInsets i) {
  imageInsets_ = i;
  setNeedsLayout();
}

void UIButton::refresh() {
  const UIControlState s = state();
  // An attributed title found for the state, or through its fallback, hides the plain one. A
  // Normal attributed title thus beats a plain title set for Highlighted.
  if (auto at = attributedTitleForState(s)) {
    titleLabel_->setAttributedText(at);
  } else {
    titleLabel_->setText(titleForState(s));
  }
  titleLabel_->setTextColor(currentTitleColor());
  auto img = imageForState(s);
  // Only images in automatic mode become templates, so an image the app marked with an explicit
  // rendering mode keeps it on a system button.
  if (img && type_ == UIButtonTypeSystem && img->renderingMode() == UIImageRenderingModeAutomatic)
    img = img->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate);
  imageView_->setImage(img);
  imageView_->setTintColor(type_ == UIButtonTypeSystem ? tintColor() : nullptr);
  // A custom button that has its own highlighted image shows that one undimmed. A null entry in
  // the table does not count as having one.
  imageView_->setDimmed(type_ == UIButtonTypeCustom && isHighlighted() && adjustsImageWhenHighlighted_ &&
                        !(images_.count(UIControlStateHighlighted) && images_.at(UIControlStateHighlighted)));
  backgroundView_->setImage(backgroundImageForState(s));
  const bool fade = type_ == UIButtonTypeSystem && isHighlighted();
  titleLabel_->setAlpha(fade ? 0.2 : 1);
  imageView_->setAlpha(fade ? 0.2 : 1);
  invalidateIntrinsicContentSize();
  setNeedsLayout();
}

// Asks the label and not the title tables, so a font the app set on the label counts. Empty text
// gives zero, which place() reads as no title.
CGSize UIButton::titleSize() const {
  if (titleLabel_->text().empty()) return CGSizeZero;
  return titleLabel_->intrinsicContentSize();
}

CGSize UIButton::imageSize() const {
  auto img = imageView_->image();
  return img ? img->size() : CGSizeZero;
}

CGRect UIButton::contentRectForBounds(CGRect bounds) const { return UIEdgeInsetsInsetRect(bounds, contentInsets_); }

// Measures image and title, then aligns each in its own inset area, with the other's width counted
// in. Centred in a 200 wide content with a 20 wide image and a 60 wide title, the block is 80
// wide: the image starts at 60, the title at 80. A left title inset of 10 gives 10 + (190 - 80) /
// 2 + 20 = 85, a shift of 5.
void UIButton::place(CGRect content, CGRect* imageOut, CGRect* titleOut) const {
  const CGRect ia = UIEdgeInsetsInsetRect(content, imageInsets_);
  const CGRect ta = UIEdgeInsetsInsetRect(content, titleInsets_);
  const CGSize is = imageSize(), ts = titleSize();
  // Images shrink to fit their area; titles lose width only (their height
  // stays even when insets leave no room, as on the platform).
  CGFloat iw = ia.size.width > 0 ? std::min(is.width, ia.size.width) : is.width;
  // An area whose insets leave zero or less does not limit the image, which then keeps its own
  // size on that axis.
  CGFloat ih = ia.size.height > 0 ? std::min(is.height, ia.size.height) : is.height;
  // The image takes its width first. In a 100 wide area a 90 wide title beside a 30 wide image
  // gets 70, and the outer max keeps the width from going negative when the image fills the area.
  CGFloat tw = std::max(0.0, std::min(ts.width, ta.size.width - iw));
  CGFloat th = ts.height;
  const CGFloat total = iw + tw;
  CGFloat ix, tx;
  switch (contentHorizontalAlignment()) {
    case UIControlContentHorizontalAlignmentLeft:
      ix = ia.origin.x;
      tx = ta.origin.x + iw;
      break;
    case UIControlContentHorizontalAlignmentRight:
      // The image leaves room for the title on its right, while the title ends flush with its own
      // area. For the 20 and 60 wide pair in 200 they start at 120 and 140.
      ix = ia.origin.x + ia.size.width - total;
      tx = ta.origin.x + ta.size.width - tw;
      break;
    case UIControlContentHorizontalAlignmentFill:
      ix = ia.origin.x;
      tx = ta.origin.x + iw;
      // Without an image the title is stretched over its whole area. Beside an image it keeps its
      // measured width.
      if (is.width <= 0) tw = std::max(0.0, ta.size.width);
      break;
    default:
      ix = ia.origin.x + (ia.size.width - total) / 2;
      tx = ta.origin.x + (ta.size.width - total) / 2 + iw;
      break;
  }
  auto vertical = [&](CGRect area, CGFloat h, CGFloat* y, CGFloat* hh) {
    *hh = h;
    switch (contentVerticalAlignment()) {
      case UIControlContentVerticalAlignmentTop: *y = area.origin.y; break;
      case UIControlContentVerticalAlignmentBottom: *y = area.origin.y + area.size.height - h; break;
      case UIControlContentVerticalAlignmentFill:
        *y = area.origin.y;
        *hh = area.size.height;
        break;
      default: *y = area.origin.y + (area.size.height - h) / 2; break;
    }
  };
  CGFloat iy, ty;
  // The height goes in by value and comes back through the pointer, so the same variable can serve
  // as both. Only Fill changes it.
  vertical(ia, ih, &iy, &ih);
  vertical(ta, th, &ty, &th);
  // An element that is missing still gets a position, with zero size, so the caller can set the
  // frame without a special case.
  if (imageOut) *imageOut = is.width > 0 ? CGRectMake(ix, iy, iw, ih) : CGRectMake(ix, iy, 0, 0);
  if (titleOut) *titleOut = ts.width > 0 ? CGRectMake(tx, ty, tw, th) : CGRectMake(tx, ty, 0, 0);
}

CGRect UIButton::titleRectForContentRect(CGRect contentRect) const {
  CGRect t;
  place(contentRect, nullptr, &t);
  return t;
}

CGRect UIButton::imageRectForContentRect(CGRect contentRect) const {
  CGRect i;
  place(contentRect, &i, nullptr);
  return i;
}

// The offered size is ignored. A 20x20 image, a 60x22 title and content insets of 5 on each side
// give 90x32. A button with neither image nor title answers 30 plus the side insets by a flat 34.
CGSize UIButton::sizeThatFits(CGSize) const {
  const CGSize is = imageSize(), ts = titleSize();
  if (is.width <= 0 && ts.width <= 0) return {30 + contentInsets_.left + contentInsets_.right, 34};
  return {is.width + ts.width + contentInsets_.left + contentInsets_.right,
          std::max(is.height, ts.height) + contentInsets_.top + contentInsets_.bottom};
}

CGSize UIButton::intrinsicContentSize() const { return sizeThatFits(CGSizeZero); }

namespace {
// What a view's constraints decide on one axis.
struct Decided {
  bool any = false, place = false;
};

Decided decided(const UIView* v, bool horizontal) {
  Decided d;
  for (const auto& c : mas_installedConstraints(v)) {
    const unsigned a = c->attribute;
    const bool h = a & (MASAttributeLeft | MASAttributeRight | MASAttributeLeading | MASAttributeTrailing |
                        MASAttributeWidth | MASAttributeCenterX);
    // An attribute with none of the horizontal bits counts as vertical, so the vertical set needs
    // no list of its own.
    if (h != horizontal) continue;
    d.any = true;
    // A width or height fixes how large the view is but not where. Any other attribute on the axis
    // also decides the position.
    if (!(a & (MASAttributeWidth | MASAttributeHeight))) d.place = true;
  }
  return d;
}

// After the constraints ran: an axis they leave alone keeps the button's
// placement, and a size alone stays centred where the button put the view.
void keepPlacement(UIView* v, CGRect placed) {
  CGRect r = v->frame();
  const Decided h = decided(v, true), vert = decided(v, false);
  if (!h.any) {
    r.origin.x = placed.origin.x;
    r.size.width = placed.size.width;
  } else if (!h.place) {
    // Example: the button placed the view at 70 with width 60, so its middle is 100. A constrained
    // width of 40 puts it at 80.
    r.origin.x = CGRectGetMidX(placed) - r.size.width / 2;
  }
  if (!vert.any) {
    r.origin.y = placed.origin.y;
    r.size.height = placed.size.height;
  } else if (!vert.place) {
    r.origin.y = CGRectGetMidY(placed) - r.size.height / 2;
  }
  if (!(r == v->frame())) v->setFrame(r);
}
}  // namespace

void UIButton::layoutSubviews() {
  const CGRect b = bounds();
  backgroundView_->setFrame(backgroundRectForBounds(b));
  const CGRect content = contentRectForBounds(b);
  // Kept in locals because the constraint pass below may overwrite both frames, and
  // keepPlacement() needs the button's own result afterwards. Both calls are virtual, so a
  // subclass that overrides them changes the placement here.
  const CGRect image = imageRectForContentRect(content), title = titleRectForContentRect(content);
  imageView_->setFrame(image);
  titleLabel_->setFrame(title);
  // Constraints the app put on the image view or title label win over the
  // placement above, for what they decide.
  UIControl::layoutSubviews();
  keepPlacement(imageView_.get(), image);
  keepPlacement(titleLabel_.get(), title);
  // Background at the back, then image, then title.
  sendSubviewToBack(backgroundView_);
}

namespace {
// Installed once at start, read on the main thread.
UIButtonPointInsideHook& pointInsideHook() {
  // A function-local static is built on first use, so the hook can be installed even from another
  // file's static initialiser.
  static UIButtonPointInsideHook hook;
  return hook;
}
}  // namespace

void UIButton_setPointInsideHook(UIButtonPointInsideHook hook) { pointInsideHook() = std::move(hook); }

// The hook replaces the bounds test altogether. It must not call pointInside() on the button it is
// given, as that leads straight back into the hook without end.
bool UIButton::pointInside(CGPoint point, UIEvent* event) {
  if (const auto& hook = pointInsideHook()) return hook(*this, point, event);
  return UIControl::pointInside(point, event);
}
