// Kernels whose scratch cannot grow: each returns the allocator's status
// and writes nothing into its output.
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "qvdnn/core/runtime_failure_mock.h"
#include "qvdnn/ops/arm/fp32/conv_2d_1x1.h"
#include "qvdnn/ops/arm/fp32/conv_2d_3x3_winograd.h"
#include "qvdnn/ops/arm/fp32/conv_2d_direct.h"
#include "qvdnn/ops/arm/fp32/conv_2d_patches.h"
#include "qvdnn/ops/arm/fp32/deconv_2d.h"
#include "qvdnn/ops/arm/fp32/gemm.h"
#include "qvdnn/ops/arm/tests/kernel_harness.h"

namespace qvd {
namespace ops {
namespace arm {
namespace {

constexpr float kUntouched = 12345.f;

// A tensor over memory of the test's own, so that no allocation is needed
// for it, with room for `capacity` floats and the engine's spare bytes.
class OwnTensor {
 public:
  OwnTensor(const std::vector<index_t>& shape, index_t capacity, uint32_t seed)
      : block_(static_cast<size_t>(capacity + 64), kUntouched),
        buffer_(get_cpu_allocator(), block_.data(), static_cast<index_t>(block_.size() * 4)),
        tensor_(&buffer_, DT_FLOAT) {
    tensor_.reshape(shape);
    testing::Values v(seed);
    if (seed != 0) {
      for (index_t i = 0; i < tensor_.size(); ++i) block_[i] = v.next();
    }
  }
  Tensor* get() { return &tensor_; }
  bool untouched() const {
    for (float x : block_) {
      if (x != kUntouched) return false;
    }
    return true;
  }

 private:
  std::vector<float> block_;
  Buffer buffer_;
  Tensor tensor_;
};

struct KernelRun {
  std::string name;
  std::function<Status(const OpContext*, Tensor*)> compute;  // into the given output
};

std::vector<KernelRun> runs() {
  using namespace fp32;
  std::vector<KernelRun> r;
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
  auto deconv = [&r](const std::string& name, std::shared_ptr<Deconv2dBase> kernel, index_t k) {
    auto input = std::make_shared<OwnTensor>(std::vector<index_t>{1, 3, 5, 6}, 90, 3);
    auto filter = std::make_shared<OwnTensor>(std::vector<index_t>{2, 3, k, k}, 6 * k * k, 4);
    r.push_back({name, [=](const OpContext* context, Tensor* out) {
                   return kernel->compute(context, input->get(), filter->get(), nullptr, out);
                 }});
  };
  const std::vector<int> d{1, 1}, crop{2, 2};
  deconv("Deconv2dK3x3S2", std::make_shared<Deconv2dK3x3S2>(std::vector<int>{2, 2}, d, crop, VALID, 1, 1), 3);
  deconv("Deconv2dK4x4S1", std::make_shared<Deconv2dK4x4S1>(std::vector<int>{1, 1}, d, crop, VALID, 1, 1), 4);
  deconv("Deconv2dGeneral", std::make_shared<Deconv2dGeneral>(std::vector<int>{2, 2}, d, crop, VALID, 1, 1), 5);
  {
    auto lhs = std::make_shared<OwnTensor>(std::vector<index_t>{5, 7}, 35, 5);
    auto rhs = std::make_shared<OwnTensor>(std::vector<index_t>{7, 9}, 63, 6);
    auto gemm = std::make_shared<Gemm>();
    r.push_back({"Gemm", [=](const OpContext* context, Tensor* out) {
                   EXPECT_EQ(out->resize({5, 9}), Status::SUCCESS);
                   return gemm->compute(context, lhs->get(), rhs->get(), 1, 5, 7, 7, 9, false, false,
                                        false, false, false, out);
                 }});
  }
  return r;
}

TEST(ArmKernelFailureDeathTest, ScratchThatCannotGrowIsReturned) {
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
          OwnTensor out({1}, 8 * 40 * 40, 0);
          const Status st = run.compute(env.context(), out.get());
          if (st != Status::OUT_OF_RESOURCES || !out.untouched()) {
            std::cerr << run.name << ": " << st.information()
                      << (out.untouched() ? "" : ", output written") << "\n";
            ++failures;
          }
        }
        std::exit(failures);
      },
      ::testing::ExitedWithCode(0), "");
  unsetenv("QVD_MAX_BUFFER_BYTES");
}

}  // namespace
}  // namespace arm
}  // namespace ops
}  // namespace qvd
