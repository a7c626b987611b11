/*
 * Runs the Reduce operator through OpTester and compares its results with values worked out by
 * hand. Input dimensions are first grouped into alternating runs of kept and reduced lengths, and
 * a kernel for that grouping and element type then computes the mean, minimum, maximum or product.
 * The early tests look at the grouping and the output shape, the middle ones at float and uint8
 * values, and the last ones at empty input and at arguments that must come back as an error
 * status. Each case builds its own tester, so no state passes between cases.
 */
#include "qvdnn/ops/reduce.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvdnn/ops/tests/op_tester.h"

namespace qvd {
namespace ops {
namespace test {
namespace {

// One input shape and axis list with the grouping and output shape expected from it. Dimensions of
// length 1 drop out of the grouping, and neighbours that are both kept or both reduced multiply
// into one run.
struct SimplifyCase {
  std::vector<index_t> shape;
  // Negative axes count from the end. An empty list means the argument is not passed, which
  // reduces every axis.
  std::vector<int64_t> axis;
  bool keep_dims;
  // With 1, the axes of a 4-D float input are given in NHWC order and mapped to NCHW: {1, 2}
  // reduces dimensions 2 and 3, and -1 reduces dimension 1, the channels.
  int data_format;
  std::vector<int32_t> data_reshape;
  // Tells which runs are reduced, since runs alternate and the lengths alone do not show it. For
  // {2, 3, 4, 5, 6} over axes 0, 1 and 3 the runs are 2 * 3 = 6 reduced, 4 kept, 5 reduced and 6
  // kept, so this is true.
  bool reduce_first_axis;
  std::vector<index_t> out_shape;
};

TEST(Reduce, SimplifiesShapes) {
  const SimplifyCase cases[] = {
      {{1, 32, 64, 64}, {2, 3}, true, 0, {32, 4096}, false, {1, 32, 1, 1}},
      {{1, 32, 64, 64}, {1, 2}, true, 1, {32, 4096}, false, {1, 32, 1, 1}},
      {{1, 4, 5, 6}, {-1}, false, 1, {4, 30}, true, {1, 5, 6}},
      {{2, 1, 3}, {0}, false, 0, {2, 3}, true, {1, 3}},
      {{2, 1, 3}, {0}, true, 0, {2, 3}, true, {1, 1, 3}},
      {{2, 3, 4}, {1}, false, 0, {2, 3, 4}, false, {2, 4}},
      {{4, 5}, {}, false, 0, {20}, true, {}},
      {{4, 5}, {}, true, 0, {20}, true, {1, 1}},
      {{4, 1}, {1}, false, 0, {4}, false, {4}},
      {{1, 4, 5, 6}, {-3}, false, 0, {4, 30}, true, {1, 5, 6}},
      {{2, 3, 4, 5, 6}, {0, 1, 3}, false, 0, {6, 4, 5, 6}, true, {4, 6}},
  };
  for (const SimplifyCase& c : cases) {
    // The element count is the product of the dimensions, and the values themselves do not matter
    // here.
    index_t n = 1;
    for (index_t d : c.shape) n *= d;
    OpTester t("Reduce");
    t.input("x", c.shape, std::vector<float>(n, 1.f));
    if (!c.axis.empty()) t.arg("axis", c.axis);
    t.arg("keepdims", c.keep_dims);
    if (c.data_format) t.arg("has_data_format", c.data_format);
    ASSERT_TRUE(t.run() == Status::SUCCESS);
    // The grouping is not part of the output tensor, so it is read from the operator after the
    // run. The assertion below stops the test before a null pointer is used.
    auto* op = dynamic_cast<ReduceOp<float>*>(t.op());
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->data_reshape(), c.data_reshape);
    EXPECT_EQ(op->reduce_first_axis(), c.reduce_first_axis);
    EXPECT_EQ(t.shape(), c.out_shape);
  }
}

// The same arguments on a float input would map axes 1 and 2 to 2 and 3 and give {1, 2, 1, 1}. For
// uint8 they are taken as they stand, so the last dimension of 4 survives.
TEST(Reduce, Uint8DoesNotMapDataFormatAxes) {
  OpTester t("Reduce");
  t.input("x", {1, 2, 3, 4}, std::vector<uint8_t>(24, 7));
  t.arg("T", int{DT_UINT8}).arg("axis", std::vector<int64_t>{1, 2}).arg("keepdims", true);
  t.arg("has_data_format", 1).quant("x", 0.5f, 3);
  ASSERT_TRUE(t.run() == Status::SUCCESS);
  EXPECT_EQ(t.shape(), (std::vector<index_t>{1, 1, 1, 4}));
  // The output takes over the input's scale and zero point.
  EXPECT_EQ(t.tensor()->scale(), 0.5f);
  EXPECT_EQ(t.tensor()->zero_point(), 3);
}

// A kernel run with its exact result. In the labels K is a kept run and R a reduced one, each
// followed by its length.
struct KernelCase {
  const char* what;
  // The labels below pair 0 with mean, 1 with min, 2 with max and 3 with product. Type 9 still
  // succeeds because its only reduced dimension has length 1, so the input is copied.
  int type;
  std::vector<index_t> shape;
  std::vector<int64_t> axis;
  std::vector<float> in;
  std::vector<float> out;
};

TEST(Reduce, FloatKernels) {
  std::vector<float> x24(24);
  // Each element holds its own index, so results follow from positions: the mean over axes 0 and 2
  // of {2, 3, 4} starts with 0..3 and 12..15, which average 7.5.
  for (int i = 0; i < 24; ++i) x24[i] = float(i);
  const KernelCase cases[] = {
      {"mean [R4]", 0, {4}, {0}, {1, 2, 3, 4}, {2.5f}},
      {"mean [K2,R3]", 0, {2, 3}, {1}, {1, 2, 3, 4, 5, 6}, {2, 5}},
      // One reduced group divides its sum by the count; more groups multiply by
      // its inverse (1.66666663 and 1.66666675 for 5 / 3).
      {"mean [R3] of 5 / 3", 0, {3}, {0}, {1, 2, 2}, {5.f / 3.f}},
      {"mean [K2,R3] of 5 / 3", 0, {2, 3}, {1}, {1, 2, 2, 2, 2, 1}, {5.f * (1.f / 3.f), 5.f * (1.f / 3.f)}},
      {"mean [R2,K3]", 0, {2, 3}, {0}, {1, 2, 3, 4, 5, 6}, {2.5f, 3.5f, 4.5f}},
      {"prod", 3, {3}, {0}, {2, 3, 4}, {24}},
      {"min", 1, {3}, {0}, {-1, 5, 0}, {-1}},
      {"max", 2, {3}, {0}, {-1, 5, 0}, {5}},
      {"max [K2,R3,K4]", 2, {2, 3, 4}, {1}, x24, {8, 9, 10, 11, 20, 21, 22, 23}},
      {"mean [R2,K3,R4]", 0, {2, 3, 4}, {0, 2}, x24, {7.5f, 11.5f, 15.5f}},
      {"sum-free copy", 9, {4, 1}, {1}, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"mean [R2,K2,R2,K3]", 0, {2, 2, 2, 3}, {0, 2}, x24, {7.5f, 8.5f, 9.5f, 13.5f, 14.5f, 15.5f}},
      {"min [K2,R2,K2,R3]", 1, {2, 2, 2, 3}, {1, 3}, x24, {0, 3, 12, 15}},
  };
  for (const KernelCase& c : cases) {
    OpTester t("Reduce");
    t.input("x", c.shape, c.in).arg("reduce_type", c.type).arg("axis", c.axis);
    ASSERT_TRUE(t.run() == Status::SUCCESS) << c.what;
    // The comparison is exact, with no tolerance, so a change in how a mean is rounded shows up
    // here.
    EXPECT_EQ(t.values(), c.out) << c.what;
  }
}

// Without "reduce_type", "axis" and "keepdims": the mean over every axis,
// as a scalar.
TEST(Reduce, DefaultsAreMeanOverAllAxes) {
  OpTester t("Reduce");
  t.input("x", {2, 2}, std::vector<float>{1, 2, 3, 6});
  ASSERT_TRUE(t.run() == Status::SUCCESS);
  // A scalar has an empty shape but still holds one value, here 12 / 4 = 3.
  EXPECT_EQ(t.shape(), (std::vector<index_t>{}));
  EXPECT_EQ(t.values(), (std::vector<float>{3}));
}

// Means round to the nearest integer with halves going up: 1.5 gives 2, 127.5 gives 128, 5 / 3
// gives 2 and 31 / 3 gives 10. No axis is passed, so each input reduces to a single byte.
TEST(Reduce, Uint8Kernels) {
  const struct {
    int type;
    std::vector<uint8_t> in;
    uint8_t out;
  } cases[] = {
      {0, {1, 2}, 2},        {0, {0, 255}, 128}, {0, {1, 2, 2}, 2},
      {0, {10, 10, 11}, 10}, {1, {9, 3, 7}, 3},  {2, {9, 3, 7}, 9},
  };
  for (const auto& c : cases) {
    OpTester t("Reduce");
    t.input("x", {static_cast<index_t>(c.in.size())}, c.in);
    t.arg("T", int{DT_UINT8}).arg("reduce_type", c.type);
    ASSERT_TRUE(t.run() == Status::SUCCESS);
    EXPECT_EQ(t.values<uint8_t>(), std::vector<uint8_t>{c.out});
  }
  // Three groups, kept first: 8 outputs.
  std::vector<uint8_t> x24(24);
  for (int i = 0; i < 24; ++i) x24[i] = uint8_t(i);
  OpTester t("Reduce");
  t.input("x", {2, 3, 4}, x24).arg("T", int{DT_UINT8}).arg("reduce_type", 2);
  t.arg("axis", std::vector<int64_t>{1});
  ASSERT_TRUE(t.run() == Status::SUCCESS);
  EXPECT_EQ(t.values<uint8_t>(), (std::vector<uint8_t>{8, 9, 10, 11, 20, 21, 22, 23}));
}

// Three outputs remain although no element feeds them. The minimum over nothing is expected to be
// 0, not some largest float.
TEST(Reduce, EmptyInputReducesToZeros) {
  OpTester t("Reduce");
  t.input("x", {0, 3}, std::vector<float>{})
      .arg("reduce_type", 1)
      .arg("axis", std::vector<int64_t>{0});
  ASSERT_TRUE(t.run() == Status::SUCCESS);
  EXPECT_EQ(t.values(), (std::vector<float>{0, 0, 0}));
}

// Axes the input does not have, reduce types the element type has no
// kernel for, axes past 32 bits (both refused when the engine is created)
// and inputs whose dimensions group into no or more than four runs fail with
// a status.
TEST(Reduce, DamagedReductionsFailWithStatus) {
  // The two leading rows succeed, which shows that the setup itself is valid and that the later
  // rows fail because of their own arguments.
  const struct {
    const char* what;
    int type;
    std::vector<int64_t> axis;
    std::vector<index_t> shape;
    bool u8;
    Status::Code code;
    // A part of the status text, not all of it. The empty string of the successful rows is found
    // in any text.
    const char* message;
  } cases[] = {
      {"mean of the last axis", 0, {1}, {2, 3}, false, Status::SUCCESS, ""},
      {"uint8 max", 2, {}, {4}, true, Status::SUCCESS, ""},
      {"axis before the first", 0, {-4}, {2, 2, 2, 2}, false, Status::INVALID_ARGS, "Axis is over range."},
      {"axis past the rank", 0, {4}, {2, 2, 2, 2}, false, Status::INVALID_ARGS, "Axis is over range."},
      {"64-bit axis", 0, {int64_t{1} << 35}, {2, 2}, false, Status::INVALID_ARGS, "\"axis\" holds 34359738368"},
      {"uint8 product", 3, {}, {4}, true, Status::INVALID_ARGS, "\"reduce_type\" = 3 is out of range"},
      {"float type 7", 7, {}, {4}, false, Status::INVALID_ARGS, "\"reduce_type\" = 7 is out of range"},
      {"negative type", -1, {}, {4}, false, Status::INVALID_ARGS, "\"reduce_type\" = -1 is out of range"},
      {"only ones", 0, {}, {1, 1}, false, Status::INVALID_ARGS, "not implemented data reshape size 0"},
      {"five alternating runs", 0, {0, 2, 4}, {2, 3, 4, 5, 6}, false, Status::INVALID_ARGS,
       "not implemented data reshape size 5"},
  };
  for (const auto& c : cases) {
    index_t n = 1;
    for (index_t d : c.shape) n *= d;
    OpTester t("Reduce");
    // The "T" argument has to agree with the element type of the input, so both are set together.
    if (c.u8) {
      t.input("x", c.shape, std::vector<uint8_t>(n, 1)).arg("T", int{DT_UINT8});
    } else {
      t.input("x", c.shape, std::vector<float>(n, 1));
    }
    t.arg("reduce_type", c.type);
    if (!c.axis.empty()) t.arg("axis", c.axis);
    const Status status = t.run_checked();
    EXPECT_EQ(status.code(), c.code) << c.what << ": " << status.information();
    EXPECT_NE(status.information().find(c.message), std::string::npos) << c.what << ": " << status.information();
  }
}

}  // namespace
}  // namespace test
}  // namespace ops
}  // namespace qvd
