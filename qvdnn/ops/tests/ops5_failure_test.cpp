// Inputs at the edges of what the shape, slice, softmax, resize and
// quantize operators take: they give a defined result or fail with a status.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "qvdnn/testing/op_tester.h"

namespace qvd::ops {
void register_strided_slice(OpRegistry*);
void register_softmax(OpRegistry*);
void register_resize_bilinear(OpRegistry*);
void register_resize_bicubic(OpRegistry*);
void register_resize_nearest_neighbor(OpRegistry*);
void register_quantize(OpRegistry*);
void register_matmul(OpRegistry*);
void register_split(OpRegistry*);
void register_gather(OpRegistry*);
void register_one_hot(OpRegistry*);
}  // namespace qvd::ops

using qvd::index_t;
using qvd::Status;
using qvd::testing::OpTester;

namespace {

std::vector<float> seq(size_t n) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), 0.f);
  return v;
}

size_t count(const std::vector<index_t>& s) {
  size_t n = 1;
  for (auto d : s) n *= d;
  return n;
}

}  // namespace

// A shrunk dimension takes its single index whatever the sign of its stride;
// the other dimensions still walk by theirs.
TEST(Ops5StridedSlice, ShrunkDimensionIgnoresItsStride) {
  const struct {
    const char* what;
    std::vector<index_t> in;
    std::vector<int32_t> begin, end, strides;
    int shrink;
    std::vector<index_t> out;
    std::vector<float> values;
  } cases[] = {
      {"negative stride", {2, 3}, {1}, {0}, {-1}, 1, {3}, {3, 4, 5}},
      {"negative stride, negative begin", {2, 3}, {-2}, {0}, {-1}, 1, {3}, {0, 1, 2}},
      {"inner dimension shrunk", {2, 3}, {0, 2}, {2, 0}, {1, -1}, 2, {2}, {2, 5}},
      {"outer reversed, inner shrunk", {2, 3}, {1, 1}, {-3, 0}, {-1, -2}, 2, {2}, {4, 1}},
      {"every dimension shrunk", {2, 3}, {1, 2}, {0, 0}, {-1, -1}, 3, {}, {5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpTester t;
    qvd::ops::register_strided_slice(t.registry());
    t.add_input<float>("x", c.in, seq(count(c.in)));
    t.add_input<int32_t>("b", {static_cast<index_t>(c.begin.size())}, c.begin);
    t.add_input<int32_t>("e", {static_cast<index_t>(c.end.size())}, c.end);
    t.add_input<int32_t>("s", {static_cast<index_t>(c.strides.size())}, c.strides);
    auto op = t.op("StridedSlice", "ss").inputs({"x", "b", "e", "s"}).output("y").arg("shrink_axis_mask", c.shrink);
    ASSERT_EQ(t.check_and_run(op), Status::SUCCESS);
    EXPECT_EQ(t.tensor("y")->shape(), c.out);
    EXPECT_EQ(t.values<float>("y"), c.values);
  }
}
