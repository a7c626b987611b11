/*
 * Builds the default operator registry and checks a fixed list of operator types against it. Each
 * listed type must be present and have a CPU creator for exactly the element types in its row,
 * while two further types are only checked for float.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "qvdnn/core/registry.h"

namespace qvd {
namespace {

// The default registry finds the register functions of these operator files
// and enters exactly these element types.
TEST(DefaultRegistryFloatSet, TypesAndElementTypes) {
  struct Row {
    const char* type;
    std::vector<DataType> types;
  };
  const Row rows[] = {
      {"BatchToSpaceND", {DT_FLOAT, DT_UINT8}}, {"BiasAdd", {DT_FLOAT}},        {"Cast", {DT_FLOAT, DT_INT32}},
      {"ChannelShuffle", {DT_FLOAT}},           {"Crop", {DT_FLOAT}},           {"Cumsum", {DT_FLOAT}},
      {"DepthToSpace", {DT_FLOAT}},             {"Gather", {DT_FLOAT, DT_UINT8}}, {"LocalResponseNorm", {DT_FLOAT}},
      {"OneHot", {DT_FLOAT}},                   {"PriorBox", {DT_FLOAT}},       {"Reverse", {DT_FLOAT}},
      {"ScalarMath", {DT_FLOAT, DT_INT32}},     {"Slice", {DT_FLOAT}},          {"Softmax", {DT_FLOAT, DT_UINT8}},
      {"SpaceToBatchND", {DT_FLOAT, DT_UINT8}}, {"SpaceToDepth", {DT_FLOAT}},   {"Splice", {DT_FLOAT}},
      {"str_split", {DT_FLOAT}},                {"SqrDiffMean", {DT_FLOAT}},    {"SumGroup", {DT_FLOAT}},
      {"TargetRMSNorm", {DT_FLOAT}},
  };
  DefaultOpRegistry registry;
  for (const Row& r : rows) {
    // Stops before at() below, which throws for a type that is not there.
    ASSERT_TRUE(registry.has_op_type(r.type)) << r.type;
    const auto& creators = registry.registrations().at(r.type)->creators;
    // The count catches an extra element type, and the loop after it catches a wrong or absent
    // one.
    EXPECT_EQ(creators.size(), r.types.size()) << r.type;
    for (DataType dt : r.types) EXPECT_TRUE(registry.has_creator(r.type, CPU, dt)) << r.type << " " << dt;
  }
  // No count is checked for these two, so they may hold other element types as well.
  for (const char* type : {"MatMul", "FullyConnected"}) EXPECT_TRUE(registry.has_creator(type, CPU, DT_FLOAT));
}

}  // namespace
}  // namespace qvd
