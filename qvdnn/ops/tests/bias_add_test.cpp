/*
 * Runs BiasAdd and checks which dimension the bias runs along, and that unsuitable biases and
 * types are refused. The bias_add helper builds both inputs, sets has_data_format and returns the
 * status with the values, which most directly feeds the first two tests. The last test sets up its
 * own tester so that it can vary the element types of the bias and the output.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvdnn/ops/tests/expect_status.h"
#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_bias_add(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::test::expect_status;
using qvd::testing::OpTester;

namespace {

// values stays empty unless status is SUCCESS.
struct Result {
  Status status;
  std::vector<float> values;
};

Result bias_add(const std::vector<index_t>& shape, const std::vector<float>& x,
                const std::vector<index_t>& bias_shape, const std::vector<float>& bias, int has_data_format) {
  OpTester t(2);
  qvd::ops::register_bias_add(t.registry());
  t.add_input<float>("x", shape, x);
  t.add_input<float>("b", bias_shape, bias);
  auto op = t.op("BiasAdd", "ba").inputs({"x", "b"}).output("y").arg("has_data_format", has_data_format);
  Result r{t.run(op), {}};
  if (r.status == Status::SUCCESS) {
    // The bias never changes the shape, so this is checked here for every successful call of the
    // helper.
    EXPECT_EQ(t.tensor("y")->shape(), shape);
    r.values = t.values<float>("y");
  }
  return r;
}

}  // namespace

TEST(BiasAdd, LastDimensionOrChannels) {
  // The three biases repeat for each row: the second row {4, 5, 6} becomes {14, 25, 36}.
  EXPECT_EQ(bias_add({2, 3}, {1, 2, 3, 4, 5, 6}, {3}, {10, 20, 30}, 0).values,
            (std::vector<float>{11, 22, 33, 14, 25, 36}));
  // [1, 2, 1, 2]: without a data format the bias runs along the last
  // dimension, with one along dimension 1.
  const std::vector<float> x{1, 2, 3, 4};
  EXPECT_EQ(bias_add({1, 2, 1, 2}, x, {2}, {10, 100}, 0).values, (std::vector<float>{11, 102, 13, 104}));
  // Dimension 1 splits x into the planes {1, 2} and {3, 4}, so the first gets 10 on both values
  // and the second gets 100.
  EXPECT_EQ(bias_add({1, 2, 1, 2}, x, {2}, {10, 100}, 1).values, (std::vector<float>{11, 12, 103, 104}));
  // Three dimensions ignore the flag.
  EXPECT_EQ(bias_add({1, 2, 2}, x, {2}, {10, 100}, 1).values, (std::vector<float>{11, 102, 13, 104}));
}

TEST(BiasAdd, ShortBiasIsRefused) {
  EXPECT_EQ(bias_add({2, 3}, std::vector<float>(6), {2}, {1, 2}, 0).status, Status::INVALID_ARGS);
  // The bias of two would fit the last dimension, but with the flag set it has to cover the three
  // channels of dimension 1.
  EXPECT_EQ(bias_add({1, 3, 2, 2}, std::vector<float>(12), {2}, {1, 2}, 1).status, Status::INVALID_ARGS);
  // A scalar input has no dimension for the bias to run along.
  EXPECT_EQ(bias_add({}, {1}, {1}, {1}, 0).status, Status::INVALID_ARGS);
}

// Shapes and types of a damaged model fail with a status.
TEST(BiasAdd, DamagedModelsFailWithStatus) {
  // The input is {64, 3} throughout, and the 2-D bias {1, 3} still holds three values, so its rank
  // alone is wrong.
  const struct {
    const char* what;
    std::vector<index_t> bias_shape;
    bool uint8_bias;
    int output_type;  // -1: the operator's
    Status::Code code;
    const char* message;
  } cases[] = {
      {"one value per channel", {3}, false, -1, Status::SUCCESS, ""},
      {"2-D bias", {1, 3}, false, -1, Status::INVALID_ARGS, "bias must be 1-dimensional. 2"},
      {"uint8 bias", {3}, true, -1, Status::INVALID_ARGS, "1-byte elements"},
      {"uint8 output", {3}, false, qvd::DT_UINT8, Status::INVALID_ARGS, "1-byte elements"},
  };
  for (const auto& c : cases) {
    OpTester t;
    qvd::ops::register_bias_add(t.registry());
    t.add_input<float>("x", {64, 3}, std::vector<float>(192, 1));
    if (c.uint8_bias) {
      t.add_input<uint8_t>("b", c.bias_shape, {1, 2, 3});
    } else {
      t.add_input<float>("b", c.bias_shape, {1, 2, 3});
    }
    auto op = t.op("BiasAdd", "ba").inputs({"x", "b"}).output("y");
    // A value of -1 leaves the output type unset; DT_UINT8 asks for one-byte output from float
    // inputs.
    if (c.output_type >= 0) op.output_type(static_cast<qvd::DataType>(c.output_type));
    const Status status = t.check_and_run(op);
    expect_status(status, c.code, c.message, c.what);
  }
}
