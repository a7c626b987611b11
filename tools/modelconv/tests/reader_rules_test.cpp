// How the tfjs reader lays weights and inputs out: each manifest group reads
// its own shards, booleans become 0 and 1, control inputs are no data, and a
// shard that the manifest does not fit is named by where the two part.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/modelconv/tfjs_model.h"

namespace modelconv {
namespace {

class ReaderRules : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/modelconv-rules-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  void write(const std::string& name, const std::string& bytes) {
    FILE* f = fopen((dir_ + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  std::string dir_;
};

TEST_F(ReaderRules, GroupsReadTheirOwnShardsBooleansAreBitsControlInputsAreNoData) {
  write("g1.bin", std::string("\x01\x00\x00\x00", 4));        // a: int32 1
  write("g2.bin", std::string("\x00\x02\xff\x00\x00\x00", 6));  // b: bools, c: uint8 as floats
  write("model.json", R"({"modelTopology": {"node": [
      {"name": "a", "op": "Const"}, {"name": "b", "op": "Const"}, {"name": "c", "op": "Const"},
      {"name": "y", "op": "AddV2", "input": ["a:0", "^b", "c"]}]},
    "weightsManifest": [
      {"paths": ["g1.bin"], "weights": [{"name": "a", "shape": [1], "dtype": "int32"}]},
      {"paths": ["g2.bin"], "weights": [{"name": "b", "shape": [3], "dtype": "bool"},
        {"name": "c", "shape": [3], "dtype": "float32", "quantization": {"dtype": "uint8", "scale": 2, "min": 1}}]}]})");
  TfModel m;
  std::string error;
  ASSERT_TRUE(load_tfjs_model(dir_ + "/model.json", &m, &error)) << error;
  EXPECT_EQ(m.weights.at("a").i, (std::vector<int32_t>{1}));
  EXPECT_EQ(m.weights.at("b").i, (std::vector<int32_t>{0, 1, 1}));
  EXPECT_EQ(m.weights.at("c").f, (std::vector<float>{1.f, 1.f, 1.f}));
  ASSERT_EQ(m.nodes.size(), 4u);
  EXPECT_EQ(m.nodes[3].inputs, (std::vector<std::string>{"a", "c"}));
}

TEST_F(ReaderRules, AMisfitNamesTheShardWhereWeightsAndBytesPart) {
  write("p1.bin", std::string(4, '\0'));
  write("p2.bin", std::string(4, '\0'));
  const struct {
    int64_t floats;       // of the one weight over the two shards of 4 bytes
    std::string message;
  } cases[] = {
      {1, dir_ + "/p2.bin holds 4 bytes"},            // the first unused byte starts the second shard
      {3, "runs past the end of " + dir_ + "/p2.bin"},  // past the last shard
  };
  for (const auto& c : cases) {
    write("model.json", R"({"modelTopology": {"node": [{"name": "w", "op": "Const"}]},
      "weightsManifest": [{"paths": ["p1.bin", "p2.bin"], "weights": [
        {"name": "w", "shape": [)" + std::to_string(c.floats) + R"(], "dtype": "float32"}]}]})");
    TfModel m;
    std::string error;
    EXPECT_FALSE(load_tfjs_model(dir_ + "/model.json", &m, &error)) << c.floats;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace modelconv
