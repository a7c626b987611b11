#include "platform/foundation/FoundationTesting.h"

#include "platform/foundation/DDLog.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSUserDefaults.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

namespace {
std::mutex gTestHomeMutex;
std::string gTestHome;
}  // namespace

std::string Foundation_resetForTests() {
  DDLog::resetForTests();
  Dispatch_resetForTests();
  NSBundle::resetForTests();
  NSNotificationCenter::resetForTests();
  NSUserDefaults::resetForTests();
  std::lock_guard<std::mutex> lock(gTestHomeMutex);
  std::error_code ec;
  if (!gTestHome.empty()) std::filesystem::remove_all(gTestHome, ec);
  std::string tmpl = (std::filesystem::temp_directory_path(ec) / "kalmora-home-XXXXXX").string();
  if (char* made = ::mkdtemp(tmpl.data())) gTestHome = made;
  Sandbox_setHomeForTests(gTestHome);
  return gTestHome;
}
