// For tests of what happens when memory is refused: bounds this process's
// address space a little above what it holds now. Meant for a death-test
// child, once warmed up (models loaded, threads started, inputs made), so
// that only the work under test meets the bound.
//
//   EXPECT_EXIT({ warmUp(); if (!BoundAddressSpaceTo(40)) _exit(99); _exit(run() ? 0 : 1); },
//               ::testing::ExitedWithCode(0), "");
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <fstream>
#include <string>

// AddressSanitizer's shadow takes terabytes of address space and maps more
// as it goes: under it no bound leaves room to run, and such tests skip.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSpaceCanBeBounded = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSpaceCanBeBounded = false;
#else
inline constexpr bool kAddressSpaceCanBeBounded = true;
#endif
#else
inline constexpr bool kAddressSpaceCanBeBounded = true;
#endif

// roomMb megabytes above the current virtual size; false when it cannot be read or set.
inline bool BoundAddressSpaceTo(size_t roomMb) {
  size_t vmKb = 0;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) vmKb = std::stoul(line.substr(7));
  if (vmKb == 0) return false;
  const rlim_t bound = rlim_t(vmKb + roomMb * 1024) * 1024;
  const rlimit limit{bound, bound};
  return setrlimit(RLIMIT_AS, &limit) == 0;
}
