#pragma once
// Skins in temporary folders: a main bundle of its own (for "BuiltInSkins")
// and the app home's "Library/Caches/Skins", with fresh skin and binder
// managers around each test.

#include "app/foundation/ZBinding.h"
#include "app/foundation/ZSkin.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSPropertyList.h"
#include "platform/ui/UIApplication.h"

#include <gtest/gtest.h>

#include <string>

class SkinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetManagers();
    UIKit_resetForTests();
    home_ = NSHomeDirectory();
    bundle_ = home_ + "/bundle";
    NSFileManager::defaultManager()->createDirectoryAtPath(bundle_, true);
    NSBundle::setMainBundlePathForTests(bundle_);
    token_ = NSNotificationCenter::defaultCenter()->addObserverForName(
        std::string(ZSkinChangedNotificationKey), nullptr, nullptr, [this](const NSNotification& n) {
          ++notifications_;
          lastObject_ = n.object;
        });
  }
  void TearDown() override {
    resetManagers();
    UIKit_resetForTests();
  }
  static void resetManagers() {
    ZBinderManager::resetForTests();
    ZSkinManager::resetForTests();
  }

  std::string builtIn() const { return bundle_ + "/BuiltInSkins"; }
  std::string extended() const { return home_ + "/Library/Caches/Skins"; }
  // A skin folder with the given colour texts (a property list of the format given).
  std::string makeSkin(const std::string& folder, const std::string& name, const Value::Dictionary& colors,
                       NSPropertyListFormat format = NSPropertyListXMLFormat_v1_0) const {
    const std::string path = folder + "/" + name;
    NSFileManager::defaultManager()->createDirectoryAtPath(path + "/image", true);
    auto data = NSPropertyListSerialization::dataWithPropertyList(Value(colors), format);
    EXPECT_TRUE(data && NSData_writeToFile(*data, path + "/color.plist", true));
    return path;
  }

  std::string home_, bundle_;
  std::shared_ptr<NSObject> token_;
  int notifications_ = 0;
  std::shared_ptr<NSObject> lastObject_;
};
