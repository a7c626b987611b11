// Program entry. Until the application loop exists this only proves that the
// program finds its main bundle and reads its Info dictionary.
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

static fs::path mainBundlePath() {
  if (const char* env = std::getenv("KALMORA_BUNDLE")) return env;
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "resources";
}

static volatile std::sig_atomic_t g_stop = 0;
static void onSignal(int) { g_stop = 1; }

int main(int argc, char** argv) {
  const fs::path info = mainBundlePath() / "Info.json";
  std::ifstream in(info);
  nlohmann::json dict = nlohmann::json::parse(in, nullptr, false);
  if (!in || dict.is_discarded() || !dict.is_object()) {
    std::fprintf(stderr, "Kalmora: cannot read %s\n", info.c_str());
    return 1;
  }
  std::printf("%s %s (%s)\n", dict.value("CFBundleName", "Kalmora").c_str(),
              dict.value("CFBundleShortVersionString", "?").c_str(),
              dict.value("CFBundleVersion", "?").c_str());
  std::fflush(stdout);
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--version") return 0;

  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  while (!g_stop) pause();
  return 0;
}
