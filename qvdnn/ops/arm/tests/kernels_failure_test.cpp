// Kernels that cannot have their memory or are handed what they cannot
// compute: each returns the status or stops as its caller expects, and
// writes nothing into its output.
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "qvdnn/core/runtime_failure_mock.h"
#include "qvdnn/ops/activation.h"
#include "qvdnn/ops/arm/fp32/conv_2d_1x1.h"
#include "qvdnn/ops/arm/fp32/conv_2d_3x3_winograd.h"
#include "qvdnn/ops/arm/fp32/conv_2d_direct.h"
#include "qvdnn/ops/arm/fp32/conv_2d_patches.h"
#include "qvdnn/ops/arm/fp32/deconv_2d.h"
#include "qvdnn/ops/arm/fp32/activation.h"
#include "qvdnn/ops/arm/fp32/bias_add.h"
#include "qvdnn/ops/arm/fp32/depthwise_conv_2d_3x3.h"
#include "qvdnn/ops/arm/fp32/depthwise_conv_2d_general.h"
#include "qvdnn/ops/arm/fp32/gemm.h"
#include "qvdnn/ops/arm/q8/gemv.h"
#include "qvdnn/ops/arm/tests/kernel_harness.h"

namespace qvd {
namespace ops {
namespace arm {
namespace {

using testing::KernelEnv;

// Fill value for blocks that are handed to a kernel as output. It is a whole number that a float
// holds exactly, so the plain != in untouched() is a reliable test for a write.
constexpr float kUntouched = 12345.f;

// A tensor over memory of the test's own, so that no allocation is needed
// for it, with room for `capacity` floats and the engine's spare bytes.
class OwnTensor {
 public:
  // Members are initialised in declaration order, so the block has its memory before the buffer
  // takes its address and the tensor takes the buffer's. The capacity is not checked against the
  // shape: the caller has to pass at least the product of the dimensions, as in 4 * 99 = 396 for
  // {1, 4, 9, 11}.
  OwnTensor(const std::vector<index_t>& shape, index_t capacity, uint32_t seed)
      : block_(static_cast<size_t>(capacity + 64), kUntouched),
        buffer_(get_cpu_allocator(), block_.data(), static_cast<index_t>(block_.size() * 4)),
        tensor_(&buffer_, DT_FLOAT) {
    tensor_.reshape(shape);
    testing::Values v(seed);
    // Seed 0 marks an output: its floats stay at kUntouched. Other seeds make an input or filter,
    // filled over the tensor's size and leaving the spare floats as they were.
    if (seed != 0) {
      for (index_t i = 0; i < tensor_.size(); ++i) block_[i] = v.next();
    }
  }
  Tensor* get() { return &tensor_; }
  // Scans the whole block, not just the tensor's current shape, so a write into the spare floats
  // or past a smaller shape counts too. It has meaning for seed 0, since other seeds overwrite the
  // fill value.
  bool untouched() const {
    for (float x : block_) {
      if (x != kUntouched) return false;
    }
    return true;
  }

 private:
  // Must stay declared before buffer_ and tensor_: the buffer points into this vector, which may
  // therefore not be resized, and reverse destruction keeps the memory alive until both are gone.
  std::vector<float> block_;
  Buffer buffer_;
  Tensor tensor_;
};

struct KernelRun {
  std::string name;
  std::function<Status(const OpContext*, Tensor*)> compute;  // into the given output
};

// Builds fresh kernels and inputs at each call. The closures hold them through shared pointers
// captured by value, so they outlive this function and remain copyable, which std::function
// requires.
std::vector<KernelRun> runs() {
  using namespace fp32;
  std::vector<KernelRun> r;
  // Adds one convolution of a 1 x c x 9 x 11 input (99 values per channel) with 8 filters of c x
  // kh x kw. The outer lambda refers to the local r and is used only inside this function; the
  // inner one copies what it needs.
  auto conv = [&r](const std::string& name, std::shared_ptr<Conv2dBase> kernel, index_t c,
                   index_t kh, index_t kw) {
    auto input = std::make_shared<OwnTensor>(std::vector<index_t>{1, c, 9, 11}, c * 99, 1);
    auto filter = std::make_shared<OwnTensor>(std::vector<index_t>{8, c, kh, kw}, 8 * c * kh * kw, 2);
    r.push_back({name, [=](const OpContext* context, Tensor* out) {
                   return kernel->compute(context, input->get(), filter->get(), out);
                 }});
  };
  conv("K1x1 padded", std::make_shared<Conv2dK1x1>(std::vector<int>{2, 2}, VALID), 4, 1, 1);
  conv("K3x3S1", std::make_shared<Conv2dK3x3S1>(std::vector<int>{}, SAME), 4, 3, 3);
  conv("K3x3S2", std::make_shared<Conv2dK3x3S2>(std::vector<int>{}, SAME), 4, 3, 3);
  conv("K5x5S1", std::make_shared<Conv2dK5x5S1>(std::vector<int>{}, SAME), 4, 5, 5);
  conv("K7x7S2", std::make_shared<Conv2dK7x7S2>(std::vector<int>{}, SAME), 4, 7, 7);
  conv("K1x7S1", std::make_shared<Conv2dK1x7S1>(std::vector<int>{}, SAME), 4, 1, 7);
  conv("Winograd", std::make_shared<Conv2dK3x3Winograd>(std::vector<int>{}, SAME), 8, 3, 3);
  conv("General", std::make_shared<Conv2dGeneral>(std::vector<int>{1, 1}, std::vector<int>{2, 2},
                                                  std::vector<int>{}, SAME),
       4, 3, 3);
  conv("Patches", std::make_shared<Conv2dPatches>(std::vector<int>{2, 2}, std::vector<int>{1, 1},
                                                  std::vector<int>{}, SAME),
       4, 5, 5);
  // Adds one deconvolution of a 1 x 3 x 5 x 6 input, 90 values, with a filter of 2 x 3 x k x k, 6
  // * k * k values. The nullptr stands where an output-shape tensor would go.
  auto deconv = [&r](const std::string& name, std::shared_ptr<Deconv2dBase> kernel, index_t k) {
    auto input = std::make_shared<OwnTensor>(std::vector<index_t>{1, 3, 5, 6}, 90, 3);
    auto filter = std::make_shared<OwnTensor>(std::vector<index_t>{2, 3, k, k}, 6 * k * k, 4);
    r.push_back({name, [=](const OpContext* context, Tensor* out) {
                   return kernel->compute(context, input->get(), filter->get(), nullptr, out);
                 }});
  };
  // Shared by the three deconvolutions below. Their last constructor argument is framework type 1,
  // which works from these paddings; type 0 would refuse the missing shape tensor, as
  // DeconvolutionShapeMisuseIsRefused checks.
  const std::vector<int> d{1, 1}, crop{2, 2};
  deconv("Deconv2dK3x3S2", std::make_shared<Deconv2dK3x3S2>(std::vector<int>{2, 2}, d, crop, VALID, 1, 1), 3);
  deconv("Deconv2dK4x4S1", std::make_shared<Deconv2dK4x4S1>(std::vector<int>{1, 1}, d, crop, VALID, 1, 1), 4);
  deconv("Deconv2dGeneral", std::make_shared<Deconv2dGeneral>(std::vector<int>{2, 2}, d, crop, VALID, 1, 1), 5);
  {
    auto lhs = std::make_shared<OwnTensor>(std::vector<index_t>{5, 7}, 35, 5);
    auto rhs = std::make_shared<OwnTensor>(std::vector<index_t>{7, 9}, 63, 6);
    auto gemm = std::make_shared<Gemm>();
    r.push_back({"Gemm", [=](const OpContext* context, Tensor* out) {
                   // Gemm expects an output that already has its shape, here 5 x 7 times 7 x 9
                   // giving 5 x 9. The 45 floats fit into the memory an OwnTensor brings along, so
                   // this resize passes even under the one-byte limit.
                   EXPECT_EQ(out->resize({5, 9}), Status::SUCCESS);
                   return gemm->compute(context, lhs->get(), rhs->get(), 1, 5, 7, 7, 9, false, false,
                                        false, false, false, out);
                 }});
  }
  return r;
}

TEST(ArmKernelFailureDeathTest, ScratchThatCannotGrowIsReturned) {
  // In this style the child starts the test binary again and inherits the environment, so it comes
  // up with the one-byte limit already in the variable, while the parent keeps the limit it fixed
  // before setenv.
  testing::use_threadsafe_death_tests();
  exceeds_buffer_limit(0);  // pins this process's limit before the variable is set
  setenv("QVD_MAX_BUFFER_BYTES", "1", 1);
  EXPECT_EXIT(
      {
        // Every block of more than one byte now fails, the scratch among them.
        exceeds_buffer_limit(0);
        testing::KernelEnv env(2);
        int failures = 0;
        for (const KernelRun& run : runs()) {
          // The memory for 12800 floats is there from the start, more than these kernels' outputs
          // take, so sizing the output needs no allocation and the failure has to come from the
          // kernel's own memory.
          OwnTensor out({1}, 8 * 40 * 40, 0);
          const Status st = run.compute(env.context(), out.get());
          // Both halves matter: a kernel could return the right status after it had already
          // written part of a result. The child reports on stderr because the parent sees no more
          // of it than its output and exit code.
          if (st != Status::OUT_OF_RESOURCES || !out.untouched()) {
            std::cerr << run.name << ": " << st.information()
                      << (out.untouched() ? "" : ", output written") << "\n";
            // The count becomes the child's exit code, so the loop goes on after a failure and
            // names each kernel at fault, and the parent accepts nothing but 0.
            ++failures;
          }
        }
        // An output the kernel has to allocate: the resize fails first.
        std::vector<KernelRun> resized = runs();
        auto input = std::make_shared<OwnTensor>(std::vector<index_t>{1, 4, 9, 11}, 4 * 99, 1);
        auto filter = std::make_shared<OwnTensor>(std::vector<index_t>{1, 4, 3, 3}, 36, 2);
        auto bias = std::make_shared<OwnTensor>(std::vector<index_t>{4}, 4, 3);
        resized.push_back({"DW3x3S2", [=](const OpContext* context, Tensor* out) {
                             // The two depthwise kernels, the bias and the activation appear in
                             // this second round alone, where the output has no memory yet. Their
                             // inputs are OwnTensors again, so the limit does not hit them first.
                             fp32::DepthwiseConv2dK3x3S2 kernel({}, SAME);
                             return kernel.compute(context, input->get(), filter->get(), out);
                           }});
        resized.push_back({"DepthwiseGeneral", [=](const OpContext* context, Tensor* out) {
                             fp32::DepthwiseConv2dGeneral kernel({1, 1}, {1, 1}, {}, SAME);
                             return kernel.compute(context, input->get(), filter->get(), out);
                           }});
        resized.push_back({"BiasAdd", [=](const OpContext* context, Tensor* out) {
                             return fp32::BiasAdd().compute(context, input->get(), bias->get(), out);
                           }});
        resized.push_back({"Activation", [=](const OpContext* context, Tensor* out) {
                             return fp32::Activation(ops::RELU, 0.f, 0.f).compute(context, input->get(), out);
                           }});
        for (const KernelRun& run : resized) {
          if (run.name == "Gemm") continue;  // its caller sizes the output
          // This tensor starts without memory, so the kernel's resize of it must allocate and
          // meets the limit. There are no old contents to compare, which leaves the status as the
          // one thing to check.
          auto out = testing::empty_tensor();
          const Status st = run.compute(env.context(), out.get());
          if (st != Status::OUT_OF_RESOURCES) {
            std::cerr << run.name << " with an output to allocate: " << st.information() << "\n";
            ++failures;
          }
        }
        std::exit(failures);
      },
      ::testing::ExitedWithCode(0), "");
  // Later tests, and the children that later death tests start, would otherwise inherit the
  // one-byte limit.
  unsetenv("QVD_MAX_BUFFER_BYTES");
}

// Output shapes a model gives a deconvolution that it cannot compute are
// refused before the output is touched.
TEST(ArmKernelFailureTest, DeconvolutionShapeMisuseIsRefused) {
  struct Case {
    const char* name;
    std::vector<index_t> input;
    std::vector<int32_t> shape;  // empty: no output-shape tensor
    DataType shape_type;
    // With 0 the output size is taken from the shape tensor; with 1 it follows from the paddings,
    // and the cases leave the shape tensor out.
    int framework_type;
    std::vector<int> paddings;
    // Looked up as a substring of the status text, so it has to match the kernel's wording to the
    // letter.
    const char* message;
  };
  // Shapes are batch, height, width, channels. In "another input", a height of 11 with kernel 3
  // and stride 2 needs (11 - 3) / 2 + 1 = 5 input rows and a width of 9 needs 4 columns, but the
  // input is 4 x 4.
  const Case cases[] = {
      {"three values", {1, 2, 4, 4}, {1, 9, 9}, DT_INT32, 0, {}, "output shape should be 4-dims"},
      {"float values", {1, 2, 4, 4}, {1, 9, 9, 3}, DT_FLOAT, 0, {}, "output shape should be 4-dims"},
      {"no shape tensor", {1, 2, 4, 4}, {}, DT_INT32, 0, {}, "deconv output shape shoud be 4-dims"},
      {"another input", {1, 2, 4, 4}, {1, 11, 9, 3}, DT_INT32, 0, {}, "reads a 5 x 4 input"},
      {"negative size", {1, 2, 4, 4}, {1, -9, 9, 3}, DT_INT32, 0, {}, "output shape [-9, 9]"},
      {"one padding", {1, 2, 4, 4}, {}, DT_INT32, 1, {2}, "two padding values"},
      {"three-dimensional input", {2, 4, 4}, {}, DT_INT32, 1, {0, 0}, "deconvolution filter must be"},
  };
  KernelEnv env;
  auto filter = testing::make_tensor({3, 2, 3, 3}, 2);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto input = testing::make_tensor(k.input, 1);
    std::unique_ptr<Tensor> shape;
    // An empty list leaves the pointer null, which is how the kernel is told that there is no
    // shape tensor. Otherwise the tensor is one-dimensional with as many elements as the list, so
    // the three-value case really has three.
    if (!k.shape.empty()) {
      shape = testing::empty_tensor(k.shape_type);
      ASSERT_EQ(shape->resize({static_cast<index_t>(k.shape.size())}), Status::SUCCESS);
      for (size_t i = 0; i < k.shape.size(); ++i) {
        if (k.shape_type == DT_INT32) shape->mutable_data<int32_t>()[i] = k.shape[i];
        else shape->mutable_data<float>()[i] = static_cast<float>(k.shape[i]);
      }
    }
    // 9 x 9 is what a 4 x 4 input gives with kernel 3 and stride 2: (4 - 1) * 2 + 3. The output
    // thus starts with a plausible shape and known values, and any change to either shows.
    auto output = testing::make_tensor({1, 3, 9, 9}, 3);
    const std::vector<float> before = testing::values_of(*output);
    // The 3 x 3 stride-2 kernel and the general one must refuse alike. They share one output, so
    // the second run also starts from the values saved before the first.
    for (int kind = 0; kind < 2; ++kind) {
      std::unique_ptr<fp32::Deconv2dBase> kernel;
      if (kind == 0) {
        kernel = std::make_unique<fp32::Deconv2dK3x3S2>(std::vector<int>{2, 2}, std::vector<int>{1, 1},
                                                        k.paddings, VALID, 1, k.framework_type);
      } else {
        kernel = std::make_unique<fp32::Deconv2dGeneral>(std::vector<int>{2, 2}, std::vector<int>{1, 1},
                                                         k.paddings, VALID, 1, k.framework_type);
      }
      const Status st = kernel->compute(env.context(), input.get(), filter.get(), shape.get(), output.get());
      EXPECT_EQ(st, Status::INVALID_ARGS);
      EXPECT_NE(st.information().find(k.message), std::string::npos) << st.information();
      // Checked apart from the values, because a resize before the refusal would already count as
      // touching the output.
      EXPECT_EQ(output->shape(), (std::vector<index_t>{1, 3, 9, 9}));
      testing::expect_equal_values(*output, before);
    }
  }
}

TEST(ArmKernelFailureDeathTest, RequantisingGemvNeedsAPositiveScale) {
  testing::use_threadsafe_death_tests();
  KernelEnv env(1);
  auto lhs = testing::make_tensor({2, 3}, 1, false, DT_UINT8);
  auto rhs = testing::make_tensor({3}, 2, false, DT_UINT8);
  auto out = testing::make_tensor({2}, 3, false, DT_UINT8);
  lhs->set_scale(0.5f);
  rhs->set_scale(0.5f);
  q8::Gemv<uint8_t> gemv(true);
  // The input scales are valid at this point, so the zero output scale alone can stop the kernel.
  out->set_scale(0.f);
  EXPECT_DEATH(gemv.compute(env.context(), lhs.get(), rhs.get(), nullptr, 1, 2, 3, false, false,
                            out.get()),
               "output scale must not be zero");
  // Restores a valid output scale first; otherwise the check on zero would end the child before
  // the negative scale was looked at. The combined factor is now 0.5 * -0.5 / 1 = -0.25.
  out->set_scale(1.f);
  rhs->set_scale(-0.5f);
  EXPECT_DEATH(gemv.compute(env.context(), lhs.get(), rhs.get(), nullptr, 1, 2, 3, false, false,
                            out.get()),
               "Check failed");
}

}  // namespace
}  // namespace arm
}  // namespace ops
}  // namespace qvd
