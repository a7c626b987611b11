#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qvdnn/ops/arm/fp32/conv_2d_1x1.h"
#include "qvdnn/ops/arm/fp32/conv_2d_3x3_winograd.h"
#include "qvdnn/ops/arm/fp32/conv_2d_direct.h"
#include "qvdnn/ops/arm/fp32/conv_2d_patches.h"
#include "qvdnn/ops/arm/fp32/depthwise_conv_2d_3x3.h"
#include "qvdnn/ops/arm/fp32/depthwise_conv_2d_general.h"
#include "qvdnn/ops/arm/tests/kernel_harness.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {
namespace {

using testing::ConvCase;
using testing::ConvGeometry;
using testing::KernelEnv;
using testing::make_conv;

TEST(ArmConv2dBaseTest, TileRoundingPadsBottomAndRight) {
  struct Case {
    std::vector<index_t> input, filter;
    std::vector<int> paddings;
    int padding_type;
    int tile_h, tile_w;
    std::vector<index_t> output;
    std::vector<int> in_pad, out_pad;
  };
  const Case cases[] = {
      {{1, 2, 5, 5}, {3, 2, 3, 3}, {}, SAME, 2, 4, {1, 3, 5, 5}, {1, 2, 1, 4}, {0, 1, 0, 3}},
      {{1, 1, 1, 12}, {1, 1, 1, 7}, {}, VALID, 1, 4, {1, 1, 1, 6}, {0, 0, 0, 2}, {0, 0, 0, 2}},
      {{1, 1, 6, 6}, {1, 1, 2, 2}, {1, 0}, VALID, 1, 1, {1, 1, 6, 5}, {0, 1, 0, 0}, {0, 0, 0, 0}},
      {{1, 1, 6, 6}, {1, 1, 3, 3}, {3, 3}, VALID, 1, 1, {1, 1, 7, 7}, {1, 2, 1, 2}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Conv2dGeneral kernel({1, 1}, {1, 1}, c.paddings, c.padding_type);
    auto input = testing::make_tensor(c.input, 1);
    auto filter = testing::make_tensor(c.filter, 2);
    std::vector<index_t> output;
    std::vector<int> in_pad, out_pad;
    kernel.calc_output_shape_and_pad_size(input.get(), filter.get(), c.tile_h, c.tile_w, &output,
                                          &in_pad, &out_pad);
    EXPECT_EQ(output, c.output);
    EXPECT_EQ(in_pad, c.in_pad);
    EXPECT_EQ(out_pad, c.out_pad);
  }
}

TEST(ArmConv2dBaseTest, ValidOutputRange) {
  Conv2dGeneral kernel({2, 2}, {1, 1}, {}, SAME);
  std::vector<index_t> range;
  kernel.calc_valid_output_range({1, 1, 56, 56}, {2, 1}, &range);
  EXPECT_EQ(range, (std::vector<index_t>{1, 55, 0, 55}));
}

TEST(ArmConv2dBaseTest, PaddedTensorsOnlyWhenNeeded) {
  KernelEnv env;
  Conv2dGeneral kernel({1, 1}, {1, 1}, {}, SAME);
  auto filter = testing::make_tensor({2, 2, 3, 3}, 2);
  auto output = testing::empty_tensor();
  {
    // VALID-like geometry: 6 x 10 input, explicit zero padding, width 8.
    Conv2dGeneral valid({1, 1}, {1, 1}, {0, 0}, VALID);
    auto input = testing::make_tensor({1, 2, 6, 10}, 1);
    std::unique_ptr<const Tensor> padded_in;
    std::unique_ptr<Tensor> padded_out;
    ASSERT_EQ(valid.resize_out_and_pad_in_out(env.context(), input.get(), filter.get(),
                                              output.get(), 1, 4, &padded_in, &padded_out),
              Status::SUCCESS);
    EXPECT_FALSE(padded_in);
    EXPECT_FALSE(padded_out);
    EXPECT_EQ(output->shape(), (std::vector<index_t>{1, 2, 4, 8}));
  }
  auto input = testing::make_tensor({1, 2, 5, 5}, 1);
  std::unique_ptr<const Tensor> padded_in;
  std::unique_ptr<Tensor> padded_out;
  ASSERT_EQ(kernel.resize_out_and_pad_in_out(env.context(), input.get(), filter.get(),
                                             output.get(), 2, 4, &padded_in, &padded_out),
            Status::SUCCESS);
  ASSERT_TRUE(padded_in);
  ASSERT_TRUE(padded_out);
  EXPECT_EQ(padded_in->shape(), (std::vector<index_t>{1, 2, 8, 10}));
  EXPECT_EQ(padded_out->shape(), (std::vector<index_t>{1, 2, 6, 8}));
  // Zero border, the input at (1, 1), and spare bytes after the data.
  const float* p = padded_in->data<float>();
  const float* in = input->data<float>();
  EXPECT_EQ(p[0], 0.f);
  EXPECT_EQ(p[1 * 10 + 1], in[0]);
  EXPECT_EQ(p[5 * 10 + 5], in[4 * 5 + 4]);
  EXPECT_EQ(p[5 * 10 + 6], 0.f);
  EXPECT_GE(testing::tensor_slack(*padded_in), 64);
}

void run_case(const ConvCase& k, int threads) {
  SCOPED_TRACE(k.kind + " " + std::to_string(k.c) + "->" + std::to_string(k.o) + " " +
               std::to_string(k.h) + "x" + std::to_string(k.w) + " threads " +
               std::to_string(threads));
  KernelEnv env(threads);
  const bool depthwise = k.kind.rfind("DW", 0) == 0;
  auto input = testing::make_tensor({k.n, k.c, k.h, k.w}, 11);
  auto filter = testing::make_tensor({k.o, k.c, k.kh, k.kw}, 12, true);
  auto output = testing::empty_tensor();
  auto kernel = make_conv(k.kind, {k.sh, k.sw}, {k.dh, k.dw}, k.paddings, k.padding_type);
  ASSERT_EQ(kernel->compute(env.context(), input.get(), filter.get(), output.get()),
            Status::SUCCESS);
  const ConvGeometry g = testing::conv_geometry(k, *output, depthwise);
  if (k.exact) {
    testing::expect_equal_values(*output, testing::conv_ordered(g, *input, *filter));
  } else {
    testing::expect_near_reference(*output, testing::conv_reference(g, *input, *filter), 2e-5);
  }
}

// Sizes off the vector width, odd channel remainders, both padding forms.
const ConvCase kConvCases[] = {
    {"K1x1", 2, 5, 3, 7, 3, 1, 1, 1, 1, 1, 1, {}, SAME, true},
    {"K1x1", 1, 19, 9, 11, 17, 1, 1, 1, 1, 1, 1, {1, 1}, VALID, true},
    {"K1x1", 3, 8, 8, 8, 16, 1, 1, 1, 1, 1, 1, {}, VALID, true},
    {"K1x1", 2, 13, 9, 11, 19, 1, 1, 1, 1, 1, 1, {}, SAME, true},  // partial panel and column tile
    {"K1x1", 2, 9, 1, 2, 7, 1, 1, 1, 1, 1, 1, {}, VALID, true},    // planes of two pixels: tiles, not a column
    {"K3x3S1", 1, 3, 5, 5, 6, 3, 3, 1, 1, 1, 1, {}, SAME, true},
    {"K3x3S1", 2, 8, 7, 9, 5, 3, 3, 1, 1, 1, 1, {}, VALID, true},
    {"K3x3S2", 1, 4, 11, 13, 3, 3, 3, 2, 2, 1, 1, {}, SAME, true},
    {"K3x3S2", 1, 2, 224, 9, 2, 3, 3, 2, 2, 1, 1, {2, 2}, VALID, true},
    {"K3x3S2", 1, 3, 160, 157, 5, 3, 3, 2, 2, 1, 1, {}, SAME, true},  // input padded on the pool
    {"K5x5S1", 2, 3, 9, 10, 6, 5, 5, 1, 1, 1, 1, {}, SAME, true},
    {"K7x7S1", 1, 2, 12, 11, 5, 7, 7, 1, 1, 1, 1, {}, SAME, true},
    {"K7x7S2", 1, 3, 15, 17, 4, 7, 7, 2, 2, 1, 1, {}, SAME, true},
    {"K7x7S3", 1, 2, 20, 23, 6, 7, 7, 3, 3, 1, 1, {}, VALID, true},
    {"K1x7S1", 1, 3, 6, 13, 6, 1, 7, 1, 1, 1, 1, {}, SAME, true},
    {"K7x1S1", 1, 3, 13, 6, 5, 7, 1, 1, 1, 1, 1, {}, SAME, true},
    {"K1x15S1", 1, 2, 10, 20, 2, 1, 15, 1, 1, 1, 1, {}, SAME, true},
    {"K15x1S1", 1, 2, 20, 10, 4, 15, 1, 1, 1, 1, 1, {}, VALID, true},
    {"General", 1, 3, 9, 9, 5, 3, 3, 1, 1, 2, 2, {}, SAME, true},
    {"General", 1, 2, 10, 11, 1, 5, 5, 2, 2, 1, 1, {}, SAME, true},
    {"General", 2, 3, 8, 8, 4, 2, 2, 1, 1, 1, 1, {}, VALID, true},
    {"General", 1, 2, 13, 13, 6, 7, 7, 1, 2, 1, 1, {}, SAME, true},
    {"General", 1, 2, 7, 3, 3, 1, 1, 2, 2, 1, 1, {}, VALID, true},
    // The patch product: a first layer's 5 x 5 stride 2, 2 x 2 stride 2 onto
    // narrow planes, a window as large as its input (a dense layer), dilation,
    // explicit and SAME borders, several images, odd row and column counts.
    {"Patches", 1, 3, 20, 18, 24, 5, 5, 2, 2, 1, 1, {}, SAME, true},
    {"Patches", 2, 9, 8, 8, 7, 2, 2, 2, 2, 1, 1, {}, VALID, true},
    {"Patches", 1, 32, 3, 3, 13, 3, 3, 1, 1, 1, 1, {}, VALID, true},
    {"Patches", 1, 3, 9, 9, 5, 3, 3, 1, 1, 2, 2, {}, SAME, true},
    {"Patches", 1, 2, 13, 13, 6, 7, 7, 1, 2, 1, 1, {3, 1}, VALID, true},
    {"Patches", 1, 4, 5, 7, 3, 1, 1, 2, 3, 1, 1, {}, SAME, true},
    // Patches past the kernel's budget (104 MB against 32 MB): the general kernel instead.
    {"Patches", 1, 64, 128, 128, 1, 5, 5, 1, 1, 1, 1, {}, SAME, true},
    {"Winograd", 1, 8, 10, 10, 8, 3, 3, 1, 1, 1, 1, {}, VALID, false},
    {"Winograd", 2, 9, 16, 64, 11, 3, 3, 1, 1, 1, 1, {}, SAME, false},
    {"Winograd", 1, 8, 32, 32, 16, 3, 3, 1, 1, 1, 1, {}, SAME, false},
    {"Winograd", 1, 12, 17, 19, 9, 3, 3, 1, 1, 1, 1, {2, 2}, VALID, false},
    {"DW3x3S1", 1, 5, 9, 11, 1, 3, 3, 1, 1, 1, 1, {}, SAME, true},
    {"DW3x3S1", 2, 3, 8, 16, 2, 3, 3, 1, 1, 1, 1, {}, VALID, true},
    {"DW3x3S1", 1, 2, 6, 7, 1, 3, 3, 1, 1, 1, 1, {6, 6}, VALID, true},
    {"DW3x3S2", 1, 4, 13, 17, 1, 3, 3, 2, 2, 1, 1, {}, SAME, true},
    {"DW3x3S2", 1, 3, 16, 16, 2, 3, 3, 2, 2, 1, 1, {2, 2}, VALID, true},
    // Wide planes: tiles of several vectors, a partial last vector, the
    // first-product rule on the border of the 8-lane steps.
    {"DW3x3S1", 1, 3, 11, 45, 1, 3, 3, 1, 1, 1, 1, {}, SAME, true},
    {"DW3x3S2", 2, 2, 9, 50, 2, 3, 3, 2, 2, 1, 1, {}, SAME, true},
    // Planes tall enough to split over rows first on three threads: bands
    // of plane groups (eleven planes in eight groups), bands of one plane.
    {"DW3x3S1", 1, 11, 100, 19, 1, 3, 3, 1, 1, 1, 1, {}, SAME, true},
    {"DW3x3S2", 1, 2, 199, 21, 2, 3, 3, 2, 2, 1, 1, {}, SAME, true},
    {"DW3x3S1", 1, 1, 130, 9, 1, 3, 3, 1, 1, 1, 1, {}, VALID, true},
    // Padding below only ({1, 0}: none above or left), on widths read in place.
    {"DW3x3S1", 1, 2, 9, 18, 1, 3, 3, 1, 1, 1, 1, {1, 0}, VALID, true},
    {"DW3x3S2", 1, 2, 10, 34, 1, 3, 3, 2, 2, 1, 1, {1, 0}, VALID, true},
};

TEST(ArmConv2dKernelTest, MatchesScalarReference) {
  for (const ConvCase& k : kConvCases) {
    run_case(k, 1);
    run_case(k, 3);
  }
}

// The 3 x 3 stride-2 kernel does not clear its output first: every value
// must be stored, whatever the buffer held.
TEST(ArmConv2dKernelTest, StridedThreeByThreeStoresEveryOutput) {
  for (index_t w : {16, 37}) {
    SCOPED_TRACE(w);
    KernelEnv env(3);
    auto input = testing::make_tensor({1, 3, 21, w}, 7);
    auto filter = testing::make_tensor({6, 3, 3, 3}, 8, true);
    auto output = testing::empty_tensor();
    auto kernel = make_conv("K3x3S2", {2, 2}, {1, 1}, {}, SAME);
    ASSERT_EQ(kernel->compute(env.context(), input.get(), filter.get(), output.get()), Status::SUCCESS);
    std::fill_n(output->mutable_data<float>(), output->size(), std::nanf(""));
    ASSERT_EQ(kernel->compute(env.context(), input.get(), filter.get(), output.get()), Status::SUCCESS);
    ConvGeometry g{1, 3, 21, w, 6, 3, 3, output->dim(2), output->dim(3), 2, 2, 1, 1, 0, 0};
    // SAME: half the padding before the data.
    g.top = static_cast<int>(std::max<index_t>(0, (g.oh - 1) * 2 + 3 - 21) / 2);
    g.left = static_cast<int>(std::max<index_t>(0, (g.ow - 1) * 2 + 3 - w) / 2);
    testing::expect_equal_values(*output, testing::conv_ordered(g, *input, *filter));
  }
}

TEST(ArmConv2dKernelTest, WinogradCachesConstantFilterPerTileSize) {
  KernelEnv env;
  Conv2dK3x3Winograd kernel({}, SAME);
  auto filter = testing::make_tensor({8, 8, 3, 3}, 3, true);
  for (index_t size : {32, 8, 8}) {
    auto input = testing::make_tensor({1, 8, size, size}, 4);
    auto output = testing::empty_tensor();
    ASSERT_EQ(kernel.compute(env.context(), input.get(), filter.get(), output.get()),
              Status::SUCCESS);
    ConvGeometry g{1, 8, size, size, 8, 3, 3, size, size, 1, 1, 1, 1, 1, 1};
    testing::expect_near_reference(*output, testing::conv_reference(g, *input, *filter), 2e-5);
  }
}

TEST(ArmConv2dKernelTest, InputWithoutSpareBytesIsCopiedFirst) {
  // A caller's block that ends exactly at the data: the kernel may not load
  // past it, so it works on a padded copy and still gives the right result.
  KernelEnv env;
  const index_t n = 1, c = 2, h = 6, w = 8;
  std::vector<float> block(static_cast<size_t>(n * c * h * w));
  testing::Values v(5);
  for (float& x : block) x = v.next();
  Buffer buffer(get_cpu_allocator(), block.data(), static_cast<index_t>(block.size() * 4));
  Tensor input(&buffer, DT_FLOAT);
  input.reshape({n, c, h, w});
  auto filter = testing::make_tensor({4, c, 7, 7}, 6);
  auto output = testing::empty_tensor();
  Conv2dK7x7S3 kernel({0, 0}, VALID);
  ASSERT_EQ(kernel.compute(env.context(), &input, filter.get(), output.get()), Status::SUCCESS);
  ConvGeometry g{n, c, h, w, 4, 7, 7, output->dim(2), output->dim(3), 3, 3, 1, 1, 0, 0};
  testing::expect_equal_values(*output, testing::conv_ordered(g, input, *filter));
}

// A 1 x 1 plane (the squeeze-excite layers) has its own product by a
// vector: each output must keep the bits that the same pixel gets as the
// first column of a wider plane, through every part of the epilogue and the
// fused input scale and addend, on the caller alone and split over threads.
TEST(ArmConv2dKernelTest, OnePixelPlaneMatchesColumnOfWiderPlane) {
  enum Tail { kPlain, kBiasReluxHardSwish, kBiasSigmoid, kResidualPrelu };
  struct Case {
    index_t batch, in_c, out_c;
    Tail tail;
    bool scaled, addend;
  };
  const Case cases[] = {
      {1, 96, 24, kBiasReluxHardSwish, false, false},  // partial last panel
      {1, 24, 96, kBiasSigmoid, false, false},
      {2, 13, 19, kResidualPrelu, false, false},
      {1, 7, 5, kPlain, true, false},
      {3, 9, 11, kBiasReluxHardSwish, true, true},
      {2, 300, 500, kResidualPrelu, true, false},  // large enough to split
  };
  constexpr index_t kWide = 17;
  KernelEnv env(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(make_string(c.batch, " x ", c.in_c, " -> ", c.out_c, " tail ", static_cast<int>(c.tail),
                             c.scaled ? " scaled" : "", c.addend ? " addend" : ""));
    auto wide = testing::make_tensor({c.batch, c.in_c, 1, kWide}, 1);
    auto wide_add = testing::make_tensor({c.batch, c.in_c, 1, kWide}, 2);
    auto wide_res = testing::make_tensor({c.batch, c.out_c, 1, kWide}, 3);
    // Column 0 of each wide tensor.
    auto column = [&](const Tensor& t) {
      auto out = testing::make_tensor({t.dim(0), t.dim(1), 1, 1}, 0);
      for (index_t i = 0; i < out->size(); ++i) out->mutable_data<float>()[i] = t.data<float>()[i * kWide];
      return out;
    };
    auto narrow = column(*wide), narrow_add = column(*wide_add), narrow_res = column(*wide_res);
    auto filter = testing::make_tensor({c.out_c, c.in_c, 1, 1}, 4, true);
    auto bias = testing::make_tensor({c.out_c}, 5);
    auto alpha = testing::make_tensor({c.out_c}, 6);
    auto scale = testing::make_tensor({c.in_c}, 7);
    Epilogue e;
    if (c.tail == kBiasReluxHardSwish) {
      e.bias = bias->data<float>();
      e.activation = Epilogue::kRelux;
      e.limit = 0.5f;
      e.hard_swish = true;
      e.hs_scale = 1.f / 6.f;
      e.hs_shift = 3.f;
      e.hs_cap = 6.f;
    } else if (c.tail == kBiasSigmoid) {
      e.bias = bias->data<float>();
      e.activation = Epilogue::kSigmoid;
    } else if (c.tail == kResidualPrelu) {
      e.post_alpha = alpha->data<float>();
    }
    auto run = [&](const Tensor* input, const Tensor* addend, const Tensor* residual) {
      auto out = testing::empty_tensor();
      Epilogue with = e;
      if (c.tail == kResidualPrelu) with.residual_tensor = residual;
      Conv2dK1x1 kernel({}, SAME);
      EXPECT_EQ(kernel.compute_scaled(env.context(), input, c.scaled ? scale->data<float>() : nullptr,
                                      filter.get(), out.get(), with, c.addend ? addend->data<float>() : nullptr),
                Status::SUCCESS);
      return out;
    };
    auto from_wide = run(wide.get(), wide_add.get(), wide_res.get());
    auto from_narrow = run(narrow.get(), narrow_add.get(), narrow_res.get());
    ASSERT_EQ(from_narrow->shape(), (std::vector<index_t>{c.batch, c.out_c, 1, 1}));
    for (index_t i = 0; i < from_narrow->size(); ++i) {
      const float a = from_narrow->data<float>()[i], b = from_wide->data<float>()[i * kWide];
      ASSERT_EQ(std::memcmp(&a, &b, sizeof(float)), 0) << "output " << i << ": " << a << " vs " << b;
    }
  }
}

// The 3 x 3 kernels start a pixel whose window leaves the input from its
// first tap's plain product and every other pixel from 0; with negative
// weights over zeros that shows as the sign of the zero they give: -0 on
// the border ring, +0 inside, also beside the border in the same vector.
// An input as wide or as tall as the window has one output inside in that
// direction. The general kernel sums every pixel from 0, so it gives +0
// everywhere, in a row's last partial vector too.
TEST(ArmDepthwiseConv2dTest, FirstProductRuleOnlyOnBorderPixels) {
  struct Case {
    index_t h, w;
    std::vector<int> paddings;
    int padding_type;
    int before;  // padding above and to the left at both strides
  };
  const Case cases[] = {
      {11, 45, {}, SAME, 1},
      {11, 3, {0, 0}, VALID, 0},
      {3, 20, {0, 0}, VALID, 0},
  };
  struct Kernel {
    const char* kind;
    int size, stride;
    bool first_product;
    int dilation = 1;
  };
  const Kernel kernels[] = {
      {"DW3x3S1", 3, 1, true},           {"DW3x3S2", 3, 2, true},
      {"general 3 x 3 s1", 3, 1, false}, {"general 5 x 5 s1", 5, 1, false},
      {"general 5 x 5 s2", 5, 2, false}, {"general 2 x 2 s2", 2, 2, false},
      {"general 3 x 3 s3", 3, 3, false}, {"general 3 x 3 dilated", 3, 1, false, 2},
  };
  for (const Case& k : cases) {
    for (const Kernel& kk : kernels) {
      const int reach = (kk.size - 1) * kk.dilation + 1;
      if (k.padding_type == VALID && (k.h < reach || k.w < reach)) continue;
      const int stride = kk.stride;
      SCOPED_TRACE(make_string(kk.kind, " ", k.h, " x ", k.w));
      KernelEnv env(1);
      auto input = testing::make_tensor({1, 2, k.h, k.w}, 1);
      auto filter = testing::make_tensor({1, 2, kk.size, kk.size}, 2, true);
      std::fill_n(input->mutable_data<float>(), input->size(), 0.f);
      std::fill_n(filter->mutable_data<float>(), filter->size(), -1.f);
      auto output = testing::empty_tensor();
      Status status;
      if (kk.first_product) {
        auto kernel = make_conv(kk.kind, {stride, stride}, {1, 1}, k.paddings, k.padding_type);
        status = kernel->compute(env.context(), input.get(), filter.get(), output.get());
      } else {
        DepthwiseConv2dGeneral kernel({stride, stride}, {kk.dilation, kk.dilation}, k.paddings,
                                      k.padding_type);
        status = kernel.compute(env.context(), input.get(), filter.get(), output.get());
      }
      ASSERT_EQ(status, Status::SUCCESS);
      const index_t oh = output->dim(2), ow = output->dim(3);
      const float* d = output->data<float>();
      for (index_t p = 0; p < 2; ++p) {
        for (index_t y = 0; y < oh; ++y) {
          for (index_t x = 0; x < ow; ++x) {
            const index_t y0 = y * stride - k.before, x0 = x * stride - k.before;
            const bool leaves = y0 < 0 || x0 < 0 || y0 + 3 > k.h || x0 + 3 > k.w;
            const float v = d[(p * oh + y) * ow + x];
            ASSERT_EQ(v, 0.f);
            EXPECT_EQ(std::signbit(v), kk.first_product && leaves)
                << "plane " << p << " pixel " << y << ", " << x;
          }
        }
      }
    }
  }
}

// A border pixel whose taps cancel to 0 is summed again from its first
// product over every tap inside the input: +0, as from 0, not its last
// product. Unit weights, so each output is the sum of its window.
TEST(ArmDepthwiseConv2dTest, BorderPixelWhoseTapsCancelSumsEveryTap) {
  struct Case {
    const char* kind;
    index_t h, w;
    std::vector<float> input, expected;
  };
  const Case cases[] = {
      {"DW3x3S1", 1, 3, {2, -2, 5}, {0, 5, 3}},
      {"DW3x3S1", 2, 2, {1, -1, -1, 1}, {0, 0, 0, 0}},
      {"DW3x3S2", 1, 3, {2, -2, 5}, {0, 3}},
      {"DW3x3S2", 2, 2, {1, -1, -1, 1}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(make_string(c.kind, " ", c.h, " x ", c.w));
    KernelEnv env(1);
    auto input = testing::make_tensor({1, 1, c.h, c.w}, 1);
    auto filter = testing::make_tensor({1, 1, 3, 3}, 2, true);
    std::copy(c.input.begin(), c.input.end(), input->mutable_data<float>());
    std::fill_n(filter->mutable_data<float>(), filter->size(), 1.f);
    auto output = testing::empty_tensor();
    const int stride = c.kind[6] - '0';
    auto kernel = make_conv(c.kind, {stride, stride}, {1, 1}, {}, SAME);
    ASSERT_EQ(kernel->compute(env.context(), input.get(), filter.get(), output.get()), Status::SUCCESS);
    ASSERT_EQ(static_cast<size_t>(output->size()), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      const float v = output->data<float>()[i];
      EXPECT_EQ(std::memcmp(&v, &c.expected[i], sizeof(float)), 0) << "output " << i << ": " << v;
    }
  }
}

TEST(ArmDepthwiseConv2dTest, GeneralMatchesReference) {
  const testing::DepthwiseCase cases[] = {
      {2, 7, 7, 1, 5, 5, 1, 1, 1, 1, {}, SAME},  {3, 6, 9, 2, 3, 3, 1, 1, 1, 1, {}, SAME},
      {2, 11, 11, 1, 3, 3, 1, 1, 2, 2, {}, SAME}, {2, 8, 9, 1, 3, 3, 1, 2, 1, 1, {}, VALID},
      {1, 6, 6, 1, 4, 4, 1, 1, 1, 1, {3, 3}, VALID}, {2, 5, 6, 3, 2, 3, 2, 2, 1, 1, {1, 1}, VALID},
      // The shapes of the networks, wide enough for tiles of several vectors:
      // read in place (no padding), from a zero-bordered copy (stride 1), from
      // a de-interleaved copy (stride 2), and strides the vectors do not take.
      {2, 12, 64, 1, 2, 2, 2, 2, 1, 1, {}, VALID}, {2, 10, 40, 2, 5, 5, 1, 1, 1, 1, {}, SAME},
      {3, 9, 70, 1, 5, 5, 2, 2, 1, 1, {}, SAME},   {1, 21, 19, 1, 7, 7, 2, 2, 1, 1, {}, SAME},
      {1, 9, 37, 1, 3, 3, 3, 3, 1, 1, {}, SAME},   {2, 16, 16, 1, 5, 5, 1, 1, 1, 1, {}, SAME},
      {2, 9, 21, 1, 2, 2, 1, 1, 1, 1, {}, VALID},  {1, 7, 12, 1, 3, 3, 1, 1, 1, 2, {}, SAME},
      // Tall enough for bands of rows over all planes on three threads (at
      // stride 2 from 16 output rows per thread: 50 rows split, 47 do not).
      {3, 200, 24, 1, 2, 2, 2, 2, 1, 1, {}, VALID}, {3, 97, 20, 1, 5, 5, 1, 1, 1, 1, {}, SAME},
      {3, 100, 40, 1, 5, 5, 2, 2, 1, 1, {}, SAME},  {2, 99, 24, 1, 3, 3, 2, 2, 1, 1, {}, SAME},
      {2, 94, 24, 1, 3, 3, 2, 2, 1, 1, {}, SAME},
      // Padding below only, on widths read in place.
      {2, 9, 18, 1, 3, 3, 1, 1, 1, 1, {1, 0}, VALID}, {2, 10, 34, 1, 3, 3, 2, 2, 1, 1, {1, 0}, VALID},
  };
  for (int threads : {1, 3}) {
    KernelEnv env(threads);
    for (const testing::DepthwiseCase& k : cases) {
      auto input = testing::make_tensor({2, k.c, k.h, k.w}, 21);
      auto filter = testing::make_tensor({k.mult, k.c, k.kh, k.kw}, 22);
      auto output = testing::empty_tensor();
      DepthwiseConv2dGeneral kernel({k.sh, k.sw}, {k.dh, k.dw}, k.paddings, k.padding_type);
      ASSERT_EQ(kernel.compute(env.context(), input.get(), filter.get(), output.get()),
                Status::SUCCESS);
      ASSERT_EQ(output->dim(1), k.mult * k.c);
      const ConvGeometry g = testing::conv_geometry(k.conv(2), *output, true);
      testing::expect_equal_values(*output, testing::conv_ordered(g, *input, *filter));
    }
  }
}

TEST(ArmDepthwiseConv2dTest, FilterOfOtherChannelCountIsRejected) {
  KernelEnv env;
  auto input = testing::make_tensor({1, 4, 8, 8}, 1);
  auto filter = testing::make_tensor({1, 2, 3, 3}, 2);
  auto output = testing::empty_tensor();
  DepthwiseConv2dK3x3S1 k3({}, SAME);
  EXPECT_EQ(k3.compute(env.context(), input.get(), filter.get(), output.get()),
            Status::INVALID_ARGS);
  DepthwiseConv2dGeneral general({1, 1}, {1, 1}, {}, SAME);
  EXPECT_EQ(general.compute(env.context(), input.get(), filter.get(), output.get()),
            Status::INVALID_ARGS);
}

}  // namespace
}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
