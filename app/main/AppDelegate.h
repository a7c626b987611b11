// The application delegate: the launch steps and the one window, a tab bar
// controller with the custom MyTabBar and two tabs (home, profile), each in a
// VXNavigationController; the bar's centre button pushes the camera screen on
// the selected tab.
//
//   int main(int argc, char** argv) {
//     return UIApplicationMain(argc, argv, [] { return std::make_shared<AppDelegate>(); });
//   }
#pragma once
#include "app/foundation/MyTabBar.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UIViewController.h"

#include <memory>
#include <string>

class AppDelegate : public UIApplicationDelegate, public MyTabbarDelegate {
 public:
  bool didFinishLaunchingWithOptions(UIApplication* application, const Value& options) override;

  bool respondsToTabbarDidSelectCamera() const override { return true; }
  void tabbarDidSelectCamera() override { pushCamera(); }

  std::shared_ptr<UITabBarController> makeRootViewController();
  void addTab(const std::shared_ptr<UIViewController>& screen, const std::string& title, const std::string& image,
              const std::string& selectedImage, const std::shared_ptr<UITabBarController>& to);
  void setupWindow();
  void pushCamera();

  // The tracking request 0.5 s after launch (every Linux counts as a system
  // that has it); tests may leave it out.
  static void setTrackingRequestEnabled(bool enabled);
  static bool trackingRequestEnabled();
};
