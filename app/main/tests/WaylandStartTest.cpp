// Kalmora started in a Wayland session: Qt tries its Wayland plugin, then
// xcb (XWayland). When neither can start, one line says what each lacks and
// the exit status is 1, never Qt's abort.
#include "app/main/DisplayCheck.h"
#include "app/main/tests/RunKalmora.h"
#include "platform/ui/testing/XvfbSession.h"

#include <QFileInfo>
#include <QLibraryInfo>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace {

// A variable that a case sets must be listed here. Environment saves, clears and restores by this
// list, so a name outside it would leak into the next case and the tests that follow.
const char* const kVariables[] = {"DISPLAY",          "QT_QPA_PLATFORM", "WAYLAND_DISPLAY",
                                  "XDG_SESSION_TYPE", "XDG_RUNTIME_DIR", "WAYLAND_SOCKET"};

// Sets exactly the variables given (of those above) and puts back the
// process's own afterwards.
class Environment {
 public:
  Environment() {
    for (const char* n : kVariables) {
      const char* v = std::getenv(n);
      // nullopt keeps "not set" apart from "set to an empty string", so the destructor can unset
      // the first and restore the second as it was.
      saved_.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  ~Environment() {
    for (const auto& [n, v] : saved_)
      v ? (void)::setenv(n.c_str(), v->c_str(), 1) : (void)::unsetenv(n.c_str());
  }
  void set(const std::vector<std::pair<std::string, std::string>>& vars) {
    // Clearing comes first, so nothing from the outer session or the previous case survives: after
    // the case with DISPLAY=:999, the next one finds DISPLAY unset again.
    for (const char* n : kVariables) ::unsetenv(n);
    for (const auto& [n, v] : vars) ::setenv(n.c_str(), v.c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A socket that takes connections where a compositor's would be.
class ListeningSocket {
 public:
  // bind() creates the socket file and listen() lets a client's connect() succeed. Nothing
  // accepts, because a connection can wait in the backlog of 8. The path must fit sun_path, since
  // snprintf cuts a longer one short.
  explicit ListeningSocket(const std::string& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
          listen(fd_, 8) == 0;
  }
  ~ListeningSocket() {
    // Closing leaves the socket file on disk; it goes when the test removes its scratch folder.
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

// Whether this machine has Qt's Wayland plugin (Debian's qt6-wayland).
bool waylandPluginHere() {
  // Looks for the file without loading it. The tests choose their expected text by this answer, so
  // they hold on machines with and without the plugin.
  return QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                           "/platforms/libqwayland-generic.so");
}

std::string scratchDir(const char* name) {
  std::string dir = std::string("/tmp/kalmora-") + name + "-XXXXXX";
  // mkdtemp replaces the X's in place, which is why dir is a mutable string. Callers must check
  // for the empty result before building paths from it.
  if (!mkdtemp(dir.data())) return "";
  // An XDG runtime folder has to be accessible to its owner alone; this sets that mode whatever
  // the umask.
  chmod(dir.c_str(), 0700);
  return dir;
}

std::string problemFor(std::vector<std::string> args) {
  // The program name goes in before any pointer is taken, because inserting moves the strings. The
  // closing null pointer is not counted in argc: {"-platform", "wayland"} gives argc 3 and four
  // entries in argv.
  args.insert(args.begin(), "Kalmora");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return displayProblem(int(args.size()), argv.data());
}

// Expected at the end when xcb was among the platforms tried. When wayland alone is asked for,
// setting DISPLAY would not help, so those cases expect a different ending.
const std::string kHint = "; set DISPLAY or run scripts/run";
const std::string kNoPlugin = "Qt's Wayland plugin is not installed (install qt6-wayland)";

TEST(WaylandStart, EachPluginQtTriesIsLookedAt) {
  const std::string dir = scratchDir("wayland-runtime");
  ASSERT_FALSE(dir.empty());
  ListeningSocket compositor(dir + "/wayland-there");
  ASSERT_TRUE(compositor.ok());
  const bool plugin = waylandPluginHere();
  const std::string none = "no Wayland compositor at " + dir + "/wayland-none";
  const std::string start = "Kalmora: cannot open the display: ";
  const std::string andNoX = ", and DISPLAY is not set" + kHint;
  // With a compositor there, the plugin decides.
  const std::string onCompositor = plugin ? "" : start + kNoPlugin + andNoX;
  // Variables a case leaves out are unset while it runs. The Wayland reason is expected before the
  // X one whatever the order asked for: "xcb:nograb;wayland" still begins with the missing
  // wayland-0 socket.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    // The whole expected line without a newline; empty means that no problem is reported and Qt
    // may go ahead.
    std::string problem;
  } cases[] = {
      {"a Wayland display with no compositor",
       {},
       {{"WAYLAND_DISPLAY", "wayland-none"}, {"XDG_RUNTIME_DIR", dir}},
       start + none + andNoX},
      {"a Wayland session: libwayland's default socket",
       {},
       {{"XDG_SESSION_TYPE", "wayland"}, {"XDG_RUNTIME_DIR", dir}},
       start + "no Wayland compositor at " + dir + "/wayland-0" + andNoX},
      {"no runtime folder",
       {},
       {{"WAYLAND_DISPLAY", "wayland-there"}},
       start + "XDG_RUNTIME_DIR is not set for Wayland" + andNoX},
      {"no compositor, an X display that does not open",
       {},
       {{"WAYLAND_DISPLAY", "wayland-none"}, {"XDG_RUNTIME_DIR", dir}, {"DISPLAY", ":999"}},
       start + none + ", and the display :999 does not open" + kHint},
      {"a compositor there",
       {},
       {{"WAYLAND_DISPLAY", "wayland-there"}, {"XDG_RUNTIME_DIR", dir}},
       onCompositor},
      {"a compositor at a path", {}, {{"WAYLAND_DISPLAY", dir + "/wayland-there"}}, onCompositor},
      {"a socket handed over by the compositor",
       {},
       {{"WAYLAND_SOCKET", "3"}, {"XDG_SESSION_TYPE", "wayland"}, {"XDG_RUNTIME_DIR", dir}},
       onCompositor},
      {"wayland asked for, no compositor",
       {},
       {{"QT_QPA_PLATFORM", "wayland"},
        {"WAYLAND_DISPLAY", "wayland-none"},
        {"XDG_RUNTIME_DIR", dir}},
       start + none + "; ask for another platform or run scripts/run"},
      {"-platform wayland, a compositor there",
       {"-platform", "wayland"},
       {{"WAYLAND_DISPLAY", "wayland-there"}, {"XDG_RUNTIME_DIR", dir}},
       plugin ? "" : start + kNoPlugin + "; ask for another platform or run scripts/run"},
      // A list is walked as Qt walks it; one with another plugin is Qt's to judge.
      {"a list asked for",
       {},
       {{"QT_QPA_PLATFORM", "wayland;xcb"},
        {"WAYLAND_DISPLAY", "wayland-none"},
        {"XDG_RUNTIME_DIR", dir}},
       start + none + andNoX},
      {"a list with options",
       {"-platform", "xcb:nograb;wayland"},
       {{"XDG_RUNTIME_DIR", dir}},
       start + "no Wayland compositor at " + dir + "/wayland-0" + andNoX},
      {"a list with another plugin",
       {},
       {{"QT_QPA_PLATFORM", "wayland;offscreen"},
        {"WAYLAND_DISPLAY", "wayland-none"},
        {"XDG_RUNTIME_DIR", dir}},
       ""},
      {"offscreen asked for in a Wayland session",
       {},
       {{"QT_QPA_PLATFORM", "offscreen"}, {"WAYLAND_DISPLAY", "wayland-none"}},
       ""},
  };
  // Made once, before the first set(), so that it holds the process's own values and not those of
  // a case.
  Environment env;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env.set(c.env);
    EXPECT_EQ(problemFor(c.args), c.problem);
  }
  std::filesystem::remove_all(dir);
}

// As a real session has it: no compositor Qt can use, but XWayland's X
// display opens, and Qt falls back to xcb.
TEST(WaylandStart, AnXDisplayBesideTheCompositorIsEnough) {
  if (!XvfbSession::available()) GTEST_SKIP() << "Xvfb missing";
  XvfbSession x;
  if (!x.start("640x480x24")) GTEST_SKIP() << "Xvfb did not start";
  const std::string dir = scratchDir("wayland-runtime");
  ASSERT_FALSE(dir.empty());
  Environment env;
  // The empty string stands for a session type that is not set at all, not for one set to empty.
  for (const char* session : {"", "wayland"}) {
    SCOPED_TRACE(session);
    env.set(
        {{"WAYLAND_DISPLAY", "wayland-none"}, {"XDG_RUNTIME_DIR", dir}, {"DISPLAY", x.display()}});
    // Must follow env.set(), which clears this variable. Setting it directly is fine because it is
    // in kVariables, so the next round clears it and the destructor restores it.
    if (*session) ::setenv("XDG_SESSION_TYPE", session, 1);
    EXPECT_EQ(problemFor({}), "");
  }
  std::filesystem::remove_all(dir);
}

// The program itself: the line and status 1 where Qt would abort.
TEST(WaylandStart, KalmoraWithNeitherSaysSoAndExitsWithStatus1) {
  const std::string dir = scratchDir("wayland-runtime");
  ASSERT_FALSE(dir.empty());
  const std::string line = "Kalmora: cannot open the display: no Wayland compositor at " + dir +
                           "/wayland-none, and DISPLAY is not set" + kHint + "\n";
  const std::vector<std::string> cases[] = {
      {"WAYLAND_DISPLAY=wayland-none", "XDG_RUNTIME_DIR=" + dir},
      {"WAYLAND_DISPLAY=wayland-none", "XDG_SESSION_TYPE=wayland", "XDG_RUNTIME_DIR=" + dir},
      {"WAYLAND_DISPLAY=wayland-none", "QT_QPA_PLATFORM=wayland;xcb", "XDG_RUNTIME_DIR=" + dir},
  };
  for (const auto& c : cases) {
    // Labels the run with the second entry, so a list added above needs at least two.
    SCOPED_TRACE(c[1]);
    // No Environment is needed here: runKalmora drops this process's DISPLAY and the other display
    // variables before adding those in c.
    const Ended e = runKalmora({}, c);
    // Checked apart from the code, because code holds the signal number when a signal ended the
    // program. An abort would give 6, and a run killed at the time limit 9.
    EXPECT_FALSE(e.signalled) << "signal " << e.code << ": " << e.output;
    EXPECT_EQ(e.code, 1) << e.output;
    // Output holds stdout and stderr together, so one extra warning from Qt fails this too.
    EXPECT_EQ(e.output, line);
  }
  std::filesystem::remove_all(dir);
}

bool onPath(const char* tool) {
  const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// A headless Weston on a socket of its own: with Qt's Wayland plugin the
// program comes up on it and runs until it is ended; without, it says the
// plugin is missing.
TEST(WaylandStart, KalmoraOnAWestonCompositor) {
  if (!onPath("weston")) GTEST_SKIP() << "weston missing";
  const std::string dir = scratchDir("weston");
  ASSERT_FALSE(dir.empty());
  const std::string socketName = "wayland-kalmora-test";
  const std::string log = dir + "/weston.log";
  std::vector<std::string> argv = {"weston",
                                   "--backend=headless-backend.so",
                                   "--socket=" + socketName,
                                   "--width=750",
                                   "--height=1624",
                                   "--log=" + log};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  // Weston gets these two variables and nothing else, so it can't see an outer DISPLAY or
  // WAYLAND_DISPLAY, and it makes its socket in the scratch folder.
  std::vector<std::string> vars = {"XDG_RUNTIME_DIR=" + dir,
                                   "PATH=" + std::string(std::getenv("PATH") ?: "/usr/bin")};
  std::vector<char*> envp;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Weston's own output is dropped to keep it out of the test's; what went wrong is read from the
  // log file instead.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t weston = -1;
  const int rc = posix_spawnp(&weston, "weston", &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(rc, 0);
  struct stat st;
  const std::string socketPath = dir + "/" + socketName;
  // Waits up to 100 times 100 ms, about 10 seconds, for the socket file to appear.
  for (int i = 0; i < 100 && stat(socketPath.c_str(), &st) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Asked again because the loop ends the same way whether the socket came or the tries ran out.
  const bool up = stat(socketPath.c_str(), &st) == 0;
  Ended e;
  // The program gets 4 seconds. Its home, data and pictures variables point into the scratch
  // folder, which is removed below. If Weston is not up, e keeps its defaults and the test skips
  // before reading it.
  if (up)
    e = runKalmora(
        {},
        {"WAYLAND_DISPLAY=" + socketName, "XDG_RUNTIME_DIR=" + dir, "KALMORA_HOME=" + dir + "/home",
         "XDG_DATA_HOME=" + dir + "/data", "XDG_PICTURES_DIR=" + dir + "/pictures"},
        4);
  // Weston is ended and reaped before any check or skip can leave the test, so no process stays
  // behind. The log is read after that, when nothing more is written to it, and before its folder
  // is removed.
  kill(weston, SIGTERM);
  waitpid(weston, nullptr, 0);
  std::ifstream in(log);
  std::stringstream westonLog;
  westonLog << in.rdbuf();
  std::filesystem::remove_all(dir);
  if (!up) GTEST_SKIP() << "weston did not start: " << westonLog.str();
  if (waylandPluginHere()) {
    // Still running when the time is up is the success here. runKalmora then kills the program, so
    // signalled with code 9 is normal in this branch and is not checked.
    EXPECT_TRUE(e.timedOut) << (e.signalled ? "signal " : "status ") << e.code << ": " << e.output;
    EXPECT_EQ(e.output.find("cannot open the display"), std::string::npos) << e.output;
  } else {
    EXPECT_FALSE(e.signalled) << "signal " << e.code << ": " << e.output;
    EXPECT_EQ(e.code, 1) << e.output;
    // Weston is there, so the missing plugin is the Wayland reason; the X reason follows because
    // runKalmora passes no DISPLAY on.
    EXPECT_EQ(e.output, "Kalmora: cannot open the display: " + kNoPlugin +
                            ", and DISPLAY is not set" + kHint + "\n");
  }
}

}  // namespace
