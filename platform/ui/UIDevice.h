// The device the app runs on: model names, the system's name and version,
// the interface idiom and the orientation.
//
//   auto d = UIDevice::currentDevice();
//   d->model();            // "iPhone"
//   d->systemVersion();    // the kernel release, e.g. "6.1.0-18-amd64"
//   d->orientation();      // UIDeviceOrientationPortrait
//
// On Linux the system is the kernel: `systemName` is "Linux" and
// `systemVersion` its release (uname). Tests choose both the version and the
// orientation; UIKit_resetForTests() brings the real values back.
// Orientation changes post "UIDeviceOrientationDidChangeNotification" (sender:
// the device) while notifications are being generated.
#pragma once

#include "platform/foundation/NSObject.h"

#include <memory>
#include <string>

enum UIDeviceOrientation {
  UIDeviceOrientationUnknown = 0,
  UIDeviceOrientationPortrait = 1,
  UIDeviceOrientationPortraitUpsideDown = 2,
  UIDeviceOrientationLandscapeLeft = 3,
  UIDeviceOrientationLandscapeRight = 4,
  UIDeviceOrientationFaceUp = 5,
  UIDeviceOrientationFaceDown = 6,
};

inline bool UIDeviceOrientationIsPortrait(UIDeviceOrientation o) {
  return o == UIDeviceOrientationPortrait || o == UIDeviceOrientationPortraitUpsideDown;
}
inline bool UIDeviceOrientationIsLandscape(UIDeviceOrientation o) {
  return o == UIDeviceOrientationLandscapeLeft || o == UIDeviceOrientationLandscapeRight;
}

enum UIUserInterfaceIdiom {
  UIUserInterfaceIdiomUnspecified = -1,
  UIUserInterfaceIdiomPhone = 0,
  UIUserInterfaceIdiomPad = 1,
};

inline constexpr const char* UIDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

class UIDevice : public NSObject {
 public:
  static std::shared_ptr<UIDevice> currentDevice();

  // "iPhone": the screen is a phone's.
  std::string model() const { return "iPhone"; }
  std::string localizedModel() const { return "iPhone"; }
  // The host's name.
  std::string name() const;
  std::string systemName() const { return "Linux"; }
  const std::string& systemVersion() const { return systemVersion_; }
  UIUserInterfaceIdiom userInterfaceIdiom() const { return UIUserInterfaceIdiomPhone; }

  UIDeviceOrientation orientation() const { return orientation_; }
  bool isGeneratingDeviceOrientationNotifications() const { return generating_ > 0; }
  void beginGeneratingDeviceOrientationNotifications() { ++generating_; }
  void endGeneratingDeviceOrientationNotifications() { generating_ = generating_ > 0 ? generating_ - 1 : 0; }

  // For tests (and a device turned by hand).
  void setSystemVersionForTests(const std::string& version) { systemVersion_ = version; }
  void setOrientationForTests(UIDeviceOrientation o);

  // Tests: the next currentDevice() is a fresh one with the real values.
  static void resetForTests();

 private:
  std::string systemVersion_;
  UIDeviceOrientation orientation_ = UIDeviceOrientationPortrait;
  int generating_ = 0;
};
