// kalmora_modelconv: TensorFlow.js graph model -> engine model file.
//
//   kalmora_modelconv [--matting] model.json out.fb
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "tools/modelconv/modelconv.h"

int main(int argc, char** argv) {
  modelconv::ConvertOptions options;
  std::string in, out;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--matting") == 0) options.wrap = modelconv::Wrap::kMatting;
    else if (in.empty()) in = argv[i];
    else if (out.empty()) out = argv[i];
    else in.clear(), i = argc;
  }
  if (in.empty() || out.empty()) {
    std::fprintf(stderr, "usage: kalmora_modelconv [--matting] model.json out.fb\n");
    return 2;
  }
  modelconv::ConvertResult result;
  std::string error;
  if (!modelconv::convert_file(in, options, &result, &error)) {
    std::fprintf(stderr, "kalmora_modelconv: %s: %s\n", in.c_str(), error.c_str());
    return 1;
  }
  const std::string tmp = out + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(result.model.data()), static_cast<std::streamsize>(result.model.size()));
    if (!f) {
      std::fprintf(stderr, "kalmora_modelconv: cannot write %s\n", tmp.c_str());
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), out.c_str()) != 0) {
    std::fprintf(stderr, "kalmora_modelconv: cannot write %s\n", out.c_str());
    return 1;
  }
  std::printf("%s: %d operators, %zu bytes\n", out.c_str(), result.op_count, result.model.size());
  return 0;
}
