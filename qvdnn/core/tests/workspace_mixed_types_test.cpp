// An 8-bit model whose weights also include half floats loads every weight
// into a copy of its own (the halves become floats); its byte weights stay
// bytes, with the scale and zero point the kernels read them by.
#include <gtest/gtest.h>

#include "qvdnn/core/workspace.h"
#include "qvdnn/testing/net_builder.h"

namespace qvd {
namespace {

TEST(WorkspaceMixedTypesTest, ByteWeightsOfAQuantizedNetKeepTheirBytesAndQuantization) {
  ThreadPool pool(1, CPU_BIND_NONE);
  pool.init();
  CPUDevice device(1, CPU_BIND_NONE, &pool);
  Workspace ws;
  testing::NetBuilder b;
  b.net_arg("quantize_flag", 1);
  const uint16_t halves[2] = {0x3C00, 0xC000};
  b.weight_bytes("h", DT_HALF, {2}, halves, sizeof(halves));
  const std::vector<uint8_t> bytes{1, 2, 200};
  ConstTensor* q = b.weight_record("q", DT_UINT8, {3}, bytes.data(), bytes.size());
  q->quantized = true;
  q->scale = 0.25f;
  q->zero_point = 2;
  NetDef& net = b.net_def();
  ASSERT_EQ(ws.load_model_tensor(net, &device, net.weights.data()), Status::SUCCESS);
  ASSERT_TRUE(ws.different_data_types());

  const Tensor* h = ws.get_tensor("h");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->dtype(), DT_FLOAT);
  EXPECT_EQ(h->data<float>()[1], -2.f);

  const Tensor* t = ws.get_tensor("q");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->dtype(), DT_UINT8);
  EXPECT_EQ(std::vector<uint8_t>(t->data<uint8_t>(), t->data<uint8_t>() + 3), bytes);
  EXPECT_EQ(t->scale(), 0.25f);
  EXPECT_EQ(t->zero_point(), 2);
}

}  // namespace
}  // namespace qvd
