/*
 * Runs one network in two places and hands both results back as plain float vectors, so that a
 * test can compare them value by value. The engine side works in process, from a model held in
 * memory. The reference side starts a Node process and passes tensors through raw float files in a
 * temporary folder, with JSON text naming the results. Photo loading supplies inputs in the NHWC
 * layout that both sides take by default. Failures come back as error text, a negative number or
 * an empty list, and it is up to the caller to test for them.
 */
#include "tools/modelconv/tests/net_runner.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "qvdnn/library/qvdnn.h"

#ifndef KALMORA_CACHE_DIR
#define KALMORA_CACHE_DIR ""
#endif
#ifndef KALMORA_SOURCE_DIR
#define KALMORA_SOURCE_DIR "."
#endif

namespace modelconv {
namespace testing {

namespace {

// mkdtemp overwrites the X characters in place, so the pattern has to be a writable array. The
// result points into that array and is copied into the returned string before the array goes away.
// An empty string means that no folder was made.
std::string temp_dir() {
  char pattern[] = "/tmp/modelconv-ref-XXXXXX";
  const char* d = mkdtemp(pattern);
  return d ? d : "";
}

bool write_floats(const std::string& path, const std::vector<float>& v) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(float)));
  // A file that could not be opened is reported here too, because writing to such a stream sets
  // its failure bits.
  return static_cast<bool>(f);
}

std::vector<float> read_floats(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The division drops a trailing partial value: 10 bytes give 2 floats. A file that cannot be
  // opened yields an empty vector.
  std::vector<float> v(bytes.size() / sizeof(float));
  std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(v.size() * sizeof(float)),
            reinterpret_cast<char*>(v.data()));
  return v;
}

std::string shape_arg(const std::vector<int64_t>& s) {
  std::string out;
  // {1, 256, 256, 3} becomes "1,256,256,3": the comma goes in front of each element but the first.
  for (size_t i = 0; i < s.size(); ++i) out += (i ? "," : "") + std::to_string(s[i]);
  return out;
}

std::string node_command(const std::string& args) {
  const std::string modules = cache_dir() + "/reference/node_modules";
  // The assignment in front of `node` sets the variable for that one process only. The quotes keep
  // paths with spaces in one piece.
  return "KALMORA_REFERENCE_MODULES='" + modules + "' node '" KALMORA_SOURCE_DIR "/tools/reference/run.js' " + args;
}

}  // namespace

int run_shell(const std::string& cmd, std::string* output) {
  output->clear();
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[256];
  // Appending by count keeps zero bytes in the output, and a read of 0 bytes ends the loop.
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) output->append(buf, n);
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string cache_dir() {
  // The environment is read on each call and wins over the compiled-in folder, even when the
  // variable is set but empty.
  if (const char* env = std::getenv("KALMORA_CACHE_DIR")) return env;
  return KALMORA_CACHE_DIR;
}

std::string models_dir() { return cache_dir() + "/human-models/models"; }

std::string reference_missing() {
  if (std::system("node --version >/dev/null 2>&1") != 0) return "node is not installed";
  std::ifstream f(cache_dir() + "/reference/node_modules/@tensorflow/tfjs/package.json");
  if (!f) return "the reference npm packages are missing (run scripts/setup)";
  return "";
}

std::vector<std::vector<float>> run_reference(const std::string& model_json, const std::vector<float>& input,
                                              const std::vector<int64_t>& nhwc, std::string* error,
                                              std::vector<std::string>* names) {
  const std::string dir = temp_dir();
  std::vector<std::vector<float>> outputs;
  if (dir.empty() || !write_floats(dir + "/in.f32", input)) {
    *error = "cannot write the reference input";
    return outputs;
  }
  // Error output goes to a file inside the temporary folder, so it has to be read before the
  // folder is removed at the end.
  const std::string cmd = node_command("--model '" + model_json + "' --input '" + dir + "/in.f32' --shape " +
                                       shape_arg(nhwc) + " --backend cpu --out '" + dir +
                                       "' >/dev/null 2>'" + dir + "/err.txt'");
  if (std::system(cmd.c_str()) != 0) {
    std::ifstream e(dir + "/err.txt");
    std::stringstream s;
    s << e.rdbuf();
    *error = "reference failed: " + s.str();
  } else {
    std::ifstream index(dir + "/outputs.json");
    // With exceptions off, a missing or malformed index parses to a value that is no array, and
    // the list of outputs stays empty instead of the parser throwing.
    const nlohmann::json j = nlohmann::json::parse(index, nullptr, false);
    if (j.is_array())
      for (const auto& o : j) {
        // The path in the index is opened as it stands, without the temporary folder in front.
        outputs.push_back(read_floats(o.at("file").get<std::string>()));
        // Cuts the output number off the tensor name, so "mask:0" becomes "mask" and can be
        // matched with the converter's output names. A name without a colon is kept whole.
        if (names) names->push_back(o.at("name").get<std::string>().substr(0, o.at("name").get<std::string>().rfind(':')));
      }
  }
  std::system(("rm -rf '" + dir + "'").c_str());
  return outputs;
}

double bench_reference(const std::string& model_json, const std::vector<int64_t>& nhwc,
                       const std::string& backend, int threads, int runs, std::string* error) {
  const std::string dir = temp_dir();
  int64_t n = 1;
  for (int64_t d : nhwc) n *= d;
  std::vector<float> input(static_cast<size_t>(n));
  for (size_t i = 0; i < input.size(); ++i) input[i] = bench_value(static_cast<int64_t>(i));
  write_floats(dir + "/in.f32", input);
  const std::string cmd = node_command("--model '" + model_json + "' --input '" + dir + "/in.f32' --shape " +
                                       shape_arg(nhwc) + " --backend " + backend + " --threads " +
                                       std::to_string(threads) + " --bench " + std::to_string(runs) + " 2>/dev/null");
  // Stays -1 when the process cannot start, prints no JSON object or leaves out the median; the
  // test below turns that into the error text.
  double median = -1;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    std::string text;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) text += buf;
    pclose(p);
    // Searching from the end skips log lines printed before the result. This relies on the result
    // being a flat object: with a nested one, the last brace would open the inner object.
    const auto brace = text.rfind('{');
    if (brace != std::string::npos) {
      const nlohmann::json j = nlohmann::json::parse(text.substr(brace), nullptr, false);
      if (j.is_object() && j.contains("median_ms")) median = j.at("median_ms").get<double>();
    }
  }
  if (median < 0) *error = "the reference bench failed";
  std::system(("rm -rf '" + dir + "'").c_str());
  return median;
}

EngineRun run_engine(const std::vector<uint8_t>& model, const std::vector<std::string>& input_names,
                     const std::vector<std::vector<int64_t>>& input_shapes,
                     const std::vector<std::vector<float>>& inputs, const std::vector<std::string>& output_names,
                     const std::vector<std::vector<int64_t>>& output_shapes, int threads, bool nhwc) {
  EngineRun r;
  qvd::EngineConfig config(qvd::CPU);
  config.set_cpu_thread_policy(threads, 0);
  qvd::Status status;
  auto engine = qvd::create_engine_from_buffer(model.data(), model.size(), input_names, output_names, config, &status);
  if (!engine) {
    r.error = "engine creation failed: " + status.information();
    return r;
  }
  const qvd::DataOrder order = nhwc ? qvd::NHWC : qvd::NCHW;
  std::map<std::string, qvd::EngineTensor> in, out;
  for (size_t i = 0; i < input_names.size(); ++i) {
    // The buffer is sized by the values given, not by the shape, so the caller must pass as many
    // values as the shape's product. Memory from new[] needs the array deleter.
    std::shared_ptr<float> data(new float[inputs[i].size()], std::default_delete<float[]>());
    std::copy(inputs[i].begin(), inputs[i].end(), data.get());
    // A layout has a meaning for rank 4 alone; tensors of other ranks go in with none.
    in.emplace(input_names[i], qvd::EngineTensor(input_shapes[i], data, input_shapes[i].size() == 4 ? order : qvd::NONE));
  }
  for (size_t i = 0; i < output_names.size(); ++i) {
    int64_t n = 1;
    for (int64_t d : output_shapes[i]) n *= d;
    std::shared_ptr<float> data(new float[static_cast<size_t>(n)](), std::default_delete<float[]>());
    out.emplace(output_names[i], qvd::EngineTensor(output_shapes[i], data, output_shapes[i].size() == 4 ? order : qvd::NONE));
  }
  const qvd::Status run = engine->run(in, &out);
  if (run != qvd::Status::SUCCESS) {
    r.error = "engine run failed: " + run.information();
    return r;
  }
  // The map is sorted by name, so the results are looked up in the caller's order. Their length
  // comes from the returned tensor's own shape.
  for (size_t i = 0; i < output_names.size(); ++i) {
    const auto& t = out.at(output_names[i]);
    int64_t n = 1;
    for (int64_t d : t.shape()) n *= d;
    r.outputs.emplace_back(t.data().get(), t.data().get() + n);
  }
  return r;
}

std::vector<float> load_photo(const std::string& path, int w, int h, const Region& region) {
  cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR);
  if (bgr.empty()) return {};
  // Fractions are cut to whole pixels: x = 0.25 and w = 0.5 on 641 columns give left 160 and width
  // 320. The intersection below trims a region that reaches past the photo's edge.
  const cv::Rect part(static_cast<int>(region.x * bgr.cols), static_cast<int>(region.y * bgr.rows),
                      static_cast<int>(region.w * bgr.cols), static_cast<int>(region.h * bgr.rows));
  bgr = bgr(part & cv::Rect(0, 0, bgr.cols, bgr.rows)).clone();
  if (region.mirror) cv::flip(bgr, bgr, 1);
  cv::Mat rgb, small;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  // The crop is stretched to w x h without keeping its proportions.
  cv::resize(rgb, small, cv::Size(w, h), 0, 0, cv::INTER_AREA);
  std::vector<float> out(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) out[(static_cast<size_t>(y) * w + x) * 3 + c] = small.at<cv::Vec3b>(y, x)[c] / 255.f;
  return out;
}

void write_gray_png(const std::string& path, const float* values, int w, int h) {
  cv::Mat m(h, w, CV_8UC1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      m.at<uint8_t>(y, x) = static_cast<uint8_t>(std::clamp(values[y * w + x], 0.f, 1.f) * 255.f + 0.5f);
  cv::imwrite(path, m);
}

double max_abs_diff(const std::vector<float>& a, const std::vector<float>& b) {
  // An infinite difference makes a comparison with any finite tolerance fail, and keeps the loop
  // from reading past the shorter vector.
  if (a.size() != b.size()) return INFINITY;
  double m = 0;
  for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::fabs(static_cast<double>(a[i]) - b[i]));
  return m;
}

}  // namespace testing
}  // namespace modelconv
