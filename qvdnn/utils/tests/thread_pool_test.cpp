#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <new>
#include <sched.h>
#include <unistd.h>
#include <tuple>
#include <vector>

#include "platform/graphics/testing/ShortOfMemory.h"
#include "qvdnn/utils/tests/hang_guard.h"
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
  testing::HangGuard guard;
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
  testing::HangGuard guard;
  ThreadPool pool(GetParam(), CPU_BIND_FAST_FIRST);
  pool.init();
  for (size_t n : {size_t{0}, size_t{1}, size_t{10}, size_t{333}}) {
    std::vector<std::atomic<int>> hits(n);
    pool.run([&](size_t i) { hits[i]++; }, n);
    for (auto& h : hits) ASSERT_EQ(h, 1);
  }
}

// Items refused memory, on the caller's thread or a worker's: a run shared
// by threads still does every other item, then throws the refusal to its
// caller (which would end the process if it left a worker), and the pool
// runs the next work.
TEST_P(ThreadPoolTest, AnItemThatThrowsReachesTheCallerAfterTheOthers) {
  testing::HangGuard guard;
  ThreadPool pool(GetParam(), CPU_BIND_NONE);
  pool.init();
  for (size_t every : {size_t{1}, size_t{3}, size_t{97}}) {
    std::vector<std::atomic<int>> hits(200);
    EXPECT_THROW(pool.run(
                     [&](size_t i) {
                       if (i % every == 0) throw std::bad_alloc();
                       hits[i]++;
                     },
                     hits.size()),
                 std::bad_alloc)
        << every;
    // One thread stops at its first failure (item 0); more finish the run.
    const int others = GetParam() == 1 ? 0 : 1;
    for (size_t i = 0; i < hits.size(); ++i) {
      const int want = i % every == 0 ? 0 : others;
      ASSERT_EQ(hits[i], want) << every << " " << i;
    }
    std::vector<std::atomic<int>> next(200);
    pool.compute_1d([&](int64_t s, int64_t e, int64_t) { for (int64_t i = s; i < e; ++i) next[size_t(i)]++; },
                    0, 200, 1);
    for (auto& h : next) ASSERT_EQ(h, 1);
  }
}

// compute_rows covers every row of every plane once. Tall planes go in
// bands that each lie within one thread's share of the rows (thread t:
// t * rows / T to (t + 1) * rows / T), whatever the plane count; short ones
// a plane per piece, also when there are many more planes than pieces
// (a network's 128 planes of 16 rows, or counts that do not divide).
TEST_P(ThreadPoolTest, RowsCoverEveryCellOnceInTheThreadsShares) {
  testing::HangGuard guard;
  const int64_t threads = GetParam();
  ThreadPool pool(threads, CPU_BIND_NONE);
  pool.init();
  const int64_t tall = ThreadPool::kMinRowsPerThread * threads;
  for (auto [rowCount, planeCount] : {std::pair<int64_t, int64_t>{1, 1}, {7, 3}, {tall - 1, 5}, {tall, 1}, {tall, 2}, {tall, 5},
                              {tall + 13, 5}, {3 * tall + 1, 16}, {2 * tall, 3}, {16, 128}, {7, 8 * threads + 1},
                              {tall - 1, 97}, {2, 1000}}) {
    const int64_t rows = rowCount, planes = planeCount;  // plain names, as lambdas take them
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

// Workers the system cannot start (no room left for their stacks): the
// pool's runs still do every item, on the threads it has, and it shuts down
// (instead of waiting for them for ever). The exit code says which step failed.
int run_without_room_for_workers() {
  testing::HangGuard guard;
  ThreadPool pool(4, CPU_BIND_NONE);
  std::vector<std::atomic<int>> hits(1000);
  if (!BoundAddressSpaceTo(1)) return 11;
  pool.init();
  for (int run = 0; run < 3; ++run) {
    pool.run([&](size_t i) { hits[i]++; }, hits.size());
    for (auto& h : hits)
      if (h != run + 1) return 12;
  }
  return 0;
}

TEST(ThreadPoolDeathTest, WorkersThatCannotStartLeaveTheirItemsToTheOthers) {
  if (!kAddressSpaceCanBeBounded) GTEST_SKIP() << "the address space cannot be bounded here";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(_exit(run_without_room_for_workers()), ::testing::ExitedWithCode(0), "");
}

// Eight threads on one core: workers are descheduled in the middle of a
// run and wake into the next one, or never see a run at all. Every item must
// still run exactly once, with its own run's work, and no run may hang.
TEST(ThreadPoolOversubscribedTest, ShortRunsOnOneCore) {
  testing::HangGuard guard;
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
  testing::HangGuard guard;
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
  testing::HangGuard guard;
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

// The set policies count cores against the mean frequency: three always,
// up to five while the core is strictly faster than the mean. The mean is
// a truncated running sum over the non-zero frequencies.
TEST(SelectCpusTest, SetPoliciesCountAgainstTheMean) {
  struct Case {
    std::vector<float> freqs;
    CpuBindPolicy policy;
    std::vector<size_t> cores;
  } cases[] = {
      {{9, 1, 1, 1}, CPU_BIND_FAST_SET, {0, 1, 2}},              // mean 3: only the first three
      {{3, 3, 3, 3}, CPU_BIND_FAST_SET, {0, 1, 2}},              // equal to the mean is not above it
      {{4, 4, 4, 4, 0, 0, 0, 0}, CPU_BIND_FAST_SET, {0, 1, 2}},  // mean 16 / 4, not 16 / 8
      {{1.5f, 1.5f, 1.5f, 1.5f}, CPU_BIND_FAST_SET, {0, 1, 2, 3}},  // sums 1, 2, 3, 4: mean 1
      {{1, 1, 1, 1, 5, 5, 5, 5}, CPU_BIND_FAST_SET, {4, 5, 6, 7}},  // mean 3
      {{1, 1, 1, 1, 5, 5, 5, 5}, CPU_BIND_SLOW_SET, {0, 1, 2, 3, 4}},  // the 5s still count
      {{5, 5, 5, 5, 5, 5, 1, 1}, CPU_BIND_FAST_SET, {0, 1, 2, 3, 4}},  // at most five
  };
  for (const Case& c : cases) {
    std::vector<size_t> cores;
    ASSERT_EQ(utils::select_cpus(c.freqs, c.policy, 1, &cores), Status::SUCCESS);
    EXPECT_EQ(cores, c.cores) << ::testing::PrintToString(c.freqs) << " " << c.policy;
  }
}

TEST(SelectCpusTest, HintsTiesAndOtherPolicies) {
  const std::vector<float> eight(8, 2.2e9f);
  struct Case {
    std::vector<float> freqs;
    int policy;
    size_t hint;
    std::vector<size_t> cores;
  } cases[] = {
      {eight, CPU_BIND_FAST_FIRST, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
      {eight, CPU_BIND_FAST_FIRST, 9, {0, 1, 2, 3, 4, 5, 6, 7}},
      {eight, CPU_BIND_SLOW_FIRST, 1, {0}},
      {{2, 1, 1}, CPU_BIND_SLOW_FIRST, 0, {1, 2, 0}},  // equal cores stay in id order
      {{1, 2, 2}, CPU_BIND_FAST_FIRST, 0, {1, 2, 0}},
      {{1, 2, 3}, 7, 2, {0, 1}},  // an unknown policy keeps index order
  };
  for (const Case& c : cases) {
    std::vector<size_t> cores;
    ASSERT_EQ(utils::select_cpus(c.freqs, static_cast<CpuBindPolicy>(c.policy), c.hint, &cores),
              Status::SUCCESS);
    EXPECT_EQ(cores, c.cores) << ::testing::PrintToString(c.freqs) << " " << c.policy << " " << c.hint;
  }
}

// This machine's port layer reports 8 equal cores.
TEST(ThreadPoolTest2, ThreadCountFromHintAndChosenCores) {
  struct Case {
    int64_t hint;
    CpuBindPolicy policy;
    size_t threads;
  } cases[] = {
      {0, CPU_BIND_NONE, 1},       // at least one
      {-1, CPU_BIND_NONE, 8},      // all cores
      {20, CPU_BIND_FAST_FIRST, 8},
      {3, CPU_BIND_FAST_SET, 3},   // five cores chosen, three threads asked for
      {8, CPU_BIND_FAST_SET, 5},   // fewer cores chosen than asked for
  };
  for (const Case& c : cases) {
    ThreadPool pool(c.hint, c.policy);
    EXPECT_EQ(pool.thread_count(), c.threads) << c.hint << " " << c.policy;
    EXPECT_EQ(pool.default_tile_count(), c.threads) << "cores of one speed";
  }
}

TEST(ThreadPoolTilingTest, SmallWorkAndTinyRanges) {
  testing::HangGuard guard;
  ThreadPool two(2, CPU_BIND_NONE);
  two.init();
  // Cost 0 is a known cost: always inline; so is a total of exactly 99.
  EXPECT_EQ(tiles_1d(&two, 0, 1000, 1, 1, 0).size(), 1u);
  EXPECT_EQ(tiles_1d(&two, 0, 9, 1, 1, 11).size(), 1u);
  // One item over a tile count of 2 still makes a tile of one.
  EXPECT_EQ(tiles_1d(&two, 4, 5, 1, 0, -1), (std::vector<Tile1>{{4, 5, 1}}));
  // Tile size counts items, not index steps.
  EXPECT_EQ(tiles_1d(&two, 1, 12, 2, 0, -1), (std::vector<Tile1>{{1, 7, 2}, {7, 12, 2}}));
}

using Tile2 = std::tuple<int64_t, int64_t, int64_t, int64_t>;
using Tile3 = std::array<int64_t, 6>;

std::vector<Tile2> tiles_2d(ThreadPool* pool, int64_t n0, int64_t n1, int32_t cost) {
  std::mutex m;
  std::vector<Tile2> tiles;
  pool->compute_2d(
      [&](int64_t s0, int64_t e0, int64_t, int64_t s1, int64_t e1, int64_t) {
        std::lock_guard<std::mutex> lock(m);
        tiles.emplace_back(s0, e0, s1, e1);
      },
      0, n0, 1, 0, n1, 1, 0, 0, cost);
  std::sort(tiles.begin(), tiles.end());
  return tiles;
}

std::vector<Tile3> tiles_3d(ThreadPool* pool, int64_t n0, int64_t n1, int64_t n2, int32_t cost) {
  std::mutex m;
  std::vector<Tile3> tiles;
  pool->compute_3d(
      [&](int64_t s0, int64_t e0, int64_t, int64_t s1, int64_t e1, int64_t, int64_t s2, int64_t e2,
          int64_t) {
        std::lock_guard<std::mutex> lock(m);
        tiles.push_back({s0, e0, s1, e1, s2, e2});
      },
      0, n0, 1, 0, n1, 1, 0, n2, 1, 0, 0, 0, cost);
  std::sort(tiles.begin(), tiles.end());
  return tiles;
}

TEST(ThreadPoolTilingTest, TwoDimensionsAtOrAboveTheTileCount) {
  testing::HangGuard guard;
  ThreadPool pool(4, CPU_BIND_NONE);
  pool.init();
  // 9 rows over 4 tiles: rows of 9 / 4 = 2, whole columns.
  EXPECT_EQ(tiles_2d(&pool, 9, 5, -1),
            (std::vector<Tile2>{{0, 2, 0, 5}, {2, 4, 0, 5}, {4, 6, 0, 5}, {6, 8, 0, 5}, {8, 9, 0, 5}}));
  // One row over 4 tiles: columns of 3 / 4, at least 1.
  EXPECT_EQ(tiles_2d(&pool, 1, 3, -1), (std::vector<Tile2>{{0, 1, 0, 1}, {0, 1, 1, 2}, {0, 1, 2, 3}}));
  EXPECT_EQ(tiles_2d(&pool, 3, 3, 11).size(), 1u);   // 99: inline
  EXPECT_EQ(tiles_2d(&pool, 2, 5, 10).size(), 6u);   // 100: rows of 1, columns of 10 / 4 = 2
}

TEST(ThreadPoolTilingTest, ThreeDimensions) {
  testing::HangGuard guard;
  ThreadPool pool(4, CPU_BIND_NONE);
  pool.init();
  // Enough outer items: outer tiles of 5 / 4 = 1, the rest whole.
  EXPECT_EQ(tiles_3d(&pool, 5, 2, 3, -1),
            (std::vector<Tile3>{{0, 1, 0, 2, 0, 3}, {1, 2, 0, 2, 0, 3}, {2, 3, 0, 2, 0, 3},
                                {3, 4, 0, 2, 0, 3}, {4, 5, 0, 2, 0, 3}}));
  // Enough outer pairs (2 x 4 = 8): middle tiles of 8 / 4 = 2.
  EXPECT_EQ(tiles_3d(&pool, 2, 4, 3, -1),
            (std::vector<Tile3>{{0, 1, 0, 2, 0, 3}, {0, 1, 2, 4, 0, 3}, {1, 2, 0, 2, 0, 3},
                                {1, 2, 2, 4, 0, 3}}));
  // 3 x 3 outer pairs, though the middle range alone is below the tile
  // count: middle tiles of 9 / 4 = 2, so 3 x 2 tiles.
  EXPECT_EQ(tiles_3d(&pool, 3, 3, 4, -1).size(), 6u);
  // Few outer pairs (1 x 2): inner tiles of 1 x 2 x 10 / 4 = 5.
  EXPECT_EQ(tiles_3d(&pool, 1, 2, 10, -1),
            (std::vector<Tile3>{{0, 1, 0, 1, 0, 5}, {0, 1, 0, 1, 5, 10}, {0, 1, 1, 2, 0, 5},
                                {0, 1, 1, 2, 5, 10}}));
  // 3 / 4 inner items: tiles of at least 1.
  EXPECT_EQ(tiles_3d(&pool, 1, 1, 3, -1).size(), 3u);
  EXPECT_EQ(tiles_3d(&pool, 3, 3, 1, 11).size(), 1u);  // 99: inline
  EXPECT_EQ(tiles_3d(&pool, 2, 5, 1, 10).size(), 6u);   // 100: split, middle tiles of 10 / 4 = 2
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
