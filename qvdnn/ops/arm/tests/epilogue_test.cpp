#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qvdnn/ops/arm/fp32/epilogue.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {
namespace {

// Eight lanes for the vector step and three for the scalar tail, with
// negatives, zero and values past the RELUX limit and the hard-swish cap on
// both sides. Every row runs on channel 1, so a bias or alpha read from the
// wrong channel shows.
const std::vector<float> kIn = {-4, -1, -0.5f, 0, 0.5f, 2, 5, 7, -5, 3, 8};
const float kBias[] = {10, -1};
const float kAlpha[] = {9, 0.5f};
const std::vector<float> kResidual(11, 1.f);

TEST(ArmEpilogueTest, EachRuleOnVectorLanesAndScalarTail) {
  struct Case {
    const char* what;
    int activation;
    float limit, leaky;
    bool bias, hard_swish, residual, alpha;
    std::vector<float> expected;
    float hs_shift = 3.f, hs_cap = 6.f;  // the chain's own constants
  };
  const Case cases[] = {
      {"relu", Epilogue::kRelu, 0, 0, false, false, false, false, {0, 0, 0, 0, 0.5f, 2, 5, 7, 0, 3, 8}},
      {"relux 6", Epilogue::kRelux, 6, 0, false, false, false, false, {0, 0, 0, 0, 0.5f, 2, 5, 6, 0, 3, 6}},
      // The layer's own limit, not a fixed 6.
      {"relux 1.5", Epilogue::kRelux, 1.5f, 0, false, false, false, false,
       {0, 0, 0, 0, 0.5f, 1.5f, 1.5f, 1.5f, 0, 1.5f, 1.5f}},
      {"leaky 0.25",
       Epilogue::kLeakyRelu,
       0,
       0.25f,
       false,
       false,
       false,
       false,
       {-1, -0.25f, -0.125f, 0, 0.5f, 2, 5, 7, -1.25f, 3, 8}},
      {"bias of channel 1", Epilogue::kNoop, 0, 0, true, false, false, false,
       {-5, -2, -1.5f, -1, -0.5f, 1, 4, 6, -6, 2, 7}},
      {"bias then relu", Epilogue::kRelu, 0, 0, true, false, false, false, {0, 0, 0, 0, 0, 1, 4, 6, 0, 2, 7}},
      // x * 0.5 * min(max(x + 3, 0), 6)
      {"hard-swish", Epilogue::kNoop, 0, 0, false, true, false, false,
       {0, -1, -0.625f, 0, 0.875f, 5, 15, 21, 0, 9, 24}},
      // x * 0.5 * min(max(x + 1, 0), 2): a chain of other constants
      {"hard-swish, shift 1, cap 2", Epilogue::kNoop, 0, 0, false, true, false, false,
       {0, 0, -0.125f, 0, 0.375f, 2, 5, 7, 0, 3, 8}, 1.f, 2.f},
      {"relux then hard-swish", Epilogue::kRelux, 6, 0, false, true, false, false,
       {0, 0, 0, 0, 0.875f, 5, 15, 18, 0, 9, 18}},
      {"prelu of channel 1", Epilogue::kNoop, 0, 0, false, false, false, true,
       {-2, -0.5f, -0.25f, 0, 0.5f, 2, 5, 7, -2.5f, 3, 8}},
      {"residual then prelu", Epilogue::kNoop, 0, 0, false, false, true, true,
       {-1.5f, 0, 0.5f, 1, 1.5f, 3, 6, 8, -2, 4, 9}},
      {"relu, residual", Epilogue::kRelu, 0, 0, false, false, true, false, {1, 1, 1, 1, 1.5f, 3, 6, 8, 1, 4, 9}},
      {"sigmoid", Epilogue::kSigmoid, 0, 0, false, false, false, false,
       {0.01798621f, 0.26894142f, 0.37754067f, 0.5f, 0.62245933f, 0.88079708f, 0.99330715f, 0.99908895f,
        0.00669285f, 0.95257413f, 0.99966465f}},
      // Odd about 0, and taken value by value in the vector step too.
      {"tanh", Epilogue::kTanh, 0, 0, false, false, false, false,
       {-0.99932930f, -0.76159416f, -0.46211716f, 0, 0.46211716f, 0.96402758f, 0.99990920f, 0.99999834f,
        -0.99990920f, 0.99505475f, 0.99999977f}},
  };
  for (const Case& c : cases) {
    // apply(), the kernels' store() of eight lanes and put() of a tail, and
    // put() of every value.
    for (int via = 0; via < 3; ++via) {
      std::vector<float> buf = kIn;
      Epilogue e;
      e.activation = c.activation;
      e.limit = c.limit;
      e.leaky = c.leaky;
      if (c.bias) e.bias = kBias;
      if (c.hard_swish) {
        e.hard_swish = true;
        e.hs_scale = 0.5f;
        e.hs_shift = c.hs_shift;
        e.hs_cap = c.hs_cap;
      }
      if (c.residual) {
        e.residual = kResidual.data();
        e.output = buf.data();
      }
      if (c.alpha) e.post_alpha = kAlpha;
      if (via == 0) {
        e.apply(buf.data(), static_cast<long>(buf.size()), 1);
      } else {
        const size_t first = via == 1 ? 8 : 0;
        if (via == 1) e.store(buf.data(), v8_load(buf.data()), 1);
        for (size_t i = first; i < buf.size(); ++i) e.put(&buf[i], buf[i], 1);
      }
      for (size_t i = 0; i < buf.size(); ++i)
        EXPECT_NEAR(buf[i], c.expected[i], 1e-6f) << c.what << " at " << i << " way " << via;
    }
  }
}

// The kernels store a row's full vectors with store() and its tail with
// put(), so both must give the same bits, the sign of a zero included: a
// zero from relu is +0 whichever its input, PReLU keeps a -0 and sends +0
// through a negative alpha unchanged, and hard-swish rounds (x * scale) * t.
TEST(ArmEpilogueTest, VectorStoreAndScalarPutGiveTheSameBits) {
  const float in[8] = {-0.f, 0.f, 5.f / 3.f, -1.3f, -3.f, 7.3f, -1e-30f, 0.7f};
  const float bias[] = {0.f, 0.f};
  const float alpha[] = {9.f, -0.5f};
  const float residual[8] = {0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, -0.f};
  struct Case {
    const char* what;
    int activation;
    float limit, leaky;
    bool hard_swish, alpha, residual, bias;
    int lane;          // one lane checked by hand
    float expected;    // its value, compared bit for bit
  };
  const Case cases[] = {
      {"relu of -0 is +0", Epilogue::kRelu, 0, 0, false, false, false, false, 0, 0.f},
      {"relux of -0 is +0", Epilogue::kRelux, 6, 0, false, false, false, false, 0, 0.f},
      {"leaky of -0", Epilogue::kLeakyRelu, 0, 0.1f, false, false, false, false, 0, 0.f},
      {"hard-swish rounds (x * scale) * t", Epilogue::kNoop, 0, 0, true, false, false, false, 2,
       (5.f / 3.f * (1.f / 6.f)) * (5.f / 3.f + 3.f)},
      {"hard-swish of -3 is -0", Epilogue::kNoop, 0, 0, true, false, false, false, 4, -0.f},
      {"prelu keeps +0 past a negative alpha", Epilogue::kNoop, 0, 0, false, true, false, false, 1, 0.f},
      {"prelu keeps -0", Epilogue::kNoop, 0, 0, false, true, false, false, 0, -0.f},
      {"bias, residual, prelu", Epilogue::kNoop, 0, 0, false, true, true, true, 1, 0.f},
  };
  for (const Case& c : cases) {
    Epilogue e;
    e.activation = c.activation;
    e.limit = c.limit;
    e.leaky = c.leaky;
    if (c.hard_swish) {
      e.hard_swish = true;
      e.hs_scale = 1.f / 6.f;
      e.hs_shift = 3.f;
      e.hs_cap = 6.f;
    }
    if (c.alpha) e.post_alpha = alpha;
    if (c.bias) e.bias = bias;
    float vec[8], put[8];
    if (c.residual) {
      e.residual = residual;
      e.output = vec;
    }
    e.store(vec, v8_load(in), 1);
    if (c.residual) e.output = put;
    for (int i = 0; i < 8; ++i) e.put(put + i, in[i], 1);
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(std::memcmp(&vec[i], &put[i], sizeof(float)), 0)
          << c.what << " lane " << i << ": " << vec[i] << " vs " << put[i];
    EXPECT_EQ(std::memcmp(&put[c.lane], &c.expected, sizeof(float)), 0)
        << c.what << ": " << put[c.lane] << " vs " << c.expected;
  }
}

}  // namespace
}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
