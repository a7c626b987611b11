// The base screen of every app screen: the drawn bar in the app's look with
// a back action, page and click analytics, a lazy haptic generator and the
// single-photo picker.
//
//   class MyScreen : public KVRBaseViewController {
//     void viewDidLoad() override {
//       KVRBaseViewController::viewDidLoad();
//       fakeNav()->titleLabel()->setText("证件照");
//     }
//     void tapped(UIButton* b) { feedBackGenertor()->impactOccurred(); logClickEvent("保存"); }
//   };
//
// Analytics go through Analytics::logEvent: "show_event"/"dismiss_event"
// with "event_class" on appear/disappear, "click_event" with "value" and
// "event_class", "success_event" with "value" only. "event_class" is the
// screen's bare class name.
#pragma once
#include "platform/graphics/UIImage.h"
#include "platform/services/UIFeedbackGenerator.h"
#include "uikit/veloxa/VXViewController.h"

#include <functional>
#include <memory>
#include <string>

class KVRBaseViewController : public VXViewController {
 public:
  KVRBaseViewController() = default;
  ~KVRBaseViewController() override;

  // Made on first read (light impact) and kept.
  std::shared_ptr<UIImpactFeedbackGenerator> feedBackGenertor();

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  bool prefersStatusBarHidden() const override { return false; }

  void logClickEvent(const std::string& value);
  void logPageEvent(bool appeared);
  void logSuccessEvent(const std::string& value);

  // Lets the user pick one photo from the library; the completion gets it
  // upright on the main queue. No photo, or data that does not decode: the
  // toast "抱歉出错了，请重试" and no completion.
  void pickImageFromAlbum(int count, std::function<void(std::shared_ptr<UIImage>)> completion);

  // The bare class name that the events carry.
  std::string typeName() const;

  // From viewDidAppear to viewWillDisappear. Back actions answer only then:
  // a second tap while a screen slides away lands on the back button of the
  // screen coming in, which would go too.
  bool isShown() const { return shown_; }

 private:
  std::shared_ptr<UIImpactFeedbackGenerator> feedBackGenertor_;
  // Kept when the view loads so the destructor can still name the subclass.
  std::string typeName_;
  bool shown_ = false;
};
