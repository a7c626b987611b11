/*
 * Checks how a workspace fills itself from a model and from a memory plan. The loading tests build
 * a small net in memory, load it on the CPU device and look at the type, address, values or
 * quantization of its weights, which tells whether they borrow the model's bytes or were converted
 * into memory of their own. The other tests ask twice for one name and lay planned tensors over
 * shared blocks. A fixture gives each test a fresh pool, device and workspace.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "qvdnn/core/memory_optimizer.h"
#include "qvdnn/core/workspace.h"
#include "qvdnn/testing/net_builder.h"

namespace qvd {
namespace {

// Members are built in the order declared and destroyed in reverse. The device takes the pool's
// address, so the pool comes first; the workspace comes last, so its tensors go while the device
// they were allocated from still exists.
class WorkspaceTest : public ::testing::Test {
 protected:
  WorkspaceTest() : pool_(3, CPU_BIND_NONE), device_(3, CPU_BIND_NONE, &pool_) { pool_.init(); }
  ThreadPool pool_;
  CPUDevice device_;
  Workspace ws_;
};

TEST_F(WorkspaceTest, NoConstantsLoadsNothing) {
  testing::NetBuilder b;
  // A net without tensor records returns before the model pointer is used, so null will do here.
  ASSERT_EQ(ws_.load_model_tensor(b.net_def(), &device_, nullptr), Status::SUCCESS);
  EXPECT_TRUE(ws_.tensor_names().empty());
}

TEST_F(WorkspaceTest, FloatWeightsAreWindowsIntoTheModelBytes) {
  testing::NetBuilder b;
  b.weight("w1", {2, 2}, {1, 2, 3, 4});
  b.weight("w2", {3}, {5, 6, 7});
  NetDef& net = b.net_def();
  ASSERT_EQ(ws_.load_model_tensor(net, &device_, net.weights.data()), Status::SUCCESS);
  EXPECT_FALSE(ws_.different_data_types());
  const Tensor* w2 = ws_.get_tensor("w2");
  ASSERT_NE(w2, nullptr);
  EXPECT_TRUE(w2->is_weight());
  EXPECT_EQ(w2->shape(), (std::vector<index_t>{3}));
  // w1 holds four floats, 4 * 4 = 16 bytes, so w2 begins 16 bytes into the block. Equal addresses
  // prove that nothing was copied.
  EXPECT_EQ(static_cast<const void*>(w2->data<float>()), net.weights.data() + 16);
  EXPECT_EQ(w2->data<float>()[0], 5.f);
}

TEST_F(WorkspaceTest, HalfWeightsConvertEveryTensor) {
  testing::NetBuilder b;
  // Stored as plain floats, so it needs no conversion itself; the half weight beside it is what
  // sends it down the copying path.
  b.weight("f", {2}, {1.5f, -2.f});
  // The last pattern has exponent field 13 and fraction 341, so it stands for (1 + 341 / 1024) / 4
  // = 0.333251953125, which a float holds exactly and the test can compare without a tolerance.
  const uint16_t halves[3] = {0x3C00, 0xC000, 0x3555};
  b.weight_bytes("h", DT_HALF, {3}, halves, sizeof(halves));
  NetDef& net = b.net_def();
  ASSERT_EQ(ws_.load_model_tensor(net, &device_, net.weights.data()), Status::SUCCESS);
  EXPECT_TRUE(ws_.different_data_types());
  const Tensor* h = ws_.get_tensor("h");
  EXPECT_EQ(h->dtype(), DT_FLOAT);
  EXPECT_EQ(h->data<float>()[0], 1.0f);
  EXPECT_EQ(h->data<float>()[1], -2.0f);
  EXPECT_EQ(h->data<float>()[2], 0.333251953125f);
  const Tensor* f = ws_.get_tensor("f");
  EXPECT_NE(static_cast<const void*>(f->data<float>()), net.weights.data());  // own copy
  EXPECT_EQ(f->data<float>()[1], -2.f);
}

TEST_F(WorkspaceTest, QuantizedWeightsInAFloatNetAreDequantized) {
  testing::NetBuilder b;
  // With scale 0.5 and zero point 128, a byte of 130 becomes (130 - 128) * 0.5 = 1, and the last
  // byte, equal to the zero point, becomes 0.
  std::vector<uint8_t> bytes(20, 130);
  bytes[19] = 128;
  ConstTensor* q = b.weight_record("q", DT_UINT8, {20}, bytes.data(), bytes.size());
  q->quantized = true;
  q->scale = 0.5f;
  q->zero_point = 128;
  NetDef& net = b.net_def();
  ASSERT_EQ(ws_.load_model_tensor(net, &device_, net.weights.data()), Status::SUCCESS);
  const Tensor* t = ws_.get_tensor("q");
  ASSERT_EQ(t->dtype(), DT_FLOAT);
  EXPECT_EQ(t->data<float>()[0], 1.0f);
  EXPECT_EQ(t->data<float>()[19], 0.0f);
  // The values are real numbers by now, so the stored scale is not carried over to the tensor.
  EXPECT_EQ(t->scale(), 0.f);
}

TEST_F(WorkspaceTest, QuantizedWeightsInAQuantizedNetStayBytes) {
  testing::NetBuilder b;
  // With this flag a quantized byte weight no longer forces a conversion, so it is read in place
  // with its own scale and zero point.
  b.net_arg("quantize_flag", 1);
  std::vector<uint8_t> bytes{1, 2, 3};
  ConstTensor* q = b.weight_record("q", DT_UINT8, {3}, bytes.data(), bytes.size());
  q->quantized = true;
  q->scale = 0.25f;
  q->zero_point = 2;
  NetDef& net = b.net_def();
  ASSERT_EQ(ws_.load_model_tensor(net, &device_, net.weights.data()), Status::SUCCESS);
  const Tensor* t = ws_.get_tensor("q");
  EXPECT_EQ(t->dtype(), DT_UINT8);
  EXPECT_EQ(t->data<uint8_t>()[2], 3);
  EXPECT_EQ(t->scale(), 0.25f);
  EXPECT_EQ(t->zero_point(), 2);
}

TEST_F(WorkspaceTest, DataSizeMismatchIsFatalOnBothPaths) {
  testing::NetBuilder in_place;
  in_place.weight("w", {2, 3}, {1, 2, 3, 4, 5})
      .net_def().tensors[0]->data_size = 5;
  NetDef& a = in_place.net_def();
  // The shape needs 6 * 4 = 24 bytes and the record offers 5 * 4 = 20. The death test loads in a
  // child process, so the parent's workspace is still empty for the second case.
  EXPECT_DEATH(ws_.load_model_tensor(a, &device_, a.weights.data()), "Must satisfy: 24 <= 20");

  testing::NetBuilder converting;
  const uint16_t h = 0x3C00;
  // Its only job is to switch the load to the converting path, where the six elements of w's shape
  // are compared with its data_size of 5.
  converting.weight_bytes("h", DT_HALF, {1}, &h, 2);
  converting.weight("w", {2, 3}, {1, 2, 3, 4, 5});
  converting.net_def().tensors[1]->data_size = 5;
  NetDef& c = converting.net_def();
  EXPECT_DEATH(ws_.load_model_tensor(c, &device_, c.weights.data()),
               "Check failed: tensor->size\\(\\) == const_tensor->data_size|Tensor's data_size not equal with the shape");
}

TEST_F(WorkspaceTest, CreateTensorTwiceReturnsTheFirst) {
  Tensor* a = ws_.create_tensor("t", get_cpu_allocator(), DT_FLOAT);
  // The lookup goes by name alone, so the different type asked for here has no effect.
  Tensor* b = ws_.create_tensor("t", get_cpu_allocator(), DT_INT32);
  EXPECT_EQ(a, b);
  EXPECT_EQ(b->dtype(), DT_FLOAT);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(ws_.get_tensor("missing"), nullptr);
  ::testing::internal::GetCapturedStdout();
}

TEST_F(WorkspaceTest, PlannedBlocksAreAllocatedWithPadAndQuantizeInfoIsCopied) {
  testing::NetBuilder b;
  b.input("x", {1});
  b.op("A", "a").input("x").output("big", {250}).output_type(DT_FLOAT).arg("order", static_cast<int>(NCHW))
      .quantize_info(0.5f, 3, -1.f, 2.f);
  b.op("B", "b").input("big").output("y", {250});
  b.output("y", {250});
  NetDef& net = b.net_def();
  MemoryOptimizer opt;
  // Uses are counted over the whole net before any operator is placed. No operator reads y, so its
  // use as the net's output is added by hand.
  for (const auto& op : net.op) opt.count_uses(op.get());
  opt.add_use("y");
  for (const auto& op : net.op) opt.optimize(op.get());
  // The planned tensor is built before the map lets go of this one, so the two addresses cannot
  // coincide.
  const Tensor* earlier = ws_.create_tensor("big", get_cpu_allocator(), DT_INT32);
  ASSERT_EQ(ws_.pre_allocate_output_tensor(net, &opt, &device_), Status::SUCCESS);
  const Tensor* big = ws_.get_tensor("big");
  ASSERT_NE(big, nullptr);
  EXPECT_NE(big, earlier);  // the planned tensor replaces one made before
  ASSERT_EQ(big->dtype(), DT_FLOAT);
  // 250 floats take 1000 bytes; the rest is the pad added to each planned buffer.
  EXPECT_EQ(big->buffer()->size(), 1000 + 64);
  EXPECT_FALSE(big->is_buffer_owner());
  EXPECT_EQ(big->data_format(), NCHW);
  EXPECT_EQ(big->scale(), 0.5f);
  EXPECT_EQ(big->zero_point(), 3);
  EXPECT_EQ(big->minval(), -1.f);
  EXPECT_EQ(big->maxval(), 2.f);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(big->raw_data()) % 64, 0u);

  testing::NetBuilder bad;
  // Two outputs with one quantize entry break the rule of none or one per output. The empty
  // planner has no blocks to place, so the call gets straight to that check.
  bad.op("A", "a").output("o1", {1}).output("o2", {1}).quantize_info(1.f, 0);
  MemoryOptimizer none;
  EXPECT_DEATH(ws_.pre_allocate_output_tensor(bad.net_def(), &none, &device_),
               "quantize info size must be equal to output size or empty");
}

}  // namespace
}  // namespace qvd
