// Flags are integer arguments: any value but 0 turns one on, and a flag that
// is present decides over its default.
#include <gtest/gtest.h>

#include <cstdint>

#include "qvdnn/core/arg_accessor.h"
#include "qvdnn/testing/net_builder.h"

namespace qvd {
namespace {

TEST(ArgAccessorFlagTest, AnyNonZeroValueIsOn) {
  const struct {
    int64_t value;
    bool on;
  } cases[] = {{0, false}, {1, true}, {2, true}, {-1, true}, {INT64_MIN, true}, {int64_t{1} << 40, true}};
  for (const auto& c : cases) {
    testing::NetBuilder b;
    b.op("X", "x").arg("flag", c.value);
    ArgAccessor args(*b.net_def().op[0]);
    EXPECT_EQ(args.get_single<bool>("flag", !c.on), c.on) << c.value;
  }
}

}  // namespace
}  // namespace qvd
