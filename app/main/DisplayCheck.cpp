#include "app/main/DisplayCheck.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QString>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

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

// The platform asked for (option, else variable); "" when none is.
std::string platformAskedFor(int argc, char** argv) {
  const char* given = optionValue(argc, argv, "platform");
  return given ? given : variable("QT_QPA_PLATFORM");
}

// Qt tries Wayland first, then xcb, when nothing is asked for in a Wayland session.
bool waylandThenXcb(int argc, char** argv) {
  return platformAskedFor(argc, argv).empty() &&
         (!variable("WAYLAND_DISPLAY").empty() || variable("XDG_SESSION_TYPE") == "wayland");
}

// Why the X display cannot be opened: "DISPLAY is not set", the display's
// name, or "" when it opens.
std::string xProblem(int argc, char** argv, bool* unset) {
  const char* name = optionValue(argc, argv, "display");
  if (!name) name = std::getenv("DISPLAY");
  *unset = !name || !*name;
  if (*unset) return "DISPLAY is not set";
  xcb_connection_t* connection = xcb_connect(name, nullptr);
  const bool failed = xcb_connection_has_error(connection) != 0;
  xcb_disconnect(connection);
  return failed ? name : "";
}

// Whether one of the folders Qt loads platform plugins from holds one
// answering to "wayland" (Debian's qt6-wayland); read from the plugins'
// metadata, nothing is loaded.
bool waylandPluginInstalled(int argc, char** argv) {
  // The platform plugin path (option, else variable) holds the plugins
  // themselves; the other roots hold a platforms folder.
  QStringList dirs;
  if (const char* p = optionValue(argc, argv, "platformpluginpath"))
    dirs << QString::fromLocal8Bit(p);
  else if (const std::string p = variable("QT_QPA_PLATFORM_PLUGIN_PATH"); !p.empty())
    dirs << QString::fromStdString(p);
  for (const QString& p :
       QString::fromStdString(variable("QT_PLUGIN_PATH")).split(':', Qt::SkipEmptyParts))
    dirs << p + "/platforms";
  dirs << QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms";
  for (const QString& path : dirs) {
    const QDir dir(path);
    for (const QString& file : dir.entryList({QStringLiteral("*.so")}, QDir::Files)) {
      const QJsonArray keys = QPluginLoader(dir.filePath(file))
                                  .metaData()
                                  .value("MetaData")
                                  .toObject()
                                  .value("Keys")
                                  .toArray();
      for (const auto& key : keys)
        if (key.toString().compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0) return true;
    }
  }
  return false;
}

// Why no compositor answers at the socket libwayland connects to; "" when
// one does.
std::string compositorProblem() {
  std::string name = variable("WAYLAND_DISPLAY");
  if (name.empty()) name = "wayland-0";
  std::string path = name;
  if (name[0] != '/') {
    const std::string runtime = variable("XDG_RUNTIME_DIR");
    if (runtime.empty()) return "XDG_RUNTIME_DIR is not set for Wayland";
    path = runtime + "/" + name;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  bool reached = false;
  if (path.size() < sizeof address.sun_path) {
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    reached =
        fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) close(fd);
  }
  return reached ? "" : "no Wayland compositor at " + path;
}

// Why Qt's Wayland plugin cannot start: no compositor to reach, or no
// plugin; "" when it can.
std::string waylandProblem(int argc, char** argv) {
  // A compositor that starts the program may hand it a connected socket.
  if (variable("WAYLAND_SOCKET").empty())
    if (std::string unreached = compositorProblem(); !unreached.empty()) return unreached;
  if (!waylandPluginInstalled(argc, argv))
    return "Qt's Wayland plugin is not installed (install qt6-wayland)";
  return "";
}

// The plugins Qt tries, in order, without their options: the list asked
// for, else Wayland then xcb in a Wayland session, else xcb.
std::vector<std::string> pluginsTried(int argc, char** argv) {
  std::string asked = platformAskedFor(argc, argv);
  if (asked.empty()) asked = waylandThenXcb(argc, argv) ? "wayland;xcb" : "xcb";
  std::vector<std::string> plugins;
  for (size_t start = 0;;) {
    const size_t end = asked.find(';', start);
    const std::string item = asked.substr(start, end == std::string::npos ? end : end - start);
    plugins.push_back(item.substr(0, item.find(':')));  // "xcb:option=value"
    if (end == std::string::npos) return plugins;
    start = end + 1;
  }
}

}  // namespace

std::string qtPlatformPluginName(int argc, char** argv) {
  const std::vector<std::string> plugins = pluginsTried(argc, argv);
  return plugins.size() == 1 ? plugins[0] : "";
}

std::string displayProblem(int argc, char** argv) {
  // Qt ends through abort() when no plugin of its list starts: say what
  // each lacks. Plugins other than these two are Qt's to judge.
  std::string wayland, x;
  bool unset = false, triesWayland = false, triesX = false;
  for (const std::string& plugin : pluginsTried(argc, argv)) {
    if (plugin == "wayland") {
      triesWayland = true;
      wayland = waylandProblem(argc, argv);
      if (wayland.empty()) return "";
    } else if (plugin == "xcb") {
      triesX = true;
      x = xProblem(argc, argv, &unset);
      if (x.empty()) return "";
    } else {
      return "";
    }
  }
  const std::string cannot = "Kalmora: cannot open the display";
  const std::string hint = "; set DISPLAY or run scripts/run";
  if (!triesX) return cannot + ": " + wayland + "; ask for another platform or run scripts/run";
  if (!triesWayland)
    return unset ? cannot + ": DISPLAY is not set" + hint : cannot + " " + x + hint;
  return cannot + ": " + wayland +
         (unset ? ", and DISPLAY is not set" : ", and the display " + x + " does not open") + hint;
}
