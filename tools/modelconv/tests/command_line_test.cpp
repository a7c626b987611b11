// The tool as the build and a user run it: every refusal exits non-zero with
// a message, and leaves the folder as it was (no half-written or stray files,
// the inputs and an existing output untouched).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/modelconv/modelconv.h"
#include "tools/modelconv/tests/net_runner.h"

namespace modelconv {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Every file under `dir` with its bytes, every folder as a marker.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    files[e.path().lexically_relative(dir).string()] = e.is_directory() ? "<dir>" : read_text(e.path());
  return files;
}

// The names that differ between two snapshots, for short failure messages.
std::string changed(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  std::string names;
  for (const auto& [name, bytes] : a)
    if (!b.count(name) || b.at(name) != bytes) names += " " + name;
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) names += " " + name;
  return names;
}

// x [1, 4, 4, 2] -> 1x1 convolution to 512 channels: a model of a few kB
// whose filter lives in the shard w.bin.
std::string conv_graph(const std::string& shard) {
  return R"({"modelTopology": {"node": [
      {"name": "x", "op": "Placeholder", "attr": {"shape": {"shape": {"dim": [{"size": "1"}, {"size": "4"}, {"size": "4"}, {"size": "2"}]}}}},
      {"name": "f", "op": "Const"},
      {"name": "y", "op": "Conv2D", "input": ["x", "f"], "attr": {"strides": {"list": {"i": ["1", "1", "1", "1"]}}}}]},
    "weightsManifest": [{"paths": [")" + shard + R"("], "weights": [{"name": "f", "shape": [1, 1, 2, 512], "dtype": "float32"}]}]})";
}

// x [1, 256, 256, 3] -> 1x1 convolution to one map: the shapes the matting
// wrapper takes, with a filter of 12 bytes in m.bin.
const char kMattingGraph[] = R"({"modelTopology": {"node": [
    {"name": "x", "op": "Placeholder", "attr": {"shape": {"shape": {"dim": [{"size": "1"}, {"size": "256"}, {"size": "256"}, {"size": "3"}]}}}},
    {"name": "f", "op": "Const"},
    {"name": "y", "op": "Conv2D", "input": ["x", "f"], "attr": {"strides": {"list": {"i": ["1", "1", "1", "1"]}}}}]},
  "weightsManifest": [{"paths": ["m.bin"], "weights": [{"name": "f", "shape": [1, 1, 3, 1], "dtype": "float32"}]}]})";

std::string relu_graph(const std::string& nodes_after_x) {
  return R"({"modelTopology": {"node": [
      {"name": "x", "op": "Placeholder", "attr": {"shape": {"shape": {"dim": [{"size": "1"}, {"size": "4"}, {"size": "4"}, {"size": "2"}]}}}})" +
         nodes_after_x + "]}}";
}

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/modelconv-cli-XXXXXX";
    root_ = mkdtemp(pattern);
    dir_ = root_ / "work";
    fs::create_directory(dir_);
    write_text(dir_ / "good.json", conv_graph("w.bin"));
    write_text(dir_ / "w.bin", std::string(4096, '\1'));
    write_text(dir_ / "notjson.json", "this is not JSON\n");
    fs::create_directory(dir_ / "folder.json");
    write_text(dir_ / "noshard.json", conv_graph("missing.bin"));
    fs::create_directory(dir_ / "sub");
    write_text(dir_ / "dirshard.json", conv_graph("sub"));
    write_text(root_ / "outside.bin", std::string(4096, '\1'));
    write_text(dir_ / "up.json", conv_graph("../outside.bin"));
    write_text(dir_ / "abs.json", conv_graph((root_ / "outside.bin").string()));
    write_text(dir_ / "softplus.json", relu_graph(R"(, {"name": "y", "op": "Softplus", "input": ["x"]})"));
    write_text(dir_ / "dangling.json", relu_graph(R"(, {"name": "y", "op": "Relu", "input": ["nowhere"]})"));
    write_text(dir_ / "cycle.json", relu_graph(R"(, {"name": "a", "op": "AddV2", "input": ["x", "b"]},
        {"name": "b", "op": "Relu", "input": ["a"]}, {"name": "y", "op": "Relu", "input": ["a"]})"));
    write_text(dir_ / "relu.json", relu_graph(R"(, {"name": "y", "op": "Relu", "input": ["x"]})"));
    write_text(dir_ / "empty.json", R"({"modelTopology": {"node": []}})");
    write_text(dir_ / "passthrough.json", relu_graph(""));
    write_text(dir_ / "matting.json", kMattingGraph);
    write_text(dir_ / "m.bin", std::string(12, '\0'));
    write_text(dir_ / "plain", "a file, not a folder");
    fs::create_directory(dir_ / "outdir");
    write_text(dir_ / "out.fb", "the previous model");
  }
  void TearDown() override {
    fs::permissions(dir_ / "outdir", fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(root_);
  }

  // Runs the tool in the work folder; `prefix` runs before it in the same
  // shell. Its messages come through a pipe, which a file size limit spares;
  // what it prints on stdout lands in stdout_ (a file outside the folder).
  int run(const std::string& args, const std::string& prefix = "") {
    const fs::path out = root_ / "stdout.txt";
    const std::string cmd = "cd '" + dir_.string() + "' && " + prefix + " exec '" KALMORA_MODELCONV_TOOL "' " +
                            args + " 2>&1 >'" + out.string() + "'";
    const int code = modelconv::testing::run_shell(cmd, &stderr_);
    stdout_ = read_text(out);
    return code;
  }

  fs::path root_, dir_;
  std::string stderr_, stdout_;
};

TEST_F(CommandLine, RefusalsExitNonZeroAndLeaveTheFolderAsItWas) {
  const struct {
    const char* args;
    int status;
    const char* message;
  } cases[] = {
      {"", 2, "usage:"},
      {"--bogus good.json new.fb", 2, "unknown option --bogus"},
      // Not a file named "--typo" holding the model.
      {"good.json --typo", 2, "unknown option --typo"},
      {"good.json new.fb extra", 2, "unexpected argument extra"},
      // A lone dash is a file name, not an option.
      {"- new.fb", 1, "cannot read -"},
      // An input without an output is no run (nor a write beside the input).
      {"good.json", 2, "usage:"},
      // The matting wrapper is asked for, wherever the option stands.
      {"--matting good.json new.fb", 1, "the matting wrapper expects a 1x256x256x3 network input"},
      {"good.json new.fb --matting", 1, "the matting wrapper expects a 1x256x256x3 network input"},
      {"missing.json new.fb", 1, "cannot read missing.json"},
      {"folder.json new.fb", 1, "folder.json: it is a directory"},
      {"notjson.json new.fb", 1, "not a JSON object"},
      {"noshard.json new.fb", 1, "cannot read weight shard ./missing.bin"},
      {"dirshard.json new.fb", 1, "./sub: it is a directory"},
      {"up.json new.fb", 1, "../outside.bin leaves the model's folder"},
      {"abs.json new.fb", 1, "outside.bin leaves the model's folder"},
      {"softplus.json new.fb", 1, "unsupported op Softplus (node y)"},
      {"dangling.json new.fb", 1, "node y reads nowhere, which no node makes"},
      {"cycle.json new.fb", 1, "the graph has a cycle through a"},
      {"empty.json new.fb", 1, "the graph has no outputs"},
      {"passthrough.json new.fb", 1, "output x is the graph's input, with no node between them"},
      {"good.json nowhere/new.fb", 1, "cannot write nowhere/new.fb: No such file or directory"},
      {"good.json plain/new.fb", 1, "cannot write plain/new.fb: Not a directory"},
      {"good.json outdir", 1, "cannot write outdir: Is a directory"},
      // The converted model would take the place of the graph or its weights.
      {"good.json good.json", 1, "good.json is the input file"},
      {"good.json ./w.bin", 1, "./w.bin is the input file ./w.bin"},
  };
  const auto before = snapshot(dir_);
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.args), c.status) << c.args << ": " << stderr_;
    EXPECT_NE(stderr_.find(c.message), std::string::npos) << c.args << ": " << stderr_;
    EXPECT_EQ(changed(before, snapshot(dir_)), "") << c.args;
  }
}

TEST_F(CommandLine, AReadOnlyFolderIsRefused) {
  fs::permissions(dir_ / "outdir", fs::perms::owner_read | fs::perms::owner_exec);
  if (access((dir_ / "outdir").c_str(), W_OK) == 0) GTEST_SKIP() << "running with rights that ignore modes";
  EXPECT_EQ(run("good.json outdir/new.fb"), 1);
  EXPECT_NE(stderr_.find("cannot write outdir/new.fb: Permission denied"), std::string::npos) << stderr_;
  EXPECT_TRUE(fs::is_empty(dir_ / "outdir"));
}

TEST_F(CommandLine, AnExistingOutputIsReplacedWhole) {
  ConvertResult want;
  std::string error;
  ASSERT_TRUE(convert_file((dir_ / "good.json").string(), {}, &want, &error)) << error;
  EXPECT_EQ(want.sources, (std::vector<std::string>{(dir_ / "good.json").string(), (dir_ / "w.bin").string()}));
  ASSERT_GT(want.model.size(), 4096u);

  auto files = snapshot(dir_);
  EXPECT_EQ(run("good.json out.fb"), 0) << stderr_;
  files["out.fb"] = std::string(want.model.begin(), want.model.end());
  EXPECT_EQ(changed(files, snapshot(dir_)), "");
  // The mode of a plainly created file, not the temporary's private one.
  const mode_t mask = umask(0);
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat((dir_ / "out.fb").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  // Whatever the umask, read and write for whoever it leaves them to.
  const struct {
    const char* umask;
    mode_t mode;
  } masks[] = {{"umask 000;", 0666}, {"umask 027;", 0640}, {"umask 077;", 0600}};
  for (const auto& m : masks) {
    fs::remove(dir_ / "fresh.fb");
    EXPECT_EQ(run("good.json fresh.fb", m.umask), 0) << m.umask << ": " << stderr_;
    ASSERT_EQ(stat((dir_ / "fresh.fb").c_str(), &st), 0) << m.umask;
    EXPECT_EQ(st.st_mode & 0777, m.mode) << m.umask;
  }
}

// A run that converts writes the model convert_file makes for the options
// given and says so on stdout in one line: the file, the engine operators
// and the bytes written.
TEST_F(CommandLine, ARunWritesTheModelOfItsOptionsAndSaysWhatItWrote) {
  const struct {
    const char* args;
    const char* json;
    Wrap wrap;
    const char* output;
    int ops;
  } cases[] = {
      {"relu.json new.fb", "relu.json", Wrap::kNone, "new.fb", 1},
      // The wrapper's halving of "data" and doubling into "prob" around the convolution.
      {"--matting matting.json m.fb", "matting.json", Wrap::kMatting, "m.fb", 3},
      {"matting.json m2.fb --matting", "matting.json", Wrap::kMatting, "m2.fb", 3},
      {"matting.json plain.fb", "matting.json", Wrap::kNone, "plain.fb", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    ConvertResult want;
    std::string error;
    ASSERT_TRUE(convert_file((dir_ / c.json).string(), {c.wrap}, &want, &error)) << error;
    ASSERT_EQ(run(c.args), 0) << stderr_;
    EXPECT_EQ(stderr_, "");
    EXPECT_EQ(stdout_, std::string(c.output) + ": " + std::to_string(c.ops) + " operators, " +
                           std::to_string(want.model.size()) + " bytes\n");
    EXPECT_EQ(want.op_count, c.ops);
    const std::string written = read_text(dir_ / c.output);
    EXPECT_TRUE(written == std::string(want.model.begin(), want.model.end())) << written.size();
  }
  // The wrapper changes the model: the two files of the one graph differ.
  EXPECT_NE(read_text(dir_ / "m.fb"), read_text(dir_ / "plain.fb"));
}

// Shards anywhere inside the model's folder are read, also under names that
// only start like a way out.
TEST_F(CommandLine, ShardsInsideTheFolderAreRead) {
  ConvertResult want;
  std::string error;
  ASSERT_TRUE(convert_file((dir_ / "good.json").string(), {}, &want, &error)) << error;
  fs::create_directories(dir_ / "deep" / "er");
  for (const char* shard : {"sub/w.bin", "deep/er/w.bin", "..w.bin", "./w.bin", "sub/..w.bin"}) {
    SCOPED_TRACE(shard);
    write_text(dir_ / shard, std::string(4096, '\1'));
    write_text(dir_ / "inside.json", conv_graph(shard));
    EXPECT_EQ(run("inside.json inside.fb"), 0) << stderr_;
    EXPECT_TRUE(read_text(dir_ / "inside.fb") == std::string(want.model.begin(), want.model.end()));
  }
}

// A write that fails part way (here the file size limit; a full disk alike)
// is an error, and the previous model stays: a model larger than the stream
// buffer fails in the write, a small one only when the file is closed.
TEST_F(CommandLine, AFailedWriteKeepsThePreviousOutput) {
  const struct {
    const char* model;
    const char* limit;
  } cases[] = {{"good.json", "ulimit -f 2"}, {"relu.json", "ulimit -f 0"}};
  const auto before = snapshot(dir_);
  for (const auto& c : cases) {
    EXPECT_EQ(run(std::string(c.model) + " out.fb", std::string("trap '' XFSZ; ") + c.limit + ";"), 1) << c.model;
    EXPECT_NE(stderr_.find("cannot write out.fb: File too large"), std::string::npos) << c.model << ": " << stderr_;
    EXPECT_EQ(changed(before, snapshot(dir_)), "") << c.model;
  }
}

}  // namespace
}  // namespace modelconv
