// Times the whole photo preparation on a 4000 x 3000 photo made from
// astronaut.png, stage by stage, with 1, 3 (the app's own setting) and 8
// threads, and beside it the peers on the same data: tfjs-wasm on the
// network's graph, OpenCV's alphamat information-flow matting on the same
// image and trimap, and ximgproc's guided filter on the same mask and guide.
//
//   matting_bench [--runs N] [--threads 1,3,8] [--no-peers]
//
// Medians in milliseconds. Goal: the whole preparation under 500 ms with 8.
#include <opencv2/core.hpp>
// alphamat.hpp leans on core.hpp's export macros.
#include <opencv2/alphamat.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/face/QVUFaceFeature.h"
#include "app/foundation/VantorProduct.h"
#include "app/matting/CQVMatting.h"
#include "app/matting/DeepMaskEngine.h"
#include "app/matting/EditProcessManager.h"
#include "app/matting/ImageEnhance.h"
#include "app/matting/QVImageUtility.h"
#include "platform/graphics/UIImage.h"

namespace {

using Clock = std::chrono::steady_clock;

// Takes the earlier point first; steady_clock never steps backwards, so the difference cannot turn
// negative when the system time is adjusted.
double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// CPU time of the whole process: on a loaded machine the one-thread figure
// is what the stage costs on an idle core.
double CpuMs() {
  // This clock adds up the time of all the process's threads, so with several threads busy the
  // figure can exceed the wall time. Seconds and nanoseconds are joined into milliseconds: 2 s and
  // 500000000 ns give 2500.
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

std::string LoadAverage() {
  FILE* f = std::fopen("/proc/loadavg", "r");
  char buf[64] = {0};
  if (f) {
    if (!std::fgets(buf, sizeof buf, f)) buf[0] = 0;
    std::fclose(f);
  }
  std::string s(buf);
  // Keeps the text up to the first space, which is the one-minute average. If the file could not
  // be read, buf is empty, find gives npos and the answer is an empty string.
  return s.substr(0, s.find(' '));
}

// Takes its own copy, so sorting leaves the caller's samples in the order they were recorded. An
// even count averages the two middle values: {1, 2, 3, 10} gives 2.5. No samples give 0.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// The astronaut at 3000 x 3000 between mirrored sides: 4000 x 3000.
std::shared_ptr<UIImage> BenchPhoto(cv::Mat& rgb_out) {
  cv::Mat bgr = cv::imread(std::string(KALMORA_CACHE_DIR) + "/photos/astronaut.png", cv::IMREAD_COLOR);
  if (bgr.empty()) return nullptr;
  cv::Mat big, wide, rgba;
  cv::resize(bgr, big, cv::Size(3000, 3000), 0, 0, cv::INTER_CUBIC);
  // Adds 500 mirrored columns on each side: 500 + 3000 + 500 = 4000 wide, with the height left at
  // 3000.
  cv::copyMakeBorder(big, wide, 0, 0, 500, 500, cv::BORDER_REFLECT);
  // Two layouts of the same pixels: the packed RGB goes back to the caller as input for the tfjs
  // peer, the RGBA becomes the photo that the preparation itself runs on.
  cv::cvtColor(wide, rgb_out, cv::COLOR_BGR2RGB);
  cv::cvtColor(wide, rgba, cv::COLOR_BGR2RGBA);
  return QVImageUtility::pixelsToImage(rgba.ptr<uint8_t>(), rgba.cols, rgba.rows);
}

// These labels are compared as whole strings with the step names in the engine's trace. A label
// that matches no step raises no error; its time is simply left out of the sum.
const char* const kNetworkSteps[] = {"Generate input tensor", "Run neural network", "Post-process output tensor"};
const char* const kSolverSteps[] = {"Prepare matting buffer", "Resize unknown region", "Resize input pixels",
                                    "Fit unknown threshold",  "Morphology erode",      "Morphology dilate",
                                    "Expand unknown regions", "Solve alpha"};
const char* const kFilterSteps[] = {"Prepare smooth buffer", "Resize smooth mask", "Resize smooth image", "Smoothing",
                                    "Output"};

template <size_t N>
double Sum(const qvdm::RunTrace& t, const char* const (&labels)[N]) {
  // Adds every trace step whose name is in the list, so a step recorded twice counts twice. Step,
  // in contrast, returns the first match alone.
  double s = 0;
  for (const auto& step : t.steps)
    for (const char* l : labels)
      if (step.first == l) s += step.second;
  return s;
}

double Step(const qvdm::RunTrace& t, const std::string& label) {
  for (const auto& step : t.steps)
    if (step.first == label) return step.second;
  return 0;
}

// FNV-1a of the matte's bytes: the same on every thread count and build
// that leaves the result unchanged.
uint64_t Digest(const uint8_t* p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// Samples of one thread count, keyed by stage name, one value per run. The keys are plain strings
// shared between PrepareOnce, which adds them, and main, which prints them, so both must be
// changed together.
struct Stages {
  std::map<std::string, std::vector<double>> ms;
  uint64_t matte_digest = 0;
  void add(const std::string& k, double v) { ms[k].push_back(v); }
  // Uses find because operator[] would insert a key and cannot be called on a const map. An
  // unknown name answers 0, so a misspelt row prints 0.0 instead of failing.
  double median(const std::string& k) const {
    auto it = ms.find(k);
    return it == ms.end() ? 0 : Median(it->second);
  }
};

// One preparation as the flow runs it, with the wrapper's steps opened up so
// that each stage can be timed; the trace of the last run is kept.
void PrepareOnce(const std::shared_ptr<UIImage>& photo, const std::shared_ptr<VantorProduct>& spec, int threads,
                 Stages& s, qvdm::RunTrace& trace) {
  auto manager = EditProcessManager::defaultManager();
  const double c0 = CpuMs();
  auto t0 = Clock::now();
  auto face = manager->getMaxFaceWithImage(photo);
  auto t1 = Clock::now();
  s.add("face", Ms(t0, t1));

  int32_t size = 0;
  qvdm::ByteBuffer model = LoadModelBuffer(CQVMatting::modelPath(), size);
  qvdm::DeepMaskEngine engine;
  // The engine is handed a pointer to the caller's trace, which outlives this local engine. main
  // reads the same trace afterwards for the peers' inputs.
  engine.set_trace(&trace);
  // An empty model buffer short-circuits the condition, so Init is not called without a model.
  const bool ok = model && engine.Init(CQVMatting::netConfig(model, size), CQVMatting::mattingOptions(), uint32_t(threads));
  model.reset();
  auto t2 = Clock::now();
  s.add("model load", Ms(t1, t2));
  // Checked after both stages, with the model first: if both failed, the message names the model.
  // Either failure ends the whole program, since a partial run would give no comparable medians.
  if (!ok || !face) {
    std::fprintf(stderr, "matting_bench: %s\n", ok ? "no face found" : "the model does not load");
    std::exit(1);
  }

  const uint32_t w = uint32_t(photo->size().width), h = uint32_t(photo->size().height);
  uint8_t* rgb = CQVMatting::convertImageToRgbArray(photo);
  auto t3 = Clock::now();
  qvdm::ByteBuffer alpha = engine.Run(rgb, w, h);
  auto t4 = Clock::now();
  // The array comes from convertImageToRgbArray and is released here with free. This and the
  // digest lie between t4 and t5, so their time counts towards image conversion.
  std::free(rgb);
  // The matte has one byte per pixel, hence w * h bytes. Each run overwrites the value, so the
  // digest printed is that of the last run.
  s.matte_digest = Digest(alpha.get(), size_t(w) * h);
  auto matte = CQVMatting::convertAlphaToImage(alpha.get(), int32_t(w), int32_t(h));
  auto t5 = Clock::now();
  s.add("image conversion", Ms(t2, t3) + Ms(t4, t5));
  s.add("network", Sum(trace, kNetworkSteps));
  // This is one of the steps already summed in "network"; "solver" and "smoothing" likewise repeat
  // part of the stage before them. They exist for the ratios against the peers and must not be
  // added to the stage totals.
  s.add("network graph", Step(trace, "Run neural network"));
  s.add("trimap and solver", Sum(trace, kSolverSteps));
  s.add("solver", Step(trace, "Solve alpha"));
  s.add("guided filter", Sum(trace, kFilterSteps));
  s.add("smoothing", Step(trace, "Smoothing"));
  s.add("engine total", Ms(t3, t4));

  const CGRect rect = manager->getCropRect(face, spec, photo->size());
  // The matte was built at the photo's own width and height, so one rectangle cuts the same region
  // out of both.
  auto [p, m] = EditProcessManager::cropAndScale(photo, matte, rect, spec);
  auto t6 = Clock::now();
  s.add("crop and scale", Ms(t5, t6));
  s.add("whole preparation", Ms(t0, t6));
  s.add("whole, process CPU", CpuMs() - c0);

  // Timed after t6, so edge filling is reported on its own and is not part of "whole preparation".
  auto cutout = ImageEnhance::enhanceImage(p, m);
  auto t7 = Clock::now();
  if (!cutout) std::exit(1);
  s.add("edge filling", Ms(t6, t7));
}

// tfjs-wasm's median for the selfie graph (its own 256 x 256 input).
double TfjsWasmMs(const cv::Mat& rgb, int threads, int runs) {
  const std::string dir = std::string(KALMORA_CACHE_DIR);
  const std::string input = "/tmp/kalmora_matting_bench_input.f32";
  cv::Mat small, f;
  // The photo is squeezed to a square without keeping its 4:3 shape, as the graph's input shape is
  // fixed at 1,256,256,3.
  cv::resize(rgb, small, cv::Size(256, 256), 0, 0, cv::INTER_AREA);
  small.convertTo(f, CV_32FC3, 1.0 / 255.0);
  FILE* out = std::fopen(input.c_str(), "wb");
  if (!out) return -1;
  // The raw floats go out in one write, which needs the rows to lie without gaps; a matrix freshly
  // allocated by convertTo does. That is 256 * 256 * 3 = 196608 values between 0 and 1.
  std::fwrite(f.ptr<float>(), sizeof(float), size_t(256) * 256 * 3, out);
  std::fclose(out);
  std::ostringstream cmd;
  cmd << "KALMORA_REFERENCE_MODULES=" << dir << "/reference/node_modules node " << KALMORA_SOURCE_DIR
      << "/tools/reference/run.js --model " << dir << "/human-models/models/selfie.json --input " << input
      << " --shape 1,256,256,3 --backend wasm --threads " << threads << " --bench " << runs << " 2>/dev/null";
  FILE* p = popen(cmd.str().c_str(), "r");
  if (!p) return -1;
  char buf[512] = {0};
  std::string text;
  while (std::fgets(buf, sizeof buf, p)) text += buf;
  pclose(p);
  // If node or its script fails, stderr is discarded and the key is absent from the output, which
  // gives -1. The 12 added to the position is the length of the searched key, quotes and colon
  // included, so it must change with the key.
  const size_t at = text.find("\"median_ms\":");
  return at == std::string::npos ? -1 : std::atof(text.c_str() + at + 12);
}

}  // namespace

// For each thread count the stages are measured first and the peers after them, because the peers
// work on the images the last measured run left in the trace.
int main(int argc, char** argv) {
  int runs = 5;
  bool peers = true;
  std::vector<int> threads = {1, 3, 8};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    if (a == "--no-peers") peers = false;
    if (a == "--threads" && i + 1 < argc) {
      // The given list replaces the default counts. Each entry is raised to at least 1, including
      // text that is not a number: "2,,4" gives 2, 1 and 4.
      threads.clear();
      std::stringstream list(argv[++i]);
      for (std::string t; std::getline(list, t, ',');) threads.push_back(std::max(1, std::atoi(t.c_str())));
    }
  }
  cv::Mat rgb;
  auto photo = BenchPhoto(rgb);
  if (!photo) {
    std::fprintf(stderr, "matting_bench: astronaut.png is missing from the cache (run scripts/setup)\n");
    return 1;
  }
  auto spec = VantorProduct::productWithWidth(295, 413);
  std::printf("matting_bench: %d x %d photo from astronaut.png, spec 295 x 413, %d runs, medians in ms\n",
              int(photo->size().width), int(photo->size().height), runs);

  const char* const rows[] = {"face",           "model load",        "network",       "trimap and solver",
                              "guided filter",  "image conversion",  "crop and scale", "whole preparation",
                              "edge filling", "whole, process CPU"};
  for (int t : threads) {
    Stages s;
    qvdm::RunTrace trace;
    PrepareOnce(photo, spec, t, s, trace);  // warm-up
    // Drops the warm-up's samples, so that first-use costs do not enter the medians.
    s = Stages();
    for (int r = 0; r < runs; ++r) PrepareOnce(photo, spec, t, s, trace);
    std::printf("\n%d thread%s (load average %s)\n", t, t == 1 ? "" : "s", LoadAverage().c_str());
    for (const char* row : rows) std::printf("  %-20s %9.1f\n", row, s.median(row));
    std::printf("  (model load and network %.1f; matting %u x %u, band r %u; smoothing %u x %u, radius %d)\n",
                s.median("model load") + s.median("network"), trace.mw, trace.mh, trace.band_radius, trace.sw,
                trace.sh, trace.smooth_radius);
    std::printf("  matte digest %016llx\n", static_cast<unsigned long long>(s.matte_digest));
    if (t == 8 || threads.size() == 1)
      std::printf("  goal: whole preparation under 500 ms on 8 cores: %s\n",
                  s.median("whole preparation") < 500 ? "met" : "not met");
    if (!peers) continue;

    // Peers get at least 5 runs even when --runs asks for fewer. A negative answer means no
    // measurement and is caught below before any ratio is formed.
    const double wasm = TfjsWasmMs(rgb, t, std::max(runs, 5));
    const double ours_net = s.median("network graph");
    if (wasm > 0) {
      std::printf("  peer tfjs-wasm selfie graph 256 x 256: %.1f; our network graph (512 input) %.1f; ratio ours/peer %.2f\n",
                  wasm, ours_net, ours_net / wasm);
    } else {
      std::printf("  peer tfjs-wasm: not available (run scripts/setup)\n");
    }

    // Gives OpenCV's own parallel loops the same thread count as our side. The setting is global
    // and stays in force until the next pass changes it.
    cv::setNumThreads(t);
    // These matrices wrap the trace's buffers without copying, so the trace must not be refilled
    // while they are in use. Sizes are passed as rows, then columns: mh before mw.
    cv::Mat image(int(trace.mh), int(trace.mw), CV_8UC3, trace.matting_rgb.data());
    cv::Mat tri(int(trace.mh), int(trace.mw), CV_8U, trace.trimap.data());
    // Cloned so that the relabelling below does not write into the trace. infoFlow expects 128 for
    // unknown pixels, so every value other than 0 and 255 becomes 128; 1 and 254 both do.
    cv::Mat tri128 = tri.clone();
    tri128.setTo(128, (tri != 0) & (tri != 255));
    cv::Mat info;
    auto a0 = Clock::now();
    // Run once, unlike the other peers, so this figure is a single sample set against the median
    // of our solver. A ratio below 1 means ours took less time.
    cv::alphamat::infoFlow(image, tri128, info);
    auto a1 = Clock::now();
    std::printf("  peer alphamat infoFlow on the same %u x %u image and trimap: %.1f; our solver %.1f; ratio ours/peer %.3f\n",
                trace.mw, trace.mh, Ms(a0, a1), s.median("solver"), s.median("solver") / Ms(a0, a1));

    cv::Mat guide(int(trace.sh), int(trace.sw), CV_8UC3, trace.smooth_rgb.data());
    cv::Mat mask(int(trace.sh), int(trace.sw), CV_8U, trace.smooth_mask.data());
    std::vector<double> gf;
    cv::Mat filtered;
    for (int r = 0; r < std::max(runs, 5); ++r) {
      auto g0 = Clock::now();
      // Uses the radius our own smoothing recorded, so both filters work with the same window. The
      // output matrix is allocated in the first round and reused afterwards; the median keeps that
      // first round from weighing much.
      cv::ximgproc::guidedFilter(guide, mask, filtered, trace.smooth_radius, 10.0);
      gf.push_back(Ms(g0, Clock::now()));
    }
    std::printf("  peer ximgproc guidedFilter on the same %u x %u mask and guide: %.1f; our smoothing %.1f; ratio ours/peer %.2f\n",
                trace.sw, trace.sh, Median(gf), s.median("smoothing"), s.median("smoothing") / Median(gf));
  }
  return 0;
}
