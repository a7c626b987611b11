// The kits are shared libraries over shared platform libraries, so a program
// that links them holds one main queue, one main bundle and one app home.
// A kit that carried its own copy of platform code would run its blocks on a
// queue nobody drains and read a bundle nobody set.
#include "uikit/veloxa/Veloxa.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FoundationTesting.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSPathUtilities.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// Dynamic symbols a library defines: name → nm's type letter.
std::map<std::string, char> definedSymbols(const std::string& lib) {
  std::map<std::string, char> out;
  std::istringstream lines(run("nm -D --defined-only '" + lib + "' 2>/dev/null"));
  std::string addr, type, name;
  while (lines >> addr >> type >> name)
    if (name != "_end" && name != "_edata" && name != "__bss_start" && name != "_init" && name != "_fini")
      out[name] = type[0];  // the linker's own markers are in every library
  return out;
}

const std::string kBuild = KALMORA_BUILD_DIR;
const std::vector<std::string> kPlatformLibs = {
    "platform/foundation/libplatform_foundation.so", "platform/graphics/libplatform_graphics.so",
    "platform/gl/libplatform_gl.so", "platform/ui/libplatform_ui.so", "platform/services/libplatform_services.so"};

TEST(SingleCopy, KitsDefineNoPlatformSymbol) {
  std::set<std::string> platform;
  for (auto& lib : kPlatformLibs) {
    auto syms = definedSymbols(kBuild + "/" + lib);
    ASSERT_FALSE(syms.empty()) << lib << " is not a shared library with symbols";
    for (auto& [name, type] : syms) platform.insert(name);
  }
  // The makeup library joins once it is built (its module comes after the kits).
  std::vector<std::string> kits = {"uikit/veloxa/libVeloxa.so", "uikit/progrella/libProgrella.so"};
  if (std::filesystem::exists(kBuild + "/editsdk/libKVREditSDK.so")) kits.push_back("editsdk/libKVREditSDK.so");
  for (const std::string& kit : kits) {
    auto syms = definedSymbols(kBuild + "/" + kit);
    ASSERT_FALSE(syms.empty()) << kit;
    // Inline functions and vtables of platform headers may come along as
    // weak or unique copies; the loader binds every use to one of them. A
    // strong definition would be a second copy of platform code and state.
    for (auto& [name, type] : syms) {
      if (!platform.count(name)) continue;
      EXPECT_TRUE(type == 'W' || type == 'V' || type == 'u') << kit << ": " << type << " " << name;
    }
    const std::string needed = run("readelf -d '" + kBuild + "/" + kit + "'");
    if (kit.find("uikit/") == 0) {
      EXPECT_NE(needed.find("[libplatform_foundation.so]"), std::string::npos) << kit;
    }
  }
}

TEST(SingleCopy, LibraryCodeSeesTheProgramsQueueBundleAndHome) {
  const std::string home = Foundation_resetForTests();
  Clock::useReal();
  const std::string bundle = home + "/Single.bundle";
  std::filesystem::create_directories(bundle);
  std::ofstream(bundle + "/Info.json") << R"({"CFBundleShortVersionString":"7.3.1"})";
  NSBundle::setMainBundlePathForTests(bundle);

  EXPECT_EQ(Veloxa::versionS(), "7.3.1");
  EXPECT_EQ(Veloxa::cachePath(), NSHomeDirectory() + "/Library/Caches/VXCache");
  EXPECT_EQ(Veloxa::cachePath().rfind(home, 0), 0u);

  // The completion is put on the main queue inside the library; only this
  // program's loop turns it.
  bool done = false, onMain = false;
  Veloxa::asyncSetCache(Value::Dictionary{{"a", 1}}, "https://x.org/one", std::nullopt, [&](bool ok) {
    done = ok;
    onMain = NSThread::isMainThread();
    RunLoop::stop();
  });
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(20 * NSEC_PER_SEC)), dispatch_get_main_queue(),
                 [] { RunLoop::stop(); });  // a broken build ends here instead of hanging
  RunLoop::run();
  EXPECT_TRUE(done);
  EXPECT_TRUE(onMain);
  EXPECT_TRUE(std::filesystem::is_directory(home + "/Library/Caches/VXCache"));

  NSBundle::resetForTests();
  Foundation_resetForTests();
}

}  // namespace
