/*
 * Presents the host machine as one shared device object, made on first request and kept until
 * reset. Its name and system version come from a single uname call.
 */
#include "platform/ui/UIDevice.h"

#include "platform/foundation/NSNotificationCenter.h"

#include <sys/utsname.h>

namespace {

std::shared_ptr<UIDevice>& deviceSlot() {
  static std::shared_ptr<UIDevice> d;
  return d;
}

struct Uname {
  std::string node, release;
  Uname() {
    utsname u{};
    // If the call fails, both strings stay empty.
    if (uname(&u) == 0) {
      node = u.nodename;
      release = u.release;
    }
  }
};

const Uname& host() {
  static const Uname u;
  return u;
}

}  // namespace

std::shared_ptr<UIDevice> UIDevice::currentDevice() {
  auto& d = deviceSlot();
  if (!d) {
    d = std::make_shared<UIDevice>();
    d->systemVersion_ = host().release;
  }
  return d;
}

std::string UIDevice::name() const { return host().node; }

void UIDevice::setOrientationForTests(UIDeviceOrientation o) {
  if (o == orientation_) return;
  orientation_ = o;
  // Without a shared_ptr owner, shared_from_this would throw, so the orientation changes without a
  // notification.
  if (isGeneratingDeviceOrientationNotifications() && !weak_from_this().expired())
    NSNotificationCenter::defaultCenter()->postNotificationName(UIDeviceOrientationDidChangeNotification,
                                                                shared_from_this());
}

// Holders of the old device keep it; the next currentDevice call makes another.
void UIDevice::resetForTests() { deviceSlot() = nullptr; }
