// Shared set-up of the render tests: the build tree's main bundle and the
// recording double in place of the makeup library.
#pragma once

#include "app/render/tests/RecordingMakeupSDK.h"
#include "platform/foundation/NSBundle.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace rendertest {

inline void useBuildBundle() { NSBundle::setMainBundlePathForTests(std::string(KALMORA_BUILD_DIR) + "/resources"); }

// Installs a factory that hands out one recording double and remembers it.
class RecordingLibrary {
 public:
  RecordingLibrary() {
    useBuildBundle();
    MakeupSDK::setFactoryForTests([this](std::shared_ptr<EAGLContext> context, const std::string&) {
      // As the library does: it adopts the context and makes it current.
      if (context) EAGLContext::setCurrentContext(context);
      last = std::make_shared<RecordingMakeupSDK>();
      ++made;
      return last;
    });
  }
  ~RecordingLibrary() { MakeupSDK::setFactoryForTests(nullptr); }

  std::shared_ptr<RecordingMakeupSDK> last;
  int made = 0;
};

}  // namespace rendertest
