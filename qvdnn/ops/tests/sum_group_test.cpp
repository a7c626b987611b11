/*
 * Checks the SumGroup operator, which adds up consecutive runs of columns in a row, with the run
 * lengths coming from a second, int32 input. The helper builds a one-operator model, runs it on
 * three threads and hands back the output for value checks. The table test wires its own model, so
 * that it can leave out or mistype the lengths, and compares status and message instead.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "qvdnn/ops/tests/expect_status.h"
#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_sum_group(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::testing::OpTester;

namespace {

std::vector<float> sum_group(const std::vector<index_t>& shape, const std::vector<float>& x,
                             const std::vector<int32_t>& sizes) {
  OpTester t(3);
  qvd::ops::register_sum_group(t.registry());
  t.add_input<float>("x", shape, x);
  t.add_input<int32_t>("s", {static_cast<index_t>(sizes.size())}, sizes);
  auto op = t.op("SumGroup", "sg").inputs({"x", "s"}).output("y");
  EXPECT_EQ(t.run(op), Status::SUCCESS);
  return t.values<float>("y");
}

}  // namespace

TEST(SumGroup, Groups) {
  // Groups are laid in order from column 0: row one gives 1+2=3 and 3+4+5=12, row two 6+7=13 and
  // 8+9+10=27.
  EXPECT_EQ(sum_group({2, 5}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {2, 3}), (std::vector<float>{3, 12, 13, 27}));
  // Uncovered columns are ignored; long groups go eight at a time.
  std::vector<float> x(2 * 30);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i % 30);
  // Columns 1 to 19 sum to 190 and 20 to 28 to 216; the sizes add up to 29, so column 29 is left
  // out.
  EXPECT_EQ(sum_group({2, 30}, x, {1, 19, 9}), (std::vector<float>{0, 190, 216, 0, 190, 216}));
  EXPECT_EQ(sum_group({4}, {1, 2, 3, 4}, {4}), (std::vector<float>{10}));
}

// A missing sizes input is refused when the engine is created; sizes that
// do not cut the model's input into groups when the operator runs.
TEST(SumGroup, DamagedModelsFailWithStatus) {
  const struct {
    const char* what;
    std::vector<index_t> shape;
    std::vector<int32_t> sizes;
    bool float_sizes, one_input;
    const char* message;
  } cases[] = {
      {"groups past the input", {1, 5}, {2, 4}, false, false, "size value over-ranged:6<=5"},
      {"empty group", {1, 5}, {0, 2}, false, false, "size value should be > 0"},
      {"scalar input", {}, {1}, false, false, "SumGroup's input's rank should be >= 1."},
      {"no sizes", {1, 5}, {5}, false, true, "SumGroup should have at least 2 inputs."},
      {"float sizes", {1, 5}, {2, 3}, true, false, "SumGroup's sizes input must be int32"},
      {"good", {1, 5}, {2, 3}, false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpTester t(1);
    qvd::ops::register_sum_group(t.registry());
    t.add_input<float>("x", c.shape, {1, 2, 3, 4, 5});
    if (c.float_sizes) {
      // Same 2 and 3 as the row's int32 sizes, so only the type differs; a float row needs exactly
      // two sizes to fit this list.
      t.add_input<float>("s", {static_cast<index_t>(c.sizes.size())}, {2.f, 3.f});
    } else {
      t.add_input<int32_t>("s", {static_cast<index_t>(c.sizes.size())}, c.sizes);
    }
    auto op = t.op("SumGroup", "sg").input("x");
    // Without this call s stays in the tester, but the operator has one input.
    if (!c.one_input) op.input("s");
    op.output("y");
    qvd::test::expect_status(t.check_and_run(op), c.message);
  }
}
