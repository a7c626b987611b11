// A hold on a screen carried by workers lets the screen go on the main thread.
#include "app/screens/ReleasedOnMain.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// The last hold let go on a worker: what it held goes on the main thread, at
// its next turn; let go on the main thread, at once.
TEST(ReleasedOnMainTest, TheLastHoldGoesOnTheMainThread) {
  Dispatch_resetForTests();
  struct Probe {
    std::thread::id* where;
    ~Probe() { *where = std::this_thread::get_id(); }
  };
  for (bool onWorker : {true, false}) {
    SCOPED_TRACE(onWorker);
    std::thread::id where;
    auto hold = ReleasedOnMain(std::shared_ptr<Probe>(new Probe{&where}));
    if (onWorker) {
      std::thread([h = std::move(hold)]() mutable { h = nullptr; }).join();
      EXPECT_EQ(where, std::thread::id()) << "gone on the worker";
      dispatch_main_queue_drain();
    } else {
      hold = nullptr;
    }
    EXPECT_EQ(where, std::this_thread::get_id());
  }
  EXPECT_EQ(ReleasedOnMain(std::shared_ptr<Probe>()), nullptr);
}

}  // namespace
