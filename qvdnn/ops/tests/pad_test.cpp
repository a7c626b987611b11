/*
 * Checks how the Pad operator fills the border of a 4-dimensional input in its constant, reflect
 * and symmetric modes, and which paddings it refuses. Paddings come as eight numbers, a before and
 * an after amount for each dimension in turn. Most inputs have a single dimension longer than 1,
 * so the flat output can be read directly as the padded row. Refusals of paddings that do not suit
 * the input arrive as a status, while a list of the wrong length ends the process.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvdnn/ops/tests/op_tester.h"

namespace qvd {
namespace ops {
namespace test {
namespace {

struct PadCase {
  const char* what;
  int type;
  std::vector<int64_t> paddings;
  int data_format;
  std::vector<index_t> out_shape;
  std::vector<float> out;
};

// Reflect (type 1) mirrors about the edge value without repeating it, so 1 2 3 with two before
// starts 3 2 1. Symmetric (type 2) repeats the edge value and starts 2 1 1. Constant (type 0) may
// pad by more than the size, here 4 on a row of 3, because it copies nothing from the input.
TEST(Pad, ModesOverOneRow) {
  const std::vector<float> row = {1, 2, 3};
  const PadCase cases[] = {
      {"reflect", 1, {0, 0, 0, 0, 0, 0, 2, 2}, 0, {1, 1, 1, 7}, {3, 2, 1, 2, 3, 2, 1}},
      {"symmetric", 2, {0, 0, 0, 0, 0, 0, 2, 2}, 0, {1, 1, 1, 7}, {2, 1, 1, 2, 3, 3, 2}},
      {"constant", 0, {0, 0, 0, 0, 0, 0, 1, 2}, 0, {1, 1, 1, 6}, {5, 1, 2, 3, 5, 5}},
      {"constant beyond the size",
       0,
       {0, 0, 0, 0, 0, 0, 4, 0},
       0,
       {1, 1, 1, 7},
       {5, 5, 5, 5, 1, 2, 3}},
      {"zero paddings copy", 1, {0, 0, 0, 0, 0, 0, 0, 0}, 0, {1, 1, 1, 3}, row},
      {"height, constant",
       0,
       {0, 0, 0, 0, 1, 1, 0, 0},
       0,
       {1, 1, 3, 3},
       {5, 5, 5, 1, 2, 3, 5, 5, 5}},
  };
  for (const PadCase& c : cases) {
    OpTester t("Pad");
    t.input("x", {1, 1, 1, 3}, row).arg("pad_type", c.type).arg("paddings", c.paddings);
    // Set for every mode: the expected reflect and symmetric rows hold no 5, so those modes must
    // ignore it.
    t.arg("constant_value", 5.f);
    ASSERT_TRUE(t.run() == Status::SUCCESS) << c.what;
    EXPECT_EQ(t.shape(), c.out_shape) << c.what;
    EXPECT_EQ(t.values(), c.out) << c.what;
  }
}

// The paddings are read in the order N, H, W, C while the shapes stay N, C, H, W. Channels grow by
// 3 + 3 to 7, height by 1 + 1 to 3 and width by 2 + 2 to 5.
TEST(Pad, DataFormatPaddingsAreNhwc) {
  OpTester t("Pad");
  t.input("x", {1, 1, 1, 1}, std::vector<float>{1});
  t.arg("paddings", std::vector<int64_t>{0, 0, 1, 1, 2, 2, 3, 3}).arg("has_data_format", 1);
  ASSERT_TRUE(t.run() == Status::SUCCESS);
  EXPECT_EQ(t.shape(), (std::vector<index_t>{1, 7, 3, 5}));
  const std::vector<float> out = t.values();
  // The single input value lands at channel 3, row 1, column 2, which are the before amounts of C,
  // H and W: (3 * 3 + 1) * 5 + 2 = 52.
  EXPECT_EQ(out[(3 * 3 + 1) * 5 + 2], 1.f);
  EXPECT_EQ(out[0], 0.f);
}

TEST(Pad, ReflectsAcrossChannelsAndBatch) {
  // [2, 2, 1, 1] padded by one on each side of N and C (reflect).
  OpTester t("Pad");
  // Each batch's channels 1 2 and 3 4 become 2 1 2 1 and 4 3 4 3, and the batches themselves
  // follow in the order 1, 0, 1, 0. One is the most a dimension of size 2 can reflect.
  t.input("x", {2, 2, 1, 1}, std::vector<float>{1, 2, 3, 4}).arg("pad_type", 1);
  t.arg("paddings", std::vector<int64_t>{1, 1, 1, 1, 0, 0, 0, 0});
  ASSERT_TRUE(t.run() == Status::SUCCESS);
  EXPECT_EQ(t.shape(), (std::vector<index_t>{4, 4, 1, 1}));
  EXPECT_EQ(t.values(), (std::vector<float>{4, 3, 4, 3, 2, 1, 2, 1, 4, 3, 4, 3, 2, 1, 2, 1}));
}

// Uneven before and after amounts on N, C and H: each dimension mirrors
// about its own before amount. Three values [1, 2, 3] along the padded
// dimension, two before and one after.
TEST(Pad, MirrorsEachDimensionAboutItsOwnBefore) {
  const struct {
    int type;
    int dim;
    std::vector<float> out;
  } cases[] = {
      {1, 0, {3, 2, 1, 2, 3, 2}}, {1, 1, {3, 2, 1, 2, 3, 2}}, {1, 2, {3, 2, 1, 2, 3, 2}},
      {2, 0, {2, 1, 1, 2, 3, 3}}, {2, 1, {2, 1, 1, 2, 3, 3}}, {2, 2, {2, 1, 1, 2, 3, 3}},
  };
  for (const auto& c : cases) {
    std::vector<index_t> shape(4, 1), out_shape(4, 1);
    shape[c.dim] = 3;
    out_shape[c.dim] = 6;
    std::vector<int64_t> paddings(8, 0);
    // The before amount of dimension d sits at index 2 * d and the after amount right behind it.
    // With 2 and 1 the size goes from 3 to 6, and swapped amounts would change the expected
    // values.
    paddings[2 * c.dim] = 2;
    paddings[2 * c.dim + 1] = 1;
    OpTester t("Pad");
    t.input("x", shape, std::vector<float>{1, 2, 3}).arg("pad_type", c.type).arg("paddings", paddings);
    ASSERT_TRUE(t.run() == Status::SUCCESS) << c.type << " " << c.dim;
    EXPECT_EQ(t.shape(), out_shape) << c.type << " " << c.dim;
    EXPECT_EQ(t.values(), c.out) << c.type << " " << c.dim;
  }
}

// What the input's shape makes of the paddings fails the run; the
// paddings themselves are checked when the engine is created
// (OperatorArgs), and the operator stops without eight of them.
TEST(Pad, PaddingsTheInputDoesNotFitFailWithStatus) {
  auto run = [](int type, std::vector<int64_t> paddings, std::vector<index_t> shape) {
    index_t n = 1;
    for (index_t d : shape) n *= d;
    OpTester t("Pad");
    t.input("x", shape, std::vector<float>(n, 1)).arg("pad_type", type).arg("paddings", paddings);
    return t.run();
  };
  // Reflect cannot reuse the edge, so a row of 3 takes at most 2 and fails at 3. Symmetric reuses
  // it, takes 3 and fails at 4.
  const struct {
    int type;
    std::vector<int64_t> paddings;
    std::vector<index_t> shape;
    Status::Code code;
    const char* message;
  } cases[] = {
      {1, {0, 0, 0, 0, 0, 0, 2, 0}, {1, 1, 1, 3}, Status::SUCCESS, ""},
      {2, {0, 0, 0, 0, 0, 0, 2, 2}, {1, 1, 1, 3}, Status::SUCCESS, ""},
      {1, {0, 0, 0, 0, 0, 0, 3, 0}, {1, 1, 1, 3}, Status::INVALID_ARGS, "3 vs 3"},
      {2, {0, 0, 0, 0, 0, 0, 0, 4}, {1, 1, 1, 3}, Status::INVALID_ARGS, "4 vs 3"},
      {0, {0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 3}, Status::INVALID_ARGS, "a 4-dimensional input, not 3"},
      {0, {0, 0, 0, 0, 0, 0, -1, 0}, {1, 1, 1, 3}, Status::INVALID_ARGS, "padding -1 is negative"},
      {3, {0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 3}, Status::INVALID_ARGS, "Pad op doesn't support type 3"},
  };
  for (const auto& c : cases) {
    const Status status = run(c.type, c.paddings, c.shape);
    EXPECT_EQ(status.code(), c.code) << c.message;
    // An empty message is found in any string, so for the successful cases the code above is the
    // check that counts.
    EXPECT_NE(status.information().find(c.message), std::string::npos) << status.information();
  }
}

// The DeathTest suffix makes googletest run this suite ahead of the others. The pattern is a
// regular expression matched against the child's error output, hence the escaped parentheses.
TEST(PadDeathTest, FewerThanEightPaddingsStop) {
  EXPECT_DEATH(
      {
        OpTester t("Pad");
        t.input("x", {1, 1, 1, 3}, std::vector<float>(3, 1)).arg("paddings", std::vector<int64_t>(6, 0));
        (void)t.run();
      },
      "paddings_.size\\(\\) == 8");
}

}  // namespace
}  // namespace test
}  // namespace ops
}  // namespace qvd
