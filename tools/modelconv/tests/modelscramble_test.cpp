// The face-model packer as the build runs it: a refusal exits non-zero with
// a message and leaves neither the output nor its temporary file; a good run
// writes one blob per kind, empty for a kind without nets, whose escapes
// hold as many bytes as its size says.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <sstream>
#include <string>

#include "qvdnn/testing/net_builder.h"
#include "tools/modelconv/tests/net_runner.h"

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ModelScramble : public ::testing::Test {
 protected:
  void SetUp() override {
    // a folder of its own: ctest runs the two tests side by side
    char pattern[] = "/tmp/modelscramble-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    qvd::testing::NetBuilder net = qvd::testing::passthrough_net();
    const std::vector<uint8_t> model = net.build();
    std::ofstream(dir_ / "net.fb", std::ios::binary)
        .write(reinterpret_cast<const char*>(model.data()), static_cast<std::streamsize>(model.size()));
    std::ofstream(dir_ / "text.fb") << "not a model";
  }
  void TearDown() override { fs::remove_all(dir_); }

  int run(const std::string& args) {
    return modelconv::testing::run_shell(
        "cd '" + dir_.string() + "' && exec '" KALMORA_MODELSCRAMBLE_TOOL "' " + args + " 2>&1", &output_);
  }

  fs::path dir_;
  std::string output_;
};

TEST_F(ModelScramble, RefusalsExitNonZeroAndWriteNothing) {
  const struct {
    const char* args;
    int code;
    const char* words;
  } cases[] = {
      {"", 2, "usage: kalmora_modelscramble"},
      {"out.cpp net.fb", 2, "net.fb before any kind"},
      {"out.cpp --landmark missing.fb", 1, "cannot read missing.fb"},
      {"out.cpp --detection net.fb --landmark text.fb", 1, "text.fb is not an engine model"},
      // A folder opens like a file but fails at the first read.
      {"out.cpp --tracking net.fb --attribute .", 1, "cannot read ."},
      {"nodir/out.cpp --tracking net.fb", 1, "cannot write nodir/out.cpp.tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(run(c.args), c.code);
    EXPECT_NE(output_.find(c.words), std::string::npos) << output_;
    EXPECT_FALSE(fs::exists(dir_ / "out.cpp"));
    EXPECT_FALSE(fs::exists(dir_ / "out.cpp.tmp"));
  }
}

// Every kind gets its symbol and size; the bytes of a blob are octal
// escapes of three digits, 40 to a line.
TEST_F(ModelScramble, EachKindGetsABlobOfItsSize) {
  ASSERT_EQ(run("out.cpp --landmark net.fb net.fb --attribute net.fb"), 0) << output_;
  EXPECT_FALSE(fs::exists(dir_ / "out.cpp.tmp"));
  const std::string text = read_text(dir_ / "out.cpp");
  const struct {
    const char* symbol;
    bool empty;
  } kinds[] = {{"kFaceDetectionModel", true},
               {"kFaceTrackingModel", true},
               {"kFaceLandmarkModel", false},
               {"kFaceAttributeModel", false}};
  size_t sizes[4] = {};
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(kinds[k].symbol);
    const std::string head = std::string("extern const unsigned char ") + kinds[k].symbol + "[] =\n";
    const std::string tail = std::string(";\nextern const uint32_t ") + kinds[k].symbol + "Size = ";
    const size_t start = text.find(head);
    ASSERT_NE(start, std::string::npos) << text.substr(0, 400);
    const size_t end = text.find(tail, start);
    ASSERT_NE(end, std::string::npos);
    const std::string literal = text.substr(start + head.size(), end - start - head.size());
    const size_t size = std::stoul(text.substr(end + tail.size()));
    EXPECT_EQ(text.compare(end + tail.size() + std::to_string(size).size(), 3, "u;\n"), 0);
    sizes[k] = size;
    EXPECT_EQ(size == 0, kinds[k].empty);
    size_t escapes = 0;
    for (size_t i = 0; i < literal.size(); ++i) {
      if (literal[i] != '\\') continue;
      ASSERT_LE(i + 3, literal.size() - 1);
      for (size_t d = 1; d <= 3; ++d) ASSERT_TRUE(literal[i + d] >= '0' && literal[i + d] <= '7') << i;
      ++escapes;
    }
    EXPECT_EQ(escapes, size);
    // Full lines hold 40 bytes: the line count follows from the size.
    const size_t lines = static_cast<size_t>(std::count(literal.begin(), literal.end(), '\n'));
    EXPECT_EQ(lines, size / 40);
  }
  // Two landmark nets make a larger blob than one attribute net.
  EXPECT_GT(sizes[2], sizes[3]);
}

}  // namespace
