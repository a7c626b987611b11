// The Xvfb helper of the real-window tests: a program that dies on it must
// say why.
#include "platform/ui/testing/UITestFixture.h"
#include "platform/ui/testing/XvfbSession.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A stand-in Xvfb first on PATH: announces display 65123 (none there) and
// idles until stopped.
class XvfbSessionTest : public UITest {
 protected:
  // The base SetUp runs first. Then the fake server goes into a fresh directory, which is put at
  // the front of PATH so that it is found before a real Xvfb.
  void SetUp() override {
    UITest::SetUp();
    std::string tmpl = (fs::temp_directory_path() / "kalmora-fake-xvfb-XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside tmpl itself, so it needs the writable buffer that data()
    // gives.
    dir_ = ::mkdtemp(tmpl.data());
    std::ofstream(dir_ + "/Xvfb") << "#!/bin/sh\n"
                                     "while [ \"$1\" != -displayfd ]; do shift; done\n"
                                     "fd=$2\n"
                                     "printf '65123\\n' >/dev/fd/$fd\n"
                                     "exec sleep 30\n";
    // A file made by ofstream has no execute bit, and without it a search of PATH would not run
    // the script.
    fs::permissions(dir_ + "/Xvfb", fs::perms::owner_all);
    path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir_ + ":" + path_).c_str(), 1);
  }
  // PATH is restored before the directory it names is removed.
  void TearDown() override {
    ::setenv("PATH", path_.c_str(), 1);
    // With an error code, remove_all reports a failed cleanup there instead of throwing a
    // filesystem error.
    std::error_code ec;
    fs::remove_all(dir_, ec);
    UITest::TearDown();
  }
  std::string dir_, path_;
};

TEST_F(XvfbSessionTest, AProgramThatAbortsLeavesItsOutputInTheFailure) {
  XvfbSession x;
  ASSERT_TRUE(x.start("8x8x24"));
  // The shell sends SIGABRT, number 6, to itself through $$, so the program ends by a signal and
  // not by an exit code.
  x.launch({"sh", "-c", "echo could not connect to display >&2; kill -ABRT $$"}, {});
  std::string why;
  EXPECT_FALSE(x.waitForPicture(out("fake_xvfb.xwd"), driver.screenshotImage(), {{1, 1}}, &why));
  EXPECT_NE(why.find("signal 6"), std::string::npos) << why;
  EXPECT_NE(why.find("could not connect to display"), std::string::npos) << why;
}

}  // namespace
