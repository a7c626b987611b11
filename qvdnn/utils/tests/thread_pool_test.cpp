#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <sched.h>
#include <tuple>
#include <vector>

#include "qvdnn/utils/thread_pool.h"

namespace qvd {
namespace {

using Tile1 = std::tuple<int64_t, int64_t, int64_t>;

std::vector<Tile1> tiles_1d(ThreadPool* pool, int64_t start, int64_t end, int64_t step, int64_t tile,
                            int32_t cost) {
  std::mutex m;
  std::vector<Tile1> tiles;
  pool->compute_1d(
      [&](int64_t s, int64_t e, int64_t st) {
        std::lock_guard<std::mutex> lock(m);
        tiles.emplace_back(s, e, st);
      },
      start, end, step, tile, cost);
  std::sort(tiles.begin(), tiles.end());
  return tiles;
}

class ThreadPoolTest : public ::testing::TestWithParam<int> {};

// Every index of awkward ranges reaches the body exactly once.
TEST_P(ThreadPoolTest, EveryIndexOnceOnAwkwardSizes) {
  ThreadPool pool(GetParam(), CPU_BIND_NONE);
  pool.init();
  EXPECT_EQ(pool.thread_count(), static_cast<size_t>(GetParam()));
  for (int64_t n : {1, 2, 7, 13, 97, 1000, 1031}) {
    for (int64_t step : {1, 2, 3, 7}) {
      std::vector<std::atomic<int>> hits(static_cast<size_t>(n));
      pool.compute_1d(
          [&](int64_t s, int64_t e, int64_t st) {
            for (int64_t i = s; i < e; i += st) hits[static_cast<size_t>(i)]++;
          },
          0, n, step, 0, -1);
      for (int64_t i = 0; i < n; ++i) ASSERT_EQ(hits[static_cast<size_t>(i)], i % step == 0 ? 1 : 0) << n << " " << step << " " << i;
    }
  }
  for (auto dims : {std::tuple<int64_t, int64_t>{1, 1}, {3, 5}, {2, 100}, {17, 3}, {9, 31}}) {
    const int64_t n0 = std::get<0>(dims), n1 = std::get<1>(dims);
    std::vector<std::atomic<int>> hits(static_cast<size_t>(n0 * n1));
    pool.compute_2d(
        [&](int64_t s0, int64_t e0, int64_t st0, int64_t s1, int64_t e1, int64_t st1) {
          for (int64_t i = s0; i < e0; i += st0)
            for (int64_t j = s1; j < e1; j += st1) hits[static_cast<size_t>(i * n1 + j)]++;
        },
        0, n0, 1, 0, n1, 1, 0, 0, -1);
    for (auto& h : hits) ASSERT_EQ(h, 1);
  }
  for (auto dims : {std::tuple<int64_t, int64_t, int64_t>{1, 1, 9}, {2, 3, 5}, {11, 2, 3}, {3, 7, 13}}) {
    const int64_t n0 = std::get<0>(dims), n1 = std::get<1>(dims), n2 = std::get<2>(dims);
    std::vector<std::atomic<int>> hits(static_cast<size_t>(n0 * n1 * n2));
    pool.compute_3d(
        [&](int64_t s0, int64_t e0, int64_t st0, int64_t s1, int64_t e1, int64_t st1, int64_t s2,
            int64_t e2, int64_t st2) {
          for (int64_t i = s0; i < e0; i += st0)
            for (int64_t j = s1; j < e1; j += st1)
              for (int64_t k = s2; k < e2; k += st2) hits[static_cast<size_t>((i * n1 + j) * n2 + k)]++;
        },
        0, n0, 1, 0, n1, 1, 0, n2, 2, 0, 0, 0, -1);
    for (int64_t i = 0; i < n0 * n1 * n2; ++i) ASSERT_EQ(hits[static_cast<size_t>(i)], (i % n2) % 2 == 0 ? 1 : 0);
  }
}

TEST_P(ThreadPoolTest, RunCallsEveryItemOnce) {
  ThreadPool pool(GetParam(), CPU_BIND_FAST_FIRST);
  pool.init();
  for (size_t n : {size_t{0}, size_t{1}, size_t{10}, size_t{333}}) {
    std::vector<std::atomic<int>> hits(n);
    pool.run([&](size_t i) { hits[i]++; }, n);
    for (auto& h : hits) ASSERT_EQ(h, 1);
  }
}

// compute_rows covers every row of every plane once. Tall planes go in
// bands that each lie within one thread's share of the rows (thread t:
// t * rows / T to (t + 1) * rows / T), whatever the plane count; short ones
// a plane per piece.
TEST_P(ThreadPoolTest, RowsCoverEveryCellOnceInTheThreadsShares) {
  const int64_t threads = GetParam();
  ThreadPool pool(threads, CPU_BIND_NONE);
  pool.init();
  const int64_t tall = ThreadPool::kMinRowsPerThread * threads;
  for (auto [rows, planes] : {std::pair<int64_t, int64_t>{1, 1}, {7, 3}, {tall - 1, 5}, {tall, 1}, {tall, 2},
                              {tall + 13, 5}, {3 * tall + 1, 16}, {2 * tall, 3}}) {
    SCOPED_TRACE(std::to_string(rows) + " rows, " + std::to_string(planes) + " planes");
    std::vector<std::atomic<int>> hits(static_cast<size_t>(rows * planes));
    std::mutex m;
    std::vector<std::array<int64_t, 4>> pieces;
    pool.compute_rows(
        [&](int64_t r0, int64_t r1, int64_t p0, int64_t p1) {
          for (int64_t p = p0; p < p1; ++p)
            for (int64_t r = r0; r < r1; ++r) hits[static_cast<size_t>(p * rows + r)]++;
          std::lock_guard<std::mutex> lock(m);
          pieces.push_back({r0, r1, p0, p1});
        },
        rows, planes);
    for (auto& h : hits) ASSERT_EQ(h, 1);
    for (const auto& [r0, r1, p0, p1] : pieces) {
      ASSERT_LT(r0, r1);
      ASSERT_LT(p0, p1);
      if (threads == 1) continue;
      if (rows < tall) {
        EXPECT_EQ(p1 - p0, 1);
      } else {
        int64_t share = 0;  // the share the band starts in
        while ((share + 1) * rows / threads <= r0) ++share;
        EXPECT_LE(r1, (share + 1) * rows / threads) << r0;
      }
    }
    if (threads > 1 && rows >= tall) {
      EXPECT_GE(pieces.size(), static_cast<size_t>(3 * threads));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, ThreadPoolTest, ::testing::Values(1, 3, 8));

// Eight threads on one core: workers are descheduled in the middle of a
// run and wake into the next one, or never see a run at all. Every item must
// still run exactly once, with its own run's work, and no run may hang.
TEST(ThreadPoolOversubscribedTest, ShortRunsOnOneCore) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &saved)) {
      CPU_SET(c, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  struct Restore {
    cpu_set_t* set;
    ~Restore() { sched_setaffinity(0, sizeof(*set), set); }
  } restore{&saved};
  ThreadPool pool(8, CPU_BIND_NONE);  // the workers inherit the one core
  pool.init();
  std::vector<std::atomic<int>> hits(37);
  for (int run = 1; run <= 3000; ++run) {
    const size_t n = static_cast<size_t>(run % 37 + 1);
    pool.run([&, run](size_t i) { hits[i].fetch_add(run); }, n);
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(hits[i].exchange(0), run) << run << " " << i;
  }
}

TEST(ThreadPoolTilingTest, OneDimension) {
  ThreadPool one(1, CPU_BIND_NONE);
  one.init();
  EXPECT_EQ(tiles_1d(&one, 0, 10, 3, 0, -1), (std::vector<Tile1>{{0, 10, 3}}));
  EXPECT_TRUE(tiles_1d(&one, 5, 5, 1, 0, -1).empty());

  ThreadPool two(2, CPU_BIND_NONE);
  two.init();
  EXPECT_EQ(tiles_1d(&two, 0, 10, 3, 1, -1), (std::vector<Tile1>{{0, 3, 3}, {3, 6, 3}, {6, 9, 3}, {9, 10, 3}}));
  EXPECT_TRUE(tiles_1d(&two, 3, 2, 1, 0, -1).empty());
  // Cost 10 x 9 items = 90 runs inline; 10 x 10 = 100 is split.
  EXPECT_EQ(tiles_1d(&two, 0, 9, 1, 1, 10).size(), 1u);
  EXPECT_EQ(tiles_1d(&two, 0, 10, 1, 1, 10).size(), 10u);
  // Automatic tiles: items / default tile count.
  EXPECT_EQ(tiles_1d(&two, 0, 7, 1, 0, -1), (std::vector<Tile1>{{0, 3, 1}, {3, 6, 1}, {6, 7, 1}}));
}

TEST(ThreadPoolTilingTest, TwoDimensionsBelowTheTileCount) {
  ThreadPool pool(4, CPU_BIND_NONE);
  pool.init();
  ASSERT_EQ(pool.default_tile_count(), 4u);
  std::mutex m;
  std::vector<std::tuple<int64_t, int64_t, int64_t, int64_t>> tiles;
  pool.compute_2d(
      [&](int64_t s0, int64_t e0, int64_t, int64_t s1, int64_t e1, int64_t) {
        std::lock_guard<std::mutex> lock(m);
        tiles.emplace_back(s0, e0, s1, e1);
      },
      0, 2, 1, 0, 100, 1, 0, 0, -1);
  std::sort(tiles.begin(), tiles.end());
  EXPECT_EQ(tiles, (std::vector<std::tuple<int64_t, int64_t, int64_t, int64_t>>{
                       {0, 1, 0, 50}, {0, 1, 50, 100}, {1, 2, 0, 50}, {1, 2, 50, 100}}));
}

TEST(SelectCpusTest, Policies) {
  const std::vector<float> eight(8, 2.2e9f);
  struct Case {
    std::vector<float> freqs;
    CpuBindPolicy policy;
    size_t hint;
    std::vector<size_t> cores;
  } cases[] = {
      {eight, CPU_BIND_FAST_FIRST, 4, {0, 1, 2, 3}},
      {eight, CPU_BIND_FAST_FIRST, static_cast<size_t>(-1), {0, 1, 2, 3, 4, 5, 6, 7}},
      {eight, CPU_BIND_FAST_FIRST, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
      {eight, CPU_BIND_FAST_SET, 0, {0, 1, 2, 3, 4}},
      {eight, CPU_BIND_NONE, 4, {}},
      {{1.0e9f, 2.0e9f}, CPU_BIND_FAST_FIRST, static_cast<size_t>(-1), {1, 0}},
      {{1.0e9f, 2.0e9f}, CPU_BIND_SLOW_FIRST, static_cast<size_t>(-1), {0, 1}},
      {{1.0e9f, 2.0e9f}, CPU_BIND_FAST_SET, 1, {1, 0}},
  };
  for (const Case& c : cases) {
    std::vector<size_t> cores;
    ASSERT_EQ(utils::select_cpus(c.freqs, c.policy, c.hint, &cores), Status::SUCCESS);
    EXPECT_EQ(cores, c.cores) << c.policy << " " << c.hint;
  }
  std::vector<size_t> cores;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(utils::select_cpus({}, CPU_BIND_FAST_FIRST, 1, &cores), Status::RUNTIME_ERROR);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("CPU core is empty"), std::string::npos);
}

TEST(ThreadPoolTest2, OneThreadStartsNoWorker) {
  ThreadPool pool(1, CPU_BIND_FAST_FIRST);
  pool.init();
  EXPECT_EQ(pool.thread_count(), 1u);
  int calls = 0;
  pool.compute_1d([&](int64_t, int64_t, int64_t) { ++calls; }, 0, 1000, 1, 1, -1);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace qvd
