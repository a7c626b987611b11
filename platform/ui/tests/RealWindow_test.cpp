// The display in a real X window: the demo program under Xvfb, read back
// with xwd, shows what the offscreen screenshot shows.
#include "platform/ui/tests/ComposedScreen.h"
#include "platform/ui/testing/UITestFixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// An XWD dump of a 24/32-bit TrueColor screen as RGB rows.
struct Dump {
  int width = 0, height = 0;
  std::vector<std::array<uint8_t, 3>> rgb;
  std::array<uint8_t, 3> at(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
};

uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

bool readXWD(const std::vector<uint8_t>& d, Dump* out) {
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

bool onPath(const char* tool) {
  std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int keepFd = -1) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  for (auto& e : env) putenv(const_cast<char*>(e.c_str()));
  int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, 1), dup2(null, 2);
  (void)keepFd;
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

class RealWindowTest : public UITest {};

TEST_F(RealWindowTest, DemoWindowUnderXvfbShowsTheOffscreenPicture) {
  if (!onPath("Xvfb") || !onPath("xwd")) GTEST_SKIP() << "Xvfb or xwd missing";
  // Xvfb picks a free display and writes its number to the pipe.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t xvfb = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x1700x24", "-nolisten", "tcp"},
                           {}, fds[1]);
  close(fds[1]);
  char buf[32] = {0};
  const ssize_t n = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  if (n <= 0) {
    stop(xvfb);
    GTEST_SKIP() << "Xvfb did not start";
  }
  const std::string display = ":" + std::string(buf, size_t(n)).substr(0, std::string(buf).find('\n'));
  const pid_t demo = spawn({std::string(KALMORA_BUILD_DIR) + "/platform/ui/ui_demo"},
                           {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb"});

  // Reference: the same screen offscreen; the window shows it at its scale, pixel for pixel.
  ComposedScreen_build(rootView);
  auto shot = driver.screenshotImage();
  NSData px = CGDataProviderCopyData(CGImageGetDataProvider(shot->CGImage()));
  const size_t bpr = CGImageGetBytesPerRow(shot->CGImage());
  auto expected = [&](int x, int y) {
    const uint8_t* p = px.data() + size_t(y) * bpr + size_t(x) * 4;  // BGRA
    return std::array<uint8_t, 3>{p[2], p[1], p[0]};
  };
  // Probes: background, card, icon, gradient top and bottom, masked circle, button.
  const std::vector<std::pair<int, int>> probes = {{200, 500}, {300, 130}, {44, 133}, {90, 210},
                                                   {90, 315}, {72, 400}, {60, 736}, {30, 355}};
  const std::string dumpPath = out("ui_xvfb.xwd");
  bool matched = false;
  std::string last;
  // The window appears when the demo has started and painted.
  for (int attempt = 0; attempt < 100 && !matched; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string cmd = "xwd -root -silent -display " + display + " -out " + dumpPath + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) continue;
    FILE* f = std::fopen(dumpPath.c_str(), "rb");
    if (!f) continue;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(f);
    Dump d;
    if (!readXWD(bytes, &d) || d.width < 750 || d.height < 1624) continue;
    matched = true;
    last.clear();
    for (auto [x, y] : probes) {
      const auto a = d.at(2 * x + 1, 2 * y + 1), b = expected(2 * x + 1, 2 * y + 1);
      for (int c = 0; c < 3; ++c)
        if (std::abs(int(a[size_t(c)]) - int(b[size_t(c)])) > 24) {
          matched = false;
          last = "probe (" + std::to_string(x) + ", " + std::to_string(y) + ") shows " + std::to_string(a[0]) + "," +
                 std::to_string(a[1]) + "," + std::to_string(a[2]) + " instead of " + std::to_string(b[0]) + "," +
                 std::to_string(b[1]) + "," + std::to_string(b[2]);
        }
    }
  }
  stop(demo);
  stop(xvfb);
  EXPECT_TRUE(matched) << last;
}

}  // namespace
