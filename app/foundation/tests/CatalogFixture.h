#pragma once
// A main bundle in a temporary folder holding a small catalogue.

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/foundation/FoundationTesting.h"
#include "platform/foundation/NSBundle.h"

class CatalogFixture {
 public:
  // Writes the files (names relative to VTRJson) into a fresh bundle folder
  // in the app home and makes it the main bundle.
  explicit CatalogFixture(const std::map<std::string, std::string>& files) {
    root_ = Foundation_resetForTests() + "/bundle";
    std::filesystem::create_directories(root_ + "/Resource.bundle/VTRJson");
    for (auto& [name, text] : files) write(name, text);
    NSBundle::setMainBundlePathForTests(root_);
  }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(root_ + "/Resource.bundle/VTRJson/" + name) << text;
  }
  void writeInfo(const std::string& text) const { std::ofstream(root_ + "/Info.json") << text; }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};
