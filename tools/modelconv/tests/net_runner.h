#ifndef TOOLS_MODELCONV_TESTS_NET_RUNNER_H_
#define TOOLS_MODELCONV_TESTS_NET_RUNNER_H_

// Helpers shared by the converter tests and the network bench: run a model on
// the engine, run the original graph on the Node reference, read photos.

#include <cstdint>
#include <string>
#include <vector>

namespace modelconv {
namespace testing {

std::string cache_dir();
std::string models_dir();  // the tfjs networks
// Why the Node reference cannot run here, or empty when it can.
std::string reference_missing();

// Runs `cmd` in a shell, its standard output into `output`; returns its exit
// code, or 128 + the signal that ended it, or -1 when it could not start.
int run_shell(const std::string& cmd, std::string* output);

// Runs the tfjs graph on its CPU backend; returns the outputs in graph order
// (their names in `names` when given), or an empty list with `error` set.
std::vector<std::vector<float>> run_reference(const std::string& model_json, const std::vector<float>& input,
                                              const std::vector<int64_t>& nhwc, std::string* error,
                                              std::vector<std::string>* names = nullptr);
// The input values of timed runs, the same for the engine and the peer.
inline float bench_value(int64_t i) { return static_cast<float>((i * 7919) % 1000) / 1000.f; }

// The median milliseconds of `runs` timed runs on the reference, or < 0.
double bench_reference(const std::string& model_json, const std::vector<int64_t>& nhwc,
                       const std::string& backend, int threads, int runs, std::string* error);

// Runs an engine model; every input and output is exchanged as NHWC (rank 4)
// client tensors. Outputs come back in `output_names` order.
struct EngineRun {
  std::vector<std::vector<float>> outputs;
  std::string error;
};
EngineRun run_engine(const std::vector<uint8_t>& model, const std::vector<std::string>& input_names,
                     const std::vector<std::vector<int64_t>>& input_shapes,
                     const std::vector<std::vector<float>>& inputs, const std::vector<std::string>& output_names,
                     const std::vector<std::vector<int64_t>>& output_shapes, int threads = 1,
                     bool nhwc = true);

// A part of a photo: its left, top, width and height as fractions of the
// photo's, optionally mirrored left to right.
struct Region {
  float x = 0, y = 0, w = 1, h = 1;
  bool mirror = false;
};

// RGB floats in [0, 1], NHWC, resized to w x h with area averaging.
std::vector<float> load_photo(const std::string& path, int w, int h, const Region& region = Region());
void write_gray_png(const std::string& path, const float* values, int w, int h);

double max_abs_diff(const std::vector<float>& a, const std::vector<float>& b);

}  // namespace testing
}  // namespace modelconv

#endif  // TOOLS_MODELCONV_TESTS_NET_RUNNER_H_
