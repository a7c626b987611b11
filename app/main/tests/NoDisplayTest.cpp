// Kalmora without an X display to reach: one line and exit status 1, never
// Qt's abort. Another platform plugin (the tests' offscreen one) is let be.
#include "app/main/DisplayCheck.h"
#include "app/main/tests/RunKalmora.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

// Looks for the socket an X server keeps under its display number, without connecting. For 999
// that is /tmp/.X11-unix/X999.
bool displayExists(int number) {
  struct stat st;
  return stat(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), &st) == 0;
}

// Runs the real program once per row, with the display named by variable, by option, or not at
// all. The option's display is reported just as the variable's is.
TEST(NoDisplay, KalmoraSaysSoAndExitsWithStatus1) {
  if (displayExists(999)) GTEST_SKIP() << "a display :999 exists here";
  const std::string hint = "; set DISPLAY or run scripts/run\n";
  const struct {
    const char* name;
    std::vector<std::string> args, env;
    std::string line;
  } cases[] = {
      {"no DISPLAY", {}, {}, "Kalmora: cannot open the display: DISPLAY is not set" + hint},
      {"a display that does not exist", {}, {"DISPLAY=:999"}, "Kalmora: cannot open the display :999" + hint},
      {"xcb asked for", {}, {"DISPLAY=:999", "QT_QPA_PLATFORM=xcb"}, "Kalmora: cannot open the display :999" + hint},
      {"-display", {"-display", ":999"}, {}, "Kalmora: cannot open the display :999" + hint},
      {"--display", {"--display", ":999"}, {}, "Kalmora: cannot open the display :999" + hint},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Ended e = runKalmora(c.args, c.env);
    // Qt's own abort would show up here as death by a signal, not as an exit status.
    EXPECT_FALSE(e.signalled) << "signal " << e.code << ": " << e.output;
    EXPECT_EQ(e.code, 1) << e.output;
    // The whole output is compared, so a further line from Qt would fail the test as well.
    EXPECT_EQ(e.output, c.line);
  }
}

// What follows the colon in xcb:nograb is a parameter for the plugin and not part of its name. A
// list gives an empty name, so no display is demanded.
TEST(NoDisplay, OnlyTheX11PluginNeedsADisplay) {
  const struct {
    std::vector<std::string> args;
    std::string plugin;
  } cases[] = {
      {{"-platform", "offscreen"}, "offscreen"},
      {{"--platform", "offscreen"}, "offscreen"},
      {{"-platform", "xcb"}, "xcb"},
      {{"-platform", "xcb:nograb"}, "xcb"},
      // Qt falls back along a list: not ours to refuse.
      {{"-platform", "xcb;offscreen"}, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> strings{"Kalmora"};
    // All strings go in before any pointer is taken, since a growing vector moves its strings and
    // would leave argv pointing at the old ones. The closing null is not counted in the size
    // passed on.
    strings.insert(strings.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (auto& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    EXPECT_EQ(qtPlatformPluginName(int(strings.size()), argv.data()), c.plugin) << c.args[1];
    // With xcb the answer depends on whether this machine has a display, so only the other rows
    // can be checked here. The last test fixes the environment and checks both.
    if (c.plugin != "xcb") {
      EXPECT_EQ(displayProblem(int(strings.size()), argv.data()), "") << c.args[1];
    }
  }
}

// A bundle it cannot read stops it with one line, before anything else.
TEST(NoDisplay, AnUnreadableBundleEndsWithStatus1) {
  // mkdtemp writes the folder's real name over the X's, so this has to be a writable array and not
  // a pointer to a literal.
  char dir[] = "/tmp/kalmora-bundle-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string root = dir;
  const struct {
    const char* name;
    const char* info;  // nullptr: no Info.json
  } cases[] = {
      {"no Info.json", nullptr},
      {"not JSON", "{\"CFBundleShortVersionString\": "},
      {"no version", R"({"CFBundleName": "Kalmora", "CFBundleVersion": "3"})"},
      {"a version that is no text", R"({"CFBundleShortVersionString": 1, "CFBundleVersion": "3"})"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder, b0, b1 and so on, so that the first one really has no
    // Info.json and no case finds another's.
    const std::string bundle = root + "/b" + std::to_string(n++);
    std::filesystem::create_directories(bundle);
    if (c.info) {
      FILE* f = std::fopen((bundle + "/Info.json").c_str(), "w");
      ASSERT_TRUE(f);
      std::fputs(c.info, f);
      std::fclose(f);
    }
    // Even --version, which needs no window, must stop at the unreadable bundle. The reason is not
    // told apart: a missing file, broken JSON and an unusable version all give the same line.
    const Ended e = runKalmora({"--version"}, {"KALMORA_BUNDLE=" + bundle});
    EXPECT_FALSE(e.signalled) << e.output;
    EXPECT_EQ(e.code, 1) << e.output;
    EXPECT_EQ(e.output, "Kalmora: cannot read " + bundle + "/Info.json\n");
  }
  std::filesystem::remove_all(root);
}

// As the tests run it: offscreen, with a display that does not exist. It
// starts and runs until it is ended.
TEST(NoDisplay, KalmoraOffscreenRunsWhateverTheDisplay) {
  char dir[] = "/tmp/kalmora-offscreen-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string home = dir;
  // Home, data and pictures all point into the temporary folder, so the run does not touch the
  // user's own. The last argument limits the run.
  const Ended e = runKalmora({}, {"DISPLAY=:999", "QT_QPA_PLATFORM=offscreen", "KALMORA_HOME=" + home + "/home",
                                  "XDG_DATA_HOME=" + home + "/data", "XDG_PICTURES_DIR=" + home + "/pictures"},
                             3);
  std::filesystem::remove_all(home);
  // Being cut off at the limit is the success here. Ending earlier fails the test, even with
  // status 0.
  EXPECT_TRUE(e.timedOut) << (e.signalled ? "signal " : "status ") << e.code << ": " << e.output;
  EXPECT_EQ(e.output.find("cannot open the display"), std::string::npos) << e.output;
}

}  // namespace

// The plugin as Qt picks it: the last -platform option, else QT_QPA_PLATFORM,
// else xcb unless the session is Wayland's; an empty DISPLAY is no display.
TEST(NoDisplay, PluginAndDisplayFromOptionsAndEnvironment) {
  // The five variables the choice can depend on. They belong to the whole test process, so they
  // are saved here and put back at the end.
  const char* const names[] = {"DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "XDG_RUNTIME_DIR"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const char* n : names) {
    const char* v = std::getenv(n);
    // The value is copied because later setenv calls may invalidate getenv's pointer. An unset
    // variable is kept apart from an empty one, so that each is restored as it was.
    saved.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
  }
  const std::string unset = "Kalmora: cannot open the display: DISPLAY is not set; set DISPLAY or run scripts/run";
  // Under Wayland both ways have failed by the time this is said, so the message names the socket
  // looked for as well as the missing DISPLAY.
  const std::string noWayland =
      "Kalmora: cannot open the display: no Wayland compositor at /nonexistent/wayland-0, and DISPLAY is not set; set "
      "DISPLAY or run scripts/run";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<const char*, const char*>> env;
    std::string plugin, problem;
  } cases[] = {
      {"nothing set", {}, {}, "xcb", unset},
      {"the variable", {}, {{"QT_QPA_PLATFORM", "offscreen"}}, "offscreen", ""},
      {"the option over the variable", {"-platform", "xcb"}, {{"QT_QPA_PLATFORM", "offscreen"}}, "xcb", unset},
      {"the last option", {"-platform", "xcb", "-platform", "offscreen"}, {}, "offscreen", ""},
      {"the last option, xcb", {"--platform", "offscreen", "-platform", "xcb"}, {}, "xcb", unset},
      // Qt tries Wayland first there, then xcb: neither can start here.
      {"a Wayland display", {}, {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", "/nonexistent"}}, "", noWayland},
      {"a Wayland session", {}, {{"XDG_SESSION_TYPE", "wayland"}, {"XDG_RUNTIME_DIR", "/nonexistent"}}, "", noWayland},
      {"an X11 session", {}, {{"XDG_SESSION_TYPE", "x11"}}, "xcb", unset},
      {"an empty DISPLAY", {}, {{"DISPLAY", ""}}, "xcb", unset},
      {"an empty -display", {"-display", ""}, {}, "xcb", unset},
      {"two dashes", {"--platform", "offscreen"}, {}, "offscreen", ""},
      // An option without its value is no option, as Qt reads it.
      {"a trailing -platform", {"-platform", "offscreen", "-platform"}, {}, "offscreen", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every variable is cleared before the row's own are set, so neither the machine's session nor
    // the row before can sway the answer.
    for (const char* n : names) ::unsetenv(n);
    for (const auto& [n, v] : c.env) ::setenv(n, v, 1);
    std::vector<std::string> strings{"Kalmora"};
    strings.insert(strings.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (auto& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    EXPECT_EQ(qtPlatformPluginName(int(strings.size()), argv.data()), c.plugin);
    EXPECT_EQ(displayProblem(int(strings.size()), argv.data()), c.problem);
  }
  // The loop above uses only EXPECT checks, which do not leave the test, so a failed row does not
  // keep the environment from being restored.
  for (const auto& [n, v] : saved) {
    if (v)
      ::setenv(n.c_str(), v->c_str(), 1);
    else
      ::unsetenv(n.c_str());
  }
}
