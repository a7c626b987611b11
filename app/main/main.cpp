// Program entry: finds the main bundle, answers --version, checks for a
// display, then runs the app.
#include "app/main/AppDelegate.h"
#include "app/main/DisplayCheck.h"
#include "platform/foundation/NSBundle.h"
#include "platform/ui/UIApplication.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

int main(int argc, char** argv) {
  // The matting engine prints its step timings when this is set. Set once
  // here, before any thread exists: changing the environment while another
  // thread reads it is a race.
  setenv("QVDM_CPP_MIN_VLOG_LEVEL", "1", 1);
  auto bundle = NSBundle::mainBundle();
  const Value& info = bundle->infoDictionary();
  const Value& version = bundle->objectForInfoDictionaryKey("CFBundleShortVersionString");
  if (!bundle->exists() || !version.isString()) {
    std::fprintf(stderr, "Kalmora: cannot read %s/Info.json\n", bundle->bundlePath().c_str());
    return 1;
  }
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--version") {
      const Value* name = info.objectForKey("CFBundleName");
      std::printf("%s %s (%s)\n", name ? name->stringValue().c_str() : "Kalmora", version.stringValue().c_str(),
                  bundle->objectForInfoDictionaryKey("CFBundleVersion").stringValue().c_str());
      return 0;
    }
  // Qt would end through abort() without a display to connect to.
  const std::string problem = displayProblem(argc, argv);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 1;
  }
  return UIApplicationMain(argc, argv, [] { return std::make_shared<AppDelegate>(); });
}
