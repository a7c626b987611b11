// Writes the model fuzzer's starting corpus into the folder named last: the
// model files named before it (the converted real networks; missing ones are
// skipped) and a few small hand-made nets of real operators.
//
//   qvdnn_fuzz_seeds [model.fb]... corpus_dir

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "qvdnn/testing/net_builder.h"

namespace {

// Replaces a file of the same name. A seed whose file cannot be opened is left out and the run
// goes on.
void save(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = dir + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  // The folder alone is enough, since the hand-made nets need no input files. Exit code 2 means no
  // folder was named, 1 that it could not be created.
  if (argc < 2) return 2;
  const std::string dir = argv[argc - 1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return 1;
  // Stops short of the last argument, the folder: with two models argc is 4, so i takes 1 and 2.
  for (int i = 1; i + 1 < argc; ++i) {
    const std::filesystem::path model(argv[i]);
    if (!std::filesystem::exists(model)) {
      std::fprintf(stderr, "qvdnn_fuzz_seeds: no %s, skipped\n", argv[i]);
      continue;
    }
    // Only the file name is kept, so of two models with the same name in different folders the
    // later one stays.
    std::filesystem::copy_file(model, std::filesystem::path(dir) / model.filename(),
                               std::filesystem::copy_options::overwrite_existing, ec);
  }
  using qvd::testing::NetBuilder;
  {
    NetBuilder net;
    net.input("x", {1, 2, 8, 8}, qvd::NCHW);
    // Two output by two input channels of 3 x 3 kernels make 36 weights, with one bias for each
    // output channel.
    std::vector<float> w(2 * 2 * 3 * 3, 0.25f), b(2, 0.5f);
    net.weight("w", {2, 2, 3, 3}, w);
    net.weight("b", {2}, b);
    net.op("Conv2D", "conv").inputs({"x", "w", "b"}).output("c", {1, 2, 8, 8})
        .arg("strides", std::vector<int64_t>{1, 1}).arg("padding", 1).arg("activation", "RELU");
    // Windows of 2 x 2 moved by 2 halve the 8 x 8 planes to 4 x 4.
    net.op("Pooling", "pool").input("c").output("p", {1, 2, 4, 4})
        .arg("strides", std::vector<int64_t>{2, 2}).arg("kernels", std::vector<int64_t>{2, 2})
        .arg("padding", 0).arg("pooling_type", 2);
    net.op("Eltwise", "scale").input("p").output("y", {1, 2, 4, 4}).arg("type", 2).arg("scalar_input", 3.f);
    net.output("y", {1, 2, 4, 4}, qvd::NCHW);
    save(dir, "conv_pool.fb", net.build());
  }
  {
    NetBuilder net;
    net.input("x", {1, 3, 4, 4}, qvd::NCHW);
    // The declared shape follows the size argument: 4 x 4 planes grow to 8 x 8 and the three
    // channels stay.
    net.op("ResizeBilinear", "up").input("x").output("u", {1, 3, 8, 8}).arg("size", std::vector<int64_t>{8, 8});
    net.op("Softmax", "soft").input("u").output("y", {1, 3, 8, 8});
    net.output("y", {1, 3, 8, 8}, qvd::NCHW);
    save(dir, "resize_softmax.fb", net.build());
  }
  return 0;
}
