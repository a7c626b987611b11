/*
 * Generates 64 unique strings and checks each one character by character against the UUID text
 * form, then checks that none repeats.
 */
#include "platform/foundation/NSProcessInfo.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Unique strings are random (version 4, variant 1) UUIDs in capitals.
TEST(ProcessInfoRules, UniqueStringsAreVersionFourUUIDs) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string u = NSProcessInfo::processInfo().globallyUniqueString();
    ASSERT_EQ(u.size(), 36u) << u;
    for (size_t k = 0; k < u.size(); ++k) {
      // Hyphens separate groups of 8, 4, 4, 4 and 12 digits, so the second falls at 8 + 1 + 4 =
      // 13.
      if (k == 8 || k == 13 || k == 18 || k == 23)
        EXPECT_EQ(u[k], '-') << u;
      else
        EXPECT_NE(std::string("0123456789ABCDEF").find(u[k]), std::string::npos) << u;
    }
    EXPECT_EQ(u[14], '4') << u;
    EXPECT_NE(std::string("89AB").find(u[19]), std::string::npos) << u;
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
