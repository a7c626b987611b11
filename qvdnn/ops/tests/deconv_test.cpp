/*
 * Runs Deconv2D and DepthwiseDeconv2d and checks the kernel class they pick, their output shape
 * and their values against a reference function. The two tables of good layers share one checker,
 * which works out the output size itself, feeds the reference the same random data and compares
 * element by element. Further tests cover the role of each input per framework type, the output
 * shape given as a tensor, the kernel kept across runs, and definitions that must end in
 * INVALID_ARGS. Data and filters are channels-first, while the output-shape tensor is in NHWC
 * order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvdnn/ops/common/conv_pool_2d_util.h"
#include "qvdnn/ops/deconv_2d.h"
#include "qvdnn/ops/depthwise_deconv2d.h"
#include "qvdnn/ops/tests/op_tester.h"
#include "qvdnn/ops/tests/reference.h"

namespace qvd {
namespace ops {
namespace test {
namespace {

// The operator must be one of the two tested types: the first cast falls through on a null result,
// the second is used without a test.
std::string deconv_kernel(Operator* op) {
  if (auto* d = dynamic_cast<Deconv2DOp*>(op)) return class_name(d->kernel_ptr());
  return class_name(dynamic_cast<DepthwiseDeconv2dOp*>(op)->kernel_ptr());
}

struct DeconvCase {
  const char* what;
  Shape4 in;
  int64_t filter0;  // output channels, or per group
  int group;        // DepthwiseDeconv2d only; 0 for Deconv2D
  int64_t kh, kw;
  std::vector<int64_t> strides;
  // Total padding for height and width, both ends together; the checker gives half of it to the
  // top and left.
  std::vector<int64_t> paddings;
  bool bias;
  const char* kernel;
};

void check_deconv(const DeconvCase& c) {
  const bool grouped = c.group > 0;
  const int groups = grouped ? c.group : 1;
  const std::vector<float> in = random_values(c.in.size(), 4);
  // The second filter dimension is the full input channel count even with groups. The "group 4x4
  // s2" case has 32 input channels, 8 groups and 2 outputs per group, so its filter is {2, 32, 4,
  // 4} and its output has 2 * 8 = 16 channels.
  const std::vector<float> filter = random_values(c.filter0 * c.in.c * c.kh * c.kw, 5);
  const int64_t out_c = c.filter0 * groups;
  const std::vector<float> bias = random_values(out_c, 6);
  OpTester t(grouped ? "DepthwiseDeconv2d" : "Deconv2D");
  t.input("x", {c.in.n, c.in.c, c.in.h, c.in.w}, in);
  t.input("w", {c.filter0, c.in.c, c.kh, c.kw}, filter);
  if (c.bias) t.input("b", {out_c}, bias);
  t.arg("strides", c.strides).arg("padding_values", c.paddings);
  // Type 1 makes Deconv2D read the third input as the bias; under type 0 it would be taken for an
  // output shape.
  if (grouped)
    t.arg("group", c.group);
  else
    t.arg("framework_type", 1);
  // A fatal failure returns from this function only, so the calling loop still goes on to the
  // remaining cases.
  ASSERT_TRUE(t.run() == Status::SUCCESS) << c.what;
  EXPECT_EQ(deconv_kernel(t.op()), c.kernel) << c.what;

  const int sh = int(c.strides[0]), sw = int(c.strides[1]);
  // Each input step moves the window by the stride, and the last window adds the kernel's full
  // extent: 16 rows with stride 2, kernel 4 and padding 2 give 15 * 2 + 4 - 2 = 32.
  const int64_t oh = (c.in.h - 1) * sh + c.kh - c.paddings[0];
  const int64_t ow = (c.in.w - 1) * sw + c.kw - c.paddings[1];
  // Halving rounds down, so the odd paddings {3, 1} of the 5x5 case crop 1 row at the top and no
  // column at the left; the rest falls at the other end.
  std::vector<float> want = deconv2d_ref(in, c.in, filter, c.filter0, groups, c.kh, c.kw, sh, sw,
                                         int(c.paddings[0] / 2), int(c.paddings[1] / 2), oh, ow);
  // Dividing by the plane size numbers the planes across the whole batch, and the remainder turns
  // that into a channel. With 5 x 5 planes and 6 channels, element 150 is in plane 6, which is
  // channel 0 of the second image.
  if (c.bias)
    for (size_t i = 0; i < want.size(); ++i) want[i] += bias[(i / (oh * ow)) % out_c];
  EXPECT_EQ(t.shape(), (std::vector<index_t>{c.in.n, out_c, oh, ow})) << c.what;
  const std::vector<float> got = t.values();
  ASSERT_EQ(got.size(), want.size()) << c.what;
  for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-5) << c.what << " " << i;
}

TEST(Deconv2D, KernelChoiceAndResults) {
  // A specialised kernel is expected for square filters of 2, 3 or 4 with stride 1 or 2 in both
  // directions. Unequal strides, a 3x4 filter and a 5x5 filter fall back to the general one.
  const DeconvCase cases[] = {
      {"2x2 s1", {1, 2, 3, 4}, 3, 0, 2, 2, {1, 1}, {0, 0}, true, "Deconv2dK2x2S1"},
      {"2x2 s2", {1, 2, 3, 4}, 3, 0, 2, 2, {2, 2}, {0, 0}, true, "Deconv2dK2x2S2"},
      {"3x3 s1", {1, 2, 3, 4}, 3, 0, 3, 3, {1, 1}, {2, 2}, true, "Deconv2dK3x3S1"},
      {"3x3 s2", {2, 2, 3, 4}, 3, 0, 3, 3, {2, 2}, {1, 1}, false, "Deconv2dK3x3S2"},
      {"4x4 s1", {1, 2, 3, 4}, 3, 0, 4, 4, {1, 1}, {0, 2}, true, "Deconv2dK4x4S1"},
      {"4x4 s2, 16x16 cropped to 32x32",
       {1, 3, 16, 16},
       8,
       0,
       4,
       4,
       {2, 2},
       {2, 2},
       true,
       "Deconv2dK4x4S2"},
      {"4x4 strides 1,2", {1, 2, 3, 4}, 3, 0, 4, 4, {1, 2}, {0, 0}, true, "Deconv2dGeneral"},
      {"5x5", {1, 2, 3, 4}, 3, 0, 5, 5, {2, 2}, {3, 1}, true, "Deconv2dGeneral"},
      {"3x4", {1, 2, 3, 4}, 3, 0, 3, 4, {1, 1}, {0, 0}, true, "Deconv2dGeneral"},
  };
  for (const DeconvCase& c : cases) check_deconv(c);
}

TEST(DepthwiseDeconv2d, KernelChoiceAndResults) {
  // A group count equal to the input channels selects the depthwise family, even for one channel
  // in one group; fewer groups select the GroupDeconv2d family. The 2x2 filter gets the general
  // kernel here, although Deconv2D has special ones for that size.
  const DeconvCase cases[] = {
      {"depthwise 3x3 s1",
       {1, 3, 3, 3},
       1,
       3,
       3,
       3,
       {1, 1},
       {0, 0},
       true,
       "DepthwiseDeconv2dK3x3S1"},
      {"depthwise 3x3 s2",
       {1, 3, 5, 4},
       1,
       3,
       3,
       3,
       {2, 2},
       {1, 1},
       true,
       "DepthwiseDeconv2dK3x3S2"},
      {"depthwise 4x4 s1",
       {1, 2, 3, 3},
       1,
       2,
       4,
       4,
       {1, 1},
       {2, 2},
       false,
       "DepthwiseDeconv2dK4x4S1"},
      {"depthwise 4x4 s2",
       {1, 2, 4, 4},
       1,
       2,
       4,
       4,
       {2, 2},
       {2, 2},
       true,
       "DepthwiseDeconv2dK4x4S2"},
      {"depthwise 2x2 s2",
       {1, 2, 2, 2},
       1,
       2,
       2,
       2,
       {2, 2},
       {0, 0},
       false,
       "DepthwiseDeconv2dGeneral"},
      {"one channel, group 1",
       {1, 1, 3, 3},
       1,
       1,
       3,
       3,
       {1, 2},
       {0, 0},
       true,
       "DepthwiseDeconv2dGeneral"},
      {"group 4x4 s2", {1, 32, 3, 3}, 2, 8, 4, 4, {2, 2}, {2, 2}, true, "GroupDeconv2dK4x4S2"},
      {"group 3x3 s1, Mg 3", {1, 4, 3, 5}, 3, 2, 3, 3, {1, 1}, {0, 0}, true, "GroupDeconv2dK3x3S1"},
      {"group 5x5", {2, 4, 3, 3}, 3, 2, 5, 5, {1, 1}, {2, 2}, true, "GroupDeconv2dGeneral"},
  };
  for (const DeconvCase& c : cases) check_deconv(c);
}

TEST(Deconv2D, InputRolesByFrameworkType) {
  const std::vector<float> in = {1, 2, 3, 4};
  const std::vector<float> filter = {1, 1, 1, 1};  // [1, 1, 2, 2]
  // Type 1, three inputs: the third is the bias.
  OpTester caffe("Deconv2D");
  caffe.input("x", {1, 1, 2, 2}, in).input("w", {1, 1, 2, 2}, filter);
  caffe.input("b", {1}, std::vector<float>{100}).arg("framework_type", 1);
  caffe.arg("strides", std::vector<int64_t>{2, 2})
      .arg("padding_values", std::vector<int64_t>{0, 0});
  ASSERT_TRUE(caffe.run() == Status::SUCCESS);
  // With stride 2 and a 2x2 filter of ones the windows do not overlap, so each output is one input
  // value plus the bias: 1 + 100.
  EXPECT_EQ(caffe.values()[0], 101.f);
  // Type 0: the third is the output shape (NHWC order), the fourth the bias.
  for (bool with_bias : {false, true}) {
    // The framework type is not set here, so this also relies on its default behaving as type 0.
    OpTester tf("Deconv2D");
    tf.input("x", {1, 1, 2, 2}, in).input("w", {1, 1, 2, 2}, filter);
    tf.input("shape", {4}, std::vector<int32_t>{1, 4, 4, 1});
    if (with_bias) tf.input("b", {1}, std::vector<float>{100});
    tf.arg("strides", std::vector<int64_t>{2, 2}).arg("padding", int{SAME});
    ASSERT_TRUE(tf.run() == Status::SUCCESS);
    EXPECT_EQ(tf.shape(), (std::vector<index_t>{1, 1, 4, 4}));
    // Element 15 is the bottom right corner, written by the last input value, 4. Had the shape
    // tensor been read as the bias or the bias ignored, the sum would differ.
    EXPECT_EQ(tf.values()[15], with_bias ? 104.f : 4.f);
  }
}

TEST(Deconv2D, GivenOutputShapeSameAndActivation) {
  OpTester t("Deconv2D");
  t.input("x", {1, 3, 16, 16}, random_values(768, 7));
  t.input("w", {8, 3, 4, 4}, random_values(384, 8));
  t.input("shape", {4}, std::vector<int32_t>{1, 32, 32, 8});
  // The upper limit has to reach the kernel's result, so both bounds are checked on each output
  // value below.
  t.arg("strides", std::vector<int64_t>{2, 2}).arg("activation", "RELUX").arg("max_limit", 0.25f);
  t.arg("group", 4);  // no effect on Deconv2D
  ASSERT_TRUE(t.run() == Status::SUCCESS);
  EXPECT_EQ(t.shape(), (std::vector<index_t>{1, 8, 32, 32}));
  for (float v : t.values()) {
    ASSERT_GE(v, 0.f);
    ASSERT_LE(v, 0.25f);
  }
}

TEST(Deconv2D, MalformedDefinitionsFailWithStatus) {
  // Each row has one defect. For the output shape channels, the filter makes 2 channels but the
  // shape asks for 5; for the empty output, (2 - 1) * 1 + 2 - 4 gives -1 rows.
  const struct {
    const char* what;
    int framework_type;
    std::vector<int64_t> strides, paddings;
    std::vector<index_t> filter;
    std::vector<int32_t> output_shape;
  } cases[] = {
      {"no strides", 1, {}, {0, 0}, {2, 2, 2, 2}, {}},
      {"one stride", 1, {2}, {0, 0}, {2, 2, 2, 2}, {}},
      {"no padding values", 1, {2, 2}, {}, {2, 2, 2, 2}, {}},
      {"framework type 2", 2, {2, 2}, {0, 0}, {2, 2, 2, 2}, {}},
      {"filter channels", 1, {2, 2}, {0, 0}, {2, 3, 2, 2}, {}},
      {"output shape channels", 0, {2, 2}, {}, {2, 2, 2, 2}, {1, 4, 4, 5}},
      {"empty output", 1, {1, 1}, {4, 4}, {2, 2, 2, 2}, {}},
  };
  for (const auto& c : cases) {
    index_t nf = 1;
    for (index_t d : c.filter) nf *= d;
    OpTester t("Deconv2D");
    t.input("x", {1, 2, 2, 2}, std::vector<float>(8, 1))
        .input("w", c.filter, std::vector<float>(nf, 1));
    // Empty lists in a row mean that the input or argument is not given at all, so that absence is
    // tested and not an empty value.
    if (!c.output_shape.empty()) t.input("shape", {4}, c.output_shape);
    t.arg("framework_type", c.framework_type);
    if (!c.strides.empty()) t.arg("strides", c.strides);
    if (!c.paddings.empty()) t.arg("padding_values", c.paddings);
    EXPECT_TRUE(t.run() == Status::INVALID_ARGS) << c.what;
  }
}

// The output shape is the model's: one that the input cannot give, one of
// other than four int32 values, or none where the TensorFlow form needs it,
// fails the run with a status.
TEST(Deconv2D, OutputShapeThatDoesNotFitTheInputFailsWithStatus) {
  // The shape has to be one that a forward convolution with the same filter and stride would bring
  // back to the input size. For 32 rows, stride 2 and kernel 4, SAME gives 32 / 2 = 16 rows and
  // VALID gives (32 - 4) / 2 + 1 = 15; a width of 34 under SAME needs 17 columns.
  const struct {
    const char* what;
    int padding;
    std::vector<index_t> input;
    std::vector<int32_t> shape;  // empty: no shape input
    bool float_shape;
    Status::Code code;
  } cases[] = {
      {"fits, SAME", SAME, {1, 1, 16, 16}, {1, 32, 32, 8}, false, Status::SUCCESS},
      {"fits, VALID", VALID, {1, 1, 15, 15}, {1, 32, 32, 8}, false, Status::SUCCESS},
      {"fits, 16 x 17", SAME, {1, 1, 16, 17}, {1, 32, 34, 8}, false, Status::SUCCESS},
      {"VALID reads 15 rows, not 16", VALID, {1, 1, 16, 16}, {1, 32, 32, 8}, false, Status::INVALID_ARGS},
      {"SAME reads 17 columns", SAME, {1, 1, 16, 16}, {1, 32, 34, 8}, false, Status::INVALID_ARGS},
      {"three values", SAME, {1, 1, 16, 16}, {1, 32, 32}, false, Status::INVALID_ARGS},
      {"five values", SAME, {1, 1, 16, 16}, {1, 32, 32, 8, 1}, false, Status::INVALID_ARGS},
      {"floats", SAME, {1, 1, 16, 16}, {1, 32, 32, 8}, true, Status::INVALID_ARGS},
      {"no shape", SAME, {1, 1, 16, 16}, {}, false, Status::INVALID_ARGS},
  };
  for (const auto& c : cases) {
    index_t n = 1;
    for (index_t d : c.input) n *= d;
    OpTester t("Deconv2D");
    t.input("x", c.input, std::vector<float>(static_cast<size_t>(n), 1));
    t.input("w", {8, 1, 4, 4}, std::vector<float>(128, 1));
    if (c.float_shape) {
      // The same four numbers as in the fitting case, so only the element type can cause the
      // refusal.
      t.input("shape", {4}, std::vector<float>(c.shape.begin(), c.shape.end()));
    } else if (!c.shape.empty()) {
      // The tensor is as long as the list, which lets the rows with three and five values reach
      // the operator unchanged.
      t.input("shape", {static_cast<index_t>(c.shape.size())}, c.shape);
    }
    t.arg("strides", std::vector<int64_t>{2, 2}).arg("padding", c.padding);
    EXPECT_EQ(t.run().code(), c.code) << c.what;
  }
}

TEST(DepthwiseDeconv2d, FrameworkTypeAndPaddingHaveNoEffect) {
  std::vector<std::vector<float>> results;
  for (int framework_type : {0, 1}) {
    for (int padding : {VALID, SAME}) {
      OpTester t("DepthwiseDeconv2d");
      // The data must be identical in all four runs, hence the fixed last argument, because the
      // results are compared exactly and without a tolerance.
      t.input("x", {1, 2, 3, 3}, random_values(18, 9));
      t.input("w", {1, 2, 3, 3}, random_values(18, 10)).arg("group", 2);
      t.arg("strides", std::vector<int64_t>{2, 2})
          .arg("padding_values", std::vector<int64_t>{1, 1});
      t.arg("framework_type", framework_type).arg("padding", padding);
      ASSERT_TRUE(t.run() == Status::SUCCESS);
      results.push_back(t.values());
    }
  }
  for (const auto& r : results) EXPECT_EQ(r, results[0]);
}

TEST(DepthwiseDeconv2d, KernelChosenOnTheFirstRunStays) {
  OpTester t("DepthwiseDeconv2d");
  t.input("x", {1, 2, 3, 3}, random_values(18, 9)).input("w", {1, 2, 3, 3}, random_values(18, 1));
  t.arg("group", 2).arg("strides", std::vector<int64_t>{1, 1});
  t.arg("padding_values", std::vector<int64_t>{0, 0});
  ASSERT_TRUE(t.run() == Status::SUCCESS);
  // The operator is kept and only its filter is replaced by a larger one; the run must succeed
  // with the kernel picked for 3x3. Only the class name is checked afterwards, not the values.
  t.set_input("w", {1, 2, 5, 5}, random_values(50, 1));
  ASSERT_TRUE(t.run() == Status::SUCCESS);
  EXPECT_EQ(deconv_kernel(t.op()), "DepthwiseDeconv2dK3x3S1");
}

TEST(DepthwiseDeconv2d, MalformedDefinitionsFailWithStatus) {
  // Each row has one defect: no padding values, 6 channels that 4 groups do not divide, a first
  // filter dimension of 2 where groups equal channels, or a filter for 2 channels on an input of
  // 4.
  const struct {
    const char* what;
    int64_t channels, group;
    std::vector<index_t> filter;
    std::vector<int64_t> paddings;
  } cases[] = {
      {"no padding values", 2, 2, {1, 2, 3, 3}, {}},
      {"group does not divide", 6, 4, {1, 6, 3, 3}, {0, 0}},
      {"depthwise filter with two outputs per channel", 2, 2, {2, 2, 3, 3}, {0, 0}},
      {"filter channels", 4, 2, {1, 2, 3, 3}, {0, 0}},
  };
  for (const auto& c : cases) {
    index_t nf = 1;
    for (index_t d : c.filter) nf *= d;
    OpTester t("DepthwiseDeconv2d");
    t.input("x", {1, c.channels, 2, 2}, std::vector<float>(c.channels * 4, 1));
    t.input("w", c.filter, std::vector<float>(nf, 1)).arg("group", c.group);
    t.arg("strides", std::vector<int64_t>{1, 1});
    if (!c.paddings.empty()) t.arg("padding_values", c.paddings);
    EXPECT_TRUE(t.run() == Status::INVALID_ARGS) << c.what;
  }
}

}  // namespace
}  // namespace test
}  // namespace ops
}  // namespace qvd
