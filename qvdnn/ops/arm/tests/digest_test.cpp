// Digests of every kernel's output on fixed inputs. With QVD_KERNEL_DIGEST
// set they are written to that file, one "name digest" line per kernel, so
// that runs on two platforms can be compared bit for bit.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "qvdnn/ops/arm/fp32/activation.h"
#include "qvdnn/ops/arm/fp32/bias_add.h"
#include "qvdnn/ops/arm/fp32/conv_2d_1x1.h"
#include "qvdnn/ops/arm/fp32/conv_2d_3x3_winograd.h"
#include "qvdnn/ops/arm/fp32/conv_2d_direct.h"
#include "qvdnn/ops/arm/fp32/conv_2d_patches.h"
#include "qvdnn/ops/arm/fp32/deconv_2d.h"
#include "qvdnn/ops/arm/fp32/depthwise_conv_2d_3x3.h"
#include "qvdnn/ops/arm/fp32/depthwise_conv_2d_general.h"
#include "qvdnn/ops/arm/fp32/gemm.h"
#include "qvdnn/ops/arm/fp32/gemv.h"
#include "qvdnn/ops/arm/q8/eltwise.h"
#include "qvdnn/ops/arm/q8/gemv.h"
#include "qvdnn/ops/arm/tests/kernel_harness.h"
#include "qvdnn/ops/common/conv_pool_2d_util.h"

namespace qvd {
namespace ops {
namespace arm {
namespace {

using testing::KernelEnv;

// A digest depends on the shapes, the seeds and the kernel's arguments, so changing one of these
// makes that line incomparable with files from earlier runs. Lines are gathered in memory in call
// order and written only at the very end; a fatal assertion in the test body therefore leaves the
// digest file untouched.
TEST(ArmKernelDigest, AllKernels) {
  KernelEnv env(2);
  const OpContext* ctx = env.context();
  std::vector<std::string> lines;
  auto record = [&](const std::string& name, const Tensor& t) {
    char buf[32];
    // Padded to 16 hex digits, so leading zeros are kept and the text, with its terminator, takes
    // 17 of the 32 bytes.
    std::snprintf(buf, sizeof(buf), "%016llx", static_cast<unsigned long long>(testing::digest(t)));
    lines.push_back(name + " " + buf);
  };
  // The rvalue reference lets each call pass a temporary kernel, which lives until the call
  // returns. The assertion inside leaves only this lambda: after a failure the test is marked
  // failed but goes on, and that kernel simply has no line in the file.
  auto conv = [&](const std::string& name, fp32::Conv2dBase&& k, std::vector<index_t> in,
                  std::vector<index_t> filter) {
    auto input = testing::make_tensor(in, 1);
    auto f = testing::make_tensor(filter, 2, true);
    auto out = testing::empty_tensor();
    ASSERT_EQ(k.compute(ctx, input.get(), f.get(), out.get()), Status::SUCCESS) << name;
    record(name, *out);
  };
  // In all these calls the filter's second dimension must equal the input's channel count. Sizes
  // such as 13 channels in, 19 out and a width of 11 leave remainders after steps of 4, so tails
  // enter the digest too.
  conv("Conv2dK1x1", fp32::Conv2dK1x1({}, SAME), {2, 13, 9, 11}, {19, 13, 1, 1});
  conv("Conv2dK3x3S1", fp32::Conv2dK3x3S1({}, SAME), {1, 5, 13, 11}, {7, 5, 3, 3});
  conv("Conv2dK3x3S2", fp32::Conv2dK3x3S2({}, SAME), {1, 5, 13, 11}, {3, 5, 3, 3});
  conv("Conv2dK5x5S1", fp32::Conv2dK5x5S1({}, SAME), {1, 3, 12, 9}, {6, 3, 5, 5});
  conv("Conv2dK7x7S1", fp32::Conv2dK7x7S1({}, SAME), {1, 3, 12, 9}, {5, 3, 7, 7});
  conv("Conv2dK7x7S2", fp32::Conv2dK7x7S2({}, SAME), {1, 3, 15, 17}, {5, 3, 7, 7});
  // The one VALID call made through conv. Height gives (20 - 7) / 3 + 1 = 5 and width (23 - 7) / 3
  // + 1 = 6, both rounded down, so the last input row and column are not covered by a window.
  conv("Conv2dK7x7S3", fp32::Conv2dK7x7S3({}, VALID), {1, 2, 20, 23}, {5, 2, 7, 7});
  conv("Conv2dK1x7S1", fp32::Conv2dK1x7S1({}, SAME), {1, 3, 6, 13}, {6, 3, 1, 7});
  conv("Conv2dK7x1S1", fp32::Conv2dK7x1S1({}, SAME), {1, 3, 13, 6}, {6, 3, 7, 1});
  conv("Conv2dK1x15S1", fp32::Conv2dK1x15S1({}, SAME), {1, 2, 10, 20}, {2, 2, 1, 15});
  conv("Conv2dK15x1S1", fp32::Conv2dK15x1S1({}, SAME), {1, 2, 20, 10}, {5, 2, 15, 1});
  conv("Conv2dGeneral", fp32::Conv2dGeneral({1, 1}, {2, 2}, {}, SAME), {1, 3, 11, 10}, {5, 3, 3, 3});
  conv("Conv2dPatches", fp32::Conv2dPatches({2, 2}, {1, 1}, {}, SAME), {1, 3, 13, 12}, {6, 3, 5, 5});
  // This call and the next build the same class with the same arguments and channel counts. Only
  // the image size differs, 12 x 15 against 30 x 21, so keep the sizes apart or the two names stop
  // standing for different work.
  conv("Conv2dK3x3Winograd2", fp32::Conv2dK3x3Winograd({}, SAME), {1, 9, 12, 15}, {10, 9, 3, 3});
  conv("Conv2dK3x3Winograd6", fp32::Conv2dK3x3Winograd({}, SAME), {1, 9, 30, 21}, {10, 9, 3, 3});
  conv("DepthwiseConv2dK3x3S1", fp32::DepthwiseConv2dK3x3S1({}, SAME), {1, 4, 13, 17}, {2, 4, 3, 3});
  conv("DepthwiseConv2dK3x3S2", fp32::DepthwiseConv2dK3x3S2({}, SAME), {1, 4, 13, 17}, {1, 4, 3, 3});
  // The networks' widths: tiles of several vectors, in place and from copies.
  conv("DepthwiseConv2dK3x3S1Wide", fp32::DepthwiseConv2dK3x3S1({}, SAME), {1, 3, 11, 45}, {1, 3, 3, 3});
  conv("Conv2dK3x3S2Wide", fp32::Conv2dK3x3S2({}, SAME), {1, 3, 20, 70}, {6, 3, 3, 3});
  // One class run with several strides and paddings, so each row carries its own name for the
  // digest line.
  struct General {
    const char* name;
    std::vector<index_t> in, filter;
    std::vector<int> strides;
    int padding;
  };
  for (const General& g : {General{"DepthwiseConv2dGeneral", {1, 3, 9, 10}, {2, 3, 5, 5}, {1, 1}, SAME},
                           General{"DepthwiseConv2d5x5S2", {1, 2, 9, 70}, {1, 2, 5, 5}, {2, 2}, SAME},
                           General{"DepthwiseConv2d2x2S2", {1, 2, 12, 64}, {1, 2, 2, 2}, {2, 2}, VALID}}) {
    auto input = testing::make_tensor(g.in, 1);
    auto f = testing::make_tensor(g.filter, 2);
    auto out = testing::empty_tensor();
    fp32::DepthwiseConv2dGeneral k(g.strides, {1, 1}, {}, g.padding);
    // Unlike the assertion in conv, this one sits in the test body: a failure ends the whole test
    // before anything is written.
    ASSERT_EQ(k.compute(ctx, input.get(), f.get(), out.get()), Status::SUCCESS);
    record(g.name, *out);
  }
  {
    // The 1 x 1 product finished in its store: bias, RELUX and a hard-swish.
    auto input = testing::make_tensor({1, 13, 9, 11}, 1);
    auto f = testing::make_tensor({19, 13, 1, 1}, 2, true);
    auto bias = testing::make_tensor({19}, 3);
    auto out = testing::empty_tensor();
    fp32::Epilogue e;
    // The epilogue holds a bare pointer, so the bias tensor has to stay alive until the compute
    // call returns. Its 19 values match the 19 output channels.
    e.bias = bias->data<float>();
    e.activation = fp32::Epilogue::kRelux;
    e.limit = 0.75f;
    e.hard_swish = true;
    // The constants of the usual hard-swish, x * min(max(x + 3, 0), 6) / 6; for x = 0.75 that is
    // 0.75 * 3.75 / 6 = 0.46875.
    e.hs_scale = 1.f / 6.f;
    e.hs_shift = 3.f;
    e.hs_cap = 6.f;
    fp32::Conv2dK1x1 k({}, SAME);
    ASSERT_EQ(k.compute_with_epilogue(ctx, input.get(), f.get(), out.get(), e), Status::SUCCESS);
    record("Conv2dK1x1Epilogue", *out);
  }
  // No output shape is passed, so the kernels given here are built with framework type 1 and
  // explicit paddings; in that form empty paddings are rejected. As in conv, a failed assertion
  // leaves only the lambda.
  auto deconv = [&](const std::string& name, fp32::Deconv2dBase&& k, std::vector<index_t> in,
                    std::vector<index_t> filter) {
    auto input = testing::make_tensor(in, 3);
    auto f = testing::make_tensor(filter, 4);
    auto out = testing::empty_tensor();
    ASSERT_EQ(k.compute(ctx, input.get(), f.get(), nullptr, out.get()), Status::SUCCESS) << name;
    record(name, *out);
  };
  const std::vector<int> d{1, 1}, p{1, 1};
  deconv("Deconv2dGeneral", fp32::Deconv2dGeneral({2, 2}, d, p, VALID, 1, 1), {1, 3, 5, 6}, {4, 3, 5, 5});
  deconv("Deconv2dK2x2S1", fp32::Deconv2dK2x2S1({1, 1}, d, p, VALID, 1, 1), {1, 3, 5, 9}, {3, 3, 2, 2});
  deconv("Deconv2dK2x2S2", fp32::Deconv2dK2x2S2({2, 2}, d, p, VALID, 1, 1), {1, 3, 5, 9}, {3, 3, 2, 2});
  deconv("Deconv2dK3x3S1", fp32::Deconv2dK3x3S1({1, 1}, d, p, VALID, 1, 1), {1, 3, 5, 9}, {3, 3, 3, 3});
  deconv("Deconv2dK3x3S2", fp32::Deconv2dK3x3S2({2, 2}, d, p, VALID, 1, 1), {1, 3, 5, 9}, {3, 3, 3, 3});
  deconv("Deconv2dK4x4S1", fp32::Deconv2dK4x4S1({1, 1}, d, p, VALID, 1, 1), {1, 3, 5, 9}, {3, 3, 4, 4});
  deconv("Deconv2dK4x4S2", fp32::Deconv2dK4x4S2({2, 2}, d, p, VALID, 1, 1), {1, 3, 5, 9}, {3, 3, 4, 4});
  deconv("DepthwiseDeconv2dK3x3S2", fp32::DepthwiseDeconv2dK3x3S2({2, 2}, d, p, VALID, 1, 1), {1, 4, 5, 9}, {1, 4, 3, 3});
  deconv("DepthwiseDeconv2dK4x4S1", fp32::DepthwiseDeconv2dK4x4S1({1, 1}, d, p, VALID, 1, 1), {1, 4, 5, 9}, {1, 4, 4, 4});
  deconv("DepthwiseDeconv2dGeneral", fp32::DepthwiseDeconv2dGeneral({2, 2}, d, p, VALID, 1, 1), {1, 4, 5, 9}, {1, 4, 5, 5});
  // With 2 groups, each takes 2 of the 4 input channels and yields 3 output channels, 6 in all.
  deconv("GroupDeconv2dK3x3S1", fp32::GroupDeconv2dK3x3S1({1, 1}, d, p, VALID, 2, 1), {1, 4, 5, 9}, {3, 4, 3, 3});
  deconv("GroupDeconv2dK4x4S2", fp32::GroupDeconv2dK4x4S2({2, 2}, d, p, VALID, 2, 1), {1, 4, 5, 9}, {3, 4, 4, 4});
  // Stride equals kernel size, so neighbouring patches touch without overlapping: 5 rows fill 3 +
  // 4 * 3 = 15 before the crop.
  deconv("GroupDeconv2dGeneral", fp32::GroupDeconv2dGeneral({3, 3}, d, p, VALID, 2, 1), {1, 4, 5, 9}, {3, 4, 3, 3});
  {
    auto lhs = testing::make_tensor({2, 19, 27}, 5);
    auto rhs = testing::make_tensor({2, 27, 21}, 6);
    auto out = testing::empty_tensor();
    // The output is sized by the caller here: 19 x 27 times 27 x 21 gives 19 x 21 for each of the
    // 2 batches.
    ASSERT_EQ(out->resize({2, 19, 21}), Status::SUCCESS);
    fp32::Gemm gemm;
    ASSERT_EQ(gemm.compute(ctx, lhs.get(), rhs.get(), 2, 19, 27, 21, 27, false, true, true, true,
                           true, out.get()),
              Status::SUCCESS);
    record("Gemm", *out);
    auto vec = testing::make_tensor({27}, 7);
    auto bias = testing::make_tensor({19}, 8);
    auto out2 = testing::empty_tensor();
    ASSERT_EQ(out2->resize({2, 19}), Status::SUCCESS);
    fp32::Gemv gemv;
    // Reuses the left-hand matrices of the Gemm run, so changing seed 5 alters both digests. One
    // vector of 27 and one bias of 19 serve both matrices, giving 2 x 19.
    ASSERT_EQ(gemv.compute(ctx, lhs.get(), vec.get(), bias.get(), 2, 19, 27, true, false,
                           out2.get()),
              Status::SUCCESS);
    record("Gemv", *out2);
  }
  for (int type : {1, 2, 6}) {
    auto in = testing::make_tensor({1, 3, 5, 7}, 9);
    auto out = testing::empty_tensor();
    fp32::Activation act(type, 0.5f, 0.1f);
    ASSERT_EQ(act.compute(ctx, in.get(), out.get()), Status::SUCCESS);
    // The type number keeps the three names distinct, so their lines can be matched between files.
    record("Activation" + std::to_string(type), *out);
  }
  {
    auto in = testing::make_tensor({2, 3, 5, 7}, 10);
    // One value per channel, so its length must follow the 3 in the input shape.
    auto bias = testing::make_tensor({3}, 11);
    auto out = testing::empty_tensor();
    fp32::BiasAdd kernel;
    ASSERT_EQ(kernel.compute(ctx, in.get(), bias.get(), out.get()), Status::SUCCESS);
    record("BiasAdd", *out);
  }
  for (int type : {0, 1}) {
    auto a = testing::make_tensor({45}, 12, false, DT_UINT8);
    auto b = testing::make_tensor({45}, 13, false, DT_UINT8);
    auto out = testing::make_tensor({45}, 14, false, DT_UINT8);
    // Scales and zero points must be set before compute, as they give the bytes their meaning,
    // scale * (q - zero point). A byte of 130 in a stands for 0.031 * 10 = 0.31, which in the
    // output's terms is about 90 + 0.31 / 0.043, or 97.
    a->set_scale(0.031f);
    a->set_zero_point(120);
    b->set_scale(0.017f);
    b->set_zero_point(3);
    out->set_scale(0.043f);
    out->set_zero_point(90);
    q8::Eltwise kernel(type);
    ASSERT_EQ(kernel.compute(ctx, a.get(), b.get(), out.get()), Status::SUCCESS);
    record("Q8Eltwise" + std::to_string(type), *out);
  }
  {
    auto lhs = testing::make_tensor({9, 37}, 15, false, DT_UINT8);
    auto rhs = testing::make_tensor({37}, 16, false, DT_UINT8);
    lhs->set_scale(0.02f);
    lhs->set_zero_point(130);
    rhs->set_scale(0.03f);
    rhs->set_zero_point(110);
    auto out = testing::make_tensor({9}, 17, false, DT_UINT8);
    // Each row sums 37 products in units of 0.02 * 0.03 = 0.0006. Against an output scale of 0.9
    // that is a factor of 1/1500, so a raw sum of 15000 moves the result by 10 steps.
    out->set_scale(0.9f);
    q8::Gemv<uint8_t> gemv(true);
    ASSERT_EQ(gemv.compute(ctx, lhs.get(), rhs.get(), nullptr, 1, 9, 37, false, false, out.get()),
              Status::SUCCESS);
    record("Q8Gemv", *out);
  }
  // Without the variable the digests are dropped and the test checks only the returned statuses.
  // Opening with "w" replaces an existing file, so each of two runs to be compared needs its own
  // path.
  if (const char* path = std::getenv("QVD_KERNEL_DIGEST")) {
    FILE* f = std::fopen(path, "w");
    ASSERT_NE(f, nullptr) << path;
    for (const std::string& line : lines) std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

}  // namespace
}  // namespace arm
}  // namespace ops
}  // namespace qvd
