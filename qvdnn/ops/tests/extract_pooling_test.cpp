#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "qvdnn/ops/tests/expect_status.h"
#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_extract_pooling(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::testing::OpTester;

namespace {

struct Args {
  int modulus = 1, include_variance = 1, num_log_count = 1;
  std::vector<int64_t> input_indexes, output_indexes, forward_indexes, input_time_range, output_time_range;
  std::vector<float> counts;
};

qvd::testing::OpBuilder pooling_op(OpTester& t, const Args& a) {
  qvd::ops::register_extract_pooling(t.registry());
  auto op = t.op("ExtractPooling", "ep").input("x").output("y");
  op.arg("modulus", a.modulus).arg("include_variance", a.include_variance).arg("num_log_count", a.num_log_count);
  op.arg("input_indexes", a.input_indexes).arg("output_indexes", a.output_indexes);
  op.arg("forward_indexes", a.forward_indexes).arg("counts", a.counts);
  op.arg("input_time_range", a.input_time_range).arg("output_time_range", a.output_time_range);
  return op;
}

// `n` output indexes, each pooling the same run of `listed` copies of frame 0.
std::function<void(Args&)> index_runs(int n, int listed) {
  return [=](Args& a) {
    a.input_indexes.assign(listed, 0);
    a.counts.assign(n, 1);
    a.output_indexes.assign(n, 0);
    a.forward_indexes.clear();
    for (int j = 0; j < n; ++j) a.forward_indexes.insert(a.forward_indexes.end(), {0, listed});
  };
}

}  // namespace

// Two sequences of 4 frames (times 8..11) of 3 features; output times 8..12
// with modulus 4: index 0 pools times 8, 9 into rows 0..3; index 1 pools
// times 9..11 into row 4 (time 13 lies outside the range).
TEST(ExtractPooling, MeansDeviationsAndLogCounts) {
  std::vector<float> x(2 * 4 * 3);
  for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(float(i) * 0.9f) * 2.f;
  Args a;
  a.modulus = 4;
  a.input_indexes = {8, 9, 10, 11};
  a.output_indexes = {8, 12};
  a.forward_indexes = {0, 2, 1, 4};
  a.counts = {2, 3};
  a.input_time_range = {8, 11};
  a.output_time_range = {8, 12};
  OpTester t(3);
  t.add_input<float>("x", {2, 4, 3}, x);
  auto op = pooling_op(t, a);
  ASSERT_EQ(t.run(op), Status::SUCCESS);
  ASSERT_EQ(t.tensor("y")->shape(), (std::vector<index_t>{2, 5, 7}));
  const auto y = t.values<float>("y");
  for (int b = 0; b < 2; ++b) {
    for (int row = 0; row < 5; ++row) {
      const int j = row < 4 ? 0 : 1;
      const int first = j == 0 ? 0 : 1, last = j == 0 ? 2 : 4;
      const double count = a.counts[j];
      const float* out = y.data() + (b * 5 + row) * 7;
      EXPECT_NEAR(out[0], std::log(count), 1e-6);
      for (int d = 0; d < 3; ++d) {
        double s = 0, q = 0;
        for (int f = first; f < last; ++f) {
          const double v = x[(b * 4 + f) * 3 + d];
          s += v;
          q += v * v;
        }
        const double mean = s / count, var = q / count - mean * mean;
        EXPECT_NEAR(out[1 + d], mean, 1e-5);
        EXPECT_NEAR(out[4 + d], std::sqrt(std::max(var, 1e-10)), 1e-4);
      }
    }
  }
}

TEST(ExtractPooling, SimpleStatistics) {
  struct Case {
    std::vector<float> x;
    std::vector<int64_t> forward;
    std::vector<float> want;
  };
  const Case cases[] = {
      {{1, 3}, {0, 2}, {2, 1}},      // mean 2, variance 1
      {{5, 5}, {0, 2}, {5, 1e-5f}},  // variance 0 floored
      {{5, 5}, {1, 1}, {0, 1e-5f}},  // no frames: mean 0, the floor's deviation
  };
  for (const Case& c : cases) {
    Args a;
    a.num_log_count = 0;
    a.input_indexes = {0, 1};
    a.output_indexes = {0};
    a.forward_indexes = c.forward;
    a.counts = {2};
    a.input_time_range = {0, 1};
    a.output_time_range = {0, 0};
    OpTester t(1);
    t.add_input<float>("x", {2, 1}, c.x);
    auto op = pooling_op(t, a);
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    const auto y = t.values<float>("y");
    ASSERT_EQ(y.size(), 2u);
    EXPECT_FLOAT_EQ(y[0], c.want[0]) << c.forward[0] << ".." << c.forward[1];
    EXPECT_NEAR(y[1], c.want[1], 1e-9) << c.forward[0] << ".." << c.forward[1];
  }
}

// Without "modulus", "include_variance" and "num_log_count" each vector is
// the means alone and fills one output frame. Index 0 writes time 1 first;
// with a wider modulus index 1 would then overwrite it. An index without
// frames after one with them writes a mean of 0, not the one before.
TEST(ExtractPooling, DefaultsPoolMeansIntoOneFrame) {
  const struct {
    std::vector<int64_t> output_indexes, forward_indexes;
    std::vector<float> want;
  } cases[] = {
      {{1, 0}, {0, 2, 0, 1}, {1, 2}},
      {{0, 1}, {0, 2, 2, 2}, {2, 0}},
  };
  for (const auto& c : cases) {
    OpTester t(1);
    qvd::ops::register_extract_pooling(t.registry());
    t.add_input<float>("x", {2, 1}, {1, 3});
    auto op = t.op("ExtractPooling", "ep").input("x").output("y");
    op.arg("input_indexes", std::vector<int64_t>{0, 1}).arg("output_indexes", c.output_indexes);
    op.arg("forward_indexes", c.forward_indexes).arg("counts", std::vector<float>{2, 1});
    op.arg("input_time_range", std::vector<int64_t>{0, 1}).arg("output_time_range", std::vector<int64_t>{0, 1});
    ASSERT_EQ(t.run(op), Status::SUCCESS);
    EXPECT_EQ(t.tensor("y")->shape(), (std::vector<index_t>{2, 1}));
    EXPECT_EQ(t.values<float>("y"), c.want) << ::testing::PrintToString(c.forward_indexes);
  }
}

// Output times before the range's start are cut, in every sequence: two
// sequences of times 0, 1; index 0 covers times 0, 1 of the range 1, 2 and
// pools both frames, index 1 covers time 2 and pools frame 0.
TEST(ExtractPooling, OutputTimesBeforeTheRangeAreCut) {
  OpTester t(1);
  qvd::ops::register_extract_pooling(t.registry());
  t.add_input<float>("x", {2, 2, 1}, {1, 3, 5, 7});
  auto op = t.op("ExtractPooling", "ep").input("x").output("y").arg("modulus", 2);
  op.arg("input_indexes", std::vector<int64_t>{0, 1}).arg("output_indexes", std::vector<int64_t>{0, 2});
  op.arg("forward_indexes", std::vector<int64_t>{0, 2, 0, 1}).arg("counts", std::vector<float>{2, 1});
  op.arg("input_time_range", std::vector<int64_t>{0, 1}).arg("output_time_range", std::vector<int64_t>{1, 2});
  ASSERT_EQ(t.check_and_run(op), Status::SUCCESS);
  EXPECT_EQ(t.tensor("y")->shape(), (std::vector<index_t>{2, 2, 1}));
  EXPECT_EQ(t.values<float>("y"), (std::vector<float>{2, 1, 6, 5}));
}

TEST(ExtractPooling, IndexesOutsideTheInputAreRefused) {
  Args a;
  a.input_indexes = {0, 5};  // time 5 is not in the chunk 0..1
  a.output_indexes = {0};
  a.forward_indexes = {0, 2};
  a.counts = {2};
  a.input_time_range = {0, 1};
  a.output_time_range = {0, 0};
  for (int variant = 0; variant < 3; ++variant) {
    Args b = a;
    if (variant == 1) {
      b.input_indexes = {0, 1};
      b.forward_indexes = {0, 3};  // past the list
    }
    if (variant == 2) b.input_indexes = {0, 2};  // the time just past the chunk
    OpTester t(1);
    t.add_input<float>("x", {2, 1}, {1, 2});
    auto op = pooling_op(t, b);
    EXPECT_EQ(t.run(op).code(), Status::INVALID_ARGS);
  }
}

// Damaged arguments are refused when the engine is created, an input that
// does not fit them when the operator runs.
TEST(ExtractPooling, DamagedModelsFailWithStatus) {
  struct Case {
    const char* what;
    std::function<void(Args&)> damage;
    std::vector<index_t> shape;
    const char* message;
  };
  const Case cases[] = {
      {"chunk of other than the time range", [](Args& a) { a.input_time_range = {0, 18}; }, {20, 2},
       "input chunk should be equal to end - start + 1."},
      {"input of rank 1", [](Args&) {}, {20}, "ExtractPooling only supports input dim size >= 2"},
      {"modulus 0", [](Args& a) { a.modulus = 0; }, {20, 2},
       "ExtractPooling's pooling size should be greater than zero."},
      {"odd forward indexes", [](Args& a) {
         a.counts = {1, 1, 1};
         a.output_indexes = {0, 0, 0};
         a.forward_indexes = {0, 1, 0, 1, 0};
       }, {20, 2}, "a count and a forward index pair per output index"},
      {"one-value time range", [](Args& a) { a.output_time_range = {0}; }, {20, 2}, "two-value time ranges"},
      {"output range ending before it starts", [](Args& a) { a.output_time_range = {1, 0}; }, {20, 2},
       "end index should be greater than start index."},
      {"no output indexes", [](Args& a) {
         a.counts = {};
         a.output_indexes = {};
         a.forward_indexes = {};
       }, {20, 2}, "ExtractPooling's input_indexes or output_indexes is empty."},
      {"negative log counts", [](Args& a) { a.num_log_count = -1; }, {20, 2}, "\"num_log_count\" is negative"},
      // Each output index costs three dispatches and reads its run of frames.
      {"many output indexes", index_runs(20000, 1), {20, 2}, "20000 index runs over these sizes is too much work"},
      {"long runs of listed frames", index_runs(200, 100000), {20, 2},
       "200 index runs over these sizes is too much work"},
      {"runs within the bound", index_runs(20, 20), {20, 2}, ""},
      {"good", [](Args&) {}, {20, 2}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Args a;
    a.input_indexes = {0};
    a.output_indexes = {0};
    a.forward_indexes = {0, 1};
    a.counts = {1};
    a.input_time_range = {0, 19};
    a.output_time_range = {0, 0};
    c.damage(a);
    OpTester t(1);
    t.add_input<float>("x", c.shape, std::vector<float>(40, 1.f));
    auto op = pooling_op(t, a);
    qvd::test::expect_status(t.check_and_run(op), c.message);
  }
}
