// The busy HUD: a spinner (or a check mark or a cross) with optional text in
// a rounded dark box, centred in the key window, over everything the window
// shows. One HUD at a time; its API is class-level.
//
//   ProgressHUD::show();                        // spinner, touches reach the screen below
//   ProgressHUD::showWithStatus("正在保存", false);  // with text; touches are swallowed
//   ProgressHUD::dismiss();                     // fades out; harmless when nothing shows
//   ProgressHUD::showFailure();                 // a cross; goes away by itself
//   ProgressHUD::showSuccess("保存成功");
//
// The HUD is a full-window view added as the frontmost subview of the key
// window. With interaction allowed it takes no touches at all (the box
// included); otherwise it swallows every touch in the window. Showing again
// while a HUD is up changes that HUD (text, state, interaction) instead of
// adding another one, and brings it back to the front (a screen presented
// after the HUD appeared covers it, as on the platform); a show during the
// fade-out takes the HUD back. The success and failure states dismiss
// themselves after ProgressHUD::resultDisplayDuration() on the clock.
// Without a key window nothing is shown.
#pragma once

#include "platform/ui/UIView.h"

#include <cstdint>
#include <memory>
#include <string>

class UILabel;
class UIActivityIndicatorView;

enum ProgressHUDState { ProgressHUDStateBusy, ProgressHUDStateSuccess, ProgressHUDStateFailure };

class ProgressHUD : public UIView {
 public:
  static void show(bool interactionAllowed = true);
  static void showWithStatus(const std::string& status, bool interactionAllowed = true);
  // Text goes through showWithStatus; a literal here would turn into a flag.
  static void show(const char*) = delete;
  static void showSuccess(const std::string& status = "", bool interactionAllowed = true);
  static void showFailure(const std::string& status = "", bool interactionAllowed = true);
  static void dismiss();
  // Shown and not fading out.
  static bool isVisible();
  // The HUD on screen (also while it fades out), or nil.
  static std::shared_ptr<ProgressHUD> current();

  // How long a success or failure stays before it fades (1.5 s).
  static double resultDisplayDuration();
  // Fade in and out (0.15 s).
  static double fadeDuration();

  ProgressHUDState state() const { return state_; }
  const std::string& status() const;
  bool interactionAllowed() const { return !isUserInteractionEnabled(); }
  // The rounded box (in the HUD's coordinates, which are the window's).
  const UIView::Ref& box() const { return box_; }

  ProgressHUD();
  void layoutSubviews() override;

 private:
  static void present(ProgressHUDState state, const std::string& status, bool interactionAllowed);
  void apply(ProgressHUDState state, const std::string& status, bool interactionAllowed);
  void fadeOut();

  ProgressHUDState state_ = ProgressHUDStateBusy;
  UIView::Ref box_;
  std::shared_ptr<UIActivityIndicatorView> spinner_;
  UIView::Ref icon_;
  std::shared_ptr<UILabel> label_;
  bool dismissing_ = false;
  uint64_t generation_ = 0;
};
