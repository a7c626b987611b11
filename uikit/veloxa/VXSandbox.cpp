/*
 * Reads the app's folder paths once, on the first request, and hands the same object to later
 * callers; one mutex guards both creation and reset.
 */
#include "uikit/veloxa/VXSandbox.h"

#include "platform/foundation/NSPathUtilities.h"

#include <mutex>

namespace {

// Never destroyed: a worker may ask for the folders as the process exits.
std::mutex& gSharedMutex = *new std::mutex;
std::shared_ptr<VXSandbox>& gShared = *new std::shared_ptr<VXSandbox>;

std::string firstPath(NSSearchPathDirectory which) {
  auto paths = NSSearchPathForDirectoriesInDomains(which, NSUserDomainMask, true);
  return paths.empty() ? std::string() : paths[0];
}

}  // namespace

VXSandbox::VXSandbox()
    : home_(NSHomeDirectory()),
      documents_(firstPath(NSDocumentDirectory)),
      library_(firstPath(NSLibraryDirectory)),
      caches_(firstPath(NSCachesDirectory)),
      tmp_(NSTemporaryDirectory()) {}

std::shared_ptr<VXSandbox> VXSandbox::shared() {
  std::lock_guard<std::mutex> lock(gSharedMutex);
  if (!gShared) gShared = std::shared_ptr<VXSandbox>(new VXSandbox());
  // The copy is made while the lock is held; whoever already has the old object keeps it after a
  // reset.
  return gShared;
}

void VXSandbox::resetForTests() {
  std::lock_guard<std::mutex> lock(gSharedMutex);
  gShared.reset();
}
