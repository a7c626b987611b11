// UIFont: the system font at a size and weight, and the named fonts the app
// uses, all drawn with Noto Sans CJK SC.
//
//   auto f = UIFont::systemFontOfSize(14, UIFontWeightSemibold);
//   auto p = UIFont::fontWithName("PingFangSC-Medium", 12);   // nullptr for unknown names
//   f->lineHeight();                                          // points
//
// Weights light, regular and medium use the regular face; semibold and bold
// the bold face (the two faces Debian ships). Sizes are points; a size of 0
// or less means 12, and sizes stop at 16384.
#pragma once

#include "platform/foundation/NSObject.h"
#include "platform/graphics/CGGeometry.h"

#include <memory>
#include <string>

using UIFontWeight = CGFloat;
inline constexpr UIFontWeight UIFontWeightLight = -0.4;
inline constexpr UIFontWeight UIFontWeightRegular = 0;
inline constexpr UIFontWeight UIFontWeightMedium = 0.23;
inline constexpr UIFontWeight UIFontWeightSemibold = 0.3;
inline constexpr UIFontWeight UIFontWeightBold = 0.4;

class UIFont : public NSObject {
 public:
  using Ref = std::shared_ptr<UIFont>;
  static Ref systemFontOfSize(CGFloat size);
  static Ref systemFontOfSize(CGFloat size, UIFontWeight weight);
  static Ref boldSystemFontOfSize(CGFloat size);
  static Ref italicSystemFontOfSize(CGFloat size);  // slanted regular face
  static CGFloat systemFontSize() { return 14; }
  // "PingFangSC-Regular", "PingFangSC-Medium", "PingFangSC-Semibold"; nullptr otherwise.
  static Ref fontWithName(const std::string& name, CGFloat size);

  Ref fontWithSize(CGFloat size) const;
  const std::string& fontName() const { return name_; }  // ".SFUI-Semibold" for system fonts
  std::string familyName() const;
  CGFloat pointSize() const { return size_; }
  UIFontWeight weight() const { return weight_; }
  bool isBoldFace() const { return weight_ >= UIFontWeightSemibold; }
  bool isItalic() const { return italic_; }
  CGFloat ascender() const;
  CGFloat descender() const;  // negative
  CGFloat lineHeight() const;
  CGFloat leading() const;
  CGFloat capHeight() const;
  CGFloat xHeight() const;

  UIFont(std::string name, CGFloat size, UIFontWeight weight, bool italic = false);

 private:
  std::string name_;
  CGFloat size_;
  UIFontWeight weight_;
  bool italic_ = false;
};
