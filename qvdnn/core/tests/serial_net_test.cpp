/*
 * Takes small serial nets through construction, set-up and run, with operators that the test
 * registers itself. The net is handed the addresses of its registry, definition, workspace, device
 * and optimizer, so these are declared before it and outlive it.
 */
#include <gtest/gtest.h>

#include "qvdnn/core/net.h"
#include "qvdnn/testing/net_builder.h"
#include "qvdnn/testing/test_ops.h"

namespace qvd {
namespace {

// Records the device each run is handed.
class DeviceProbeOp : public Operator {
 public:
  explicit DeviceProbeOp(OpBuildContext* context) : Operator(context) {}
  Status run(OpContext* context) override {
    seen = context->device();
    return Status::SUCCESS;
  }
  // Static because the net creates the operator through the registry, which leaves the test no
  // instance to ask.
  static Device* seen;
};
Device* DeviceProbeOp::seen = nullptr;

TEST(SerialNetTest, CpuOperatorsOfACpuTargetRunOnTheTargetDevice) {
  ThreadPool pool(1, CPU_BIND_NONE);
  CPUDevice target(1, CPU_BIND_NONE, &pool);
  OpRegistry registry;
  registry.register_op("Probe", CPU, DT_FLOAT, make_op_creator<DeviceProbeOp>());
  testing::NetBuilder b;
  b.op("Probe", "p").output("y", {1});
  b.net_def().op[0]->device_type = CPU;
  Workspace ws;
  MemoryOptimizer opt;
  SerialNet net(&registry, &b.net_def(), &ws, &target, &opt);
  ASSERT_EQ(ws.pre_allocate_output_tensor(b.net_def(), &opt, &target), Status::SUCCESS);
  ASSERT_EQ(net.init(), Status::SUCCESS);
  ASSERT_EQ(net.run(nullptr), Status::SUCCESS);
  // Compares addresses, so a separate CPU device with the same settings would fail.
  EXPECT_EQ(DeviceProbeOp::seen, &target);
}

TEST(SerialNetTest, EmptyNetInitsAndRuns) {
  ThreadPool pool(1, CPU_BIND_NONE);
  CPUDevice target(1, CPU_BIND_NONE, &pool);
  OpRegistry registry;
  NetDef empty;
  Workspace ws;
  MemoryOptimizer opt;
  SerialNet net(&registry, &empty, &ws, &target, &opt);
  // With no operators there are no outputs to allocate, so set-up follows construction directly,
  // and the profiled run must succeed with an empty list.
  EXPECT_EQ(net.init(), Status::SUCCESS);
  RunMetadata meta;
  EXPECT_EQ(net.run(&meta), Status::SUCCESS);
  EXPECT_TRUE(meta.op_profiles.empty());
}

TEST(SerialNetDeathTest, OperatorsOnAnUnknownDevice) {
  ThreadPool pool(1, CPU_BIND_NONE);
  CPUDevice target(1, CPU_BIND_NONE, &pool);
  OpRegistry registry;
  testing::register_test_ops(&registry);
  testing::NetBuilder b;
  b.op("Scale", "s").output("y", {1});
  // 7 is not a known device type. The net dies in its constructor, before any set-up.
  b.net_def().op[0]->device_type = 7;
  Workspace ws;
  MemoryOptimizer opt;
  EXPECT_DEATH(SerialNet(&registry, &b.net_def(), &ws, &target, &opt), "Encounter unexpected error: 7 vs 1");
}

}  // namespace
}  // namespace qvd
