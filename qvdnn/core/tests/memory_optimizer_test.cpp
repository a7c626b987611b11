#include <gtest/gtest.h>

#include "qvdnn/core/memory_optimizer.h"
#include "qvdnn/testing/net_builder.h"

namespace qvd {
namespace {

// Runs the optimizer over a net the way the serial net does.
void plan(NetDef* net, MemoryOptimizer* opt) {
  for (const auto& op : net->op) opt->count_uses(op.get());
  for (const auto& out : net->output_info) opt->add_use(out->name);
  for (const auto& op : net->op) opt->optimize(op.get());
}

TEST(MemoryOptimizerTest, ChainReusesTheFirstBlock) {
  testing::NetBuilder b;
  b.input("x", {1, 8});
  b.op("P", "p").input("x").output("p_out", {1, 8});
  b.op("Q", "q").input("p_out").output("q_out", {1, 8});
  b.op("R", "r").input("q_out").output("r_out", {1, 8});
  b.output("r_out", {1, 8});
  MemoryOptimizer opt;
  plan(&b.net_def(), &opt);
  ASSERT_EQ(opt.blocks().size(), 2u);
  EXPECT_EQ(opt.placements().at("p_out").mem_id, 0);
  EXPECT_EQ(opt.placements().at("q_out").mem_id, 1);
  EXPECT_EQ(opt.placements().at("r_out").mem_id, 0);
  EXPECT_EQ(opt.blocks()[0].x(), 32);
  EXPECT_EQ(opt.blocks()[0].y(), -1);  // reused
  EXPECT_EQ(opt.blocks()[1].y(), 1);
  const std::string dump = opt.debug_string();
  EXPECT_EQ(dump.substr(0, 37), "\n0 CPU_BUFFER [32]\n1 CPU_BUFFER [32]\n");
  EXPECT_NE(dump.find("r_out: 0, [32]\n"), std::string::npos) << dump;
}

// x -> a -> {b, c} -> d: a stays live until c is placed, so the branches
// need two blocks besides a's; d then takes a's freed block.
TEST(MemoryOptimizerTest, DiamondKeepsBranchesApart) {
  testing::NetBuilder b;
  b.input("x", {1, 16});
  b.op("A", "a").input("x").output("a", {1, 16});
  b.op("B", "b").input("a").output("b", {1, 16});
  b.op("C", "c").input("a").output("c", {1, 16});
  b.op("D", "d").inputs({"b", "c"}).output("d", {1, 16});
  b.output("d", {1, 16});
  MemoryOptimizer opt;
  plan(&b.net_def(), &opt);
  const auto& p = opt.placements();
  EXPECT_EQ(p.at("a").mem_id, 0);
  EXPECT_EQ(p.at("b").mem_id, 1);
  EXPECT_EQ(p.at("c").mem_id, 2);  // a is released only after c's output is placed
  EXPECT_EQ(p.at("d").mem_id, 0);  // b and c are still read by d itself
  EXPECT_EQ(opt.blocks().size(), 3u);
}

// x -> a -> b -> c -> d: c would take a's block, freed by b. Kept apart
// (several threads), a block goes only to outputs of its plane size: c
// (other channels, same 8 x 8 planes) still takes it, d (4 x 4) does not.
TEST(MemoryOptimizerTest, PlaneSizesKeptApartOnSeveralThreads) {
  for (bool apart : {false, true}) {
    SCOPED_TRACE(apart);
    testing::NetBuilder b;
    b.input("x", {1, 2, 8, 8});
    b.op("A", "a").input("x").output("a", {1, 2, 8, 8});
    b.op("B", "b").input("a").output("b", {1, 2, 8, 8});
    b.op("C", "c").input("b").output("c", {1, 1, 8, 8});
    b.op("D", "d").input("c").output("d", {1, 2, 4, 4});
    b.output("d", {1, 2, 4, 4});
    MemoryOptimizer opt;
    opt.keep_plane_sizes_apart(apart);
    plan(&b.net_def(), &opt);
    const auto& p = opt.placements();
    EXPECT_EQ(p.at("a").mem_id, 0);
    EXPECT_EQ(p.at("b").mem_id, 1);
    EXPECT_EQ(p.at("c").mem_id, 0);
    EXPECT_EQ(p.at("d").mem_id, apart ? 2 : 1);
    EXPECT_EQ(opt.blocks().size(), apart ? 3u : 2u);
  }
}

TEST(MemoryOptimizerTest, BestFreeBlockRule) {
  struct Case {
    std::vector<int64_t> free_sizes;  // bytes of blocks freed before the output
    int64_t needed;
    int32_t chosen;
    int64_t new_size;
  } cases[] = {
      {{100}, 60, 0, 100},      // added 0, wasted 40
      {{100}, 250, 0, 250},     // added 150 <= 250: grown
      {{64, 128}, 64, 0, 64},   // exact fit
      {{128, 64}, 64, 1, 64},
      {{100, 50}, 60, 1, 60},   // block 1 wins on waste although it grows
      {{40, 40}, 60, 0, 60},    // equal growth: lower id
      {{59, 60}, 60, 1, 60},    // growth 1 loses to growth 0
      {{64, 64}, 64, 0, 64},    // equal waste: lower id
      {{0}, 60, 0, 60},         // growth equal to the need still reuses
  };
  for (const Case& c : cases) {
    testing::NetBuilder b;
    b.input("x", {1});
    std::vector<std::string> names;
    for (size_t i = 0; i < c.free_sizes.size(); ++i) {
      names.push_back("f" + std::to_string(i));
      b.op("Make", "make" + std::to_string(i)).input("x").output(names.back(), {c.free_sizes[i]}).output_type(DT_UINT8);
    }
    auto consume = b.op("Use", "use");
    for (const auto& n : names) consume.input(n);
    consume.output("keep", {1}).output_type(DT_UINT8);
    b.op("Last", "last").input("keep").output("y", {c.needed}).output_type(DT_UINT8);
    b.output("y", {c.needed});
    MemoryOptimizer opt;
    plan(&b.net_def(), &opt);
    ASSERT_EQ(opt.placements().at("y").mem_id, c.chosen) << c.needed;
    EXPECT_EQ(opt.blocks()[static_cast<size_t>(c.chosen)].x(), c.new_size);
  }
}

TEST(MemoryOptimizerTest, ReuseOperatorsShareTheirInputBlock) {
  testing::NetBuilder b;
  b.input("x", {1, 4});
  b.op("Scale", "s").input("x").output("s", {1, 4});
  b.op("reshape", "r").input("s").output("r", {4});
  b.op("reshape", "rx").input("x").output("rx", {4});
  b.op("Add", "add").inputs({"r", "rx"}).output("y", {4});
  b.output("y", {4});
  MemoryOptimizer opt;
  plan(&b.net_def(), &opt);
  EXPECT_EQ(opt.placements().at("r").mem_id, opt.placements().at("s").mem_id);
  EXPECT_EQ(opt.placements().count("rx"), 0u);  // model inputs are never planned
  EXPECT_NE(opt.placements().at("y").mem_id, opt.placements().at("s").mem_id);
}

// Exactly these four types share their input's block; the names are
// case-sensitive.
TEST(MemoryOptimizerTest, ReuseOperatorTypes) {
  for (const char* type : {"Identity", "reshape", "Squeeze", "ExpandDims", "Reshape", "Flatten"}) {
    SCOPED_TRACE(type);
    const bool reuses = std::string(type) != "Reshape" && std::string(type) != "Flatten";
    testing::NetBuilder b;
    b.input("x", {1, 4});
    b.op("Scale", "s").input("x").output("s", {1, 4});
    b.op(type, "v").input("s").output("v", {4});
    b.output("v", {4});
    MemoryOptimizer opt;
    plan(&b.net_def(), &opt);
    EXPECT_EQ(opt.placements().at("v").mem_id == opt.placements().at("s").mem_id, reuses);
    EXPECT_EQ(opt.blocks().size(), reuses ? 1u : 2u);
  }
}

// Without output types the operator's "T" gives the element size; "order"
// becomes the placement's data format.
TEST(MemoryOptimizerTest, TypeAndOrderArguments) {
  testing::NetBuilder b;
  b.input("x", {1});
  b.op("A", "a").input("x").output("h", {10}).arg("T", static_cast<int>(DT_HALF)).arg("order", static_cast<int>(NHWC));
  b.op("B", "b").input("h").output("f", {10});
  b.output("f", {10});
  MemoryOptimizer opt;
  plan(&b.net_def(), &opt);
  const TensorPlacement& h = opt.placements().at("h");
  EXPECT_EQ(opt.blocks()[static_cast<size_t>(h.mem_id)].x(), 20);
  EXPECT_EQ(h.data_type, DT_HALF);
  EXPECT_EQ(h.data_format, NHWC);
  const TensorPlacement& f = opt.placements().at("f");
  EXPECT_EQ(opt.blocks()[static_cast<size_t>(f.mem_id)].x(), 40);
  EXPECT_EQ(f.data_type, DT_FLOAT);
  EXPECT_EQ(f.data_format, NONE);
}

TEST(MemoryOptimizerTest, NetOutputsAndUnreadOutputsKeepTheirBlocks) {
  testing::NetBuilder b;
  b.input("x", {2});
  b.op("A", "a").input("x").output("out1", {2});
  b.op("B", "b").input("out1").output("dangling", {2});
  b.op("C", "c").input("out1").output("out2", {2});
  b.output("out1", {2});
  b.output("out2", {2});
  MemoryOptimizer opt;
  plan(&b.net_def(), &opt);
  const auto& p = opt.placements();
  EXPECT_EQ(opt.blocks().size(), 3u);
  EXPECT_NE(p.at("out1").mem_id, p.at("out2").mem_id);
  EXPECT_NE(p.at("dangling").mem_id, p.at("out2").mem_id);
}

TEST(MemoryOptimizerTest, MissingShapesSkipAndEmptyShapeIsOneElement) {
  testing::NetBuilder b;
  b.input("x", {2});
  b.op("A", "a").input("x").output("unplanned");
  b.op("B", "b").input("unplanned").output("scalar", {});
  b.output("scalar", {});
  MemoryOptimizer opt;
  plan(&b.net_def(), &opt);
  EXPECT_EQ(opt.placements().count("unplanned"), 0u);
  EXPECT_EQ(opt.blocks().at(0).x(), 4);
}

TEST(MemoryOptimizerDeathTest, MismatchedOutputTypes) {
  testing::NetBuilder b;
  b.op("A", "a").output("o1", {1}).output("o2", {1}).output_type(DT_FLOAT);
  MemoryOptimizer opt;
  EXPECT_DEATH(opt.optimize(b.net_def().op[0].get()),
               "operator output size != operator output type size21");
}

}  // namespace
}  // namespace qvd
