/*
 * Checks the ARM float deconvolution kernels against a plain scalar scatter, and pins down the
 * rounding of a row tail, the rejection of bad arguments and a fatal channel check. Each table row
 * is turned into a kernel by make_deconv, run on seeded tensors and compared with what scatter
 * computes for the same input, filter and output window. The kernel has to run before scatter,
 * because the reference takes its crop from the output shape the kernel has set. The other tests
 * build their kernels directly, with hand-picked sizes and values.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "qvdnn/ops/arm/fp32/deconv_2d.h"
#include "qvdnn/ops/arm/tests/kernel_harness.h"
#include "qvdnn/ops/common/conv_pool_2d_util.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {
namespace {

using testing::KernelEnv;

// Kinds are matched by the spelling of the class name, and one that matches nothing falls through
// to Deconv2dGeneral, so a new kernel needs a QVD_MAKE line here as well as rows in the table.
std::unique_ptr<Deconv2dBase> make_deconv(const std::string& kind, const std::vector<int>& strides,
                                          const std::vector<int>& paddings, int padding_type,
                                          index_t group, int framework_type) {
  const std::vector<int> d{1, 1};
// The macro body uses this function's parameters and d by name, so it only works in here and is
// undefined again after the last kind.
#define QVD_MAKE(Name) \
  if (kind == #Name) return std::make_unique<Name>(strides, d, paddings, padding_type, group, framework_type);
  QVD_MAKE(Deconv2dK2x2S1)
  QVD_MAKE(Deconv2dK2x2S2)
  QVD_MAKE(Deconv2dK3x3S1)
  QVD_MAKE(Deconv2dK3x3S2)
  QVD_MAKE(Deconv2dK4x4S1)
  QVD_MAKE(Deconv2dK4x4S2)
  QVD_MAKE(DepthwiseDeconv2dK3x3S1)
  QVD_MAKE(DepthwiseDeconv2dK3x3S2)
  QVD_MAKE(DepthwiseDeconv2dK4x4S1)
  QVD_MAKE(DepthwiseDeconv2dK4x4S2)
  QVD_MAKE(DepthwiseDeconv2dGeneral)
  QVD_MAKE(GroupDeconv2dK3x3S1)
  QVD_MAKE(GroupDeconv2dK3x3S2)
  QVD_MAKE(GroupDeconv2dK4x4S1)
  QVD_MAKE(GroupDeconv2dK4x4S2)
  QVD_MAKE(GroupDeconv2dGeneral)
#undef QVD_MAKE
  return std::make_unique<Deconv2dGeneral>(strides, d, paddings, padding_type, group,
                                           framework_type);
}

// mg counts the output channels per group: the output has mg * groups channels and the filter is
// {mg, ci, kh, kw}. ci must be a multiple of groups, and the depthwise rows set groups equal to
// ci. With an empty output_shape no shape tensor is passed and the row gives paddings instead.
struct DeconvCase {
  std::string kind;
  index_t n, ci, h, w, mg, kh, kw;
  int sh, sw;
  index_t groups;  // channel groups of the filter (1 for ordinary)
  std::vector<int> paddings;
  int framework_type;
  std::vector<int32_t> output_shape;  // NHWC, framework type 0
  bool exact;  // same order of additions as the scalar scatter below
};

// The scatter in (input row, input column, input channel, tap) order, then
// the crop at half the total padding.
struct ScatterResult {
  // Float sums, rounded in loop order, for the bit-sensitive comparison.
  std::vector<float> ordered;
  testing::Reference ref;
};

ScatterResult scatter(const DeconvCase& k, const Tensor& input, const Tensor& filter,
                      const Tensor& output, const std::vector<int>& crop) {
  // Size before cropping: 4 input rows, a kernel of 3 and stride 2 give 3 + 3 * 2 = 9 rows.
  const index_t fh = k.kh + (k.h - 1) * k.sh, fw = k.kw + (k.w - 1) * k.sw;
  const index_t cg = k.ci / k.groups, co = k.mg * k.groups;
  std::vector<float> full(static_cast<size_t>(k.n * co * fh * fw), 0.f);
  std::vector<double> exact(full.size(), 0.0), mag(full.size(), 0.0);
  const float* in = input.data<float>();
  const float* f = filter.data<float>();
  for (index_t b = 0; b < k.n; ++b) {
    for (index_t g = 0; g < k.groups; ++g) {
      for (index_t oc = 0; oc < k.mg; ++oc) {
        const index_t plane = (b * co + g * k.mg + oc) * fh * fw;
        for (index_t i = 0; i < k.h; ++i) {
          for (index_t j = 0; j < k.w; ++j) {
            for (index_t ic = 0; ic < cg; ++ic) {
              const float v = in[((b * k.ci + g * cg + ic) * k.h + i) * k.w + j];
              // The filter's second axis runs over the input channels of all groups. With 4 input
              // channels in 2 groups, oc = 1, g = 1 and ic = 0 select (1 * 2 + 1) * 2 + 0 = 6,
              // which is filter 1, channel 2.
              const float* w = f + ((oc * k.groups + g) * cg + ic) * k.kh * k.kw;
              for (index_t r = 0; r < k.kh; ++r) {
                for (index_t s = 0; s < k.kw; ++s) {
                  const index_t at = plane + (i * k.sh + r) * fw + j * k.sw + s;
                  // Fused, so each step rounds once. Float addition depends on order, so
                  // reordering the loops would change these sums and break the rows marked exact.
                  full[at] = std::fma(w[r * k.kw + s], v, full[at]);
                  exact[at] += static_cast<double>(w[r * k.kw + s]) * v;
                  // The sum of absolute products stays large where positive and negative terms
                  // cancel, which gives the tolerance a sensible scale there.
                  mag[at] += std::fabs(static_cast<double>(w[r * k.kw + s]) * v);
                }
              }
            }
          }
        }
      }
    }
  }
  ScatterResult result;
  const index_t oh = output.dim(2), ow = output.dim(3);
  for (index_t p = 0; p < k.n * co; ++p) {
    for (index_t y = 0; y < oh; ++y) {
      for (index_t x = 0; x < ow; ++x) {
        // The division rounds down, so an odd crop loses its extra row or column at the end: 9
        // cropped to 8 starts at 0 and drops the last, while a crop of 2 starts at 1.
        const index_t at = (p * fh + y + crop[0] / 2) * fw + x + crop[1] / 2;
        result.ordered.push_back(full[at]);
        result.ref.value.push_back(exact[at]);
        result.ref.magnitude.push_back(mag[at]);
      }
    }
  }
  return result;
}

// The General kinds are marked exact and the fixed-size kernels are not. Strides larger than the
// kernel are included on purpose to keep: with kernel height 2 and stride 3, rows 2 and 5 of the
// full result receive no product and must come out as zero.
const DeconvCase kDeconvCases[] = {
    {"Deconv2dGeneral", 1, 2, 4, 4, 3, 3, 3, 2, 2, 1, {}, 0, {1, 9, 9, 3}, true},
    {"Deconv2dGeneral", 1, 2, 4, 4, 3, 3, 3, 2, 2, 1, {}, 0, {1, 8, 8, 3}, true},
    {"Deconv2dGeneral", 2, 3, 5, 3, 2, 5, 5, 1, 1, 1, {2, 2}, 1, {}, true},
    {"Deconv2dGeneral", 1, 2, 3, 4, 2, 2, 3, 3, 3, 1, {1, 1}, 1, {}, true},
    {"Deconv2dGeneral", 1, 2, 4, 4, 2, 1, 1, 2, 2, 1, {0, 0}, 1, {}, true},
    {"Deconv2dK2x2S1", 1, 3, 5, 7, 3, 2, 2, 1, 1, 1, {1, 1}, 1, {}, false},
    {"Deconv2dK2x2S2", 2, 2, 6, 9, 2, 2, 2, 2, 2, 1, {0, 0}, 1, {}, false},
    {"Deconv2dK3x3S1", 1, 2, 3, 6, 3, 3, 3, 1, 1, 1, {2, 2}, 1, {}, false},
    {"Deconv2dK3x3S2", 1, 2, 4, 5, 2, 3, 3, 2, 2, 1, {1, 1}, 1, {}, false},
    {"Deconv2dK3x3S2", 1, 3, 5, 13, 3, 3, 3, 2, 2, 1, {}, 0, {1, 10, 26, 3}, false},
    {"Deconv2dK4x4S1", 1, 2, 5, 9, 5, 4, 4, 1, 1, 1, {0, 0}, 1, {}, false},
    {"Deconv2dK4x4S2", 1, 2, 8, 8, 2, 4, 4, 2, 2, 1, {2, 2}, 1, {}, false},
    {"DepthwiseDeconv2dK3x3S1", 1, 4, 5, 3, 1, 3, 3, 1, 1, 4, {0, 0}, 1, {}, false},
    {"DepthwiseDeconv2dK3x3S2", 2, 3, 5, 5, 1, 3, 3, 2, 2, 3, {1, 1}, 1, {}, false},
    {"DepthwiseDeconv2dK4x4S1", 1, 2, 6, 9, 1, 4, 4, 1, 1, 2, {2, 2}, 1, {}, false},
    {"DepthwiseDeconv2dK4x4S2", 1, 2, 4, 4, 1, 4, 4, 2, 2, 2, {2, 2}, 1, {}, false},
    {"DepthwiseDeconv2dGeneral", 1, 2, 2, 2, 1, 2, 2, 2, 2, 2, {0, 0}, 1, {}, true},
    {"DepthwiseDeconv2dGeneral", 1, 3, 4, 5, 1, 5, 5, 1, 1, 3, {2, 2}, 1, {}, true},
    {"GroupDeconv2dK3x3S1", 1, 8, 5, 6, 3, 3, 3, 1, 1, 4, {1, 1}, 1, {}, false},
    {"GroupDeconv2dK3x3S2", 1, 4, 5, 9, 2, 3, 3, 2, 2, 2, {0, 0}, 1, {}, false},
    {"GroupDeconv2dK4x4S1", 1, 4, 4, 7, 2, 4, 4, 1, 1, 2, {2, 2}, 1, {}, false},
    {"GroupDeconv2dK4x4S2", 2, 6, 4, 4, 3, 4, 4, 2, 2, 3, {2, 2}, 1, {}, false},
    {"GroupDeconv2dGeneral", 1, 4, 3, 4, 3, 2, 2, 2, 2, 2, {0, 0}, 1, {}, true},
    {"GroupDeconv2dGeneral", 1, 6, 3, 3, 2, 3, 3, 3, 3, 3, {1, 1}, 1, {}, true},
};

TEST(ArmDeconv2dTest, MatchesScatterReference) {
  for (const DeconvCase& k : kDeconvCases) {
    SCOPED_TRACE(k.kind + " " + std::to_string(k.h) + "x" + std::to_string(k.w));
    for (int threads : {1, 3}) {
      KernelEnv env(threads);
      auto input = testing::make_tensor({k.n, k.ci, k.h, k.w}, 31);
      auto filter = testing::make_tensor({k.mg, k.ci, k.kh, k.kw}, 32);
      std::unique_ptr<Tensor> shape;
      if (!k.output_shape.empty()) {
        shape = testing::empty_tensor(DT_INT32);
        ASSERT_EQ(shape->resize({4}), Status::SUCCESS);
        for (int i = 0; i < 4; ++i) shape->mutable_data<int32_t>()[i] = k.output_shape[i];
      }
      auto output = testing::empty_tensor();
      // A given output smaller than the full result is the SAME form.
      const bool same = !k.output_shape.empty() && k.output_shape[1] != k.kh + (k.h - 1) * k.sh;
      // Only the Group kinds are told their group count. For the depthwise kinds k.groups serves
      // the reference alone, and the constructor gets 1.
      auto kernel = make_deconv(k.kind, {k.sh, k.sw}, k.paddings, same ? SAME : VALID,
                                k.kind.rfind("Group", 0) == 0 ? k.groups : 1, k.framework_type);
      ASSERT_EQ(kernel->compute(env.context(), input.get(), filter.get(), shape.get(), output.get()),
                Status::SUCCESS);
      // Again over an output holding garbage: none of it may show.
      std::fill_n(output->mutable_data<float>(), output->size(), 1e6f);
      ASSERT_EQ(kernel->compute(env.context(), input.get(), filter.get(), shape.get(), output.get()),
                Status::SUCCESS);
      const index_t fh = k.kh + (k.h - 1) * k.sh, fw = k.kw + (k.w - 1) * k.sw;
      // Taken from the shape the kernel produced, so both sides cover the same window; a full 9
      // against an output of 8 gives a crop of 1.
      const std::vector<int> crop{static_cast<int>(fh - output->dim(2)),
                                  static_cast<int>(fw - output->dim(3))};
      // Checked before the reference is built, since scatter lays out n * mg * groups planes
      // whatever the output holds.
      ASSERT_EQ(output->dim(1), k.mg * k.groups);
      const ScatterResult expected = scatter(k, *input, *filter, *output, crop);
      if (k.exact) {
        testing::expect_equal_values(*output, expected.ordered);
      } else {
        // These kernels need not add in scatter's order, so they are held to the double sums
        // within a tolerance instead of to the float ones.
        testing::expect_near_reference(*output, expected.ref, 1e-6);
      }
    }
  }
}

// A row of 5: four inputs in a vector step, the fifth in the scalar tail,
// which must add with one rounding as the vector steps do. Output column 4
// gets -1 * 1 from the step, then (1 + 2^-12)^2 from the tail: fused, the
// sum 2^-11 + 2^-24 is exact; the product rounded first loses the 2^-24.
TEST(ArmDeconv2dTest, RowTailAddsWithOneRounding) {
  KernelEnv env(1);
  // a * a is 1 + 2^-11 + 2^-24. A float near 1 has 23 fraction bits, so rounding the product on
  // its own drops the last term.
  const float a = 1.f + 1.f / 4096.f;
  auto input = testing::empty_tensor(), filter = testing::empty_tensor();
  ASSERT_EQ(input->resize({1, 1, 1, 5}), Status::SUCCESS);
  ASSERT_EQ(filter->resize({1, 1, 2, 2}), Status::SUCCESS);
  // The filter's second row is zero, so only output row 0 matters: column x there gets in[x] * a +
  // in[x - 1] * 1, and column 4 is a * a - 1.
  const float in[5] = {0, 0, 0, -1, a}, w[4] = {a, 1, 0, 0};
  std::copy(in, in + 5, input->mutable_data<float>());
  std::copy(w, w + 4, filter->mutable_data<float>());
  auto output = testing::empty_tensor();
  Deconv2dK2x2S1 kernel({1, 1}, {1, 1}, {0, 0}, VALID, 1, 1);
  ASSERT_EQ(kernel.compute(env.context(), input.get(), filter.get(), nullptr, output.get()), Status::SUCCESS);
  ASSERT_EQ(output->shape(), (std::vector<index_t>{1, 1, 2, 6}));
  // The expected sum fits a float exactly, so plain equality is the right test.
  EXPECT_EQ(output->data<float>()[4], std::ldexp(1.f, -11) + std::ldexp(1.f, -24));
}

TEST(ArmDeconv2dTest, OutputOutsideTheFullResultIsRejected) {
  // VALID, input 4, filter 3, stride 2 and a given output of 10 against a
  // full size of 9: the crop would read past the computed plane.
  KernelEnv env;
  auto input = testing::make_tensor({1, 1, 4, 4}, 1);
  auto filter = testing::make_tensor({1, 1, 3, 3}, 2);
  auto shape = testing::empty_tensor(DT_INT32);
  ASSERT_EQ(shape->resize({4}), Status::SUCCESS);
  // In NHWC order: height 9 equals the full size, so the width of 10 is the one dimension out of
  // range.
  const int32_t dims[4] = {1, 9, 10, 1};
  for (int i = 0; i < 4; ++i) shape->mutable_data<int32_t>()[i] = dims[i];
  auto output = testing::empty_tensor();
  Deconv2dK3x3S2 kernel({2, 2}, {1, 1}, {}, VALID, 1, 0);
  EXPECT_EQ(kernel.compute(env.context(), input.get(), filter.get(), shape.get(), output.get()),
            Status::INVALID_ARGS);
  // Caffe form without paddings.
  Deconv2dGeneral caffe({2, 2}, {1, 1}, {}, VALID, 1, 1);
  EXPECT_EQ(caffe.compute(env.context(), input.get(), filter.get(), nullptr, output.get()),
            Status::INVALID_ARGS);
}

TEST(ArmDeconv2dDeathTest, GroupGeneralChecksChannels) {
  testing::use_threadsafe_death_tests();
  KernelEnv env(1);
  auto input = testing::make_tensor({1, 6, 3, 3}, 1);
  auto filter = testing::make_tensor({1, 6, 5, 5}, 2);
  auto output = testing::empty_tensor();
  // Six input channels do not divide into 4 groups. The kernel is expected to end the process with
  // this message rather than return a status, hence a death test.
  GroupDeconv2dGeneral kernel({1, 1}, {1, 1}, {0, 0}, VALID, 4, 1);
  EXPECT_DEATH(kernel.compute(env.context(), input.get(), filter.get(), nullptr, output.get()),
               "invalid input/output channel and group.");
}

}  // namespace
}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
