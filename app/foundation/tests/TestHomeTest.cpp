// A test program's app home goes with it: thousands of test processes would
// otherwise leave a folder each in the temp folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/foundation/tests/ChildProcess.h"
#include "platform/foundation/FoundationTesting.h"

namespace {

// Makes a home with a file in it, says where, and ends as KALMORA_END asks:
// "body" returns (the child runner ends the process with std::_Exit), "exit"
// calls std::exit.
KALMORA_TEST_CHILD_BODY(home_then_end) {
  const std::string home = Foundation_resetForTests();
  std::ofstream(home + "/left.txt") << "x";
  std::printf("home %s\n", home.c_str());
  std::fflush(stdout);
  if (std::string(std::getenv("KALMORA_END")) == "exit") std::exit(0);
}

TEST(TestHome, AChildsHomeIsGoneWhenItEnds) {
  for (const char* end : {"body", "exit"}) {
    ChildProcess child = ChildProcess::start("home_then_end", {{"KALMORA_END", end}});
    std::string line, home;
    while (home.empty() && child.readLine(&line))
      if (line.rfind("home ", 0) == 0) home = line.substr(5);
    ASSERT_FALSE(home.empty()) << end;
    const ChildProcess::Exit e = child.wait();
    ASSERT_FALSE(e.signalled) << end;
    EXPECT_EQ(e.code, 0) << end;
    EXPECT_FALSE(std::filesystem::exists(home)) << end << ": " << home;
  }
}

// A forked child (a death test's) that exits runs the same exit handler: the
// home it inherited is its parent's, and stays.
TEST(TestHome, AForkedChildLeavesItsParentsHome) {
#if defined(__SANITIZE_ADDRESS__)
  // The leak check at the child's exit finds the parent's threads listed but
  // gone, and waits for ever on an allocator lock one of them held at the fork.
  GTEST_SKIP() << "a forked child of a threaded process cannot run the leak check at exit";
#endif
  const std::string home = Foundation_resetForTests();
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(std::exit(0), ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(std::filesystem::exists(home));
}

}  // namespace
