#include "app/main/KVREditScreenWiring.h"

#include "app/screens/KVREditScreenFactory.h"

// The edit screen joins here when it lands (it makes a KVREditViewController
// with the request's spec, photo, matte and face); until then "下一步" has no
// screen to push.
void KVREditScreenWiring_install() {
  KVREditScreenFactory_install([](const KVREditScreenRequest&) -> std::shared_ptr<UIViewController> { return nullptr; });
}
