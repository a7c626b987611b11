// Bundles: folders of resources with an optional Info dictionary.
//
//   auto main = NSBundle::mainBundle();      // $KALMORA_BUNDLE, else <exe dir>/../resources, else
//                                            // the nearest <ancestor>/resources with an Info.json
//                                            // (test programs in the build tree find build/resources)
//   std::string p = main->pathForResource("index", "json", "VTRJson");   // "" when missing
//   auto res = NSBundle::bundleWithPath(main->pathForResource("Resource", "bundle"));  // nullptr when missing
//   std::string v = main->objectForInfoDictionaryKey("CFBundleShortVersionString").stringValue();
//
// The Info dictionary is "Info.json" at the bundle root (an empty dictionary
// when missing or unreadable). mainBundle() always answers a bundle; check
// infoDictionary() or exists() to see whether its folder is really there.
// Tests: NSBundle::setMainBundlePathForTests(path) and resetForTests().
#pragma once

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <string>
#include <vector>

class NSBundle : public NSObject {
 public:
  static std::shared_ptr<NSBundle> mainBundle();
  // A bundle for an existing folder; nullptr for an empty path or a missing folder.
  static std::shared_ptr<NSBundle> bundleWithPath(const std::string& path);

  const std::string& bundlePath() const { return path_; }
  const std::string& resourcePath() const { return path_; }
  bool exists() const;

  // <root>[/<directory>]/<name>[.<type>] when it exists, else "". An empty
  // type means the name carries its own extension (or has none).
  std::string pathForResource(const std::string& name, const std::string& type,
                              const std::string& directory = "") const;
  // Paths of the files with that extension (all files for an empty type) in
  // the root or the given sub-folder, sorted.
  std::vector<std::string> pathsForResourcesOfType(const std::string& type, const std::string& directory = "") const;

  const Value& infoDictionary() const;
  // The Info value for a key; a Null value when it is missing.
  const Value& objectForInfoDictionaryKey(const std::string& key) const;
  std::string bundleIdentifier() const;

  static void setMainBundlePathForTests(const std::string& path);
  static void resetForTests();

  explicit NSBundle(std::string path);

 private:
  std::string path_;
  mutable bool infoLoaded_ = false;
  mutable Value info_;
};
