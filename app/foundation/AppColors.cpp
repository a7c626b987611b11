/*
 * Makes each shared colour from its hex text on the first call and returns that same reference
 * afterwards. The function-local statics run their initialisers once, even when several threads
 * make the first call together.
 */
#include "app/foundation/AppColors.h"

#include "app/foundation/UIColor+Palette.h"

namespace {
UIColor::Ref shared(const char* hex) { return UIColor_colorWithString(hex, 1.0f); }
}  // namespace

UIColor::Ref AppColors::appViewBGClolor() {
  static const UIColor::Ref c = shared("f2f2f2");
  return c;
}
UIColor::Ref AppColors::appVCBGColor() {
  static const UIColor::Ref c = shared("fefefe");
  return c;
}
UIColor::Ref AppColors::appGrayTextColor() {
  static const UIColor::Ref c = shared("777777");
  return c;
}
UIColor::Ref AppColors::appDarkTextColor() {
  static const UIColor::Ref c = shared("272727");
  return c;
}
UIColor::Ref AppColors::themeColor() {
  static const UIColor::Ref c = shared("f9d436");
  return c;
}
