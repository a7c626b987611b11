/*
 * Creates the tests' output folder on demand and writes bytes to files.
 */
#include "platform/graphics/tests/GfxTestUtil.h"

#include <filesystem>
#include <fstream>

namespace gfxtest {

std::string outputPath(const std::string& name) {
  std::filesystem::path dir = std::filesystem::path(KALMORA_BUILD_DIR) / "test-output" / "graphics";
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// A file that cannot be opened gives false, as the write then fails too.
bool writeFile(const std::string& path, const NSData& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  return bool(f);
}

}  // namespace gfxtest
