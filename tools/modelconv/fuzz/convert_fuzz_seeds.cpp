// Writes the converter fuzzer's starting corpus into the folder named last:
// each named tfjs network (model.json and its shards) packed as one input,
// with and without the matting wrapper where it applies.
//
//   modelconv_fuzz_seeds models_dir name... corpus_dir

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/modelconv/fuzz/container.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string models = argv[1];
  const std::string dir = argv[argc - 1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return 1;
  for (int i = 2; i + 1 < argc; ++i) {
    const std::string name = argv[i];
    std::ifstream j(models + "/" + name + ".json", std::ios::binary);
    if (!j) {
      std::fprintf(stderr, "modelconv_fuzz_seeds: no %s, skipped\n", name.c_str());
      continue;
    }
    modelconv::fuzz::Input in;
    in.json.assign(std::istreambuf_iterator<char>(j), std::istreambuf_iterator<char>());
    const nlohmann::json manifest = nlohmann::json::parse(in.json, nullptr, false);
    if (manifest.is_object() && manifest.contains("weightsManifest")) {
      for (const auto& group : manifest.at("weightsManifest"))
        for (const auto& p : group.at("paths")) {
          std::ifstream s(models + "/" + p.get<std::string>(), std::ios::binary);
          in.weights.insert(in.weights.end(), std::istreambuf_iterator<char>(s), std::istreambuf_iterator<char>());
        }
    }
    for (bool matting : {false, true}) {
      if (matting && name != "selfie") continue;
      in.matting = matting;
      const std::vector<uint8_t> bytes = modelconv::fuzz::pack(in);
      std::ofstream out(dir + "/" + name + (matting ? "-matting" : "") + ".seed", std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
  }
  return 0;
}
