#include "platform/foundation/ExitGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Closing waits for the use inside to end, then refuses every later use.
TEST(ExitGate, CloseWaitsForUsesInsideThenRefusesNewOnes) {
  ExitGate gate;
  {
    ExitGate::Use use(gate);
    EXPECT_TRUE(use);
    EXPECT_FALSE(gate.closing());
  }
  std::atomic<bool> inside{false}, finished{false};
  std::thread user([&] {
    ExitGate::Use use(gate);
    inside = true;
    std::this_thread::sleep_for(50ms);
    finished = true;
  });
  while (!inside) std::this_thread::yield();
  gate.close();
  EXPECT_TRUE(finished) << "close returned while a use was inside";
  user.join();
  EXPECT_TRUE(gate.closing());
  ExitGate::Use late(gate);
  EXPECT_FALSE(late);
}

// With a limit, close gives up on a use that does not end.
TEST(ExitGate, CloseGivesUpAfterItsLimit) {
  ExitGate gate;
  auto use = std::make_unique<ExitGate::Use>(gate);
  const auto start = std::chrono::steady_clock::now();
  gate.close(30ms);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 30ms);
  EXPECT_LT(waited, 5s);
  EXPECT_FALSE(ExitGate::Use(gate)) << "closed even so";
  use.reset();  // the use still inside leaves without harm
}

}  // namespace
