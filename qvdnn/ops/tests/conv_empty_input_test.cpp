#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvdnn/ops/common/conv_pool_2d_util.h"
#include "qvdnn/ops/conv_2d.h"
#include "qvdnn/ops/tests/op_tester.h"

namespace qvd {
namespace ops {
namespace test {
namespace {

// SAME makes (i - 1) / s + 1 outputs with the division truncated toward zero:
// an empty dimension gives one output for a stride above 1 (padded by the
// whole kernel extent) and none for stride 1.  The padding is then
// max(0, (o - 1) * s + e - i) as for any other size.
TEST(EmptyInputGeometry, SameOnAnEmptyDimension) {
  const struct {
    int stride;
    index_t k;
    index_t out;
    int pad;
  } cases[] = {{1, 3, 0, 2}, {2, 3, 1, 3}, {3, 7, 1, 7}, {2, 1, 1, 1}};
  for (const auto& c : cases) {
    const index_t input[4] = {1, 4, 0, 6};
    const index_t filter[4] = {2, 4, c.k, 1};
    const int dilations[2] = {1, 1};
    const int strides[2] = {c.stride, 1};
    index_t out[4];
    int pad[2];
    calc_nchw_padding_and_output_size(input, filter, dilations, strides, SAME, out, pad);
    EXPECT_EQ(out[2], c.out) << "k" << c.k << " s" << c.stride;
    EXPECT_EQ(pad[0], c.pad) << "k" << c.k << " s" << c.stride;
    EXPECT_EQ(out[3], 6);
    EXPECT_EQ(pad[1], 0);
  }
}

// Run through the operator, that one row sees only padding: each of its
// values is the bias, whichever kernel the filter selects; nothing of the
// empty input is read. With stride 1 there is no output row, and the
// operator refuses the empty output with a status.
TEST(EmptyInputConv2D, StridedSameOnZeroRowsGivesOneRowOfBias) {
  const struct {
    index_t kh, kw;
    std::vector<int64_t> strides;
    index_t out_h, out_w;
    const char* kernel;
  } cases[] = {
      {3, 3, {2, 2}, 1, 3, "Conv2dK3x3S2"},
      {7, 7, {2, 2}, 1, 3, "Conv2dK7x7S2"},
      {2, 2, {2, 2}, 1, 3, nullptr},  // the general kernel
      {3, 3, {1, 1}, 0, 6, nullptr},
  };
  const index_t ic = 2, oc = 3, w = 6;
  for (const auto& c : cases) {
    OpTester t("Conv2D");
    t.input<float>("x", {1, ic, 0, w}, {});
    t.input("w", {oc, ic, c.kh, c.kw}, std::vector<float>(size_t(oc * ic * c.kh * c.kw), 0.5f));
    t.input("b", {oc}, std::vector<float>{1.5f, -2.f, 0.25f});
    t.arg("strides", c.strides);
    t.arg("padding", static_cast<int>(SAME));
    const std::string what = std::to_string(c.kh) + "x" + std::to_string(c.kw) + " s" + std::to_string(c.strides[0]);
    if (c.out_h == 0) {
      EXPECT_TRUE(t.run() == Status::INVALID_ARGS) << what;
      continue;
    }
    ASSERT_TRUE(t.run() == Status::SUCCESS) << what;
    if (c.kernel) {
      EXPECT_EQ(class_name(dynamic_cast<Conv2DOp<float>*>(t.op())->kernel()), c.kernel);
    }
    ASSERT_EQ(t.shape(), (std::vector<index_t>{1, oc, c.out_h, c.out_w})) << what;
    const std::vector<float> got = t.values();
    ASSERT_EQ(got.size(), size_t(oc * c.out_h * c.out_w)) << what;
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(got[i], (std::vector<float>{1.5f, -2.f, 0.25f})[i / size_t(c.out_w)]) << what << " " << i;
  }
}

}  // namespace
}  // namespace test
}  // namespace ops
}  // namespace qvd
