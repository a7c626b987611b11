// Every convolution kernel on an input over a caller's exact block (no
// spare bytes after its data), with and without a border, on widths around
// the vector steps: no load may pass the block's end (the sanitizer build
// sees one), and the values are those of the ordered reference.
#include <string>
#include <vector>

#include "qvdnn/core/buffer.h"
#include "qvdnn/ops/arm/tests/kernel_harness.h"

namespace qvd {
namespace ops {
namespace arm {
namespace {

using testing::KernelEnv;

TEST(ArmKernelEdgeTest, InputsOverExactBlocks) {
  struct Kind {
    const char* name;
    index_t kh, kw;
    int stride;
  };
  const Kind kinds[] = {{"K1x1", 1, 1, 1},     {"K3x3S1", 3, 3, 1},  {"K3x3S2", 3, 3, 2},  {"K5x5S1", 5, 5, 1},
                        {"K7x7S1", 7, 7, 1},   {"K7x7S2", 7, 7, 2},  {"K7x7S3", 7, 7, 3},  {"K1x7S1", 1, 7, 1},
                        {"K7x1S1", 7, 1, 1},   {"K1x15S1", 1, 15, 1}, {"K15x1S1", 15, 1, 1}, {"Winograd", 3, 3, 1},
                        {"General", 5, 5, 2},  {"Patches", 2, 2, 2}, {"DW3x3S1", 3, 3, 1}, {"DW3x3S2", 3, 3, 2},
                        {"DW2x2S2", 2, 2, 2},  {"DW5x5S1", 5, 5, 1}, {"DW5x5S2", 5, 5, 2}, {"DW4x4S1", 4, 4, 1}};
  for (const Kind& k : kinds) {
    const std::string kind = k.name;
    const bool depthwise = kind.rfind("DW", 0) == 0;
    // Depthwise kinds without a kernel of their own take the general one.
    const bool general_dw = depthwise && kind != "DW3x3S1" && kind != "DW3x3S2";
    const index_t c = kind == "Winograd" ? 8 : 3, o = depthwise ? 1 : (kind == "Winograd" ? 8 : 5);
    for (index_t h : {15, 17}) {
      for (index_t w : {15, 16, 17, 31, 33, 34}) {
        for (int padding : {VALID, SAME}) {
          SCOPED_TRACE(kind + " " + std::to_string(h) + "x" + std::to_string(w) + " padding " + std::to_string(padding));
          std::vector<float> block(static_cast<size_t>(c * h * w));
          testing::Values v(5);
          for (float& x : block) x = v.next();
          Buffer buffer(get_cpu_allocator(), block.data(), static_cast<index_t>(block.size() * sizeof(float)));
          Tensor input(&buffer, DT_FLOAT);
          input.reshape({1, c, h, w});
          auto filter = testing::make_tensor({o, c, k.kh, k.kw}, 6, true);
          auto output = testing::empty_tensor();
          KernelEnv env(3);
          const std::vector<int> strides{k.stride, k.stride};
          if (general_dw) {
            fp32::DepthwiseConv2dGeneral kernel(strides, {1, 1}, {}, padding);
            ASSERT_EQ(kernel.compute(env.context(), &input, filter.get(), output.get()), Status::SUCCESS);
          } else {
            auto kernel = testing::make_conv(kind, strides, {1, 1}, {}, padding);
            ASSERT_EQ(kernel->compute(env.context(), &input, filter.get(), output.get()), Status::SUCCESS);
          }
          const testing::ConvCase geometry{kind, 1, c, h, w, o, k.kh, k.kw, k.stride, k.stride, 1, 1, {}, padding};
          const testing::ConvGeometry g = testing::conv_geometry(geometry, *output, depthwise);
          if (kind == "Winograd") {
            testing::expect_near_reference(*output, testing::conv_reference(g, input, *filter), 2e-5);
          } else {
            testing::expect_equal_values(*output, testing::conv_ordered(g, input, *filter));
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace arm
}  // namespace ops
}  // namespace qvd
