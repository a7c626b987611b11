// Writes the fuzzer's starting corpus: small models that build and run.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "qvdnn/testing/net_builder.h"

namespace {

void save(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = dir + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return 1;
  using qvd::testing::NetBuilder;
  {
    NetBuilder net;
    net.input("x", {1, 2, 2, 1});
    net.weight("w", {2}, {1.f, 2.f});
    net.output("x", {1, 2, 2, 1});
    save(dir, "passthrough.fb", net.build());
  }
  {
    NetBuilder net;
    net.input("x", {1, 3, 4, 2}, qvd::NHWC);
    net.op("Scale", "a").input("x").output("a", {1, 3, 4, 2}).arg("order", static_cast<int>(qvd::AUTO)).arg("factor", 2.f);
    net.op("Scale", "b").input("a").output("y", {1, 3, 4, 2}).arg("order", static_cast<int>(qvd::NCHW));
    net.output("y", {1, 2, 3, 4}, qvd::NCHW);
    save(dir, "transposes.fb", net.build());
  }
  {
    NetBuilder net;
    net.input("x", {4});
    const uint16_t halves[2] = {0x3C00, 0xC000};
    net.weight_bytes("h", qvd::DT_HALF, {2}, halves, sizeof(halves));
    uint8_t q[3] = {1, 2, 3};
    qvd::ConstTensor* t = net.weight_record("q", qvd::DT_UINT8, {3}, q, 3);
    t->quantized = true;
    t->scale = 0.5f;
    t->zero_point = 2;
    net.op("Scale", "s").input("x").output("y", {4}).quantize_info(0.1f, 3, -1.f, 1.f);
    net.op("transpose", "t").input("y").output("z").arg("dims", std::vector<int64_t>{1, 0});
    net.output("y", {4});
    save(dir, "weights.fb", net.build());
  }
  return 0;
}
