/*
 * Runs Gemm and Gemv on seeded operands and compares them with the harness's scalar references,
 * exactly where the order of the fused multiply-adds is fixed and within a tolerance otherwise.
 * The caller has to size the output before compute(), as both kernels stop on one that does not
 * fit. Gemm takes its packing space from the device's scratch buffer, which tests that run it
 * twice on one device rewind in between. A Gemm built with true also keeps a constant operand's
 * packing inside the object, so the caching tests reuse one object across runs. Cases that end the
 * process or bound its memory run in a death test's child.
 */
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "qvdnn/core/device.h"
#include "qvdnn/ops/arm/fp32/gemm.h"
#include "qvdnn/ops/arm/fp32/gemv.h"
#include "qvdnn/ops/arm/tests/kernel_harness.h"
#include "platform/graphics/testing/ShortOfMemory.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {
namespace {

using testing::KernelEnv;

// rows, cols and depth describe the product (rows x depth) times (depth x cols), whatever the
// storage. The t_ flags mark a matrix as column-major, and an operand that is not batched is one
// matrix shared by the whole batch.
struct GemmCase {
  index_t batch, rows, cols, depth;
  bool t_lhs, t_rhs, t_out, lhs_batched, rhs_batched;
};

TEST(ArmGemmTest, MatchesOrderedReference) {
  // Multiples of 8 (8, 16, 24) are mixed with sizes that leave a remainder, such as 9 and 17 with
  // 1 over and 19 with 3 over, down to a single element.
  const GemmCase cases[] = {
      {1, 3, 5, 6, false, false, false, false, false},
      {2, 8, 8, 4, false, false, false, true, true},
      {3, 17, 9, 13, true, false, true, false, true},
      {1, 16, 24, 33, false, true, false, true, true},
      {2, 9, 19, 7, true, true, true, true, false},
      {1, 1, 1, 1, false, false, false, false, false},
  };
  for (const GemmCase& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.rows << "x" << k.depth << "x" << k.cols);
    for (int threads : {1, 3}) {
      KernelEnv env(threads);
      const index_t lb = k.lhs_batched ? k.batch : 1, rb = k.rhs_batched ? k.batch : 1;
      // A transposed operand has the same element count, so the tensor keeps the logical shape and
      // the flags alone decide how its flat values are read.
      auto lhs = testing::make_tensor({lb, k.rows, k.depth}, 1);
      auto rhs = testing::make_tensor({rb, k.depth, k.cols}, 2);
      auto out = testing::empty_tensor();
      ASSERT_EQ(out->resize({k.batch, k.rows, k.cols}), Status::SUCCESS);
      // In the third case (17 rows, 9 columns, depth 13, t_lhs set) the call passes 13 x 17 for
      // the left operand and 13 x 9 for the right.
      Gemm gemm;
      // Stored dimensions: a transposed operand is kept column-major.
      ASSERT_EQ(gemm.compute(env.context(), lhs.get(), rhs.get(), k.batch,
                             k.t_lhs ? k.depth : k.rows, k.t_lhs ? k.rows : k.depth,
                             k.t_rhs ? k.cols : k.depth, k.t_rhs ? k.depth : k.cols, k.t_lhs,
                             k.t_rhs, k.t_out, k.lhs_batched, k.rhs_batched, out.get()),
                Status::SUCCESS);
      // The reference does not depend on the thread count, so exact equality with both 1 and 3
      // threads shows that splitting the work leaves the bits of the sums alone.
      const std::vector<float> expected =
          testing::gemm_ordered(*lhs, *rhs, k.batch, k.rows, k.cols, k.depth, k.t_lhs, k.t_rhs,
                                k.t_out, k.lhs_batched, k.rhs_batched);
      testing::expect_equal_values(*out, expected);
    }
  }
}

TEST(ArmGemmTest, SlicesFollowExistingScratchWhenLargeEnough) {
  KernelEnv env;
  ScratchBuffer* scratch = env.device()->scratch_buffer();
  scratch->rewind();
  // Room for the 4096 bytes already handed out plus the packing, so that compute() has no need to
  // grow the buffer.
  ASSERT_EQ(scratch->grow_size(4096 + Gemm::packing_size(3, 6, 5)), Status::SUCCESS);
  // The returned pointer is not needed; the call moves the offset to 4096, as if a caller still
  // held that part.
  scratch->scratch(4096);
  auto lhs = testing::make_tensor({3, 6}, 1);
  auto rhs = testing::make_tensor({6, 5}, 2);
  auto out = testing::empty_tensor();
  ASSERT_EQ(out->resize({3, 5}), Status::SUCCESS);
  Gemm gemm;
  ASSERT_EQ(gemm.compute(env.context(), lhs.get(), rhs.get(), 1, 3, 6, 6, 5, false, false, false,
                         false, false, out.get()),
            Status::SUCCESS);
  // The packing has to start after the held part and take no more than its stated size: 4096 + 768
  // = 4864.
  EXPECT_EQ(scratch->offset(), 4096 + Gemm::packing_size(3, 6, 5));
  EXPECT_EQ(Gemm::packing_size(3, 6, 5), 3 * 256);
}

// A caching product packs a constant operand on its first run and reads
// that packing from then on: the operand's values may change afterwards
// and later runs still multiply by the first ones. An operand that is no
// weight, or one that differs per batch, is packed on every run.
TEST(ArmGemmTest, CachedWeightIsPackedOnce) {
  struct Case {
    const char* what;
    bool lhs_weight, rhs_weight, lhs_batched, rhs_batched;
    bool cached;  // whether the second run still sees the first values
  } cases[] = {
      {"left weight", true, false, false, true, true},
      {"right weight", false, true, true, false, true},
      {"left weight per batch", true, false, true, true, false},
      {"no weight", false, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KernelEnv env;
    auto lhs = testing::make_tensor({c.lhs_batched ? 2 : 1, 8, 12}, 1, c.lhs_weight);
    auto rhs = testing::make_tensor({c.rhs_batched ? 2 : 1, 12, 10}, 2, c.rhs_weight);
    auto first = testing::empty_tensor();
    auto second = testing::empty_tensor();
    ASSERT_EQ(first->resize({2, 8, 10}), Status::SUCCESS);
    ASSERT_EQ(second->resize({2, 8, 10}), Status::SUCCESS);
    // One object serves both runs because the packing is kept in it; a second Gemm would pack the
    // doubled values.
    Gemm gemm(true);
    ASSERT_EQ(gemm.compute(env.context(), lhs.get(), rhs.get(), 2, 8, 12, 12, 10, false, false,
                           false, c.lhs_batched, c.rhs_batched, first.get()),
              Status::SUCCESS);
    testing::expect_equal_values(
        *first, testing::gemm_ordered(*lhs, *rhs, 2, 8, 10, 12, false, false, false,
                                      c.lhs_batched, c.rhs_batched));
    // Double both operands: an operand packed again doubles the product.
    for (Tensor* t : {lhs.get(), rhs.get()}) {
      // Doubling a float is exact, and so is its effect on each rounded step of the sums, which
      // lets the second product be compared without a tolerance.
      float* v = t->mutable_data<float>();
      for (index_t i = 0; i < t->size(); ++i) v[i] *= 2.f;
    }
    // The second run takes its scratch from the start again, so a packing that is to last between
    // runs cannot depend on what the scratch held.
    env.device()->scratch_buffer()->rewind();
    ASSERT_EQ(gemm.compute(env.context(), lhs.get(), rhs.get(), 2, 8, 12, 12, 10, false, false,
                           false, c.lhs_batched, c.rhs_batched, second.get()),
              Status::SUCCESS);
    // The operand without a cached packing is read afresh and contributes a factor of 2. If
    // neither is cached, both doublings show: 2 * 2 = 4.
    const float factor = c.cached ? 2.f : 4.f;
    std::vector<float> expected = testing::values_of(*first);
    for (float& x : expected) x *= factor;
    testing::expect_equal_values(*second, expected);
  }
}

// A weight too large for a cache of its own once the scratch holds the
// product (1024 x 1024 floats, 4 MB, above the room left): packed into the
// scratch, the product is the uncached one, run after run. The process's
// exit code says which step failed.
int weight_cached_short_of_memory(bool lhs_weight) {
  // The weight is 1024 x 1024 on either side; the other operand and the product have 8 x 1024 =
  // 8192 elements.
  const index_t rows = lhs_weight ? 1024 : 8, cols = lhs_weight ? 8 : 1024, depth = 1024;
  KernelEnv env(2);
  auto lhs = testing::make_tensor({rows, depth}, 1, lhs_weight);
  auto rhs = testing::make_tensor({depth, cols}, 2, !lhs_weight);
  auto plain = testing::empty_tensor();
  auto cached = testing::empty_tensor();
  if (plain->resize({rows, cols}) != Status::SUCCESS || cached->resize({rows, cols}) != Status::SUCCESS) return 10;
  Gemm uncached(false);
  // Runs before the memory is bounded: it yields the values to compare with and lets the scratch
  // grow to what this product needs.
  if (uncached.compute(env.context(), lhs.get(), rhs.get(), 1, rows, depth, depth, cols, false, false, false, false,
                       false, plain.get()) != Status::SUCCESS)
    return 11;
  const std::vector<float> expected = testing::values_of(*plain);
  // Tensors, scratch and expected values have to exist by now. Later steps still allocate a
  // little, such as the 32 KB copy made by values_of(), far less than the 4 MB weight.
  if (!BoundAddressSpaceTo(1)) return 12;
  Gemm gemm(true);
  // The second run starts from whatever state the first left in gemm after it could not cache the
  // weight. Rewinding lets both use the scratch that is already there.
  for (int run = 0; run < 2; ++run) {
    env.device()->scratch_buffer()->rewind();
    if (gemm.compute(env.context(), lhs.get(), rhs.get(), 1, rows, depth, depth, cols, false, false, false, false,
                     false, cached.get()) != Status::SUCCESS)
      return 13;
    if (testing::values_of(*cached) != expected) return 14;
  }
  return 0;
}

TEST(ArmGemmDeathTest, AWeightThatCannotBeCachedIsPackedIntoTheScratch) {
  if (!kAddressSpaceCanBeBounded) GTEST_SKIP() << "the address space cannot be bounded here";
  testing::use_threadsafe_death_tests();
  for (bool lhs_weight : {true, false}) {
    SCOPED_TRACE(lhs_weight ? "left weight" : "right weight");
    // The child carries the memory bound, so this process and the next turn of the loop are not
    // limited by it. _exit() hands over the code without running exit handlers or static
    // destructors.
    EXPECT_EXIT(_exit(weight_cached_short_of_memory(lhs_weight)), ::testing::ExitedWithCode(0), "");
  }
}

TEST(ArmGemmDeathTest, InconsistentDepthAndUnsizedOutputStop) {
  testing::use_threadsafe_death_tests();
  KernelEnv env(1);
  auto lhs = testing::make_tensor({3, 4}, 1);
  auto rhs = testing::make_tensor({5, 2}, 2);
  auto out = testing::empty_tensor();
  ASSERT_EQ(out->resize({3, 2}), Status::SUCCESS);
  Gemm gemm;
  // The left operand is stored as 3 x 4 and the right as 5 x 2, so the depths 4 and 5 disagree
  // although the output has the right size.
  EXPECT_DEATH(gemm.compute(env.context(), lhs.get(), rhs.get(), 1, 3, 4, 5, 2, false, false,
                            false, false, false, out.get()),
               "Matrices that multiply have inconsistent depth dim: 4 vs. 5");
  auto unsized = testing::empty_tensor();
  // Five elements where the product needs 3 x 2 = 6. The call below passes matching depths of 4,
  // which leaves the output size as the reason to stop.
  ASSERT_EQ(unsized->resize({5}), Status::SUCCESS);
  EXPECT_DEATH(gemm.compute(env.context(), lhs.get(), rhs.get(), 1, 3, 4, 4, 2, false, false,
                            false, false, false, unsized.get()),
               "Need resize output tensor before call gemm.");
}

TEST(ArmGemvTest, MatchesReference) {
  struct Case {
    index_t batch, height, width;
    bool lhs_batched, rhs_batched, bias;
  };
  // Counted in steps of eight, width 5 fills none, 16 and 24 leave nothing over, 37 leaves 5 and 9
  // leaves 1.
  const Case cases[] = {{1, 3, 5, false, false, true},  {1, 4, 16, false, false, false},
                        {1, 6, 37, false, false, true}, {2, 6, 9, false, true, true},
                        {3, 5, 24, true, true, false}};
  KernelEnv env;
  for (const Case& k : cases) {
    auto lhs = testing::make_tensor({k.lhs_batched ? k.batch : 1, k.height, k.width}, 1);
    auto rhs = testing::make_tensor({k.rhs_batched ? k.batch : 1, k.width}, 2);
    // One bias value per row, shared by all batch entries.
    auto bias = testing::make_tensor({k.height}, 3);
    auto out = testing::empty_tensor();
    ASSERT_EQ(out->resize({k.batch, k.height}), Status::SUCCESS);
    Gemv gemv;
    ASSERT_EQ(gemv.compute(env.context(), lhs.get(), rhs.get(), k.bias ? bias.get() : nullptr,
                           k.batch, k.height, k.width, k.lhs_batched, k.rhs_batched, out.get()),
              Status::SUCCESS);
    const testing::Reference ref =
        testing::gemv_reference(*lhs, *rhs, k.bias ? bias.get() : nullptr, k.batch, k.height,
                                k.width, k.lhs_batched, k.rhs_batched);
    // Wide rows are summed in several lanes, in another order than the reference, so the bound
    // grows with the sum of absolute terms: a magnitude of 10 allows 1e-6 * 10 + 1e-6 = 1.1e-5.
    testing::expect_near_reference(*out, ref, 1e-6);
  }
}

TEST(ArmGemvTest, ShortRowsAreScalarFusedMultiplyAdds) {
  // Width 5: bias plus five fused multiply-adds, in order.
  KernelEnv env;
  auto lhs = testing::make_tensor({2, 5}, 7);
  auto rhs = testing::make_tensor({5}, 8);
  auto bias = testing::make_tensor({2}, 9);
  auto out = testing::empty_tensor();
  ASSERT_EQ(out->resize({2}), Status::SUCCESS);
  Gemv gemv;
  ASSERT_EQ(gemv.compute(env.context(), lhs.get(), rhs.get(), bias.get(), 1, 2, 5, false, false,
                         out.get()),
            Status::SUCCESS);
  std::vector<float> expected;
  for (index_t h = 0; h < 2; ++h) {
    // The sum starts from the bias here, whereas rows wide enough for a vector step add it after
    // the lanes are summed.
    float sum = bias->data<float>()[h];
    for (index_t k = 0; k < 5; ++k) {
      sum = std::fma(lhs->data<float>()[h * 5 + k], rhs->data<float>()[k], sum);
    }
    expected.push_back(sum);
  }
  testing::expect_equal_values(*out, expected);
}

// Rows of 9: one step of two 4-lane sums added lane by lane, the four
// lanes summed as (0 + 1) + (2 + 3), then the bias, then the ninth term as
// a fused multiply-add. Terms of 1e8 next to 1 show each order (1e8 + 1
// rounds to 1e8).
TEST(ArmGemvTest, WideRowsSumInAFixedOrder) {
  struct Row {
    float lhs[9];
    float bias, expected;
  };
  // Floats near 1e8 are 8 apart, so a lone 1 is lost. In the first row both pairs round to 1e8 and
  // -1e8 and give 0, where adding left to right would give 1. In the second, 1e8 - 1e8 + 1 gives
  // 1, but taking the ninth term before the bias would give 0.
  const Row rows[] = {
      {{1e8f, 1, -1e8f, 1, 0, 0, 0, 0, 0}, 0, 0},      // (1e8 + 1) + (-1e8 + 1)
      {{1e8f, 0, 0, 0, 0, 0, 0, 0, 1}, -1e8f, 1},      // bias before the ninth term
      {{0, 0, 0, 0, 1e8f, 1, -1e8f, 1, 0}, 0, 0},      // the second 4-lane sum
  };
  const index_t height = 3, width = 9;
  auto lhs = testing::empty_tensor(), rhs = testing::empty_tensor(), bias = testing::empty_tensor();
  ASSERT_EQ(lhs->resize({height, width}), Status::SUCCESS);
  ASSERT_EQ(rhs->resize({width}), Status::SUCCESS);
  ASSERT_EQ(bias->resize({height}), Status::SUCCESS);
  for (index_t h = 0; h < height; ++h) {
    std::copy(rows[h].lhs, rows[h].lhs + width, lhs->mutable_data<float>() + h * width);
    bias->mutable_data<float>()[h] = rows[h].bias;
  }
  // With a vector of ones each product is the matrix value itself, so the rounding seen comes from
  // the additions.
  std::fill_n(rhs->mutable_data<float>(), width, 1.f);
  auto out = testing::empty_tensor();
  ASSERT_EQ(out->resize({height}), Status::SUCCESS);
  KernelEnv env;
  Gemv gemv;
  ASSERT_EQ(gemv.compute(env.context(), lhs.get(), rhs.get(), bias.get(), 1, height, width, false, false,
                         out.get()),
            Status::SUCCESS);
  testing::expect_equal_values(*out, {rows[0].expected, rows[1].expected, rows[2].expected});
}

TEST(ArmGemvDeathTest, UnsizedOutputStops) {
  testing::use_threadsafe_death_tests();
  KernelEnv env(1);
  auto lhs = testing::make_tensor({3, 4}, 1);
  auto rhs = testing::make_tensor({4}, 2);
  auto out = testing::empty_tensor();
  // Two elements for a matrix of height 3; the operands themselves agree on width 4.
  ASSERT_EQ(out->resize({2}), Status::SUCCESS);
  Gemv gemv;
  EXPECT_DEATH(gemv.compute(env.context(), lhs.get(), rhs.get(), nullptr, 1, 3, 4, false, false,
                            out.get()),
               "Need resize output tensor before call gemv.");
}

}  // namespace
}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
