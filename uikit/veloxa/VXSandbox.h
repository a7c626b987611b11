// The app's sandbox folders, read once.
//
//   VXSandbox::shared()->cachesDirectory();   // <home>/Library/Caches
#pragma once

#include "platform/foundation/NSObject.h"

#include <memory>
#include <string>

class VXSandbox : public NSObject {
 public:
  static std::shared_ptr<VXSandbox> shared();

  const std::string& homeDirectory() const { return home_; }
  // Empty when the platform knows no such folder.
  const std::string& documentDirectory() const { return documents_; }
  const std::string& libraryDirectory() const { return library_; }
  const std::string& cachesDirectory() const { return caches_; }
  const std::string& tmpDirectory() const { return tmp_; }

  // Tests: the next shared() reads the (test) app home again.
  static void resetForTests();

 private:
  VXSandbox();
  std::string home_, documents_, library_, caches_, tmp_;
};
