#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_cast(OpRegistry*);
}  // namespace qvd::ops

using qvd::DataType;
using qvd::Status;
using qvd::testing::OpTester;

namespace {

template <typename Src, typename Dst>
std::vector<Dst> cast(const std::vector<Src>& x, DataType out_type) {
  OpTester t;
  qvd::ops::register_cast(t.registry());
  t.add_input<Src>("x", {static_cast<qvd::index_t>(x.size())}, x);
  auto op = t.op("Cast", "cast").input("x").output("y").output_type(out_type).arg(
      "T", static_cast<int>(qvd::DataTypeOf<Src>::value));
  EXPECT_EQ(t.run(op), Status::SUCCESS);
  return t.values<Dst>("y");
}

}  // namespace

TEST(Cast, FromFloat) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ((cast<float, float>({1.5f, -2.25f}, qvd::DT_FLOAT)), (std::vector<float>{1.5f, -2.25f}));
  EXPECT_EQ((cast<float, int32_t>({-2.7f, 2.7f, 0.f, 3e9f, -3e9f, nan}, qvd::DT_INT32)),
            (std::vector<int32_t>{-2, 2, 0, 2147483647, -2147483647 - 1, 0}));
  // Truncated toward zero, then clamped to the byte range.
  EXPECT_EQ((cast<float, uint8_t>({255.9f, 256.f, -0.5f, -1.f, 300.f, 7.9f, nan}, qvd::DT_UINT8)),
            (std::vector<uint8_t>{255, 255, 0, 0, 255, 7, 0}));
}

TEST(Cast, FromInt32) {
  EXPECT_EQ((cast<int32_t, float>({-3, 16777217}, qvd::DT_FLOAT)), (std::vector<float>{-3.f, 16777216.f}));
  EXPECT_EQ((cast<int32_t, int32_t>({-3, 9}, qvd::DT_INT32)), (std::vector<int32_t>{-3, 9}));
  EXPECT_EQ((cast<int32_t, uint8_t>({7, 256 + 5, -1}, qvd::DT_UINT8)), (std::vector<uint8_t>{7, 5, 255}));
}

TEST(CastDeathTest, UnsupportedOutput) {
  EXPECT_DEATH((cast<float, float>({1.f}, qvd::DT_HALF)), "Unknown type: 3");
}
