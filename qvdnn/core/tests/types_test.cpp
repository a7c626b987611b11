/*
 * Checks the lookup tables for type names and sizes, the CPU allocator's guarantees, and two
 * environment variables that make allocations fail on demand. Those settings are read once per
 * process, so each value is tried in a child process that reports its verdict through the exit
 * code, while the parent keeps the settings it started with.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "qvdnn/core/allocator.h"
#include "qvdnn/core/runtime_failure_mock.h"
#include "qvdnn/core/types.h"

namespace qvd {
namespace {

TEST(TypesTest, NamesAndSizes) {
  EXPECT_EQ(data_type_name(DT_FLOAT), "DT_FLOAT");
  EXPECT_EQ(data_type_name(DT_UINT8), "DT_UINT8");
  EXPECT_EQ(data_type_name(DT_HALF), "DT_HALF");
  EXPECT_EQ(data_type_name(DT_INT32), "DT_INT32");
  // A number outside the enum gives an empty name here and for devices, but "UNKNOWN" for memory
  // types. Asking for the size of such a data type is fatal.
  EXPECT_EQ(data_type_name(static_cast<DataType>(7)), "");
  EXPECT_EQ(device_type_name(CPU), "CPU");
  EXPECT_EQ(device_type_name(GPU), "GPU");
  EXPECT_EQ(device_type_name(static_cast<DeviceType>(5)), "");
  EXPECT_EQ(memory_type_name(static_cast<MemoryType>(9)), "UNKNOWN");
  EXPECT_EQ(data_type_size(DT_FLOAT), 4);
  EXPECT_EQ(data_type_size(DT_UINT8), 1);
  EXPECT_EQ(data_type_size(DT_HALF), 2);
  EXPECT_EQ(data_type_size(DT_INT32), 4);
  EXPECT_TRUE(is_memcpy_type(DT_FLOAT));
  EXPECT_TRUE(is_memcpy_type(DT_UINT8));
  EXPECT_TRUE(is_memcpy_type(DT_INT32));
  // Half has a size, yet does not count as a type that may be copied byte by byte.
  EXPECT_FALSE(is_memcpy_type(DT_HALF));
  EXPECT_FALSE(is_memcpy_type(DT_INVALID));
}

TEST(TypesDeathTest, InvalidTypesAreFatal) {
  EXPECT_DEATH(data_type_name(DT_INVALID), "Check failed: dt != DataType_DT_INVALID Not support Invalid data type");
  EXPECT_DEATH(data_type_size(static_cast<DataType>(5)), "Unsupported data type: 5");
  EXPECT_DEATH(data_type_size(DT_INVALID), "Unsupported data type: 0");
}

TEST(AllocatorTest, AlignedAndZeroFilled) {
  Allocator* a = get_cpu_allocator();
  EXPECT_EQ(a, get_cpu_allocator());
  EXPECT_TRUE(a->on_host());
  // A marker address that is never read. Asking for 0 bytes succeeds and must leave the caller's
  // pointer as it was.
  void* untouched = reinterpret_cast<void*>(0x1234);
  ASSERT_EQ(a->allocate_buffer(0, &untouched), Status::SUCCESS);
  EXPECT_EQ(untouched, reinterpret_cast<void*>(0x1234));
  // Sizes on both sides of 64 bytes and one just past 4096.
  for (size_t n : {size_t{1}, size_t{63}, size_t{65}, size_t{4097}}) {
    void* p = nullptr;
    ASSERT_EQ(a->allocate_buffer(n, &p), Status::SUCCESS);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kMemAlignment, 0u);
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(static_cast<unsigned char*>(p)[i], 0) << n;
    // Mapping host memory is plain pointer arithmetic: the result is the block's address plus the
    // offset.
    EXPECT_EQ(a->map_buffer(p, 3, 1), static_cast<char*>(p) + 3);
    a->free_buffer(p);
  }
}

TEST(AllocatorDeathTest, ImagesAndNullFrees) {
  Allocator* a = get_cpu_allocator();
  void* p = nullptr;
  EXPECT_DEATH(a->allocate_image({2, 2}, DT_FLOAT, &p), "allocate CPU image");
  EXPECT_DEATH(a->free_image(p), "Free CPU image");
  EXPECT_DEATH(a->free_buffer(nullptr), "'data' Must not be NULL");
}

// The ratio is read once per process, so each case runs in a fresh one.
class FailureMockTest : public ::testing::Test {
 protected:
  // In this style the child starts the test program again and runs this test from the top, so it
  // reads the environment afresh. A plain fork would inherit the value the parent has already
  // read.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(FailureMockTest, RatioAboveOneFailsEveryAllocation) {
  // The child runs this line too, but by then it has inherited the variable, so this call is where
  // it picks up the ratio of 2.
  should_mock_runtime_failure();  // pins this process's ratio before the variable is set
  setenv("QVD_RUNTIME_FAILURE_RATIO", "2", 1);
  EXPECT_EXIT(
      {
        void* p = reinterpret_cast<void*>(1);
        bool all_failed = true;
        for (int i = 0; i < 20; ++i) {
          // p starts out non-null, so the check also proves that a failed allocation sets it to
          // null. A request for 0 bytes still succeeds, as the check after the loop shows.
          Status s = get_cpu_allocator()->allocate_buffer(16, &p);
          all_failed = all_failed && s == Status::OUT_OF_RESOURCES && p == nullptr;
        }
        void* q = reinterpret_cast<void*>(1);
        all_failed = all_failed && get_cpu_allocator()->allocate_buffer(0, &q) == Status::SUCCESS;
        std::exit(all_failed ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  unsetenv("QVD_RUNTIME_FAILURE_RATIO");
}

TEST_F(FailureMockTest, TinyOrUnparsableRatiosAreOff) {
  should_mock_runtime_failure();
  for (const char* ratio : {"0", "1e-7", "abc"}) {
    // The child for each ratio inherits the value set here and reads it at its first call, before
    // it reaches this loop.
    setenv("QVD_RUNTIME_FAILURE_RATIO", ratio, 1);
    EXPECT_EXIT(
        {
          bool any_failed = false;
          for (int i = 0; i < 50; ++i) any_failed = any_failed || should_mock_runtime_failure();
          std::exit(any_failed ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "")
        << ratio;
  }
  unsetenv("QVD_RUNTIME_FAILURE_RATIO");
}

// Buffers above the limit fail as if the memory were not there; smaller
// ones, empty ones and every buffer without a limit are allocated.
TEST_F(FailureMockTest, BuffersAboveTheLimitFail) {
  exceeds_buffer_limit(0);  // pins this process's limit (none) before the variable is set
  struct Case {
    const char* limit;
    size_t bytes;
    bool fails;
  } cases[] = {{"4096", 4096, false}, {"4096", 4097, true}, {"4096", 0, false},
               {"0", 8192, false},    {"-5", 8192, false},  {"abc", 8192, false}};
  for (const Case& c : cases) {
    // The limit itself is still allowed: with 4096, a request for 4096 bytes succeeds and 4097
    // fails. Zero, negative and unparsable limits mean no limit.
    setenv("QVD_MAX_BUFFER_BYTES", c.limit, 1);
    EXPECT_EXIT(
        {
          void* p = reinterpret_cast<void*>(1);
          const Status s = get_cpu_allocator()->allocate_buffer(c.bytes, &p);
          const bool failed = s == Status::OUT_OF_RESOURCES && p == nullptr;
          std::exit(failed == c.fails ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.limit << " " << c.bytes;
  }
  // Keeps the variable from reaching child processes started by later tests.
  unsetenv("QVD_MAX_BUFFER_BYTES");
}

}  // namespace
}  // namespace qvd
