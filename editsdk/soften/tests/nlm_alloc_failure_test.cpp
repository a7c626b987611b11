#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "editsdk/soften/NLM.h"
#include "editsdk/vix/VixComdef.h"

namespace {

// Calls of VixMalloc still to pass before one fails; negative: never fail.
std::atomic<int> g_passBeforeFailure{-1};
std::atomic<int> g_failures{0};

}  // namespace

// Stands in for the library's allocator in this test program, so that one
// chosen allocation can fail; every other call goes to the real one.
extern "C" void* VixMalloc(uint32_t size) {
  using Fn = void* (*)(uint32_t);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "VixMalloc"));
  int left = g_passBeforeFailure.load();
  while (left >= 0 && !g_passBeforeFailure.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 0) {
    ++g_failures;
    return nullptr;
  }
  return real(size);
}

namespace {

struct FailOneAllocation {
  explicit FailOneAllocation(int pass) {
    g_failures = 0;
    g_passBeforeFailure = pass;
  }
  ~FailOneAllocation() { g_passBeforeFailure = -1; }
};

}  // namespace

// A difference map that cannot be allocated ends the pass with no map added
// (the caller then leaves the level as it is), and the next pass on the same
// list works normally.
TEST(NlmAllocationFailure, AFailedDifferenceMapAddsNoMaps) {
  const int w = 20, h = 16;
  std::vector<uint8_t> src(w * h), mask(w * h, 255);
  for (int i = 0; i < w * h; ++i) src[i] = static_cast<uint8_t>(i * 37);
  std::vector<uint32_t> scale(256, 65536);
  VixMTEngine* pool = VixMTEngineInit(2);
  ASSERT_NE(pool, nullptr);

  for (int failAt : {0, 5, 11}) {  // the first, a middle and the last of 12 maps
    std::vector<uint8_t*> maps;
    newNlm sad(src.data(), nullptr, w, h, 2, 1, &maps, nullptr, nullptr, 0, mask.data(), scale.data());
    ASSERT_TRUE(sad.valid());
    {
      FailOneAllocation fail(failAt);
      sad.newNlmCalcSad(pool);
      EXPECT_EQ(g_failures.load(), 1) << failAt;
    }
    EXPECT_TRUE(maps.empty()) << failAt;

    sad.newNlmCalcSad(pool);
    ASSERT_EQ(maps.size(), 12u) << failAt;
    for (auto* m : maps) {
      EXPECT_NE(m, nullptr);
      VixFree(m);
    }
  }
  EXPECT_EQ(VixMTEngineUninit(pool), 0);
}
