#include "app/main/DisplayCheck.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// Qt takes its own options with one dash or two.
const char* optionValue(int argc, char** argv, const char* name) {
  const char* value = nullptr;
  for (int i = 1; i + 1 < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] == '-' && arg[1] == '-') ++arg;
    if (arg[0] == '-' && std::strcmp(arg + 1, name) == 0) value = argv[i + 1];
  }
  return value;
}

std::string variable(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

std::string qtPlatformPluginName(int argc, char** argv) {
  const char* given = optionValue(argc, argv, "platform");
  std::string platform = given ? given : variable("QT_QPA_PLATFORM");
  if (platform.empty()) {
    // In a Wayland session Qt may load its Wayland plugin instead.
    if (!variable("WAYLAND_DISPLAY").empty() || variable("XDG_SESSION_TYPE") == "wayland") return "";
    return "xcb";
  }
  if (platform.find(';') != std::string::npos) return "";
  return platform.substr(0, platform.find(':'));  // "xcb:option=value"
}

std::string displayProblem(int argc, char** argv) {
  if (qtPlatformPluginName(argc, argv) != "xcb") return "";
  const char* name = optionValue(argc, argv, "display");
  if (!name) name = std::getenv("DISPLAY");
  if (!name || !*name) return "Kalmora: cannot open the display: DISPLAY is not set; set DISPLAY or run scripts/run";
  xcb_connection_t* connection = xcb_connect(name, nullptr);
  const bool failed = xcb_connection_has_error(connection) != 0;
  xcb_disconnect(connection);
  if (!failed) return "";
  return std::string("Kalmora: cannot open the display ") + name + "; set DISPLAY or run scripts/run";
}
