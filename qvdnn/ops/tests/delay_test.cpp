/*
 * Checks that Delay moves frames later along the second dimension, fills the freed places with
 * zeros and drops the frames pushed off the end. Each case runs in its own engine, and the good
 * ones run twice to show that no frames are kept between runs. A second test covers a missing or
 * zero offset and an input without a frame dimension.
 */
#include <gtest/gtest.h>

#include <vector>

#include "qvdnn/ops/tests/expect_status.h"
#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_delay(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::testing::OpTester;

TEST(Delay, ShiftsFramesLaterWithinEachRun) {
  struct Case {
    std::vector<index_t> shape;
    std::vector<float> want;
  };
  // The offset -2 is a delay of two frames. In {2, 3, 1} each batch is shifted on its own: 1, 2, 3
  // becomes 0, 0, 1 and 4, 5, 6 becomes 0, 0, 4.
  const Case cases[] = {
      {{1, 5, 3}, {0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {{2, 3, 1}, {0, 0, 1, 0, 0, 4}},
      {{2, 2}, {0, 0, 0, 0}},  // no more frames than the delay
  };
  for (const Case& c : cases) {
    index_t n = 1;
    for (index_t d : c.shape) n *= d;
    std::vector<float> x(static_cast<size_t>(n));
    // The values start at 1, so that a moved element cannot be mistaken for the zero fill.
    for (size_t i = 0; i < x.size(); ++i) x[i] = float(i + 1);
    OpTester t(3);
    qvd::ops::register_delay(t.registry());
    t.add_input<float>("x", c.shape, x);
    auto op = t.op("Delay", "d").input("x").output("y").arg("offset", -2);
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    EXPECT_EQ(t.tensor("y")->shape(), c.shape);
    EXPECT_EQ(t.values<float>("y"), c.want);
    // Nothing is carried into the next run.
    ASSERT_EQ(t.run_again(), Status::SUCCESS);
    EXPECT_EQ(t.values<float>("y"), c.want);
  }
}

// A damaged offset is refused when the engine is created, an input of
// too low a rank when the operator runs.
TEST(Delay, DamagedModelsFailWithStatus) {
  struct Case {
    const char* what;
    std::vector<index_t> shape;
    bool has_offset;
    // The width is 64 bits because one row asks for a delay of 2147483648 frames, which is one
    // more than a 32-bit int can hold as a positive number.
    int64_t offset;
    const char* message;
  };
  const Case cases[] = {
      {"no offset", {1, 3, 2}, false, 0, "offset param should be negative."},
      {"offset 0", {1, 3, 2}, true, 0, "offset param should be negative."},
      {"rank 1 input", {3}, true, -1, "input's rank should >= 2."},
      {"good", {1, 3, 2}, true, -1, ""},
      {"good, delay past the frames", {1, 3, 2}, true, -(int64_t{1} << 31), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpTester t(1);
    qvd::ops::register_delay(t.registry());
    t.add_input<float>("x", c.shape, {1, 2, 3, 4, 5, 6});
    auto op = t.op("Delay", "d").input("x").output("y");
    // Without the argument the operator must answer as it does for an offset of 0.
    if (c.has_offset) op.arg("offset", c.offset);
    qvd::test::expect_status(t.check_and_run(op), c.message);
  }
}
