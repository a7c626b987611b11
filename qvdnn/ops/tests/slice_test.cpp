/*
 * Checks the Slice operator by running it on small float tensors and comparing shape, values and
 * status. A helper fills the input with its own flat indices, so an output value tells which
 * element it came from; the first test uses it for ranges that must work. The second test sets up
 * a tester for each table row itself, because it needs the status and message of a refused run
 * rather than an output.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_slice(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::testing::OpTester;

namespace {

struct SliceRun {
  std::vector<index_t> shape;
  std::vector<float> values;
};

// The tester is destroyed when this returns, so shape and values are copied into the result.
// EXPECT_EQ is used because ASSERT_EQ does not compile in a function that returns a value.
SliceRun slice(const std::vector<index_t>& shape, std::vector<int64_t> starts, std::vector<int64_t> ends,
               std::vector<int64_t> axes) {
  OpTester t;
  qvd::ops::register_slice(t.registry());
  size_t n = 1;
  for (index_t d : shape) n *= d;
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = static_cast<float>(i);
  t.add_input<float>("x", shape, x);
  auto op = t.op("Slice", "s").input("x").output("y").arg("starts", starts).arg("ends", ends).arg("axes", axes);
  EXPECT_EQ(t.run(op), Status::SUCCESS);
  return {t.tensor("y")->shape(), t.values<float>("y")};
}

}  // namespace

TEST(Slice, LastAxis) {
  // Starts are inclusive and ends exclusive: 1 to 4 keeps columns 1, 2 and 3, which in the second
  // row, beginning at 5, are 6, 7 and 8.
  SliceRun r = slice({2, 5}, {1}, {4}, {-1});
  EXPECT_EQ(r.shape, (std::vector<index_t>{2, 3}));
  EXPECT_EQ(r.values, (std::vector<float>{1, 2, 3, 6, 7, 8}));
  r = slice({2, 2, 3}, {0}, {3}, {2});
  EXPECT_EQ(r.values.size(), 12u);
  // An empty range inside the axis is valid and gives a dimension of 0, whereas the table below
  // refuses 5 to 5, where the start is already past the last index, 4.
  EXPECT_EQ(slice({2, 5}, {2}, {2}, {1}).shape, (std::vector<index_t>{2, 0}));
}

// Ranges the input does not hold, an axis other than the last, lists of
// other than one value (refused when the engine is created) and a scalar
// input fail with a status.
TEST(Slice, DamagedRangesFailWithStatus) {
  const std::vector<int64_t> kNoAxes{-99};  // no "axes" argument at all
  const struct {
    std::vector<index_t> shape;
    std::vector<int64_t> starts, ends, axes;
    Status::Code code;
    const char* message;
  } cases[] = {
      {{2, 5}, {0}, {5}, {1}, Status::SUCCESS, ""},
      {{2, 5}, {5}, {5}, {-1}, Status::INVALID_ARGS, "The starts and ends caused over range error."},
      {{2, 5}, {0}, {6}, {-1}, Status::INVALID_ARGS, "The starts and ends caused over range error."},
      {{2, 5}, {-1}, {2}, {-1}, Status::INVALID_ARGS, "The starts and ends caused over range error."},
      {{2, 5}, {3}, {1}, {-1}, Status::INVALID_ARGS, "output_dim should >= 0"},
      {{2, 5}, {0}, {2}, {0}, Status::INVALID_ARGS, "only support slicing at the last axis."},
      {{}, {0}, {1}, {-1}, Status::INVALID_ARGS, "The input dim size should >= 1"},
      {{2, 5}, {0, 1}, {2, 2}, {-1}, Status::INVALID_ARGS, "\"starts\" holds 2 values"},
      {{2, 5}, {}, {2}, {-1}, Status::INVALID_ARGS, "\"starts\" holds 0 values"},
      {{2, 5}, {0}, {int64_t{1} << 32}, {-1}, Status::INVALID_ARGS, "\"ends\" holds 4294967296"},
      {{2, 5}, {0}, {2}, kNoAxes, Status::INVALID_ARGS, "\"axes\" is missing"},
  };
  for (const auto& c : cases) {
    OpTester t;
    qvd::ops::register_slice(t.registry());
    size_t n = 1;
    // The scalar row has no dimensions, so the product stays 1 and its tensor still gets one
    // value.
    for (index_t d : c.shape) n *= d;
    t.add_input<float>("x", c.shape, std::vector<float>(n));
    auto op = t.op("Slice", "s").input("x").output("y").arg("starts", c.starts).arg("ends", c.ends);
    if (c.axes != kNoAxes) op.arg("axes", c.axes);
    const Status status = t.check_and_run(op);
    EXPECT_EQ(status.code(), c.code) << c.message << ": " << status.information();
    EXPECT_NE(status.information().find(c.message), std::string::npos) << status.information();
  }
}
