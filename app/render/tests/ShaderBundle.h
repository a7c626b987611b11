/*
 * Builds a scratch resource directory that links to the build's resources, puts its own pair of
 * shader files there, and points the main bundle at it for the object's lifetime.
 */
#pragma once
// A main bundle like the build's with the display view's shader files
// replaced or removed; the build's bundle again when it goes.
#include "platform/foundation/NSBundle.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

class ShaderBundle {
 public:
  ShaderBundle(const std::string& vert, const std::string& frag) {
    const std::filesystem::path build = std::filesystem::path(KALMORA_BUILD_DIR) / "resources";
    // A run that died before its destructor may have left this directory; create_symlink and
    // copy_file throw on a name that exists.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    for (const auto& e : std::filesystem::directory_iterator(build)) {
      const std::string name = e.path().filename().string();
      if (name != "vert.glsl" && name != "frag.glsl") std::filesystem::create_symlink(e.path(), root_ / name);
    }
    write("vert.glsl", vert, build);
    write("frag.glsl", frag, build);
    NSBundle::setMainBundlePathForTests(root_.string());
  }
  ~ShaderBundle() {
    NSBundle::setMainBundlePathForTests(std::string(KALMORA_BUILD_DIR) + "/resources");
    std::filesystem::remove_all(root_);
  }

  // Both markers start with a control character, so GLSL source does not equal them.
  static constexpr const char* kMissing = "\x01missing";
  static constexpr const char* kBuilt = "\x01built";

 private:
  void write(const std::string& name, const std::string& text, const std::filesystem::path& build) {
    if (text == kMissing) return;
    if (text == kBuilt) {
      std::filesystem::copy_file(build / name, root_ / name);
      return;
    }
    std::ofstream(root_ / name, std::ios::binary) << text;
  }

  // The process id keeps parallel test processes apart; two objects in one process would share the
  // directory.
  std::filesystem::path root_ =
      std::filesystem::temp_directory_path() / ("kalmora_shader_bundle_" + std::to_string(getpid()));
};
