// Shows the UI layer's composed screen in a real window, to look at the
// display by hand (scripts/run-style, or under Xvfb with xwd).
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/tests/ComposedScreen.h"

namespace {

class DemoDelegate : public UIApplicationDelegate {
 public:
  bool didFinishLaunchingWithOptions(UIApplication*, const Value&) override {
    window = std::make_shared<UIWindow>();
    auto root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    ComposedScreen_build(root->view());
    window->makeKeyAndVisible();
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  return UIApplicationMain(argc, argv, [] { return std::make_shared<DemoDelegate>(); });
}
