// A program in a real X window for tests: Xvfb on a display of its own, the
// program started on it, the screen read back with xwd.
//
//   XvfbSession x;
//   if (!x.available()) GTEST_SKIP() << "Xvfb or xwd missing";
//   if (!x.start("800x1700x24")) GTEST_SKIP() << "Xvfb did not start";
//   x.launch({KALMORA_BUILD_DIR "/bin/Kalmora"}, {"KALMORA_HOME=/tmp/x"});
//   std::string why;   // the offscreen screenshot's pixels at the probes (points), scale 2
//   bool ok = x.waitForPicture(out("a.xwd"), shot, {{200, 500}, {30, 355}}, &why);
//
// The program's stdout and stderr go to a file of the session; a failed
// wait quotes them. The destructor stops the program and then Xvfb (only the
// processes it started, by their ids) and removes the file.
#pragma once

#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class XvfbSession {
 public:
  // An XWD dump of a 24/32-bit TrueColor screen as RGB rows.
  struct Dump {
    int width = 0, height = 0;
    std::vector<std::array<uint8_t, 3>> rgb;
    std::array<uint8_t, 3> at(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
  };

  ~XvfbSession() {
    stop(program_);
    stop(xvfb_);
    if (!outputPath_.empty()) unlink(outputPath_.c_str());
  }

  static bool available() { return onPath("Xvfb") && onPath("xwd"); }

  // Starts Xvfb on a free display ("WxHxDepth" screen); false when it does not come up.
  bool start(const std::string& screen) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    // -noreset: servers that reset whenever an xwd left now and then lost
    // their display to servers starting beside them (the program could not
    // connect).
    xvfb_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
                  {});
    close(fds[1]);
    char buf[32] = {0};
    const ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    if (n <= 0) return false;
    display_ = ":" + std::string(buf, size_t(n)).substr(0, std::string(buf).find('\n'));
    return true;
  }
  const std::string& display() const { return display_; }

  // Starts the program on the display (Qt on xcb), its output into the
  // session's file.
  void launch(const std::vector<std::string>& argv, std::vector<std::string> env) {
    env.push_back("DISPLAY=" + display_);
    env.push_back("QT_QPA_PLATFORM=xcb");
    std::string path = "/tmp/kalmora-xvfb-output-XXXXXX";
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) outputPath_ = path;
    program_ = spawn(argv, env, fd);
    if (fd >= 0) close(fd);
  }

  // What the program has written so far (its last 8 KiB).
  std::string output() const {
    std::string text;
    if (FILE* f = outputPath_.empty() ? nullptr : std::fopen(outputPath_.c_str(), "rb")) {
      char chunk[4096];
      size_t got;
      while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, got);
      std::fclose(f);
    }
    return text.size() > 8192 ? text.substr(text.size() - 8192) : text;
  }

  // Dumps the screen into `path` until `good` accepts a dump (up to ~20 s),
  // or the program has ended (`ended` then says how).
  bool waitFor(const std::string& path, const std::function<bool(const Dump&)>& good, Dump* last) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (programEnded()) return false;
      const std::string cmd = "xwd -root -silent -display " + display_ + " -out " + quoted(path) + " 2>/dev/null";
      if (std::system(cmd.c_str()) != 0) continue;
      Dump d;
      if (!readFile(path, &d)) continue;
      const bool ok = good(d);
      *last = std::move(d);
      if (ok) return true;
    }
    return false;
  }

  // Dumps until the screen shows the screenshot's colours (within 24 a
  // channel) at every probe, the window's pixels being the screenshot's.
  bool waitForPicture(const std::string& path, const std::shared_ptr<UIImage>& shot,
                      const std::vector<std::pair<int, int>>& probes, std::string* why) {
    const NSData px = CGDataProviderCopyData(CGImageGetDataProvider(shot->CGImage()));
    const size_t bpr = CGImageGetBytesPerRow(shot->CGImage());
    const int scale = int(shot->scale());
    const int w = int(CGImageGetWidth(shot->CGImage())), h = int(CGImageGetHeight(shot->CGImage()));
    Dump last;
    const bool shown = waitFor(path, [&](const Dump& dump) {
      if (dump.width < w || dump.height < h) return false;
      for (auto [x, y] : probes) {
        const int sx = scale * x + 1, sy = scale * y + 1;
        const uint8_t* p = px.data() + size_t(sy) * bpr + size_t(sx) * 4;  // BGRA
        const std::array<uint8_t, 3> want{p[2], p[1], p[0]}, got = dump.at(sx, sy);
        for (int c = 0; c < 3; ++c)
          if (std::abs(int(got[size_t(c)]) - int(want[size_t(c)])) > 24) {
            *why = "probe (" + std::to_string(x) + ", " + std::to_string(y) + ") shows " + std::to_string(got[0]) +
                   "," + std::to_string(got[1]) + "," + std::to_string(got[2]) + " instead of " +
                   std::to_string(want[0]) + "," + std::to_string(want[1]) + "," + std::to_string(want[2]);
            return false;
          }
      }
      why->clear();
      return true;
    }, &last);
    if (!shown && !ended_.empty()) *why = ended_;
    if (!shown) *why += "\nthe program's output:\n" + output();
    return shown;
  }

  static bool readXWD(const std::vector<uint8_t>& d, Dump* out) {
    if (d.size() < 100) return false;
    const uint32_t headerSize = be32(&d[0]), width = be32(&d[16]), height = be32(&d[20]);
    const uint32_t byteOrder = be32(&d[28]), bpp = be32(&d[44]), bpl = be32(&d[48]), ncolors = be32(&d[76]);
    const uint32_t rmask = be32(&d[56]), gmask = be32(&d[60]), bmask = be32(&d[64]);
    if ((bpp != 24 && bpp != 32) || width == 0 || height == 0) return false;
    const size_t step = bpp / 8;  // 24 bits: packed, rows padded to bytes_per_line
    const size_t start = size_t(headerSize) + size_t(ncolors) * 12;
    if (d.size() < start + size_t(bpl) * height) return false;
    auto shift = [](uint32_t m) {
      int s = 0;
      while (m && !(m & 1)) m >>= 1, ++s;
      return s;
    };
    out->width = int(width);
    out->height = int(height);
    out->rgb.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* p = &d[start + size_t(y) * bpl + size_t(x) * step];
        const uint32_t hi = step == 4 ? p[3] : 0;
        const uint32_t v = byteOrder ? (step == 4 ? be32(p) : (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2])
                                     : (hi << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
        out->rgb[size_t(y) * width + x] = {uint8_t((v & rmask) >> shift(rmask)), uint8_t((v & gmask) >> shift(gmask)),
                                           uint8_t((v & bmask) >> shift(bmask))};
      }
    return true;
  }

 private:
  static uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
  }
  static bool readFile(const std::string& path, Dump* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(f);
    return readXWD(bytes, out);
  }
  // A path as one shell word (a build folder may hold spaces or quotes).
  static std::string quoted(const std::string& text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }
  static bool onPath(const char* tool) {
    std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
  }
  static pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int output = -1) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    for (auto& e : env) putenv(const_cast<char*>(e.c_str()));
    const int sink = output >= 0 ? output : open("/dev/null", O_WRONLY);
    if (sink >= 0) dup2(sink, 1), dup2(sink, 2);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  bool programEnded() {
    if (program_ <= 0 || !ended_.empty()) return !ended_.empty();
    int status = 0;
    if (waitpid(program_, &status, WNOHANG) != program_) return false;
    program_ = -1;
    ended_ = WIFSIGNALED(status) ? "the program ended by signal " + std::to_string(WTERMSIG(status))
                                 : "the program exited with status " + std::to_string(WEXITSTATUS(status));
    return true;
  }
  static void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
  }

  pid_t xvfb_ = -1, program_ = -1;
  std::string display_, ended_, outputPath_;
};
