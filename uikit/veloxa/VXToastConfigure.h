// The house style of toasts (white semibold text on a black box, centred)
// and the members that show one for a second.
//
//   UIViewController_toast(screen.get(), "保存成功", 1.0);   // in the screen's view, at its centre
//   UIView_globalToast(anyView.get(), "网络错误");          // in the key window
#pragma once

#include "platform/graphics/UIColor.h"
#include "platform/services/Toast.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIViewController.h"

#include <memory>
#include <string>

class VXToastConfigure {
 public:
  virtual ~VXToastConfigure() = default;
  virtual UIColor::Ref backgroundColor() const { return backgroundColor_; }
  virtual void setBackgroundColor(UIColor::Ref c) { backgroundColor_ = std::move(c); }
  virtual UIColor::Ref textColor() const { return textColor_; }
  virtual void setTextColor(UIColor::Ref c) { textColor_ = std::move(c); }
  // A new record on every read, from the shared colours whichever instance is read.
  virtual ToastStyle style() const;

  // The library's one configuration.
  static VXToastConfigure& shared();

 private:
  VXToastConfigure() = default;
  UIColor::Ref backgroundColor_ = UIColor::blackColor();
  UIColor::Ref textColor_ = UIColor::whiteColor();
};

// The duration is not used: every toast shows for 1.0 s.
void UIView_toast(UIView* view, const std::string& message, double duration);
void UIViewController_toast(UIViewController* vc, const std::string& message, double duration);
// In the middle of the key window; nothing when no window is key.
void UIViewController_globalToast(UIViewController* vc, const std::string& message);
void UIView_globalToast(UIView* view, const std::string& message);
