/*
 * Runs Cast between float, int32 and uint8 and checks truncation, out-of-range values and NaN,
 * then the refusal of unsuitable types. The cast helper takes the source and destination as
 * template types and runs one conversion that has to succeed; failures are tested with a separate
 * tester.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "qvdnn/ops/tests/expect_status.h"
#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_cast(OpRegistry*);
}  // namespace qvd::ops

using qvd::DataType;
using qvd::Status;
using qvd::test::expect_status;
using qvd::testing::OpTester;

namespace {

// Dst and out_type have to name the same type, because the output is created by out_type but read
// back as Dst. The T argument is derived from Src, so it cannot disagree with the input.
template <typename Src, typename Dst>
std::vector<Dst> cast(const std::vector<Src>& x, DataType out_type) {
  OpTester t;
  qvd::ops::register_cast(t.registry());
  t.add_input<Src>("x", {static_cast<qvd::index_t>(x.size())}, x);
  auto op = t.op("Cast", "cast").input("x").output("y").output_type(out_type).arg(
      "T", static_cast<int>(qvd::DataTypeOf<Src>::value));
  // This has to be an EXPECT, since the fatal ASSERT macros need a function that returns void.
  EXPECT_EQ(t.run(op), Status::SUCCESS);
  return t.values<Dst>("y");
}

}  // namespace

TEST(Cast, FromFloat) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The extra parentheses keep the macro from splitting its arguments at the comma between the
  // template types.
  EXPECT_EQ((cast<float, float>({1.5f, -2.25f}, qvd::DT_FLOAT)), (std::vector<float>{1.5f, -2.25f}));
  // 2^31 is the first float past the int32 range.
  EXPECT_EQ((cast<float, int32_t>({-2.7f, 2.7f, 0.f, 3e9f, -3e9f, nan, 2147483648.f}, qvd::DT_INT32)),
            (std::vector<int32_t>{-2, 2, 0, 2147483647, -2147483647 - 1, 0, 2147483647}));
  // Truncated toward zero to 32 bits, of which the low byte is kept.
  EXPECT_EQ((cast<float, uint8_t>({255.9f, 256.f, -0.5f, -1.f, 300.f, 7.9f, nan}, qvd::DT_UINT8)),
            (std::vector<uint8_t>{255, 0, 0, 255, 44, 7, 0}));
}

TEST(Cast, FromInt32) {
  // 16777217 is 2^24 + 1, halfway between two floats, and rounds to the even one, 16777216.
  EXPECT_EQ((cast<int32_t, float>({-3, 16777217}, qvd::DT_FLOAT)), (std::vector<float>{-3.f, 16777216.f}));
  EXPECT_EQ((cast<int32_t, int32_t>({-3, 9}, qvd::DT_INT32)), (std::vector<int32_t>{-3, 9}));
  // Only the low byte is kept, with no clamping: 261 becomes 5 and -1 becomes 255.
  EXPECT_EQ((cast<int32_t, uint8_t>({7, 256 + 5, -1}, qvd::DT_UINT8)), (std::vector<uint8_t>{7, 5, 255}));
}

// Types of a damaged model fail with a status.
TEST(Cast, DamagedTypesFailWithStatus) {
  const struct {
    const char* what;
    bool uint8_input;
    DataType out_type;
    Status::Code code;
    const char* message;
  } cases[] = {
      {"float to int32", false, qvd::DT_INT32, Status::SUCCESS, ""},
      {"half output", false, qvd::DT_HALF, Status::INVALID_ARGS, "Unknown type: 3"},
      {"uint8 input read as float", true, qvd::DT_INT32, Status::INVALID_ARGS, "1-byte elements"},
  };
  for (const auto& c : cases) {
    OpTester t;
    qvd::ops::register_cast(t.registry());
    if (c.uint8_input) {
      t.add_input<uint8_t>("x", {64}, std::vector<uint8_t>(64, 1));
    } else {
      t.add_input<float>("x", {64}, std::vector<float>(64, 1));
    }
    // T claims float input in every case. In the uint8 case the tensor has 64 bytes where 64
    // floats would need 256.
    auto op = t.op("Cast", "cast").input("x").output("y").output_type(c.out_type).arg(
        "T", static_cast<int>(qvd::DT_FLOAT));
    const Status status = t.check_and_run(op);
    expect_status(status, c.code, c.message, c.what);
  }
}
