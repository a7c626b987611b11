// The kernels on the sizes where their fast paths switch on and off: planes
// of one row or column, channel counts off the vector blocks, borders wider
// than the filter reaches, one-pixel outputs. Each result is compared with
// the scalar reference and must carry the same bits on 1 to 4 threads.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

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

using testing::ConvCase;
using testing::ConvGeometry;
using testing::KernelEnv;
using testing::make_conv;

// The 1 has to stay first: expect_same_on_all_thread_counts takes its reference digest from the
// one-thread pass, and a count placed ahead of it would be compared with the initial 0.
const int kThreadCounts[] = {1, 2, 3, 4};

// Runs `compute` into a fresh output on 1 to 4 threads: the one-thread
// output goes to `check`, every other must carry its bits.
template <typename Compute, typename Check>
void expect_same_on_all_thread_counts(const Compute& compute, const Check& check) {
  // Holds no meaningful digest until the one-thread pass has set it.
  uint64_t first = 0;
  for (int threads : kThreadCounts) {
    // Environment and output are both new for each count, so a pass can't succeed on values left
    // behind by the one before.
    KernelEnv env(threads);
    auto output = testing::empty_tensor();
    compute(env, output.get());
    // An ASSERT inside `compute` leaves only that lambda, so the failure has to be picked up here,
    // before an output that may be unset is checked or digested. The query covers the whole
    // running test: once one case has failed fatally, later cases stop here after their first
    // compute.
    if (::testing::Test::HasFatalFailure()) return;
    if (threads == 1) {
      check(*output);
      first = testing::digest(*output);
    } else {
      EXPECT_EQ(testing::digest(*output), first) << threads << " threads";
    }
  }
}

// Each row reads: kind, batch, input channels, height, width, output channels, filter height and
// width, strides, dilations, paddings, padding type. In the DW rows the output-channel entry is
// the multiplier. For example {"K3x3S2", 1, 3, 7, 9, 5, 3, 3, 2, 2, ...} with VALID and no
// paddings maps 3 channels of 7 x 9 to 5 channels of (7 - 3) / 2 + 1 = 3 rows and (9 - 3) / 2 + 1
// = 4 columns.
const ConvCase kEdgeConvs[] = {
    // One pixel in, one out; one channel; borders wider than the filter.
    {"K1x1", 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, {}, SAME},
    {"K1x1", 2, 1, 1, 17, 9, 1, 1, 1, 1, 1, 1, {}, VALID},
    {"K1x1", 1, 5, 3, 1, 7, 1, 1, 1, 1, 1, 1, {}, VALID},
    {"K1x1", 1, 3, 2, 3, 2, 1, 1, 1, 1, 1, 1, {4, 6}, VALID},
    {"K1x1", 1, 3, 2, 3, 2, 1, 1, 1, 1, 1, 1, {0, 4}, VALID},  // padded on the sides only
    {"K3x3S1", 1, 1, 1, 1, 1, 3, 3, 1, 1, 1, 1, {}, SAME},
    {"K3x3S1", 1, 2, 1, 9, 9, 3, 3, 1, 1, 1, 1, {}, SAME},
    {"K3x3S1", 1, 3, 3, 3, 5, 3, 3, 1, 1, 1, 1, {}, VALID},
    {"K3x3S1", 1, 2, 2, 5, 3, 3, 3, 1, 1, 1, 1, {8, 8}, VALID},
    {"K3x3S2", 1, 1, 1, 1, 1, 3, 3, 2, 2, 1, 1, {}, SAME},
    {"K3x3S2", 1, 3, 7, 9, 5, 3, 3, 2, 2, 1, 1, {}, VALID},
    {"K3x3S2", 1, 2, 3, 3, 1, 3, 3, 2, 2, 1, 1, {}, VALID},
    {"K3x3S2", 2, 2, 5, 1, 3, 3, 3, 2, 2, 1, 1, {6, 6}, VALID},
    {"K5x5S1", 1, 1, 1, 1, 1, 5, 5, 1, 1, 1, 1, {}, SAME},
    {"K5x5S1", 1, 2, 5, 5, 3, 5, 5, 1, 1, 1, 1, {}, VALID},
    {"K5x5S1", 1, 1, 2, 3, 5, 5, 5, 1, 1, 1, 1, {10, 10}, VALID},
    {"K7x7S1", 1, 1, 1, 1, 1, 7, 7, 1, 1, 1, 1, {}, SAME},
    {"K7x7S1", 1, 2, 7, 7, 5, 7, 7, 1, 1, 1, 1, {}, VALID},
    {"K7x7S2", 1, 1, 1, 1, 1, 7, 7, 2, 2, 1, 1, {}, SAME},
    {"K7x7S2", 1, 3, 9, 7, 6, 7, 7, 2, 2, 1, 1, {}, VALID},
    {"K7x7S2", 1, 1, 3, 5, 1, 7, 7, 2, 2, 1, 1, {14, 14}, VALID},
    {"K7x7S3", 1, 1, 1, 1, 1, 7, 7, 3, 3, 1, 1, {}, SAME},
    {"K7x7S3", 1, 2, 7, 10, 5, 7, 7, 3, 3, 1, 1, {}, VALID},
    {"K7x7S3", 1, 1, 5, 4, 3, 7, 7, 3, 3, 1, 1, {12, 12}, VALID},
    {"K1x7S1", 1, 1, 1, 1, 1, 1, 7, 1, 1, 1, 1, {}, SAME},
    {"K1x7S1", 1, 2, 3, 7, 5, 1, 7, 1, 1, 1, 1, {}, VALID},
    {"K7x1S1", 1, 1, 1, 1, 1, 7, 1, 1, 1, 1, 1, {}, SAME},
    {"K7x1S1", 1, 2, 7, 3, 5, 7, 1, 1, 1, 1, 1, {}, VALID},
    {"K1x15S1", 1, 1, 1, 1, 1, 1, 15, 1, 1, 1, 1, {}, SAME},
    {"K1x15S1", 1, 2, 2, 15, 3, 1, 15, 1, 1, 1, 1, {}, VALID},
    {"K15x1S1", 1, 1, 1, 1, 1, 15, 1, 1, 1, 1, 1, {}, SAME},
    {"K15x1S1", 1, 2, 15, 2, 3, 15, 1, 1, 1, 1, 1, {}, VALID},
    {"Winograd", 1, 8, 1, 1, 8, 3, 3, 1, 1, 1, 1, {}, SAME},
    {"Winograd", 1, 9, 3, 3, 9, 3, 3, 1, 1, 1, 1, {}, VALID},
    {"Winograd", 2, 8, 5, 13, 11, 3, 3, 1, 1, 1, 1, {}, SAME},
    {"Winograd", 1, 8, 2, 3, 8, 3, 3, 1, 1, 1, 1, {8, 8}, VALID},
    // Dilation (the general kernel only), strides mixed and on odd sizes.
    {"General", 1, 1, 1, 1, 1, 3, 3, 1, 1, 2, 2, {}, SAME},
    {"General", 1, 2, 9, 7, 5, 3, 3, 1, 1, 2, 3, {}, VALID},
    {"General", 1, 3, 9, 9, 9, 3, 3, 2, 2, 1, 1, {}, VALID},
    {"General", 1, 2, 5, 1, 4, 5, 5, 2, 1, 1, 1, {}, SAME},
    {"General", 1, 1, 2, 2, 3, 2, 2, 1, 1, 1, 1, {9, 9}, VALID},
    {"Patches", 1, 1, 1, 1, 1, 3, 3, 1, 1, 1, 1, {}, SAME},
    {"Patches", 1, 3, 9, 7, 5, 3, 3, 2, 2, 1, 1, {}, VALID},
    {"Patches", 1, 2, 9, 9, 9, 3, 3, 1, 1, 2, 2, {}, SAME},
    {"Patches", 1, 2, 2, 3, 3, 3, 3, 1, 1, 1, 1, {8, 8}, VALID},
    {"DW3x3S1", 1, 1, 1, 1, 1, 3, 3, 1, 1, 1, 1, {}, SAME},
    {"DW3x3S1", 1, 3, 9, 1, 1, 3, 3, 1, 1, 1, 1, {}, SAME},
    {"DW3x3S1", 1, 5, 3, 3, 1, 3, 3, 1, 1, 1, 1, {}, VALID},
    {"DW3x3S1", 1, 1, 2, 2, 2, 3, 3, 1, 1, 1, 1, {10, 10}, VALID},
    {"DW3x3S2", 1, 1, 1, 1, 1, 3, 3, 2, 2, 1, 1, {}, SAME},
    {"DW3x3S2", 1, 3, 9, 9, 1, 3, 3, 2, 2, 1, 1, {}, VALID},
    {"DW3x3S2", 2, 2, 3, 17, 1, 3, 3, 2, 2, 1, 1, {}, VALID},
    {"DW3x3S2", 1, 1, 1, 2, 1, 3, 3, 2, 2, 1, 1, {8, 8}, VALID},
    // Widths and channel counts around the 8-lane steps and the 1 x 1
    // kernel's 6 x 16 tiles.
    {"K1x1", 1, 7, 1, 15, 5, 1, 1, 1, 1, 1, 1, {}, VALID},
    {"K1x1", 1, 6, 4, 4, 6, 1, 1, 1, 1, 1, 1, {}, VALID},
    {"K1x1", 2, 13, 1, 17, 7, 1, 1, 1, 1, 1, 1, {}, VALID},
    {"K3x3S2", 1, 2, 3, 15, 3, 3, 3, 2, 2, 1, 1, {}, SAME},
    {"K3x3S2", 1, 1, 2, 16, 1, 3, 3, 2, 2, 1, 1, {}, SAME},
    {"K3x3S2", 1, 2, 5, 33, 2, 3, 3, 2, 2, 1, 1, {}, VALID},
    {"DW3x3S1", 1, 2, 2, 8, 1, 3, 3, 1, 1, 1, 1, {}, SAME},
    {"DW3x3S1", 1, 1, 3, 9, 2, 3, 3, 1, 1, 1, 1, {}, SAME},
    {"DW3x3S1", 1, 3, 1, 17, 1, 3, 3, 1, 1, 1, 1, {}, SAME},
    {"DW3x3S2", 1, 2, 3, 16, 1, 3, 3, 2, 2, 1, 1, {}, SAME},
    {"DW3x3S2", 1, 1, 2, 17, 1, 3, 3, 2, 2, 1, 1, {}, SAME},
    {"DW3x3S2", 1, 2, 1, 33, 1, 3, 3, 2, 2, 1, 1, {}, SAME},
    // Borders so wide that the rows free of bounds tests start after they stop.
    {"DW3x3S1", 1, 2, 1, 1, 1, 3, 3, 1, 1, 1, 1, {4, 4}, VALID},
    {"DW3x3S1", 1, 1, 1, 3, 1, 3, 3, 1, 1, 1, 1, {4, 6}, VALID},
    {"DW3x3S2", 1, 2, 1, 1, 1, 3, 3, 2, 2, 1, 1, {6, 6}, VALID},
    {"DW3x3S2", 1, 1, 3, 1, 1, 3, 3, 2, 2, 1, 1, {7, 5}, VALID},
};

// Every row goes through the same path: operands are built once, the kernel is chosen by name, and
// the scalar reference runs on the geometry of the output that the kernel produced.
TEST(ArmKernelEdgeTest, ConvolutionsOnBorderSizes) {
  for (const ConvCase& k : kEdgeConvs) {
    SCOPED_TRACE(::testing::Message() << k.kind << " " << k.c << "->" << k.o << " " << k.h << "x"
                                      << k.w << " pads " << ::testing::PrintToString(k.paddings));
    // rfind with position 0 is a prefix test. The flag doesn't change the filter's shape, which is
    // {o, c, kh, kw} in both cases; it tells conv_geometry to pair each input channel with its own
    // filters instead of summing over all of them.
    const bool depthwise = k.kind.rfind("DW", 0) == 0;
    // Operands are made outside the thread loop, so that all thread counts work on the same data
    // and their digests can be compared.
    auto input = testing::make_tensor({k.n, k.c, k.h, k.w}, 41);
    auto filter = testing::make_tensor({k.o, k.c, k.kh, k.kw}, 42, true);
    expect_same_on_all_thread_counts(
        [&](KernelEnv& env, Tensor* output) {
          // A new kernel for each thread count keeps anything it may store between calls from
          // reaching the next pass.
          auto kernel = make_conv(k.kind, {k.sh, k.sw}, {k.dh, k.dw}, k.paddings, k.padding_type);
          ASSERT_EQ(kernel->compute(env.context(), input.get(), filter.get(), output),
                    Status::SUCCESS);
        },
        [&](const Tensor& output) {
          // The geometry is taken with the computed output at hand, so the size is asserted
          // separately: a value comparison over an output without elements would have nothing to
          // reject.
          const ConvGeometry g = testing::conv_geometry(k, output, depthwise);
          ASSERT_GT(output.size(), 0);
          // Winograd multiplies in a transformed domain, so its rounding differs from that of the
          // direct sum and only closeness can be asked for. The other kernels are held to the
          // values of conv_ordered, which means that a change in their order of summation can fail
          // this test even if the result is just as accurate.
          if (k.kind == "Winograd") {
            testing::expect_near_reference(output, testing::conv_reference(g, *input, *filter),
                                           2e-5);
          } else {
            testing::expect_equal_values(output, testing::conv_ordered(g, *input, *filter));
          }
        });
  }
}

// A filter taller than its unpadded input: an output of no rows is empty,
// one of a negative size is refused; neither computes anything.
TEST(ArmKernelEdgeTest, FilterTallerThanInput) {
  // The one stride serves both directions.
  struct Case {
    const char* kind;
    index_t kh, kw;
    int stride;
  };
  const Case cases[] = {{"K3x3S1", 3, 3, 1},  {"K3x3S2", 3, 3, 2},   {"K5x5S1", 5, 5, 1},
                        {"K7x7S1", 7, 7, 1},  {"K7x7S2", 7, 7, 2},   {"K7x7S3", 7, 7, 3},
                        {"K7x1S1", 7, 1, 1},  {"K15x1S1", 15, 1, 1}, {"General", 4, 2, 1},
                        {"Patches", 3, 3, 1}, {"Winograd", 3, 3, 1}, {"DW3x3S1", 3, 3, 1},
                        {"DW3x3S2", 3, 3, 2}};
  // One environment serves all cases here, as only shapes and status codes are at stake, not
  // agreement between thread counts.
  KernelEnv env;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.kind);
    const bool depthwise = std::string(k.kind).rfind("DW", 0) == 0;
    // A depthwise filter has multiplier 1 over 8 channels, the others map 8 channels to 8. Both
    // therefore fit the same 8-channel input.
    auto filter = testing::make_tensor({depthwise ? 1 : 8, 8, k.kh, k.kw}, 2, true);
    auto kernel = make_conv(k.kind, {k.stride, k.stride}, {1, 1}, {}, VALID);
    // VALID gives (height - kh) / stride + 1 rows, dividing toward zero.
    auto input = testing::make_tensor({1, 8, k.kh - k.stride, k.kw + 4}, 1);
    // The input is one whole stride shorter than the filter, which makes the quotient exactly -1:
    // K7x7S2 gets 5 rows and (5 - 7) / 2 + 1 = 0. One row less than the filter wouldn't do for
    // that kernel, since (6 - 7) / 2 is 0 and the formula gives 1. The width, kw + 4, always fits,
    // so the height alone makes the output empty.
    auto output = testing::empty_tensor();
    ASSERT_EQ(kernel->compute(env.context(), input.get(), filter.get(), output.get()),
              Status::SUCCESS);
    EXPECT_EQ(output->dim(2), 0);
    EXPECT_EQ(output->size(), 0);
    // Two strides less gives -1 rows, as in K7x7S3 with 1 input row: (1 - 7) / 3 + 1 = -1. The
    // condition keeps the input at one row or more; for K3x3S2 the height would be 3 - 4 = -1, so
    // that case is left out. The same kernel object is used again, so it must take its sizes from
    // each call and not from the first one.
    if (k.kh > 2 * k.stride) {
      auto shorter = testing::make_tensor({1, 8, k.kh - 2 * k.stride, k.kw + 4}, 1);
      EXPECT_EQ(kernel->compute(env.context(), shorter.get(), filter.get(), output.get()),
                Status::INVALID_ARGS);
    }
  }
}

// The general depthwise kernel with multipliers and one-row planes.
TEST(ArmKernelEdgeTest, GeneralDepthwiseOnBorderSizes) {
  // Each row reads: channels, height, width, multiplier, then filter size, strides, dilations,
  // paddings and padding type. {5, 9, 9, 1, 5, 5, 2, 2, ...} is 5 channels of 9 x 9 under a 5 x 5
  // filter at stride 2, giving (9 - 5) / 2 + 1 = 3 rows and columns.
  const testing::DepthwiseCase cases[] = {
      {1, 1, 1, 1, 3, 3, 1, 1, 1, 1, {}, SAME},   {1, 1, 1, 3, 5, 5, 2, 2, 1, 1, {}, SAME},
      {3, 1, 19, 1, 1, 3, 1, 1, 1, 1, {}, VALID}, {2, 9, 1, 2, 3, 1, 2, 1, 1, 1, {}, SAME},
      {2, 7, 9, 1, 3, 3, 1, 1, 3, 2, {}, SAME},   {1, 2, 2, 1, 3, 3, 1, 1, 1, 1, {9, 9}, VALID},
      {5, 9, 9, 1, 5, 5, 2, 2, 1, 1, {}, VALID},  {2, 3, 33, 1, 3, 3, 3, 3, 1, 1, {}, SAME},
      {1, 1, 1, 2, 3, 3, 2, 2, 1, 1, {6, 6}, VALID}, {2, 1, 3, 1, 5, 5, 1, 1, 1, 1, {8, 9}, VALID},
  };
  for (const testing::DepthwiseCase& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.c << "x" << k.mult << " " << k.h << "x" << k.w);
    auto input = testing::make_tensor({1, k.c, k.h, k.w}, 51);
    // The multiplier is the filter's first dimension and the input channel its second, so each
    // channel has `mult` filters of its own.
    auto filter = testing::make_tensor({k.mult, k.c, k.kh, k.kw}, 52);
    expect_same_on_all_thread_counts(
        [&](KernelEnv& env, Tensor* output) {
          fp32::DepthwiseConv2dGeneral kernel({k.sh, k.sw}, {k.dh, k.dw}, k.paddings,
                                              k.padding_type);
          ASSERT_EQ(kernel.compute(env.context(), input.get(), filter.get(), output),
                    Status::SUCCESS);
        },
        [&](const Tensor& output) {
          const ConvGeometry g = testing::conv_geometry(k.conv(1), output, true);
          testing::expect_equal_values(output, testing::conv_ordered(g, *input, *filter));
        });
  }
}

// Builds the kernel whose class is called `kind`. A kind that matches none of the listed names
// gets Deconv2dGeneral, without any error, so an entry misspelt in the table would test the
// general kernel instead of the intended one.
std::unique_ptr<fp32::Deconv2dBase> deconv_kernel(const std::string& kind, int stride,
                                                  const std::vector<int>& paddings, index_t group) {
  using namespace fp32;
  const std::vector<int> s{stride, stride}, d{1, 1};
// The macro compares against the class name turned into a string, so the text and the type
// constructed can't drift apart. It expands to an if with a return and relies on the names s, d,
// paddings and group of this function.
#define QVD_EDGE_DECONV(Name) \
  if (kind == #Name) return std::make_unique<Name>(s, d, paddings, VALID, group, 1);
  QVD_EDGE_DECONV(Deconv2dK2x2S1)
  QVD_EDGE_DECONV(Deconv2dK2x2S2)
  QVD_EDGE_DECONV(Deconv2dK3x3S1)
  QVD_EDGE_DECONV(Deconv2dK3x3S2)
  QVD_EDGE_DECONV(Deconv2dK4x4S1)
  QVD_EDGE_DECONV(Deconv2dK4x4S2)
  QVD_EDGE_DECONV(DepthwiseDeconv2dK3x3S1)
  QVD_EDGE_DECONV(DepthwiseDeconv2dK3x3S2)
  QVD_EDGE_DECONV(DepthwiseDeconv2dK4x4S1)
  QVD_EDGE_DECONV(DepthwiseDeconv2dK4x4S2)
  QVD_EDGE_DECONV(DepthwiseDeconv2dGeneral)
  QVD_EDGE_DECONV(GroupDeconv2dK3x3S1)
  QVD_EDGE_DECONV(GroupDeconv2dK3x3S2)
  QVD_EDGE_DECONV(GroupDeconv2dK4x4S1)
  QVD_EDGE_DECONV(GroupDeconv2dK4x4S2)
  QVD_EDGE_DECONV(GroupDeconv2dGeneral)
#undef QVD_EDGE_DECONV
  return std::make_unique<Deconv2dGeneral>(s, d, paddings, VALID, group, 1);
}

// One transposed convolution with a square filter and batch 1. `groups` must divide `ci`, because
// the reference splits the input channels evenly, and the output has mg * groups channels.
// Depthwise rows set groups equal to ci.
struct EdgeDeconv {
  std::string kind;
  index_t ci, h, w, mg, k;  // mg: output channels per group
  int stride;
  index_t groups;
  std::vector<int> paddings;  // total crop, Caffe form
};

// The full transposed result in double, cropped at half the total padding.
testing::Reference deconv_reference(const EdgeDeconv& k, const Tensor& input, const Tensor& filter,
                                    index_t oh, index_t ow) {
  // Each input step moves the filter by one stride and the last one adds the filter's full extent:
  // 9 columns under a 3-wide filter at stride 2 give 3 + 8 * 2 = 19.
  const index_t fh = k.k + (k.h - 1) * k.stride, fw = k.k + (k.w - 1) * k.stride;
  const index_t cg = k.ci / k.groups, co = k.mg * k.groups;
  // `mag` sums the absolute values of the same terms as `full`. Where large terms cancel, the
  // result is small but its rounding error isn't, and the magnitude keeps the size of what was
  // added.
  std::vector<double> full(static_cast<size_t>(co * fh * fw), 0.0), mag(full.size(), 0.0);
  const float* in = input.data<float>();
  const float* f = filter.data<float>();
  // Scatters instead of gathering: each input value, times the whole filter, is added at its place
  // in the full result. No bounds tests are needed, since the full result has room for every
  // filter position; the crop comes afterwards.
  for (index_t g = 0; g < k.groups; ++g) {
    for (index_t oc = 0; oc < k.mg; ++oc) {
      for (index_t ic = 0; ic < cg; ++ic) {
        // The filter is laid out as {mg, ci, k, k}, so the output channel within the group is the
        // outer index and the input channels of all groups lie side by side under it. With ci = 4
        // and groups = 2, oc = 2, g = 1, ic = 0 selects plane (2 * 2 + 1) * 2 + 0 = 10, which is 2
        // * 4 + 2.
        const float* w = f + ((oc * k.groups + g) * cg + ic) * k.k * k.k;
        for (index_t i = 0; i < k.h; ++i) {
          for (index_t j = 0; j < k.w; ++j) {
            const double v = in[((g * cg + ic) * k.h + i) * k.w + j];
            for (index_t r = 0; r < k.k; ++r) {
              for (index_t s = 0; s < k.k; ++s) {
                // Output channels run group by group, g * mg + oc, unlike the filter's order.
                // Neighbouring input pixels overlap when the stride is less than k and add up.
                // With a stride above k, gaps stay at their initial 0: k = 2 at stride 3 never
                // touches columns 2, 5, 8 and so on.
                const index_t at = ((g * k.mg + oc) * fh + i * k.stride + r) * fw + j * k.stride + s;
                full[at] += v * w[r * k.k + s];
                mag[at] += std::fabs(v * w[r * k.k + s]);
              }
            }
          }
        }
      }
    }
  }
  testing::Reference ref;
  // Integer halves, so an odd crop takes its extra row or column from the bottom or right. A crop
  // of 3 drops 1 in front and 2 behind; a crop of 1 drops nothing in front.
  const int top = k.paddings[0] / 2, left = k.paddings[1] / 2;
  // Values are appended by channel, row and column. `oh` and `ow` must be the full size less the
  // crop, otherwise the index would run on into the next row or channel; the calling test asserts
  // the output's shape first.
  for (index_t p = 0; p < co; ++p) {
    for (index_t y = 0; y < oh; ++y) {
      for (index_t x = 0; x < ow; ++x) {
        const index_t at = (p * fh + y + top) * fw + x + left;
        ref.value.push_back(full[at]);
        ref.magnitude.push_back(mag[at]);
      }
    }
  }
  return ref;
}

const EdgeDeconv kEdgeDeconvs[] = {
    // One input pixel, one channel, one row or column, widths around the
    // groups of four input columns, crops that leave one pixel.
    {"Deconv2dK2x2S1", 1, 1, 1, 1, 2, 1, 1, {0, 0}},
    {"Deconv2dK2x2S1", 3, 1, 5, 3, 2, 1, 1, {2, 1}},
    {"Deconv2dK2x2S2", 1, 1, 1, 1, 2, 2, 1, {0, 0}},
    {"Deconv2dK2x2S2", 2, 3, 9, 1, 2, 2, 1, {3, 3}},
    {"Deconv2dK3x3S1", 1, 1, 1, 1, 3, 1, 1, {2, 2}},
    {"Deconv2dK3x3S1", 2, 5, 1, 3, 3, 1, 1, {0, 0}},
    {"Deconv2dK3x3S1", 1, 2, 7, 5, 3, 1, 1, {1, 3}},
    {"Deconv2dK3x3S2", 1, 1, 1, 1, 3, 2, 1, {0, 0}},
    {"Deconv2dK3x3S2", 2, 1, 9, 3, 3, 2, 1, {2, 1}},
    {"Deconv2dK4x4S1", 1, 1, 1, 1, 4, 1, 1, {3, 3}},
    {"Deconv2dK4x4S1", 2, 3, 5, 3, 4, 1, 1, {0, 2}},
    {"Deconv2dK4x4S2", 1, 1, 1, 1, 4, 2, 1, {0, 0}},
    {"Deconv2dK4x4S2", 3, 2, 7, 1, 4, 2, 1, {2, 2}},
    {"Deconv2dGeneral", 1, 1, 1, 1, 5, 3, 1, {4, 4}},
    {"Deconv2dGeneral", 2, 3, 1, 3, 1, 2, 1, {1, 0}},
    {"DepthwiseDeconv2dK3x3S1", 1, 1, 1, 1, 3, 1, 1, {0, 0}},
    {"DepthwiseDeconv2dK3x3S1", 3, 1, 9, 1, 3, 1, 3, {2, 2}},
    {"DepthwiseDeconv2dK3x3S2", 1, 1, 1, 1, 3, 2, 1, {0, 0}},
    {"DepthwiseDeconv2dK3x3S2", 5, 3, 5, 1, 3, 2, 5, {1, 1}},
    {"DepthwiseDeconv2dK4x4S1", 2, 5, 1, 1, 4, 1, 2, {2, 2}},
    {"DepthwiseDeconv2dK4x4S2", 3, 1, 6, 1, 4, 2, 3, {2, 2}},
    {"DepthwiseDeconv2dGeneral", 1, 1, 1, 1, 5, 3, 1, {0, 0}},
    {"GroupDeconv2dK3x3S1", 2, 1, 1, 1, 3, 1, 2, {0, 0}},
    {"GroupDeconv2dK3x3S2", 6, 1, 5, 1, 3, 2, 3, {1, 1}},
    {"GroupDeconv2dK4x4S1", 4, 3, 1, 3, 4, 1, 2, {2, 2}},
    {"GroupDeconv2dK4x4S2", 2, 1, 1, 1, 4, 2, 2, {2, 2}},
    {"GroupDeconv2dGeneral", 3, 1, 7, 1, 2, 3, 3, {0, 0}},
};

TEST(ArmKernelEdgeTest, DeconvolutionsOnBorderSizes) {
  for (const EdgeDeconv& k : kEdgeDeconvs) {
    SCOPED_TRACE(::testing::Message() << k.kind << " " << k.ci << " " << k.h << "x" << k.w
                                      << " crop " << k.paddings[0] << "," << k.paddings[1]);
    auto input = testing::make_tensor({1, k.ci, k.h, k.w}, 61);
    // `ci` counts the input channels of all groups together, so a grouped filter has the same form
    // as an ungrouped one.
    auto filter = testing::make_tensor({k.mg, k.ci, k.k, k.k}, 62);
    expect_same_on_all_thread_counts(
        [&](KernelEnv& env, Tensor* output) {
          // Only the Group kernels are told the number of groups. Depthwise rows pass 1 to the
          // constructor, while their `groups` field still drives the reference and the expected
          // shape.
          const bool grouped = k.kind.rfind("Group", 0) == 0;
          auto kernel = deconv_kernel(k.kind, k.stride, k.paddings, grouped ? k.groups : 1);
          ASSERT_EQ(kernel->compute(env.context(), input.get(), filter.get(), nullptr, output),
                    Status::SUCCESS);
          // Same formula as in deconv_reference. The shape is asserted here because a fatal
          // failure ends the run before the check, where the reference would index by the output's
          // own height and width. An empty result is allowed: {"Deconv2dK2x2S1", 3, 1, 5, 3, ...}
          // with crop {2, 1} has a full size of 2 x 6 and so the shape {1, 3, 0, 5}.
          const index_t fh = k.k + (k.h - 1) * k.stride, fw = k.k + (k.w - 1) * k.stride;
          ASSERT_EQ(output->shape(), (std::vector<index_t>{1, k.mg * k.groups, fh - k.paddings[0],
                                                           fw - k.paddings[1]}));
        },
        [&](const Tensor& output) {
          testing::expect_near_reference(
              output, deconv_reference(k, *input, *filter, output.dim(2), output.dim(3)), 1e-6);
        });
  }
}

// A crop as large as the full result leaves no output; a larger one is
// refused before anything is written.
TEST(ArmKernelEdgeTest, DeconvolutionCropOfTheWholeResult) {
  KernelEnv env;
  for (const char* kind : {"Deconv2dK3x3S1", "Deconv2dK2x2S2", "Deconv2dGeneral"}) {
    SCOPED_TRACE(kind);
    const std::string name = kind;
    // With a single input pixel the full result is k x k whatever the stride, so a crop of k is
    // exactly the whole of it.
    const index_t k = name == "Deconv2dK2x2S2" ? 2 : 3;
    const int stride = name == "Deconv2dK2x2S2" ? 2 : 1;
    auto input = testing::make_tensor({1, 2, 1, 1}, 1);
    auto filter = testing::make_tensor({2, 2, k, k}, 2);
    const int whole = static_cast<int>(k);
    auto output = testing::empty_tensor();
    auto exact = deconv_kernel(name, stride, {whole, whole}, 1);
    ASSERT_EQ(exact->compute(env.context(), input.get(), filter.get(), nullptr, output.get()),
              Status::SUCCESS);
    EXPECT_EQ(output->size(), 0);
    // Only the height is cropped too far: for k = 3 it comes to 3 - 5 = -2 rows, while the width
    // still gives 0.
    auto over = deconv_kernel(name, stride, {whole + 2, whole}, 1);
    EXPECT_EQ(over->compute(env.context(), input.get(), filter.get(), nullptr, output.get()),
              Status::INVALID_ARGS);
  }
}

TEST(ArmKernelEdgeTest, GemmOnUnitAndOddSizes) {
  // rows, cols and depth describe the product after any transposing; the flags say how the
  // operands and the result are stored.
  struct Case {
    index_t batch, rows, cols, depth;
    bool t_lhs, t_rhs, t_out;
  };
  const Case cases[] = {
      {1, 1, 9, 1, false, false, false}, {1, 9, 1, 1, true, false, true},
      {2, 1, 1, 7, false, true, false},  {1, 7, 9, 1, true, true, true},
      {1, 8, 8, 5, false, false, true},  {2, 15, 17, 3, true, false, false},
      {1, 1, 17, 9, false, true, true},  {1, 23, 1, 15, true, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.rows << "x" << k.depth << "x" << k.cols << " t "
                                      << k.t_lhs << k.t_rhs << k.t_out);
    // The tensors are shaped as if nothing were transposed. That only has to give the right number
    // of elements, because the stored dimensions are passed to compute separately.
    auto lhs = testing::make_tensor({k.batch, k.rows, k.depth}, 71);
    auto rhs = testing::make_tensor({k.batch, k.depth, k.cols}, 72);
    // All thread counts are compared with this one list, which also makes them agree with each
    // other, so no digest is needed.
    const std::vector<float> expected = testing::gemm_ordered(
        *lhs, *rhs, k.batch, k.rows, k.cols, k.depth, k.t_lhs, k.t_rhs, k.t_out);
    for (int threads : kThreadCounts) {
      KernelEnv env(threads);
      auto out = testing::empty_tensor();
      ASSERT_EQ(out->resize({k.batch, k.rows, k.cols}), Status::SUCCESS);
      fp32::Gemm gemm;
      // The dimensions passed are those in storage, so they swap with the flags. For rows 23, cols
      // 1, depth 15 with both operands transposed, the left one is passed as 15 x 23 and the right
      // one as 1 x 15.
      ASSERT_EQ(gemm.compute(env.context(), lhs.get(), rhs.get(), k.batch,
                             k.t_lhs ? k.depth : k.rows, k.t_lhs ? k.rows : k.depth,
                             k.t_rhs ? k.cols : k.depth, k.t_rhs ? k.depth : k.cols, k.t_lhs,
                             k.t_rhs, k.t_out, true, true, out.get()),
                Status::SUCCESS);
      testing::expect_equal_values(*out, expected);
    }
  }
}

// Rows of no elements: each output is its bias, or 0.
TEST(ArmKernelEdgeTest, GemvOnEmptyAndShortRows) {
  struct Case {
    index_t batch, height, width;
    bool bias;
  };
  const Case cases[] = {{1, 3, 0, true}, {2, 5, 0, false}, {1, 1, 1, true},  {3, 1, 8, false},
                        {2, 7, 7, true}, {1, 9, 9, true},  {2, 4, 17, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.batch << "x" << k.height << "x" << k.width);
    auto lhs = testing::make_tensor({k.batch, k.height, k.width}, 81);
    auto rhs = testing::make_tensor({k.batch, k.width}, 82);
    // Made for every case, but passed to the kernel and to the reference only where `bias` is set,
    // so both see the same choice.
    auto bias = testing::make_tensor({k.height}, 83);
    const testing::Reference ref = testing::gemv_reference(
        *lhs, *rhs, k.bias ? bias.get() : nullptr, k.batch, k.height, k.width);
    expect_same_on_all_thread_counts(
        [&](KernelEnv& env, Tensor* out) {
          ASSERT_EQ(out->resize({k.batch, k.height}), Status::SUCCESS);
          // NaN marks outputs that the kernel leaves unwritten: it compares close to nothing. This
          // matters most at width 0, where a kernel that just skipped its loop would otherwise
          // leave whatever the buffer held.
          std::fill_n(out->mutable_data<float>(), out->size(), std::nanf(""));
          fp32::Gemv gemv;
          ASSERT_EQ(gemv.compute(env.context(), lhs.get(), rhs.get(), k.bias ? bias.get() : nullptr,
                                 k.batch, k.height, k.width, true, true, out),
                    Status::SUCCESS);
        },
        [&](const Tensor& out) { testing::expect_near_reference(out, ref, 1e-6, 0.0); });
  }
}

// A uint8 tensor filled from `seed`, carrying the scale and zero point that the quantized kernels
// work with. It serves for outputs too, whose quantization has to be set before the kernel runs.
std::unique_ptr<Tensor> quantized(const std::vector<index_t>& shape, uint32_t seed, float scale,
                                  int32_t zero_point) {
  auto t = testing::make_tensor(shape, seed, false, DT_UINT8);
  t->set_scale(scale);
  t->set_zero_point(zero_point);
  return t;
}

// Equal scales: every multiplier is 2^30 and the result is the plain sum or
// difference, saturated, on the vector steps and the scalar tail alike.
TEST(ArmKernelEdgeTest, Q8EltwiseSaturatesAtBothZeroPointEnds) {
  for (int32_t z : {0, 255}) {
    for (int type : {0, 1}) {
      // Lengths below, at and just past multiples of 8; 27 is 3 * 8 + 3 and leaves a tail of
      // three.
      for (index_t n : {1, 7, 8, 9, 16, 27}) {
        SCOPED_TRACE(::testing::Message() << "zero point " << z << " type " << type << " n " << n);
        auto a = quantized({n}, 91, 0.25f, z);
        auto b = quantized({n}, 92, 0.25f, z);
        for (int threads : kThreadCounts) {
          KernelEnv env(threads);
          auto out = quantized({n}, 93, 0.25f, z);
          q8::Eltwise kernel(type);
          ASSERT_EQ(kernel.compute(env.context(), a.get(), b.get(), out.get()), Status::SUCCESS);
          for (index_t i = 0; i < n; ++i) {
            const int x = a->data<uint8_t>()[i], y = b->data<uint8_t>()[i];
            // With one scale for all, out - z = (x - z) + (y - z) gives x + y - z, and the
            // difference gives x - y + z. At z = 255 a sum can only clip at the bottom: 100 + 120
            // - 255 = -35 becomes 0. At z = 0 it can only clip at the top: 200 + 100 = 300 becomes
            // 255. For differences the ends are the other way round.
            const int expected = std::clamp(type == 0 ? x + y - z : x - y + z, 0, 255);
            ASSERT_EQ(out->data<uint8_t>()[i], expected) << "position " << i << " threads " << threads;
          }
        }
      }
    }
  }
}

// Zero points of 0 and 255 give the offset operands their widest one-sided ranges, 0 to 255 and
// -255 to 0. In the widest case, 4111 columns with both at 255, a row can reach 4111 * 255 * 255 =
// 267317775, far beyond 16 bits but within int32.
TEST(ArmKernelEdgeTest, Q8GemvZeroPointsAtBothEnds) {
  struct Case {
    index_t batch, height, width;
    int32_t zl, zr;
    bool lhs_batched, rhs_batched;
  };
  const Case cases[] = {
      {1, 3, 0, 255, 255, false, false}, {1, 1, 1, 0, 255, false, false},
      {2, 5, 15, 255, 0, false, true},   {1, 4, 16, 255, 255, true, true},
      {3, 7, 33, 0, 0, true, false},     {2, 2, 4111, 255, 255, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.height << "x" << k.width << " zero points " << k.zl
                                      << ", " << k.zr);
    // An operand that isn't batched is stored once and shared by all batch entries.
    auto lhs = quantized({k.lhs_batched ? k.batch : 1, k.height, k.width}, 101, 1.f, k.zl);
    auto rhs = quantized({k.rhs_batched ? k.batch : 1, k.width}, 102, 1.f, k.zr);
    auto bias = testing::empty_tensor(DT_INT32);
    ASSERT_EQ(bias->resize({k.height}), Status::SUCCESS);
    // Every row gets a different bias, starting -100, -23, 54, so a bias applied to the wrong row
    // changes the result and negative values occur as well.
    for (index_t h = 0; h < k.height; ++h) bias->mutable_data<int32_t>()[h] = 77 * static_cast<int32_t>(h) - 100;
    for (int threads : kThreadCounts) {
      KernelEnv env(threads);
      auto out = testing::empty_tensor(DT_INT32);
      ASSERT_EQ(out->resize({k.batch, k.height}), Status::SUCCESS);
      q8::Gemv<int32_t> gemv(false);
      ASSERT_EQ(gemv.compute(env.context(), lhs.get(), rhs.get(), bias.get(), k.batch, k.height,
                             k.width, k.lhs_batched, k.rhs_batched, out.get()),
                Status::SUCCESS);
      for (index_t b = 0; b < k.batch; ++b) {
        // The offset stays 0 for a shared operand, matching the single copy made above.
        const uint8_t* l = lhs->data<uint8_t>() + (k.lhs_batched ? b * k.height * k.width : 0);
        const uint8_t* r = rhs->data<uint8_t>() + (k.rhs_batched ? b * k.width : 0);
        for (index_t h = 0; h < k.height; ++h) {
          // Summed in 64 bits, so the expected value itself can't wrap. At width 0 it is the bias
          // alone.
          int64_t expected = bias->data<int32_t>()[h];
          for (index_t i = 0; i < k.width; ++i) {
            expected += (l[h * k.width + i] - k.zl) * (r[i] - k.zr);
          }
          ASSERT_EQ(out->data<int32_t>()[b * k.height + h], expected)
              << "entry " << b << " row " << h << " threads " << threads;
        }
      }
    }
  }
}

// Operands without elements: an empty batch, a product of depth 0, no
// rows. Nothing is read, and what is written is the empty result or zeros.
TEST(ArmKernelEdgeTest, EmptyOperands) {
  KernelEnv env;
  {
    // Only the batch is 0; channels and planes have normal sizes, so the filter still matches the
    // input.
    auto input = testing::make_tensor({0, 3, 5, 5}, 1);
    for (const char* kind : {"K3x3S1", "K3x3S2", "General", "Patches", "K1x1"}) {
      SCOPED_TRACE(kind);
      auto output = testing::empty_tensor();
      const index_t k = std::string(kind) == "K1x1" ? 1 : 3;
      auto f = testing::make_tensor({4, 3, k, k}, 2, true);
      auto kernel = make_conv(kind, {std::string(kind) == "K3x3S2" ? 2 : 1, 1}, {1, 1}, {}, SAME);
      ASSERT_EQ(kernel->compute(env.context(), input.get(), f.get(), output.get()), Status::SUCCESS);
      EXPECT_EQ(output->size(), 0);
    }
  }
  {
    auto lhs = testing::make_tensor({3, 0}, 1);
    auto rhs = testing::make_tensor({0, 5}, 2);
    auto out = testing::empty_tensor();
    ASSERT_EQ(out->resize({3, 5}), Status::SUCCESS);
    // Filled with ones so that zeros afterwards prove the kernel wrote them.
    std::fill_n(out->mutable_data<float>(), out->size(), 1.f);
    fp32::Gemm gemm;
    // A 3 x 0 matrix times a 0 x 5 one: the output has 15 elements although neither operand has
    // any, so returning early on empty operands isn't enough.
    EXPECT_EQ(gemm.compute(env.context(), lhs.get(), rhs.get(), 1, 3, 0, 0, 5, false, false, false,
                           false, false, out.get()),
              Status::SUCCESS);
    // The empty sum: no value may survive from before.
    testing::expect_equal_values(*out, std::vector<float>(15, 0.f));
  }
  {
    // Here the rows are missing and not the columns: the vector has 4 elements, but there is no
    // output to write.
    auto lhs = testing::make_tensor({0, 4}, 1);
    auto rhs = testing::make_tensor({4}, 2);
    auto out = testing::empty_tensor();
    ASSERT_EQ(out->resize({0}), Status::SUCCESS);
    fp32::Gemv gemv;
    EXPECT_EQ(gemv.compute(env.context(), lhs.get(), rhs.get(), nullptr, 1, 0, 4, false, false,
                           out.get()),
              Status::SUCCESS);
    q8::Gemv<uint8_t> q8_gemv(true);
    auto ql = quantized({0, 4}, 1, 0.5f, 3), qr = quantized({4}, 2, 0.5f, 3);
    auto qo = quantized({0}, 3, 1.f, 0);
    EXPECT_EQ(q8_gemv.compute(env.context(), ql.get(), qr.get(), nullptr, 1, 0, 4, false, false,
                              qo.get()),
              Status::SUCCESS);
    q8::Eltwise eltwise(0);
    // The same empty tensor serves as both operands and as output.
    EXPECT_EQ(eltwise.compute(env.context(), qo.get(), qo.get(), qo.get()), Status::SUCCESS);
  }
}

}  // namespace
}  // namespace arm
}  // namespace ops
}  // namespace qvd
