// kalmora_modelconv: TensorFlow.js graph model -> engine model file.
//
//   kalmora_modelconv [--matting] model.json out.fb
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/modelconv/modelconv.h"

namespace {

// Writes `bytes` to a fresh file beside `path`, then renames it over `path`:
// an existing model is replaced whole or left as it was.
bool write_replacing(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  std::string tmp = path + ".XXXXXX";
  const int fd = mkstemp(tmp.data());
  if (fd < 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  // mkstemp makes the file private; give it the mode a plain create would.
  const mode_t mask = umask(0);
  umask(mask);
  int err = fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
  for (size_t done = 0; !err && done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) done += static_cast<size_t>(n);
    else if (n == 0) err = EIO;
    else if (errno != EINTR) err = errno;
  }
  if (!err && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && !err) err = errno;
  if (!err && std::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (!err) return true;
  unlink(tmp.c_str());
  *error = "cannot write " + path + ": " + std::strerror(err);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  modelconv::ConvertOptions options;
  std::string in, out, bad;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--matting") == 0) options.wrap = modelconv::Wrap::kMatting;
    // An unknown option is never taken for a file name (it would become the output).
    else if (argv[i][0] == '-' && argv[i][1] != '\0') bad = std::string("unknown option ") + argv[i];
    else if (in.empty()) in = argv[i];
    else if (out.empty()) out = argv[i];
    else bad = std::string("unexpected argument ") + argv[i];
  }
  if (!bad.empty() || in.empty() || out.empty()) {
    if (!bad.empty()) std::fprintf(stderr, "kalmora_modelconv: %s\n", bad.c_str());
    std::fprintf(stderr, "usage: kalmora_modelconv [--matting] model.json out.fb\n");
    return 2;
  }
  modelconv::ConvertResult result;
  std::string error;
  if (!modelconv::convert_file(in, options, &result, &error)) {
    std::fprintf(stderr, "kalmora_modelconv: %s: %s\n", in.c_str(), error.c_str());
    return 1;
  }
  // The rename would put the engine model in place of the graph or its weights.
  for (const std::string& source : result.sources) {
    std::error_code ec;
    if (std::filesystem::equivalent(out, source, ec)) {
      std::fprintf(stderr, "kalmora_modelconv: %s is the input file %s; not overwritten\n", out.c_str(),
                   source.c_str());
      return 1;
    }
  }
  if (!write_replacing(out, result.model, &error)) {
    std::fprintf(stderr, "kalmora_modelconv: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s: %d operators, %zu bytes\n", out.c_str(), result.op_count, result.model.size());
  return 0;
}
