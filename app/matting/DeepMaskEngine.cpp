/*
 * Turns an RGB photo into an alpha matte of the same size, going through a chain of working sizes.
 * Init checks the configuration and builds the network, solver and filter that Impl keeps. Run
 * then passes the picture through them in a fixed order, each stage reading the buffer the
 * previous one left and freeing it once it is used. The handles, the clock and the trace pointer
 * are shared by successive runs without a lock, so one engine serves one Run at a time. Failures
 * print a message and give an empty buffer, and Run refuses to start until an Init has succeeded.
 */
#include "app/matting/DeepMaskEngine.h"

#include <sys/time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "app/matting/AlphaSolver.h"
#include "app/matting/GuidedFilter.h"
#include "app/matting/ImagePrimitives.h"
#include "qvdnn/library/qvdnn.h"

namespace qvdm {
namespace {

// Widened to 64 bits before the multiplication, because seconds since 1970 times a million do not
// fit in 32.
int64_t NowMicros() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return int64_t(tv.tv_sec) * 1000000 + int64_t(tv.tv_usec);
}

void SetStaticSchedule() {
#ifdef _OPENMP
  // Reaches only loops declared schedule(runtime). A chunk below 1 asks for the default, which for
  // static is one nearly equal range per thread.
  omp_set_schedule(omp_sched_static, 0);
#endif
}

// A request for 0 bytes still allocates one, and nothrow gives null instead of an exception, so
// callers can read a null buffer as out of memory and nothing else.
ByteBuffer NewBytes(size_t n) { return ByteBuffer(new (std::nothrow) uint8_t[n == 0 ? 1 : n]); }

ByteBuffer OutOfMemory() {
  std::fputs("Run error: out of memory.", stderr);
  return {};
}

}  // namespace

// All state that outlives a call. The shapes, names and orders are filled by Init and only read by
// Run; they can be trusted to agree with the network only while ready is true.
struct DeepMaskEngine::Impl {
  int64_t last_stamp = 0;
  bool verbose = false;
  uint32_t max_matting_size = 720;
  uint32_t max_smooth_size = 720;
  uint8_t trimap_low = 100;
  uint8_t trimap_high = 220;
  float smooth_factor = 0.006f;
  float morphology_factor = 0.005f;
  std::shared_ptr<qvd::Engine> network;
  // Solver and filter are held as a pointer to a handle, since their create functions fill the
  // handle in through that pointer.
  std::shared_ptr<AlphaSolverHandle*> solver;
  std::shared_ptr<GuidedFilter*> filter;
  std::vector<float> mean;
  std::vector<float> std;
  std::vector<std::string> input_names;
  std::vector<std::string> output_names;
  std::vector<int32_t> input_orders;
  std::vector<int32_t> output_orders;
  std::vector<std::vector<int64_t>> input_shapes;
  std::vector<std::vector<int64_t>> output_shapes;
  RunTrace* trace = nullptr;
  bool ready = false;  // the last Init succeeded

  // One timing line for the step just finished.
  void Stamp(const char* label) {
    const int64_t now = NowMicros();
    const float ms = float(now - last_stamp) * 0.001f;
    if (verbose) std::printf("%s: %.2f ms\n", label, double(ms));
    if (trace) trace->steps.emplace_back(label, double(ms));
    // Moving the mark forward makes consecutive stamps cover the run without gaps: each line times
    // the work since the previous stamp.
    last_stamp = now;
  }
};

// The scale also enlarges small photos: with max_side 720, 2880 x 1920 gives 0.25 and 720 x 480,
// while 360 x 240 gives 2 and the same 720 x 480. At least one side must be non-zero, or the
// division has no usable result.
void WorkingSize(uint32_t max_side, uint32_t w, uint32_t h, uint32_t& out_w, uint32_t& out_h) {
  const float s = float(max_side) / float(std::max(w, h));
  out_w = uint32_t(s * float(w));
  out_h = uint32_t(s * float(h));
}

// Works in place, and both limits themselves count as unknown: with 100 and 220, 99 becomes 0, 100
// to 220 become 127 and 221 becomes 255.
void ThresholdTrimap(uint8_t* trimap, size_t count, uint8_t low, uint8_t high) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t v = trimap[i];
    trimap[i] = v > high ? 255 : (v < low ? 0 : 127);
  }
}

DeepMaskEngine::DeepMaskEngine() : impl_(new Impl) {
  Reset();
  SetStaticSchedule();
}

// Defined here because the header only declares Impl, and unique_ptr needs the complete type to
// delete it.
DeepMaskEngine::~DeepMaskEngine() = default;

// Releases the network and both handles and clears ready, so Run refuses until the next Init. The
// trace pointer stays set.
void DeepMaskEngine::Reset() {
  Impl& m = *impl_;
  m.max_matting_size = 720;
  m.max_smooth_size = 720;
  m.trimap_low = 100;
  m.trimap_high = 220;
  m.network.reset();
  m.solver.reset();
  m.filter.reset();
  m.mean.clear();
  m.std.clear();
  m.input_orders.clear();
  m.output_orders.clear();
  m.input_names.clear();
  m.output_names.clear();
  m.input_shapes.clear();
  m.output_shapes.clear();
  m.ready = false;
}

// The pointer is borrowed, so the trace must outlive the runs that fill it.
void DeepMaskEngine::set_trace(RunTrace* trace) { impl_->trace = trace; }

bool DeepMaskEngine::Init(const NetConfig& net, const MattingOptions& options, uint32_t threads) {
  Impl& m = *impl_;
  // Cleared first, so that an Init failing at any later check leaves the engine refusing to run,
  // even if an earlier Init had succeeded.
  m.ready = false;
  qvd::EngineConfig config(static_cast<qvd::DeviceType>(ParseDeviceType(net.device)));
  config.set_cpu_thread_policy(int(threads), 3);

  // Without this, a configuration with no model data would keep the previous network and pass the
  // null test below.
  m.network.reset();
  if (net.model_data && net.model_size > 0) {
    m.network = qvd::create_engine_from_buffer(net.model_data.get(), size_t(net.model_size), net.input_names,
                                               net.output_names, config);
  }
  if (!m.network) {
    std::fputs("Load Neural Network Failed.", stderr);
    return false;
  }
#ifdef _OPENMP
  omp_set_num_threads(int(threads));
#endif
  if (net.input_shapes.size() != 1 || net.output_shapes.size() != 1) {
    std::fputs("Segmentation model only support one input and one output.", stderr);
    return false;
  }
  m.input_shapes.assign(1, {});
  m.output_shapes.assign(1, {});
  ParseShape(net.input_shapes[0], m.input_shapes[0]);
  ParseShape(net.output_shapes[0], m.output_shapes[0]);
  m.input_orders.clear();
  m.output_orders.clear();
  // A format missing from the configuration becomes order 0.
  for (size_t i = 0; i < m.input_shapes.size(); ++i)
    m.input_orders.push_back(i < net.input_formats.size() ? ParseDataFormat(net.input_formats[i]) : 0);
  for (size_t i = 0; i < m.output_shapes.size(); ++i)
    m.output_orders.push_back(i < net.output_formats.size() ? ParseDataFormat(net.output_formats[i]) : 0);
  // Run writes a (1, 3, H, W) input from three means and deviations and reads
  // the person plane of a (1, >=2, >=H, >=W) output; anything else would read
  // or write outside the tensors.
  const auto& in = m.input_shapes[0];
  const auto& out = m.output_shapes[0];
  // For example 1,3,512,512 with an output of 1,2,512,512 passes, while an output of 1,1,512,512
  // fails because there is no plane 1 to read. The upper limits bound the buffers Run allocates
  // from these shapes: 2^28 output floats are 1 GiB.
  if (in.size() != 4 || out.size() != 4 || in[0] != 1 || in[1] != 3 || in[2] <= 0 || in[3] <= 0 ||
      out[0] != 1 || out[1] < 2 || out[2] < in[2] || out[3] < in[3] || in[2] * in[3] > (int64_t(1) << 26) ||
      out[1] * out[2] * out[3] > (int64_t(1) << 28) || net.input_names.empty() || net.output_names.empty() ||
      net.mean.size() < 3 || net.std.size() < 3) {
    std::fputs("Segmentation model configuration is not usable.", stderr);
    return false;
  }
  // A mean or deviation that is not a number, or a deviation of 0 or so small
  // that a pixel's value overflows, would feed the network NaN or infinity;
  // an infinite deviation would feed it 0 for every pixel.
  for (int c = 0; c < 3; ++c)
    for (double v : {0.0, 1.0})
      if (!std::isfinite(net.std[c]) ||
          !std::isfinite(static_cast<float>((v - double(net.mean[c])) / double(net.std[c])))) {
        std::fputs("Segmentation model mean or std is not usable.", stderr);
        return false;
      }
  m.mean = net.mean;
  m.std = net.std;
  m.input_names = net.input_names;
  m.output_names = net.output_names;
  (void)options.mode;

  // The deleter has to destroy the handle before deleting the slot that holds it. Assigning to the
  // member also releases the solver of an earlier Init.
  auto* solver_var = new AlphaSolverHandle*(nullptr);
  alpha_solver_create(solver_var, 1, int32_t(threads));
  m.solver = std::shared_ptr<AlphaSolverHandle*>(solver_var, [](AlphaSolverHandle** h) {
    alpha_solver_destroy(h);
    delete h;
  });
  auto* filter_var = new GuidedFilter*(nullptr);
  guided_filter_create(filter_var);
  m.filter = std::shared_ptr<GuidedFilter*>(filter_var, [](GuidedFilter** h) {
    guided_filter_destroy(h);
    delete h;
  });
  guided_filter_set_threads(m.filter.get(), int32_t(threads));

  m.max_matting_size = options.max_matting_size;
  m.max_smooth_size = options.max_smooth_size;
  m.smooth_factor = options.smooth_factor;
  m.morphology_factor = options.morphology_factor;
  // The fraction must lie in 0..1 to fit a byte; the product is truncated, so 0.5 gives 127.
  m.trimap_low = uint8_t(int(options.trimap_low * 255.f));
  m.trimap_high = uint8_t(int(options.trimap_high * 255.f));

  const char* level = std::getenv("QVDM_CPP_MIN_VLOG_LEVEL");
  if (level && level[0] != '0') m.verbose = true;
  m.ready = true;
  return true;
}

// Memory refused past the checked buffers (a resize's rows, the solver's
// lists) is the same out-of-memory answer, not an exception for the caller.
ByteBuffer DeepMaskEngine::Run(const uint8_t* rgb, uint32_t w, uint32_t h) try {
  Impl& m = *impl_;
  if (!m.ready) {
    std::fputs("Run error: the engine is not initialised.", stderr);
    return {};
  }
  // The sizes stay 0 for a photo under 2 px on a side, so the check below refuses it and
  // WorkingSize never divides by zero.
  uint32_t mw = 0, mh = 0, sw = 0, sh = 0;
  if (w >= 2 && h >= 2) {
    WorkingSize(m.max_matting_size, w, h, mw, mh);
    WorkingSize(m.max_smooth_size, w, h, sw, sh);
  }
  // Every resize needs a source of at least 2 x 2.
  if (!rgb || mw < 2 || mh < 2 || sw < 2 || sh < 2) {
    std::fputs("Run error: the photo is too small or too narrow.", stderr);
    return {};
  }
  RunTrace* trace = m.trace;
  // Clears what an earlier run left; a run that fails midway leaves only the stages it reached.
  if (trace) *trace = RunTrace();

  m.last_stamp = NowMicros();
  const int64_t start = m.last_stamp;

  int32_t fw = 0, fh = 0, ox = 0, oy = 0;
  // fw x fh is the photo's fitted size inside the network input and (ox, oy) its offset there; the
  // same four values locate the photo again in the output.
  FloatBuffer input = GenerateInputTensor(rgb, w, h, m.input_shapes[0], m.mean, m.std, fw, fh, ox, oy);
  const std::vector<int64_t>& oshape = m.output_shapes[0];
  const size_t out_count = size_t(oshape[0] * oshape[1] * oshape[2] * oshape[3]);
  FloatBuffer output(new (std::nothrow) float[out_count]);
  // A photo so thin that its fitted side in the network input is under 2 px
  // leaves nothing to resize the probability from.
  if (input && (fw < 2 || fh < 2)) {
    std::fputs("Run error: the photo is too small or too narrow.", stderr);
    return {};
  }
  if (!input || !output) return OutOfMemory();
  std::map<std::string, qvd::EngineTensor> inputs, outputs;
  // The tensor's pointer shares ownership with the local buffer, so no pixels are copied here.
  inputs.emplace(m.input_names[0], qvd::EngineTensor(m.input_shapes[0], std::shared_ptr<float>(input, input.get()),
                                                     static_cast<qvd::DataOrder>(m.input_orders[0])));
  outputs.emplace(m.output_names[0], qvd::EngineTensor(oshape, std::shared_ptr<float>(output, output.get()),
                                                       static_cast<qvd::DataOrder>(m.output_orders[0])));
  m.Stamp("Generate input tensor");

  const qvd::Status status = m.network->run(inputs, &outputs);
  // Both the map entry and the local pointer must let go before the input memory can be freed; the
  // output is handled the same way further down.
  inputs.clear();
  input.reset();
  if (status.code() != qvd::Status::SUCCESS) {
    std::fputs("Failed at run model.", stderr);
    return {};
  }
  m.Stamp("Run neural network");

  const int64_t H = oshape[2], W = oshape[3];
  ByteBuffer prob = NewBytes(size_t(fw) * size_t(fh));
  if (!prob) return OutOfMemory();
  {
    // Skips plane 0 to reach plane 1: for a 512 x 512 output that is 262144 floats in.
    const float* person = outputs.at(m.output_names[0]).data().get() + H * W;
    for (int32_t y = 0; y < fh; ++y) {
      // Reads only the part the photo covered, leaving the padding out. With W 512, oy 128 and ox
      // 0, the first row starts at float 65536 of the plane.
      const float* row = person + (int64_t(oy) + y) * W + ox;
      // Expects a probability in 0..1 and truncates: 0.5 is stored as 127 and 1.0 as 255.
      for (int32_t x = 0; x < fw; ++x) prob[size_t(y) * fw + x] = uint8_t(int(row[x] * 255.0f));
    }
  }
  outputs.clear();
  output.reset();
  if (trace) {
    trace->probability.assign(prob.get(), prob.get() + size_t(fw) * fh);
    trace->fw = fw;
    trace->fh = fh;
  }
  m.Stamp("Post-process output tensor");

  const size_t mcount = size_t(mw) * mh;
  ByteBuffer trimap = NewBytes(mcount);
  ByteBuffer image = NewBytes(mcount * 3);
  if (!trimap || !image) return OutOfMemory();
  m.Stamp("Prepare matting buffer");

  // The trimap buffer first holds the scaled probability. Scaling has to come before thresholding,
  // since interpolating finished codes would mix 0 and 255 into values that are not codes.
  ResizeGray(prob.get(), uint32_t(fw), uint32_t(fh), trimap.get(), mw, mh);
  prob.reset();
  m.Stamp("Resize unknown region");

  ResizeRGB(rgb, w, h, image.get(), mw, mh);
  m.Stamp("Resize input pixels");

  ThresholdTrimap(trimap.get(), mcount, m.trimap_low, m.trimap_high);
  m.Stamp("Fit unknown threshold");

  // With a factor of 0.005, 720 x 540 gives 2.7 and so a radius of 2; a short side of 150 gives
  // 0.75, truncated to 0, and the band is not widened.
  const uint32_t r = uint32_t(m.morphology_factor * float(std::min(mw, mh)));
  if (r > 0) {
    ByteBuffer eroded = Erode(trimap.get(), mw, mh, r);
    m.Stamp("Morphology erode");
    ByteBuffer dilated = Dilate(trimap.get(), mw, mh, r);
    m.Stamp("Morphology dilate");
    if (!eroded || !dilated) return OutOfMemory();
    // Minimum and maximum agree only where the whole neighbourhood has one code, so pixels near a
    // border between codes become unknown. The trimap is changed only now because both passes had
    // to read it unmodified.
    for (size_t i = 0; i < mcount; ++i)
      if (eroded[i] != dilated[i]) trimap[i] = 127;
    m.Stamp("Expand unknown regions");
  }
  if (trace) {
    trace->mw = mw;
    trace->mh = mh;
    trace->band_radius = r;
    trace->trimap.assign(trimap.get(), trimap.get() + mcount);
    trace->matting_rgb.assign(image.get(), image.get() + mcount * 3);
  }

  AlphaSolverHandle** solver = m.solver.get();
  // The handle is reused from run to run: size, image and trimap are set anew before solving, and
  // the alpha is taken out before the reset.
  alpha_solver_init(solver, int32_t(mw), int32_t(mh));
  alpha_solver_set_input_bgr(solver, image.get(), int32_t(mw), int32_t(mh), int32_t(mw * 3));
  alpha_solver_set_trimap(solver, trimap.get(), int32_t(mw), int32_t(mh), 1, int32_t(mw));
  alpha_solver_solve(solver);
  ByteBuffer alpha = alpha_solver_get_alpha(solver);
  alpha_solver_reset(solver);
  trimap.reset();
  image.reset();
  if (!alpha) return OutOfMemory();
  if (trace) trace->solved.assign(alpha.get(), alpha.get() + mcount);
  m.Stamp("Solve alpha");

  // With a factor of 0.006, a short side of 540 gives 3. A side of 100 gives 0, raised to 1, so
  // smoothing is never skipped the way the band widening can be.
  int32_t radius = int32_t(m.smooth_factor * float(std::min(sw, sh)));
  if (radius <= 1) radius = 1;
  const size_t scount = size_t(sw) * sh;
  ByteBuffer smooth_mask = NewBytes(scount);
  ByteBuffer smooth_image = NewBytes(scount * 3);
  if (!smooth_mask || !smooth_image) return OutOfMemory();
  m.Stamp("Prepare smooth buffer");

  ResizeGray(alpha.get(), mw, mh, smooth_mask.get(), sw, sh);
  alpha.reset();
  m.Stamp("Resize smooth mask");

  // The guide is scaled from the photo itself, not from the matting image, so it keeps detail when
  // the smooth size is the larger one.
  ResizeRGB(rgb, w, h, smooth_image.get(), sw, sh);
  m.Stamp("Resize smooth image");
  if (trace) {
    trace->sw = sw;
    trace->sh = sh;
    trace->smooth_radius = radius;
    trace->smooth_mask.assign(smooth_mask.get(), smooth_mask.get() + scount);
    trace->smooth_rgb.assign(smooth_image.get(), smooth_image.get() + scount * 3);
  }

  ByteBuffer filtered =
      guided_filter_run(m.filter.get(), smooth_mask.get(), smooth_image.get(), int32_t(sw), int32_t(sh), radius, 10.0);
  smooth_mask.reset();
  smooth_image.reset();
  if (!filtered) return OutOfMemory();
  m.Stamp("Smoothing");

  // Widened before multiplying, as w * h can exceed 32 bits.
  ByteBuffer result = NewBytes(size_t(w) * h);
  if (!result) return OutOfMemory();
  ResizeGray(filtered.get(), sw, sh, result.get(), w, h);
  filtered.reset();
  m.Stamp("Output");

  // Putting the mark back to the start makes the last stamp measure the whole run.
  m.last_stamp = start;
  m.Stamp("Total");
  return result;
} catch (const std::bad_alloc&) {
  // The exception may have struck midway through a solve, so the solver is reset before the next
  // Run uses it. Run's own buffers were already released by unwinding.
  alpha_solver_reset(impl_->solver.get());
  return OutOfMemory();
}

}  // namespace qvdm
