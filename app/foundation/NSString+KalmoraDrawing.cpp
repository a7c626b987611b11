// Text measurement lives apart from the other text helpers: it needs the
// graphics layer's attributed text.
#include "app/foundation/NSString+Kalmora.h"

#include "platform/graphics/NSAttributedString.h"

CGSize NSString_hSizeWithFont(const std::string& text, const UIFont::Ref& font, CGSize constrainedToSize) {
  NSAttributes a;
  a.font = font;
  return NSString_boundingRectWithSize(text, constrainedToSize, NSStringDrawingUsesLineFragmentOrigin, a).size;
}

CGSize NSString_hSizeWithFont(const std::string& text, const UIFont::Ref& font) {
  NSAttributes a;
  a.font = font;
  return NSString_sizeWithAttributes(text, a);
}
