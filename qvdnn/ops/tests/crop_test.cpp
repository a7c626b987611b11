/*
 * Tests the Crop operator through a small engine built afresh for each case: register the
 * operator, add tensors, describe the op, run it, then read the output tensor or the status. The
 * window tests share one helper that numbers the data 0, 1, 2 and so on, so that each output value
 * names the element it was copied from. The damaged-model test builds its ops itself, because it
 * has to leave out the offsets and vary the number of inputs.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "qvdnn/ops/tests/expect_status.h"
#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_crop(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::test::expect_status;
using qvd::testing::OpTester;

namespace {

struct CropRun {
  std::vector<index_t> shape;
  std::vector<float> values;
};

CropRun crop(const std::vector<index_t>& data, const std::vector<index_t>& ref, std::vector<int64_t> offset,
             int has_data_format = 0) {
  OpTester t;
  qvd::ops::register_crop(t.registry());
  size_t n = 1;
  for (index_t d : data) n *= d;
  std::vector<float> x(n);
  std::iota(x.begin(), x.end(), 0.f);
  t.add_input<float>("x", data, x);
  // The reference tensor gets no values, as the expected results depend only on its shape.
  t.add_input<float>("r", ref, {});
  auto op = t.op("Crop", "crop").inputs({"x", "r"}).output("y").arg("offset", offset).arg("has_data_format",
                                                                                            has_data_format);
  // EXPECT and not ASSERT, because a fatal assertion only compiles in a function that returns
  // void.
  EXPECT_EQ(t.run(op), Status::SUCCESS);
  return {t.tensor("y")->shape(), t.values<float>("y")};
}

}  // namespace

TEST(Crop, WindowByReferenceAndOffsets) {
  // Rows and columns 2 to 5 of every channel.
  const CropRun r = crop({1, 3, 8, 8}, {1, 3, 4, 4}, {-1, -1, 2, 2});
  EXPECT_EQ(r.shape, (std::vector<index_t>{1, 3, 4, 4}));
  // A channel holds 64 values and a row 8, so the first value of channel 1 is 64 + 2 * 8 + 2 = 82.
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(r.values[(c * 4 + y) * 4 + x], c * 64 + (y + 2) * 8 + x + 2);
  // An offset on the batch skips whole images.
  const CropRun b = crop({3, 1, 1, 2}, {2, 1, 1, 2}, {1, -1, -1, -1});
  EXPECT_EQ(b.shape, (std::vector<index_t>{2, 1, 1, 2}));
  EXPECT_EQ(b.values, (std::vector<float>{2, 3, 4, 5}));
  // Negative offsets keep the data's dimension whatever the reference says.
  EXPECT_EQ(crop({2, 3, 4, 5}, {1, 1, 1, 1}, {-1, -1, -1, -1}).shape, (std::vector<index_t>{2, 3, 4, 5}));
  // NHWC offsets (0, 1, 2, 2) are (0, 2, 1, 2) in NCHW: channels from 2,
  // rows from 1, columns from 2.
  const CropRun f = crop({1, 4, 4, 4}, {1, 2, 2, 2}, {0, 1, 2, 2}, 1);
  // The first value is 2 * 16 + 1 * 4 + 2 = 38; channel 3 starts 16 later, at 54.
  EXPECT_EQ(f.values, (std::vector<float>{38, 39, 42, 43, 54, 55, 58, 59}));
}

// Arguments, input lists and shapes of a damaged model fail with a status
// (the arguments and inputs when the engine is created).
TEST(Crop, DamagedModelsFailWithStatus) {
  // Each failing row has one defect. The window past the rows needs 5 + 4 = 9 rows where the data
  // has 8.
  const struct {
    const char* what;
    std::vector<index_t> data;
    int inputs;
    std::vector<int64_t> offset;  // empty: none
    Status::Code code;
    const char* message;
  } cases[] = {
      {"window inside", {1, 3, 8, 8}, 2, {0, 0, 2, 2}, Status::SUCCESS, ""},
      {"three offsets", {1, 3, 8, 8}, 2, {0, 0, 2}, Status::INVALID_ARGS, "\"offset\" holds 3 values"},
      {"no offsets", {1, 3, 8, 8}, 2, {}, Status::INVALID_ARGS, "\"offset\" is missing"},
      {"3-D data", {3, 8, 8}, 2, {0, 0, 2, 2}, Status::INVALID_ARGS, "crop op only supports 4-dims inputs now."},
      {"window past the rows", {1, 3, 8, 8}, 2, {0, 0, 5, 2}, Status::INVALID_ARGS,
       "the crop for dimension 2 is out of bound with size 4 and offset 5"},
      {"one input", {1, 3, 8, 8}, 1, {0, 0, 0, 0}, Status::INVALID_ARGS, "Crop op needs two inputs."},
      {"three inputs", {1, 3, 8, 8}, 3, {0, 0, 0, 0}, Status::INVALID_ARGS, "Crop op needs two inputs."},
  };
  for (const auto& c : cases) {
    OpTester t;
    qvd::ops::register_crop(t.registry());
    size_t n = 1;
    for (index_t d : c.data) n *= d;
    t.add_input<float>("x", c.data, std::vector<float>(n, 1));
    t.add_input<float>("r", {1, 3, 4, 4}, {});
    auto op = t.op("Crop", "crop").input("x").output("y");
    // The count starts at 1 because "x" is already connected; with three inputs "r" is given
    // twice.
    for (int i = 1; i < c.inputs; ++i) op.input("r");
    // An empty list leaves the argument out altogether, which the missing-offset case needs.
    if (!c.offset.empty()) op.arg("offset", c.offset);
    const Status status = t.check_and_run(op);
    expect_status(status, c.code, c.message, c.what);
  }
}
