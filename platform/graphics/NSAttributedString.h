// Attributed text, its measurement and drawing (UIKit's NSString and
// NSAttributedString drawing additions).
//
//   NSAttributes a;
//   a.font = UIFont::systemFontOfSize(16, UIFontWeightSemibold);
//   a.foregroundColor = UIColor::blackColor();
//   auto style = std::make_shared<NSMutableParagraphStyle>(); style->lineSpacing = 4; a.paragraphStyle = style;
//   NSAttributedString s("标准照片", a);
//   CGRect r = s.boundingRectWithSize({200, 2000}, NSStringDrawingUsesLineFragmentOrigin);
//   s.drawInRect({10, 10, 200, 40});                  // into UIGraphicsGetCurrentContext()
//   CGSize one = NSString_sizeWithAttributes("保存", a);
//
// Ranges and lengths count UTF-16 units, as the platform's strings do. Without
// NSStringDrawingUsesLineFragmentOrigin text is not wrapped (new lines still
// break). Line spacing goes between lines. A missing font is the system font
// at 12, a missing colour black. A truncating line-break mode keeps each
// paragraph on one line, ellipsised to the rectangle's width when drawn;
// drawWithRect with NSStringDrawingTruncatesLastVisibleLine wraps and ends
// the last line that fits the rectangle's height with an ellipsis. A shadow draws like a context shadow with
// its offset in points (y down) and a blur of its radius.
#pragma once

#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

enum NSTextAlignment {
  NSTextAlignmentLeft = 0,
  NSTextAlignmentCenter = 1,
  NSTextAlignmentRight = 2,
  NSTextAlignmentJustified = 3,
  NSTextAlignmentNatural = 4,
};
enum NSLineBreakMode {
  NSLineBreakByWordWrapping = 0,
  NSLineBreakByCharWrapping = 1,
  NSLineBreakByClipping = 2,
  NSLineBreakByTruncatingHead = 3,
  NSLineBreakByTruncatingTail = 4,
  NSLineBreakByTruncatingMiddle = 5,
};
using NSStringDrawingOptions = unsigned;
inline constexpr NSStringDrawingOptions NSStringDrawingUsesLineFragmentOrigin = 1 << 0;
inline constexpr NSStringDrawingOptions NSStringDrawingUsesFontLeading = 1 << 1;
inline constexpr NSStringDrawingOptions NSStringDrawingTruncatesLastVisibleLine = 1 << 5;

class NSParagraphStyle : public NSObject {
 public:
  CGFloat lineSpacing = 0;
  NSTextAlignment alignment = NSTextAlignmentNatural;
  NSLineBreakMode lineBreakMode = NSLineBreakByWordWrapping;
};
using NSMutableParagraphStyle = NSParagraphStyle;

class NSShadow : public NSObject {
 public:
  CGSize shadowOffset{0, -3};
  CGFloat shadowBlurRadius = 0;
  UIColor::Ref shadowColor;  // nil: black at alpha 1/3
};

enum NSUnderlineStyle { NSUnderlineStyleNone = 0, NSUnderlineStyleSingle = 1 };

struct NSAttributes {
  UIFont::Ref font;
  UIColor::Ref foregroundColor;
  std::shared_ptr<NSParagraphStyle> paragraphStyle;
  std::shared_ptr<NSShadow> shadow;
  std::optional<long> underlineStyle;      // NSUnderlineStyle; nil: none
  std::optional<long> strikethroughStyle;  // NSUnderlineStyle; nil: none
};

class NSAttributedString : public NSObject {
 public:
  struct Run {
    std::string text;
    NSAttributes attributes;
  };
  NSAttributedString() = default;
  explicit NSAttributedString(const std::string& text, NSAttributes attributes = {});

  std::string string() const;
  size_t length() const;  // UTF-16 units
  const std::vector<Run>& runs() const { return runs_; }
  // Attributes at a UTF-16 index (empty past the end).
  NSAttributes attributesAtIndex(size_t index) const;

  CGRect boundingRectWithSize(CGSize size, NSStringDrawingOptions options) const;
  CGSize size() const;  // one line per paragraph
  void drawInRect(CGRect rect) const;
  void drawAtPoint(CGPoint point) const;
  void drawWithRect(CGRect rect, NSStringDrawingOptions options) const;

 protected:
  std::vector<Run> runs_;
};

class NSMutableAttributedString : public NSAttributedString {
 public:
  using NSAttributedString::NSAttributedString;
  void appendAttributedString(const NSAttributedString& other);
  // Replaces (set) or merges non-nil fields (add) over a UTF-16 range;
  // ranges past the end are cut at the end.
  void setAttributes(const NSAttributes& attributes, NSRange range);
  void addAttributes(const NSAttributes& attributes, NSRange range);
};

CGSize NSString_sizeWithAttributes(const std::string& text, const NSAttributes& attributes);
CGRect NSString_boundingRectWithSize(const std::string& text, CGSize size, NSStringDrawingOptions options,
                                     const NSAttributes& attributes);
void NSString_drawInRect(const std::string& text, CGRect rect, const NSAttributes& attributes);
void NSString_drawAtPoint(const std::string& text, CGPoint point, const NSAttributes& attributes);
// The height of the first `lines` lines (0: all of them) of `text` wrapped
// `width` wide: a label's line limit counts lines, whatever their fonts and
// spacing. `laidWidth`, when given, gets the widest line's width (as
// boundingRectWithSize gives it), from the same layout.
CGFloat NSAttributedString_heightOfLines(const NSAttributedString& text, CGFloat width, long lines,
                                         CGFloat* laidWidth = nullptr);
