#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "editsdk/vix/VixThread.h"

namespace {

void countTask(void* p) { ++*static_cast<std::atomic<int>*>(p); }

void waitForCount(const std::atomic<int>& n, int want) {
  while (n.load() < want) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

// A caller that queues without waiting must not make a long-lived pool hold
// ever more finished ids: one worker finishes tasks in order, the first 33
// ids (a full ring plus the running task) stay waitable, later ones are not
// recorded and their wait says so at once instead of blocking.
TEST(VixMTFinishedIds, AtMost32WaitAndTheRestAreReported) {
  VixMTEngine* e = VixMTEngineInit(1);
  ASSERT_NE(e, nullptr);
  std::atomic<int> n{0};
  std::vector<int> ids;
  for (int round = 0; round < 200; ++round) {
    for (int i = 0; i < 25; ++i) ids.push_back(VixMTEnqueueTask(e, countTask, &n));
    waitForCount(n, static_cast<int>(ids.size()));
  }
  ASSERT_EQ(ids.size(), 5000u);
  for (size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], static_cast<int>(i));

  // The later ids first: none of them was kept.
  for (size_t i = ids.size(); i-- > 33;) EXPECT_EQ(VixMTWaitTask(e, ids[i]), -3) << ids[i];
  for (size_t i = 0; i < 33; ++i) EXPECT_EQ(VixMTWaitTask(e, ids[i]), 0) << ids[i];
  EXPECT_EQ(VixMTWaitTask(e, ids[0]), -3) << "consumed";

  // With the finished list emptied, tasks that are waited for work as before.
  for (int round = 0; round < 3; ++round) {
    std::vector<int> batch;
    for (int i = 0; i < 24; ++i) batch.push_back(VixMTEnqueueTask(e, countTask, &n));
    for (auto it = batch.rbegin(); it != batch.rend(); ++it) EXPECT_EQ(VixMTWaitTask(e, *it), 0);
  }
  EXPECT_EQ(n.load(), 5000 + 72);
  EXPECT_EQ(VixMTWaitTask(e, 123456789), -3) << "never issued";
  EXPECT_EQ(VixMTEngineUninit(e), 0);
}
