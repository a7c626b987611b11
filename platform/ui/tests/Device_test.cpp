/*
 * Checks the shared device object: its system version is the running kernel's release until a test
 * overrides it, and its orientation changes reach notification observers only between the begin
 * and end calls.
 */
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/ui/UIDevice.h"
#include "platform/ui/testing/UITestFixture.h"

#include <sys/utsname.h>

using DeviceTest = UITest;

TEST_F(DeviceTest, SystemVersionIsTheKernelReleaseUntilATestSetsIt) {
  utsname u{};
  ASSERT_EQ(uname(&u), 0);
  auto d = UIDevice::currentDevice();
  EXPECT_EQ(d, UIDevice::currentDevice());
  EXPECT_EQ(d->systemVersion(), u.release);
  EXPECT_EQ(d->systemName(), "Linux");
  EXPECT_EQ(d->model(), "iPhone");
  EXPECT_EQ(d->userInterfaceIdiom(), UIUserInterfaceIdiomPhone);

  d->setSystemVersionForTests("13.4.1");
  EXPECT_EQ(UIDevice::currentDevice()->systemVersion(), "13.4.1");
  // The reset drops the override, so the device is fetched afresh here instead of through d.
  UIKit_resetForTests();
  EXPECT_EQ(UIDevice::currentDevice()->systemVersion(), u.release);
}

TEST_F(DeviceTest, OrientationChangesAreAnnouncedOnlyWhileGenerating) {
  auto d = UIDevice::currentDevice();
  EXPECT_EQ(d->orientation(), UIDeviceOrientationPortrait);
  int heard = 0;
  auto token = NSNotificationCenter::defaultCenter()->addObserverForName(
      std::string(UIDeviceOrientationDidChangeNotification), d, nullptr, [&](const NSNotification&) { ++heard; });

  // A real change from portrait, but made before generating begins, so the count stays 0.
  d->setOrientationForTests(UIDeviceOrientationLandscapeLeft);
  EXPECT_EQ(heard, 0);
  d->beginGeneratingDeviceOrientationNotifications();
  d->setOrientationForTests(UIDeviceOrientationLandscapeRight);
  d->setOrientationForTests(UIDeviceOrientationLandscapeRight);  // same again: no news
  EXPECT_EQ(heard, 1);
  EXPECT_TRUE(UIDeviceOrientationIsLandscape(d->orientation()));
  d->endGeneratingDeviceOrientationNotifications();
  d->setOrientationForTests(UIDeviceOrientationPortrait);
  EXPECT_EQ(heard, 1);
  // The block holds a reference to the local heard, so it must be unregistered before this test
  // returns.
  NSNotificationCenter::defaultCenter()->removeObserver(token.get());
}
