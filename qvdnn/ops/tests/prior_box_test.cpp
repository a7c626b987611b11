#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "qvdnn/ops/tests/expect_status.h"
#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_prior_box(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::testing::OpTester;

namespace {

struct PriorBoxArgs {
  std::vector<float> min_size{30}, max_size{60}, aspect_ratio{1, 2}, variance{0.1f, 0.1f, 0.2f, 0.2f};
  bool clip = false;
  float step_h = 0, step_w = 0;
};

struct PriorBoxRun {
  Status status;
  std::vector<index_t> shape;
  std::vector<float> values;
};

// The feature map and the image, of the given shapes; with one_input, the
// feature map alone.
PriorBoxRun prior_box(const std::vector<index_t>& f, const std::vector<index_t>& i, const PriorBoxArgs& a,
                      bool one_input = false) {
  OpTester t;
  qvd::ops::register_prior_box(t.registry());
  t.add_input<float>("f", f, {});
  t.add_input<float>("i", i, {});
  auto op = t.op("PriorBox", "pb").input("f");
  if (!one_input) op.input("i");
  op.output("y").arg("min_size", a.min_size)
                .arg("aspect_ratio", a.aspect_ratio).arg("variance", a.variance).arg("clip", a.clip)
                .arg("step_h", a.step_h).arg("step_w", a.step_w);
  if (!a.max_size.empty()) op.arg("max_size", a.max_size);
  PriorBoxRun r{t.check_and_run(op), {}, {}};
  if (r.status == Status::SUCCESS) {
    r.shape = t.tensor("y")->shape();
    r.values = t.values<float>("y");
  }
  return r;
}

PriorBoxRun prior_box(index_t hf, index_t wf, index_t hi, index_t wi, const PriorBoxArgs& a) {
  return prior_box({1, 8, hf, wf}, {1, 3, hi, wi}, a);
}

void expect_near(const std::vector<float>& got, size_t from, const std::vector<float>& want) {
  ASSERT_GE(got.size(), from + want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[from + i], want[i], 1e-4) << from + i;
}

}  // namespace

TEST(PriorBox, WorkedExample) {
  const PriorBoxRun r = prior_box(1, 1, 100, 100, PriorBoxArgs{});
  ASSERT_EQ(r.status, Status::SUCCESS);
  EXPECT_EQ(r.shape, (std::vector<index_t>{1, 2, 12}));
  expect_near(r.values, 0, {0.35f, 0.35f, 0.65f, 0.65f, 0.2879f, 0.2879f, 0.7121f, 0.7121f, 0.2879f, 0.3939f,
                            0.7121f, 0.6061f});
  expect_near(r.values, 12, {0.1f, 0.1f, 0.2f, 0.2f, 0.1f, 0.1f, 0.2f, 0.2f, 0.1f, 0.1f, 0.2f, 0.2f});
}

TEST(PriorBox, StepsAndClip) {
  PriorBoxArgs a;
  a.max_size.clear();
  a.aspect_ratio = {1};
  a.min_size = {40};
  // One step alone is ignored: both come from the sizes (100 / 2 = 50).
  a.step_h = 8;
  PriorBoxRun r = prior_box(2, 2, 100, 100, a);
  ASSERT_EQ(r.status, Status::SUCCESS);
  EXPECT_EQ(r.shape, (std::vector<index_t>{1, 2, 16}));
  expect_near(r.values, 4, {0.55f, 0.05f, 0.95f, 0.45f});
  a.step_w = 10;
  a.clip = true;
  r = prior_box(2, 2, 100, 100, a);
  expect_near(r.values, 0, {0.f, 0.f, 0.25f, 0.24f, 0.f, 0.f, 0.35f, 0.24f});
  // A box twice the image's size is clipped on both sides.
  a.step_h = a.step_w = 0;
  r = prior_box(1, 1, 20, 20, a);
  ASSERT_EQ(r.status, Status::SUCCESS);
  expect_near(r.values, 0, {0.f, 0.f, 1.f, 1.f});
}

// A wide image over a two-cell row: the derived steps, the centres and the
// normalising divisors each belong to their own axis, and a ratio widens
// the box along x.
TEST(PriorBox, NonSquareImageKeepsTheAxesApart) {
  PriorBoxArgs a;
  a.max_size.clear();
  a.min_size = {20};
  a.aspect_ratio = {1, 4};
  const PriorBoxRun r = prior_box({1, 8, 1, 2}, {1, 3, 50, 200}, a);
  ASSERT_EQ(r.status, Status::SUCCESS);
  EXPECT_EQ(r.shape, (std::vector<index_t>{1, 2, 16}));
  // Steps 50 (rows) and 100 (columns): centres (50, 25) and (150, 25); the
  // 4:1 box is 40 wide and 10 high.
  expect_near(r.values, 0, {0.2f, 0.3f, 0.3f, 0.7f, 0.15f, 0.4f, 0.35f, 0.6f,
                            0.7f, 0.3f, 0.8f, 0.7f, 0.65f, 0.4f, 0.85f, 0.6f});
}

TEST(PriorBox, ArgumentsThatWouldOverrunAreRefused) {
  // Without the ratio 1, twice 1, or a short variance, the boxes written
  // would not match the size allocated; a variance is four values, no more.
  for (std::vector<float> ratios : {std::vector<float>{}, std::vector<float>{2}, std::vector<float>{1, 1, 2}}) {
    PriorBoxArgs a;
    a.aspect_ratio = ratios;
    EXPECT_EQ(prior_box(2, 2, 64, 64, a).status, Status::INVALID_ARGS) << ratios.size();
  }
  for (std::vector<float> variance : {std::vector<float>{0.1f}, std::vector<float>{0.1f, 0.1f, 0.2f, 0.2f, 0.3f}}) {
    PriorBoxArgs a;
    a.variance = variance;
    EXPECT_EQ(prior_box(2, 2, 64, 64, a).status, Status::INVALID_ARGS) << variance.size();
  }
}

// Damaged sizes or a missing image are refused when the engine is created,
// inputs the boxes cannot be laid on when the operator runs.
TEST(PriorBox, DamagedModelsFailWithStatus) {
  const std::vector<index_t> f{1, 8, 2, 2}, i{1, 3, 64, 64};
  const struct {
    const char* what;
    std::function<void(PriorBoxArgs&)> damage;
    std::vector<index_t> f, i;
    bool one_input;
    const char* message;
  } cases[] = {
      {"no min sizes", [](PriorBoxArgs& a) { a.min_size.clear(); }, f, i, false, "min_size is required!"},
      {"more max sizes than min sizes", [](PriorBoxArgs& a) { a.max_size = {60, 70}; }, f, i, false,
       "max_size must hold one value per min_size"},
      {"max size below the min size", [](PriorBoxArgs& a) { a.max_size = {20}; }, f, i, false,
       "max_size must be greater than min_size."},
      {"max size equal to the min size", [](PriorBoxArgs& a) { a.max_size = {30}; }, f, i, false,
       "max_size must be greater than min_size."},
      {"no image", [](PriorBoxArgs&) {}, f, i, true, "needs 2 inputs, the model gives 1"},
      {"feature map of rank 2", [](PriorBoxArgs&) {}, {2, 2}, i, false,
       "PriorBox reads 4-D inputs, not ranks 2 and 4"},
      {"image of rank 3", [](PriorBoxArgs&) {}, f, {3, 64, 64}, false,
       "PriorBox reads 4-D inputs, not ranks 4 and 3"},
      // an empty map whose rows and columns would multiply past 64 bits
      {"empty map of 2^40 x 2^40 cells", [](PriorBoxArgs&) {}, {0, 8, index_t{1} << 40, index_t{1} << 40}, i, false,
       "dimensions past the element limit"},
      // sides from square roots, fractions of the image's size
      {"min size 0", [](PriorBoxArgs& a) { a.min_size = {0}; }, f, i, false, "min_size must be positive, got 0"},
      {"negative min size", [](PriorBoxArgs& a) { a.min_size = {-30}; }, f, i, false, "min_size must be positive"},
      {"ratio 0", [](PriorBoxArgs& a) { a.aspect_ratio = {1, 0}; }, f, i, false, "aspect_ratio must be positive, got 0"},
      {"negative ratio", [](PriorBoxArgs& a) { a.aspect_ratio = {1, -2}; }, f, i, false, "aspect_ratio must be positive"},
      {"NaN ratio", [](PriorBoxArgs& a) { a.aspect_ratio = {1, std::nanf("")}; }, f, i, false,
       "aspect_ratio must be positive"},
      {"image without rows", [](PriorBoxArgs&) {}, f, {1, 3, 0, 64}, false, "PriorBox over an image of 0 x 64 pixels"},
      {"image without columns", [](PriorBoxArgs&) {}, f, {1, 3, 64, 0}, false, "PriorBox over an image of 64 x 0"},
      {"empty map over an empty image", [](PriorBoxArgs&) {}, {1, 8, 0, 2}, {1, 3, 0, 0}, false, ""},
      {"good", [](PriorBoxArgs&) {}, f, i, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PriorBoxArgs a;
    c.damage(a);
    const PriorBoxRun r = prior_box(c.f, c.i, a, c.one_input);
    qvd::test::expect_status(r.status, c.message);
  }
}

// A ratio within 1e-6 of 1 is the ratio 1: it is counted as the square box
// and writes no box of its own. One row of two cells, so that a box written
// or skipped wrongly shifts the second cell's boxes.
TEST(PriorBox, RatiosWithinOneMillionthOfOneAreTheSquare) {
  PriorBoxArgs a;
  a.max_size.clear();
  const std::vector<float> left{0.1f, 0.35f, 0.4f, 0.65f}, right{0.6f, 0.35f, 0.9f, 0.65f};

  a.aspect_ratio = {1.0000005f};  // 4.8e-7 from 1
  PriorBoxRun r = prior_box(1, 2, 100, 100, a);
  ASSERT_EQ(r.status, Status::SUCCESS);
  EXPECT_EQ(r.shape, (std::vector<index_t>{1, 2, 8}));
  expect_near(r.values, 0, left);
  expect_near(r.values, 4, right);

  a.aspect_ratio = {1, 1.000002f};  // 2.0e-6 from 1: a box of its own, all but square
  r = prior_box(1, 2, 100, 100, a);
  ASSERT_EQ(r.status, Status::SUCCESS);
  EXPECT_EQ(r.shape, (std::vector<index_t>{1, 2, 16}));
  expect_near(r.values, 0, left);
  expect_near(r.values, 4, left);
  expect_near(r.values, 8, right);
  expect_near(r.values, 12, right);
}

// Steps are taken from the arguments only when both exceed 1e-6.
TEST(PriorBox, StepsOfAtMostOneMillionthAreDerived) {
  PriorBoxArgs a;
  a.max_size.clear();
  a.aspect_ratio = {1};
  a.step_h = a.step_w = 5e-7f;
  PriorBoxRun r = prior_box(1, 2, 100, 100, a);
  ASSERT_EQ(r.status, Status::SUCCESS);
  expect_near(r.values, 0, {0.1f, 0.35f, 0.4f, 0.65f, 0.6f, 0.35f, 0.9f, 0.65f});
  // 2e-6 is used: both centres lie at the origin to within 1e-5.
  a.step_h = a.step_w = 2e-6f;
  r = prior_box(1, 2, 100, 100, a);
  ASSERT_EQ(r.status, Status::SUCCESS);
  expect_near(r.values, 0, {-0.15f, -0.15f, 0.15f, 0.15f, -0.15f, -0.15f, 0.15f, 0.15f});
}
