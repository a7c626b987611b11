// Nibs and storyboards by name. There are no interface files here: a nib or
// a storyboard scene is a factory registered under its name in code, and
// loading a name runs the factory.
//
//   UINib::registerNib("ProfileHeader", [] { return std::vector<std::shared_ptr<NSObject>>{std::make_shared<ProfileHeader>()}; });
//   auto header = UINib::nibWithNibName("ProfileHeader", nullptr)->instantiateWithOwner(nullptr);   // {ProfileHeader}
//
//   UIStoryboard::registerViewController("Main", "settings", [] { return std::make_shared<SettingsScreen>(); });
//   auto vc = UIStoryboard::storyboardWithName("Main", nullptr)->instantiateViewControllerWithIdentifier("settings");
//
// A name or identifier nothing registered gives nothing (nil, or no
// objects), where the platform would stop the program. The bundle is not
// looked at: factories are code. Registering a name again replaces it.
#pragma once

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSObject.h"
#include "platform/ui/UIViewController.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class UINib : public NSObject {
 public:
  using Factory = std::function<std::vector<std::shared_ptr<NSObject>>()>;
  static void registerNib(const std::string& name, Factory factory);
  // Nil when no nib of that name is registered.
  static std::shared_ptr<UINib> nibWithNibName(const std::string& name, const std::shared_ptr<NSBundle>& bundle);
  // New top-level objects, in order, on every call.
  std::vector<std::shared_ptr<NSObject>> instantiateWithOwner(const std::shared_ptr<NSObject>& owner) const;

 private:
  Factory factory_;
};

class UIStoryboard : public NSObject {
 public:
  using Factory = std::function<std::shared_ptr<UIViewController>()>;
  static void registerViewController(const std::string& storyboardName, const std::string& identifier,
                                     Factory factory);
  // Nil when nothing is registered under that storyboard name.
  static std::shared_ptr<UIStoryboard> storyboardWithName(const std::string& name,
                                                          const std::shared_ptr<NSBundle>& bundle);
  // A new controller, or nil for an identifier the storyboard does not have.
  std::shared_ptr<UIViewController> instantiateViewControllerWithIdentifier(const std::string& identifier) const;

 private:
  std::string name_;
};
