/*
 * Checks ScalarMath, which combines a one-element input with a second scalar, taken from another
 * input or from the scalar_input argument, by an operation chosen by number. A templated helper
 * builds, runs and reads back one model, and the float and int32 tables feed it their cases. The
 * int32 table covers what differs from float: truncation, zero divisors, wrapping and saturation.
 * The last two tests build their own models, one for a rank-0 input and one for models that are
 * refused beside valid ones.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <vector>

#include "qvdnn/ops/tests/expect_status.h"
#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_scalar_math(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::testing::OpTester;

namespace {

// An aggregate, so a table row can list type, index, coefficients and scalar in this order and
// drop trailing members to get the defaults.
struct Args {
  int type;
  // Side on which input 0 stands: 1 puts it first, 0 second. Type 1 on 7 with scalar 1 gives 7 - 1
  // = 6 or 1 - 7 = -6.
  int index = 1;  // -1: not given
  std::vector<float> coeff = {};
  float scalar = 1.f;
};

// x as input 0 of shape [1]; y, when given, as a rank-0 input 1.
template <typename T>
T scalar_math(const Args& a, T x, const T* y = nullptr) {
  OpTester t;
  qvd::ops::register_scalar_math(t.registry());
  t.add_input<T>("x", {1}, {x});
  auto op = t.op("ScalarMath", "sm").input("x").output("z").arg("type", a.type)
                .arg("scalar_input", a.scalar).arg("T", static_cast<int>(qvd::DataTypeOf<T>::value));
  if (a.index >= 0) op.arg("scalar_input_index", a.index);
  if (!a.coeff.empty()) op.arg("coeff", a.coeff);
  // Without y the second operand is scalar_input, so a null pointer in a table row means the
  // argument is used.
  if (y != nullptr) {
    t.add_input<T>("y", {}, {*y});
    op.input("y");
  }
  // ASSERT macros return without a value and cannot be used in a function returning T, so a failed
  // run is recorded and the lines below still execute.
  EXPECT_EQ(t.run(op), Status::SUCCESS);
  EXPECT_EQ(t.tensor("z")->shape(), (std::vector<index_t>{1}));
  return t.values<T>("z")[0];
}

}  // namespace

TEST(ScalarMath, FloatKinds) {
  const float ten = 10.f, two = 2.f;
  struct Case {
    Args args;
    float x;
    const float* y;
    float want;
  };
  // Coefficients belong to the position, not to the input: {2, 3} on 1 and 10 gives 1 * 2 + 10 * 3
  // = 32, and with the order swapped 10 * 2 + 1 * 3 = 23. Type 8 squares the difference, (3 -
  // 10)^2 = 49, and type 11 rounds -3.5 down to -4.
  const Case cases[] = {
      {{1, 1}, 7, nullptr, 6},            // SUB with the default scalar 1
      {{1, 0}, 7, nullptr, -6},           // the order swapped
      {{1, -1}, 7, nullptr, 6},           // by default input 0 comes first
      {{0, 1, {2, 3}}, 1, &ten, 32},      // SUM with coefficients
      {{0, 0, {2, 3}}, 1, &ten, 23},
      {{0}, 1, &ten, 11},
      {{2}, 3, &ten, 30},
      {{3, 1}, 1, &two, 0.5f},
      {{3, 0}, 1, &two, 2},
      {{4}, 3, &two, 2},
      {{5}, 3, &two, 3},
      {{6}, 3, nullptr, -3},
      {{7}, -3, nullptr, 3},
      {{8}, 3, &ten, 49},
      {{9, 0}, 3, &two, 9},               // POW ignores the order
      {{11, 1}, -7, &two, -4},
      {{1, 1, {}, 2.5f}, 7, nullptr, 4.5f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(scalar_math<float>(c.args, c.x, c.y), c.want) << c.args.type;
  // EQUAL writes the integer 1 or 0 into the float element.
  for (float y : {3.f, 4.f}) {
    const float z = scalar_math<float>({10}, 3.f, &y);
    int32_t bits;
    // Copying the bytes recovers the integer; read as a float, the integer 1 is a tiny denormal
    // and would not compare equal to 1.
    std::memcpy(&bits, &z, sizeof(bits));
    EXPECT_EQ(bits, y == 3.f ? 1 : 0);
  }
}

TEST(ScalarMath, Int32Kinds) {
  // Named variables because the rows hold pointers to the second operand.
  const int32_t two = 2, zero = 0, ten = 10, big = 2147483647, minus_one = -1, thirty_one = 31;
  struct Case {
    Args args;
    int32_t x;
    const int32_t* y;
    int32_t want;
  };
  // Types 3 and 11 agree here: -7 / 2 truncates to -3, where the float table rounds type 11 down
  // to -4. A zero divisor gives 0. Coefficients {0.5, 0.25} on 3 and 10 give 1.5 + 2.5 = 4;
  // truncating the products first would give 1 + 2 = 3.
  const Case cases[] = {
      {{3}, -7, &two, -3},
      {{11}, -7, &two, -3},
      {{3}, 5, &zero, 0},
      {{11}, 5, &zero, 0},
      {{3}, -2147483647 - 1, &minus_one, -2147483647 - 1},
      {{0, 1, {2, 3}}, 1, &ten, 32},
      {{0, 1, {0.5f, 0.25f}}, 3, &ten, 4},
      {{0}, big, &two, -2147483647},      // wraps
      {{8}, 3, &ten, 49},
      {{9}, 2, &ten, 1024},
      {{9}, 10, &ten, 2147483647},        // saturated
      {{9}, 2, &thirty_one, 2147483647},  // 2^31, the first value past the range
      {{7}, -1, nullptr, 1},               // ABS
      {{7}, -2147483647 - 1, nullptr, -2147483647 - 1},  // wraps
      {{10}, 4, &ten, 0},
      {{1, 0, {}, 2.9f}, 7, nullptr, -5}, // the scalar truncated to 2
  };
  for (const Case& c : cases) EXPECT_EQ(scalar_math<int32_t>(c.args, c.x, c.y), c.want) << c.args.type;
}

TEST(ScalarMath, RankZeroInput) {
  OpTester t;
  qvd::ops::register_scalar_math(t.registry());
  t.add_input<float>("x", {}, {4});
  auto op = t.op("ScalarMath", "sm").input("x").output("z").arg("type", 2).arg("scalar_input", 2.5f);
  ASSERT_EQ(t.run(op), Status::SUCCESS);
  // The output follows the input's rank: no dimensions here, against {1} in the helper above.
  EXPECT_TRUE(t.tensor("z")->shape().empty());
  EXPECT_EQ(t.values<float>("z"), (std::vector<float>{10}));
}

// A type either element type cannot compute or a sum's coefficients of
// other than two values are refused when the engine is created; inputs of
// more than one value when the operator runs.
TEST(ScalarMath, DamagedModelsFailWithStatus) {
  // Both shapes hold one value, but as a second input the rank-1 shape is refused and the rank-0
  // shape accepted.
  const std::vector<index_t> scalar, vector{1};
  const struct {
    const char* what;
    // -1 leaves the argument out, and the expected message then reports type 13.
    int64_t type;
    std::vector<float> coeff;
    std::vector<index_t> x;
    const std::vector<index_t>* y;  // the second input's shape, if any
    // Makes input 0 uint8, whose 1-byte elements do not match the 4 bytes of float and int32.
    bool int_input;
    const char* message;
  } cases[] = {
      {"no type", -1, {}, {1}, nullptr, false, "Eltwise op not support type 13"},
      {"clip", 12, {}, {1}, nullptr, false, "Eltwise op not support type 12"},
      {"sum of one coefficient", 0, {2}, {1}, nullptr, false, "sum's coeff params' size should be 2."},
      {"sum of three coefficients", 0, {2, 3, 4}, {1}, nullptr, false, "sum's coeff params' size should be 2."},
      {"sum of two coefficients", 0, {2, 3}, {1}, nullptr, false, ""},
      {"two values", 0, {}, {2}, nullptr, false, "not support input dim size1 of 2 values"},
      {"second input of rank 1", 0, {}, {1}, &vector, false, "the second input must be a scalar, not of rank 1"},
      {"uint8 input", 0, {}, {1}, nullptr, true, "1-byte elements, expected 4"},
      {"good", 2, {}, {1}, nullptr, false, ""},
      {"good, with a second input", 11, {}, {}, &scalar, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpTester t;
    qvd::ops::register_scalar_math(t.registry());
    if (c.int_input) {
      t.add_input<uint8_t>("x", c.x, {3, 4});
    } else {
      t.add_input<float>("x", c.x, {3, 4});
    }
    auto op = t.op("ScalarMath", "sm").input("x").output("z");
    if (c.type >= 0) op.arg("type", c.type);
    if (!c.coeff.empty()) op.arg("coeff", c.coeff);
    if (c.y != nullptr) {
      t.add_input<float>("y", *c.y, {2, 2});
      op.input("y");
    }
    qvd::test::expect_status(t.check_and_run(op), c.message);
  }
}
