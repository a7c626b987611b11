#pragma once
// The matting engine: a person-segmentation network on qvdnn gives a
// foreground probability, which becomes a trimap at the matting size; the
// alpha solver fills its unknown band, the guided filter smooths the alpha
// at the smooth size, and the result is scaled back to the photo.
//
//   qvdm::DeepMaskEngine engine;
//   if (engine.Init(net, options, 3)) {
//     qvdm::ByteBuffer alpha = engine.Run(rgb, w, h);   // w * h bytes, or empty
//   }
//
// With "QVDM_CPP_MIN_VLOG_LEVEL" set (and not starting with "0") when Init
// runs, Run prints one "<label>: <ms> ms" line per step and a "Total" line.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/matting/SharedBuffer.h"

namespace qvdm {

struct NetConfig {
  std::string device;  // "GPU", else the CPU
  int32_t model_size = 0;
  ByteBuffer model_data;
  std::vector<float> mean;
  std::vector<float> std;
  std::vector<std::string> input_names;
  std::vector<std::string> output_names;
  std::vector<std::string> input_shapes;  // "N,C,H,W"
  std::vector<std::string> output_shapes;
  std::vector<std::string> input_formats;  // "NHWC", "NCHW" or "OIHW"
  std::vector<std::string> output_formats;
};

struct MattingOptions {
  std::string mode;
  uint32_t max_matting_size = 0;
  uint32_t max_smooth_size = 0;
  float morphology_factor = 0.f;
  float smooth_factor = 0.f;
  float trimap_low = 0.f;   // fraction of 255
  float trimap_high = 0.f;  // fraction of 255
};

// What one Run saw, for tests and benchmarks; filled only when asked for.
struct RunTrace {
  std::vector<std::pair<std::string, double>> steps;  // label, milliseconds
  std::vector<uint8_t> probability;                   // fw x fh person probability, 0..255
  int32_t fw = 0, fh = 0;
  uint32_t mw = 0, mh = 0, band_radius = 0;
  std::vector<uint8_t> trimap;      // mw x mh after widening the band
  std::vector<uint8_t> matting_rgb; // mw x mh x 3
  std::vector<uint8_t> solved;      // mw x mh alpha of the solver
  uint32_t sw = 0, sh = 0;
  int32_t smooth_radius = 0;
  std::vector<uint8_t> smooth_mask;  // sw x sh, before filtering
  std::vector<uint8_t> smooth_rgb;   // sw x sh x 3
};

class DeepMaskEngine {
 public:
  DeepMaskEngine();
  ~DeepMaskEngine();
  DeepMaskEngine(const DeepMaskEngine&) = delete;
  DeepMaskEngine& operator=(const DeepMaskEngine&) = delete;

  bool Init(const NetConfig& net, const MattingOptions& options, uint32_t threads);
  // rgb: w * h * 3 bytes, rows unpadded. Empty on failure, with a message.
  ByteBuffer Run(const uint8_t* rgb, uint32_t w, uint32_t h);
  void Reset();

  // Copies of the intermediate images of the next runs go here (nullptr: none).
  void set_trace(RunTrace* trace);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Sizes Run works at: the long side of w x h brought to max_side, each side
// truncated (float arithmetic).
void WorkingSize(uint32_t max_side, uint32_t w, uint32_t h, uint32_t& out_w, uint32_t& out_h);
// The trimap codes: above high 255, below low 0, else 127.
void ThresholdTrimap(uint8_t* trimap, size_t count, uint8_t low, uint8_t high);

}  // namespace qvdm
