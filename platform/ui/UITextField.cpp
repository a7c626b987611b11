/*
 * Edits one line of UTF-8 text whose edit ranges are counted in UTF-16 units, and draws it with
 * its border, placeholder and caret. Typing and deleting both build a range and go through
 * replace, which asks the delegate, splices the bytes and then announces the change; setText
 * bypasses that path and only asks for a redraw and a new size. The editing flag follows first
 * responder status, and the delegate can refuse a change of it before it happens. Drawing works
 * out dots, scrolling and caret afresh from the current state.
 */
#include "platform/ui/UITextField.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/UIGraphics.h"

#include <cmath>

// Each sequence counts as one unit, or two when it takes four bytes (a surrogate pair). For "a😀b",
// index 1 gives byte 1, index 3 gives byte 5 and index 4 gives the size, 6. Index 2 falls inside
// the pair and moves on to byte 5; index 5 gives npos.
size_t UTF16_byteOffset(const std::string& s, size_t index) {
  size_t units = 0, i = 0;
  while (i < s.size()) {
    if (units >= index) return i;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    units += len == 4 ? 2 : 1;
    i += len;
  }
  return units >= index ? s.size() : std::string::npos;
}

UITextField::UITextField(CGRect frame)
    : UIControl(frame), font_(UIFont::systemFontOfSize(17)), textColor_(UIColor::blackColor()) {
  setOpaque(false);
  // The border and text position depend on the bounds, so a resize has to draw again instead of
  // stretching the old picture.
  setContentMode(UIViewContentModeRedraw);
}

void UITextField::setText(const std::string& t) {
  text_ = t;
  setNeedsDisplay();
  invalidateIntrinsicContentSize();
}

void UITextField::setPlaceholder(const std::string& p) {
  placeholder_ = p;
  // drawRect prefers the attributed placeholder, so an old one left here would hide the new plain
  // string.
  attributedPlaceholder_ = nullptr;
  setNeedsDisplay();
  invalidateIntrinsicContentSize();
}

void UITextField::setAttributedPlaceholder(std::shared_ptr<NSAttributedString> p) {
  attributedPlaceholder_ = std::move(p);
  // The plain copy is kept in step because intrinsicContentSize measures it; a null argument
  // clears both.
  placeholder_ = attributedPlaceholder_ ? attributedPlaceholder_->string() : std::string();
  setNeedsDisplay();
  invalidateIntrinsicContentSize();
}

void UITextField::setFont(UIFont::Ref f) {
  // font_ must never be null, as drawing and measuring dereference it.
  font_ = f ? std::move(f) : UIFont::systemFontOfSize(17);
  setNeedsDisplay();
  invalidateIntrinsicContentSize();
}

void UITextField::setTextColor(UIColor::Ref c) {
  textColor_ = c ? std::move(c) : UIColor::blackColor();
  setNeedsDisplay();
}

void UITextField::setTextAlignment(NSTextAlignment a) {
  alignment_ = a;
  setNeedsDisplay();
}

void UITextField::setBorderStyle(UITextBorderStyle s) {
  borderStyle_ = s;
  setNeedsDisplay();
  invalidateIntrinsicContentSize();
}

void UITextField::setSecureTextEntry(bool s) {
  secure_ = s;
  setNeedsDisplay();
}

bool UITextField::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  // A callback may release the last owner of the field; this reference keeps it alive until the
  // members below have been used.
  auto keep = weak_from_this().lock();
  if (auto d = delegate())
    if (!d->textFieldShouldBeginEditing(this)) return false;
  if (!UIControl::becomeFirstResponder()) return false;
  // Set before the event and the delegate call, so that handlers already see isEditing() as true
  // and can insert text.
  editing_ = true;
  setNeedsDisplay();
  sendActionsForControlEvents(UIControlEventEditingDidBegin);
  if (auto d = delegate()) d->textFieldDidBeginEditing(this);
  return true;
}

bool UITextField::resignFirstResponder() {
  if (!isFirstResponder()) return true;
  auto keep = weak_from_this().lock();
  // Out of the window nothing can be typed into it; kept editing there, it
  // would take the keys and stop every other field from taking over.
  if (window())
    if (auto d = delegate())
      if (!d->textFieldShouldEndEditing(this)) return false;
  if (!UIControl::resignFirstResponder()) return false;
  editing_ = false;
  setNeedsDisplay();
  sendActionsForControlEvents(UIControlEventEditingDidEnd);
  if (auto d = delegate()) d->textFieldDidEndEditing(this);
  return true;
}

void UITextField::replace(NSRange range, const std::string& with) {
  // The delegate is asked before the byte offsets are computed, so they match the text as it
  // stands after its answer.
  if (auto d = delegate())
    if (!d->textFieldShouldChangeCharactersInRange(this, range, with)) return;
  const size_t a = UTF16_byteOffset(text_, range.location);
  const size_t b = UTF16_byteOffset(text_, range.location + range.length);
  // A range that reaches past the end drops the edit, with neither event nor notification.
  if (a == std::string::npos || b == std::string::npos) return;
  text_.replace(a, b - a, with);
  setNeedsDisplay();
  // The size follows the text, so that a field sized by it grows as typed.
  invalidateIntrinsicContentSize();
  sendActionsForControlEvents(UIControlEventEditingChanged);
  NSNotificationCenter::defaultCenter()->postNotificationName(UITextFieldTextDidChangeNotification,
                                                              weak_from_this().lock());
}

void UITextField::insertText(const std::string& t) {
  if (!editing_ || t.empty()) return;
  // An empty range at the UTF-16 length is the end of the text, so this appends.
  replace({NSString_length(text_), 0}, t);
}

void UITextField::deleteBackward() {
  if (!editing_ || text_.empty()) return;
  // The last character as the user sees it: an emoji with its modifiers and
  // joiners, a flag, a letter with its accents go in one press.
  const auto chars = String_characters(text_);
  size_t units = 0;
  // The suffix test makes sure the last character found is really how the stored bytes end before
  // its length is used.
  if (!chars.empty() && NSString_hasSuffix(text_, chars.back())) {
    units = NSString_length(chars.back());
  } else {
    // Text that is not valid UTF-8: the last code point.
    size_t i = text_.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) --i;
    units = NSString_length(text_.substr(i));
  }
  // With "ab" followed by a flag of 4 units the length is 6, so the range is {2, 4}.
  replace({NSString_length(text_) - units, units}, "");
}

void UITextField::returnKeyPressed() {
  if (!editing_) return;
  auto keep = weak_from_this().lock();
  if (auto d = delegate())
    if (!d->textFieldShouldReturn(this)) return;
  sendActionsForControlEvents(UIControlEventEditingDidEndOnExit);
}

CGRect UITextField::textRectForBounds(CGRect b) const {
  const CGFloat inset = borderStyle_ == UITextBorderStyleRoundedRect ? 7 : borderStyle_ == UITextBorderStyleNone ? 0 : 2;
  return CGRectInset(b, inset, 0);
}

CGSize UITextField::intrinsicContentSize() const {
  // 14 is the 7-point inset of textRectForBounds on both sides.
  const CGFloat pad = borderStyle_ == UITextBorderStyleRoundedRect ? 14 : 0;
  NSAttributes a;
  a.font = font_;
  const CGSize s = NSString_sizeWithAttributes(text_.empty() ? placeholder_ : text_, a);
  // The line height is the minimum, so a field with neither text nor placeholder does not
  // collapse. A rounded field with text 41.3 wide answers 42 + 14 = 56.
  return {std::ceil(s.width) + pad, std::ceil(std::max(s.height, font_->lineHeight())) + (pad > 0 ? 10 : 0)};
}

void UITextField::drawRect(CGRect) {
  CGContextRef c = UIGraphicsGetCurrentContext();
  const CGRect b = bounds();
  if (borderStyle_ == UITextBorderStyleRoundedRect) {
    auto p = CGPathCreateMutable();
    CGFloat r[4] = {5, 5, 5, 5};
    // The half-point inset keeps a 1-point stroke, which is centred on its path, wholly inside the
    // bounds.
    gfx::appendRoundedRect(*p, CGRectInset(b, 0.5, 0.5), r);
    CGContextSetRGBFillColor(c, 1, 1, 1, 1);
    CGContextAddPath(c, p);
    CGContextFillPath(c);
    CGContextSetRGBStrokeColor(c, 0.8, 0.8, 0.8, 1);
    CGContextSetLineWidth(c, 1);
    // Filling consumed the context's path, so it is added again for the stroke.
    CGContextAddPath(c, p);
    CGContextStrokePath(c);
  } else if (borderStyle_ == UITextBorderStyleLine || borderStyle_ == UITextBorderStyleBezel) {
    CGContextSetRGBStrokeColor(c, 0, 0, 0, 1);
    CGContextSetLineWidth(c, 1);
    CGContextStrokeRect(c, CGRectInset(b, 0.5, 0.5));
  }
  const CGRect tr = textRectForBounds(b);
  auto style = std::make_shared<NSParagraphStyle>();
  style->alignment = alignment_;
  style->lineBreakMode = NSLineBreakByTruncatingTail;
  NSAttributes a;
  a.font = font_;
  a.paragraphStyle = style;
  std::string shown = text_;
  if (secure_) {
    // A dot a character as the user typed it (and deletes it), not a UTF-16 unit.
    shown.clear();
    for (size_t i = String_characterCount(text_); i > 0; --i) shown += "•";
  }
  const CGFloat lh = font_->lineHeight();
  const CGRect line{{tr.origin.x, tr.origin.y + (tr.size.height - lh) / 2}, {tr.size.width, lh + 0.5}};
  NSAttributes m;
  m.font = font_;
  // Measured from what is drawn, dots included, so scrolling and caret fit a secure field too.
  const CGFloat shownWidth = shown.empty() ? 0 : NSString_sizeWithAttributes(shown, m).width;
  // While typing, a text wider than the field shows its end, where the
  // caret is, and its start runs off to the left.
  const bool scrolled = editing_ && shownWidth > tr.size.width - 2;
  if (scrolled) {
    a.foregroundColor = textColor_;
    // The attributes hold this same style object, so changing it here still takes effect.
    style->lineBreakMode = NSLineBreakByClipping;
    style->alignment = NSTextAlignmentLeft;
    CGContextSaveGState(c);
    CGContextClipToRect(c, tr);
    const CGFloat w = std::ceil(shownWidth) + 1;
    // The text ends 2 points before the right edge, leaving room for the caret: in a field 100
    // wide, text 150.2 wide gets w = 152 and runs from -54 to 98.
    NSString_drawInRect(shown, {{CGRectGetMaxX(tr) - 2 - w, line.origin.y}, {w, line.size.height}}, a);
    CGContextRestoreGState(c);
  } else if (!shown.empty()) {
    a.foregroundColor = textColor_;
    NSString_drawInRect(shown, line, a);
  } else if (attributedPlaceholder_) {
    attributedPlaceholder_->drawInRect(line);
  } else if (!placeholder_.empty()) {
    a.foregroundColor = UIColor::colorWithRed(0.235, 0.235, 0.263, 0.3);
    NSString_drawInRect(placeholder_, line, a);
  }
  if (editing_) {
    // The caret after the text.
    CGFloat x = tr.origin.x + shownWidth;
    // Centred text ends at half of field plus text: 100 and 40 give 70.
    if (alignment_ == NSTextAlignmentCenter) x = tr.origin.x + (tr.size.width + (x - tr.origin.x)) / 2;
    if (alignment_ == NSTextAlignmentRight) x = tr.origin.x + tr.size.width - 1;
    CGContextSetFillColorWithColor(c, tintColor()->CGColor());
    CGContextFillRect(c, CGRectMake(std::min(x, tr.origin.x + tr.size.width - 2), line.origin.y, 2, lh));
  }
}

void UITextField::touchesEnded(const UITouchSet& touches, UIEvent* event) {
  // Decided before the base class handles the touch, so nothing that handling moves can change the
  // answer; isEnabled is read afterwards.
  const bool inside = !touches.empty() &&
                      CGRectContainsPoint(bounds(), touches.front()->locationInView(
                                                        std::static_pointer_cast<UIView>(shared_from_this())));
  UIControl::touchesEnded(touches, event);
  if (inside && isEnabled()) becomeFirstResponder();
}
