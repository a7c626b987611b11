// Alerts and action sheets.
//
//   auto a = UIAlertController::alertControllerWithTitle("提示", "…", UIAlertControllerStyleAlert);
//   a->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyleDefault, [](UIAlertAction*) { … }));
//   screen->presentViewController(a, true);
//
// Shown over the full screen on a dimmed backdrop: an alert as a centred
// card with its buttons stacked (the cancel action last), an action sheet
// at the bottom with the cancel action in a group of its own. A tap on a
// button dismisses, then runs the action's handler; a tap on the backdrop
// of an action sheet does the same for its cancel action.
#pragma once

#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIViewController.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

enum UIAlertActionStyle { UIAlertActionStyleDefault = 0, UIAlertActionStyleCancel = 1, UIAlertActionStyleDestructive = 2 };
enum UIAlertControllerStyle { UIAlertControllerStyleActionSheet = 0, UIAlertControllerStyleAlert = 1 };

class UIAlertAction {
 public:
  using Handler = std::function<void(UIAlertAction*)>;
  static std::shared_ptr<UIAlertAction> actionWithTitle(const std::string& title, UIAlertActionStyle style,
                                                        Handler handler = nullptr);
  const std::string& title() const { return title_; }
  UIAlertActionStyle style() const { return style_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e) { enabled_ = e; }

 private:
  friend class UIAlertController;
  std::string title_;
  UIAlertActionStyle style_ = UIAlertActionStyleDefault;
  Handler handler_;
  bool enabled_ = true;
};

class UIAlertController : public UIViewController {
 public:
  // Subclasses (the share sheet) build on an action sheet through this.
  explicit UIAlertController(const std::string& title = "", const std::string& message = "",
                             UIAlertControllerStyle style = UIAlertControllerStyleAlert);
  static std::shared_ptr<UIAlertController> alertControllerWithTitle(const std::string& title,
                                                                     const std::string& message,
                                                                     UIAlertControllerStyle style);
  UIAlertControllerStyle preferredStyle() const { return style_; }
  const std::string& message() const { return message_; }
  void setMessage(const std::string& m) { message_ = m; }
  // A second cancel action is refused (false), as the platform forbids it.
  bool addAction(const std::shared_ptr<UIAlertAction>& action);
  const std::vector<std::shared_ptr<UIAlertAction>>& actions() const { return actions_; }
  // Drawn in bold.
  std::shared_ptr<UIAlertAction> preferredAction() const { return preferred_; }
  void setPreferredAction(const std::shared_ptr<UIAlertAction>& a);

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;

 protected:
  // The dimmed backdrop fades in; an alert's card fades in from a little
  // larger, a sheet's cards slide up from below the screen.
  void animatePresentation(bool presenting, CGRect bounds, NSTimeInterval duration,
                           const std::function<void(bool)>& done) override;

 private:
  void choose(const std::shared_ptr<UIAlertAction>& action);
  std::shared_ptr<UIButton> makeButton(const std::shared_ptr<UIAlertAction>& action);

  UIAlertControllerStyle style_ = UIAlertControllerStyleAlert;
  std::string message_;
  std::vector<std::shared_ptr<UIAlertAction>> actions_;
  std::shared_ptr<UIAlertAction> preferred_;
  UIView::Ref card_, cancelCard_;
  std::shared_ptr<UILabel> titleLabel_, messageLabel_;
  std::vector<std::shared_ptr<UIButton>> buttons_;
  std::shared_ptr<UIButton> cancelButton_;
  std::vector<UIView::Ref> separators_;  // hairlines above each button of the card
  bool chosen_ = false;
};
