// The app's five shared colours, each made once from hex text.
//
//   label->setTextColor(AppColors::appDarkTextColor());
//   auto border = AppColors::colorWithWhite(0.8, 1.0);     // a one-off colour
//
// AppColors adds no state to UIColor; its makers hand their arguments to
// UIColor's own.
#pragma once
#include "platform/graphics/UIColor.h"

class AppColors : public UIColor {
 public:
  static UIColor::Ref appViewBGClolor();   // "f2f2f2": light grey panels
  static UIColor::Ref appVCBGColor();      // "fefefe": every screen's root view
  static UIColor::Ref appGrayTextColor();  // "777777": secondary text
  static UIColor::Ref appDarkTextColor();  // "272727": primary text, titles, tab titles
  static UIColor::Ref themeColor();        // "f9d436": the theme yellow
};
