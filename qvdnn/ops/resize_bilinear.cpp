/*
 * Resizes images by blending the four nearest input samples, with one kernel for float NCHW data
 * and one for uint8 NHWC data. Both turn each output row and column into a pair of input indices
 * and a fraction, then blend horizontally and vertically across the thread pool. The float kernel
 * keeps these taps between runs and expands input rows into per-thread buffers that neighbouring
 * output rows share. The uint8 kernel makes its taps on each run that has to interpolate, and
 * rounds the result back to bytes.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/arm/vec8.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/resize_common.h"

namespace qvd {
namespace ops {

// Only the float and uint8_t specializations are defined, so creating the operator for another
// type does not compile.
template <typename T>
class ResizeBilinearOp;

// Float, NCHW. Two extensions that no model of the original format carries:
// "half_pixel_centers" (TensorFlow's half-pixel sampling, see
// half_pixel_taps) and "with_complement", which writes (1 - v, v): 2 x C
// output channels, the complements first, in the same pass.
template <>
class ResizeBilinearOp<float> : public ResizeOpBase {
 public:
  explicit ResizeBilinearOp(OpBuildContext* context)
      : ResizeOpBase(context),
        half_pixel_(get_arg<bool>("half_pixel_centers", false)),
        with_complement_(get_arg<bool>("with_complement", false)) {}

  Status run(OpContext* context) override {
    const Tensor* input = this->input(0);
    Tensor* output = this->output(0);
    index_t dims[4], out_height, out_width;
    // The kernel reads and writes floats.
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input, output}, 4));
    RETURN_IF_ERROR(prepare_sized(input, output, false, dims, out_height, out_width));
    const index_t N = dims[0], C = dims[1], H = dims[2], W = dims[3];
    // The base has sized the output for C channels; the complements need as many again.
    if (with_complement_) RETURN_IF_ERROR(output->resize({N, 2 * C, out_height, out_width}));
    // Past this point no dimension is zero, so dividing by C below is defined and each tap has a
    // sample to read.
    if (output->size() == 0) return Status::SUCCESS;
    Tensor::MappingGuard input_guard(input);
    Tensor::MappingGuard output_guard(output);
    // A plain copy would leave the complement half unwritten, so that mode interpolates even at an
    // unchanged size.
    if (!with_complement_ && copy_if_same(input, output, dims, out_height, out_width)) return Status::SUCCESS;
    // The taps depend only on the sizes: a net's every run reuses them (made
    // on the calling thread while the pool waits, they were most of this
    // operator's serial time).
    if (H != taps_for_[0] || W != taps_for_[1] || out_height != taps_for_[2] || out_width != taps_for_[3]) {
      // The corner and half-pixel settings also shape the taps, but they are set in the
      // constructor, so the sizes alone serve as the key.
      const float hs = resize_scale(H, out_height, align_corners_), ws = resize_scale(W, out_width, align_corners_);
      // Going from 4 to 8 rows, output row 1 samples 0.5 under the plain rule and 0.25 under the
      // half-pixel rule. Half-pixel row 0 falls at -0.25 and gets lower = upper = 0, so its
      // fraction of 0.75 has no effect.
      ys_ = half_pixel_ ? half_pixel_taps(out_height, H, hs) : linear_taps(out_height, H, hs);
      xs_ = half_pixel_ ? half_pixel_taps(out_width, W, ws) : linear_taps(out_width, W, ws);
      // The taps interleave indices and fractions; the vector loop needs the fractions side by
      // side to load eight at once.
      fractions_.resize(static_cast<size_t>(out_width));
      for (index_t x = 0; x < out_width; ++x) fractions_[x] = xs_[x].fraction;
      taps_for_[0] = H, taps_for_[1] = W, taps_for_[2] = out_height, taps_for_[3] = out_width;
    }
    // The members are filled before the pool starts, and the workers only read them.
    const std::vector<LinearTap>& ys = ys_;
    const std::vector<LinearTap>& xs = xs_;
    const std::vector<float>& fractions = fractions_;
    const float* in = input->data<float>();
    float* out = output->mutable_data<float>();
    const bool complement = with_complement_;
    // Bands of rows of every plane, so that one plane (a mask) still spreads.
    ThreadPool* pool = context->device()->cpu_runtime()->thread_pool();
    pool->compute_rows(
        [&](int64_t y0, int64_t y1, int64_t p0, int64_t p1) {
          // Each input row expanded to the output columns' left and right
          // samples, kept for the next output row that reads it.
          thread_local std::vector<float> rows;
          // The buffer stays with the thread between bands, so it may hold rows of another plane
          // or run. Its four parts are left 0, left 1's pair and so on, as set below; the pointers
          // are taken after the resize because it can move the storage.
          rows.resize(static_cast<size_t>(4 * out_width + 16));
          float* left[2] = {rows.data(), rows.data() + 2 * out_width};
          float* right[2] = {rows.data() + out_width, rows.data() + 3 * out_width};
          for (int64_t p = p0; p < p1; ++p) {
            const index_t b = p / C, c = p % C;
            const float* plane = in + p * H * W;
            // Each batch has 2 * C output planes in complement mode. With C = 3, p = 4 is batch 1,
            // channel 1: its values go to plane 10 and its complements to plane 7.
            float* value = out + (complement ? (b * 2 * C + C + c) : p) * out_height * out_width;
            float* rest = complement ? out + (b * 2 * C + c) * out_height * out_width : nullptr;
            // Row numbers repeat from plane to plane, so the slots are marked empty for each
            // plane; -1 matches no row.
            index_t held[2] = {-1, -1};
            // Fills a slot with row r sampled at the output columns, unless the slot already holds
            // that row.
            auto expanded = [&](index_t r, int slot) {
              if (held[slot] != r) {
                const float* src = plane + r * W;
                for (index_t x = 0; x < out_width; ++x) {
                  left[slot][x] = src[xs[x].lower];
                  right[slot][x] = src[xs[x].upper];
                }
                held[slot] = r;
              }
            };
            for (index_t y = y0; y < y1; ++y) {
              // The top row goes to the slot that holds it already, if any.
              const int ts = held[1] == ys[y].lower ? 1 : 0;
              // Moving from input rows 0 and 1 to rows 1 and 2, slot 1 already holds row 1 and
              // becomes the top, and only row 2 is expanded, over row 0. The top must be settled
              // first, so that the bottom takes the other slot.
              expanded(ys[y].lower, ts);
              expanded(ys[y].upper, 1 - ts);
              const float* tl = left[ts];
              const float* tr = right[ts];
              const float* bl = left[1 - ts];
              const float* br = right[1 - ts];
              // At an image edge both slots hold the same row, so reading one of them gives the
              // same result.
              if (ys[y].upper == ys[y].lower) {
                bl = tl;
                br = tr;
              }
              const float fy = ys[y].fraction;
              float* o = value + y * out_width;
              float* q = rest ? rest + y * out_width : nullptr;
              index_t x = 0;
              for (; x + 8 <= out_width; x += 8) {
                const arm::Vec8 fx = arm::v8_load(fractions.data() + x);
                const arm::Vec8 vtl = arm::v8_load(tl + x), vbl = arm::v8_load(bl + x);
                // The top blend is t, and the bottom blend minus t is scaled by fy and added to
                // it. With top samples 10 and 20, bottom samples 30 and 40 and both fractions 0.5,
                // t is 15, the difference 20 and the result 25.
                const arm::Vec8 t = arm::v8_fma(arm::v8_sub(arm::v8_load(tr + x), vtl), fx, vtl);
                const arm::Vec8 v = arm::v8_fma(
                    arm::v8_fma(arm::v8_sub(arm::v8_load(br + x), vbl), fx, arm::v8_sub(vbl, t)),
                    arm::v8_set1(fy), t);
                arm::v8_store(o + x, v);
                if (q) arm::v8_store(q + x, arm::v8_sub(arm::v8_set1(1.f), v));
              }
              // The columns left over from the groups of eight: for a width of 20, columns 16 to
              // 19. The arithmetic mirrors the vector loop, so change both together.
              for (; x < out_width; ++x) {
                const float fx = fractions[x];
                const float t = std::fma(tr[x] - tl[x], fx, tl[x]);
                const float v = std::fma(std::fma(br[x] - bl[x], fx, bl[x] - t), fy, t);
                o[x] = v;
                if (q) q[x] = 1.f - v;
              }
            }
          }
        },
        out_height, N * C);
    return Status::SUCCESS;
  }

 private:
  bool half_pixel_;
  bool with_complement_;
  // The sizes the taps were made for; -1 equals no real size, so the first run that interpolates
  // builds them.
  index_t taps_for_[4] = {-1, -1, -1, -1};  // H, W, output height and width
  std::vector<LinearTap> ys_, xs_;
  std::vector<float> fractions_;
};

// Channels are interleaved here, so one pair of taps serves the C neighbouring bytes of a pixel.
template <>
class ResizeBilinearOp<uint8_t> : public ResizeOpBase {
 public:
  explicit ResizeBilinearOp(OpBuildContext* context) : ResizeOpBase(context) {}

  Status run(OpContext* context) override {
    return run_sized<uint8_t>(context, true, [this](const uint8_t* in, uint8_t* out, index_t N, index_t C, index_t H, index_t W,
                                             index_t out_height, index_t out_width, ThreadPool* pool) {
    const auto ys = linear_taps(out_height, H, resize_scale(H, out_height, align_corners_));
    const auto xs = linear_taps(out_width, W, resize_scale(W, out_width, align_corners_));
    for (index_t b = 0; b < N; ++b) {
      const uint8_t* img = in + b * H * W * C;
      uint8_t* o = out + b * out_height * out_width * C;
      // Batches run one after another; the rows of each are shared among the threads.
      pool->compute_1d(
          [&](int64_t y0, int64_t y1, int64_t ystep) {
            for (int64_t y = y0; y < y1; y += ystep) {
              const float fy = ys[y].fraction;
              for (index_t x = 0; x < out_width; ++x) {
                const float fx = xs[x].fraction;
                for (index_t c = 0; c < C; ++c) {
                  const float tl = img[(ys[y].lower * W + xs[x].lower) * C + c];
                  const float tr = img[(ys[y].lower * W + xs[x].upper) * C + c];
                  const float bl = img[(ys[y].upper * W + xs[x].lower) * C + c];
                  const float br = img[(ys[y].upper * W + xs[x].upper) * C + c];
                  const float t = std::fma(fx, tr - tl, tl);
                  const float v = std::fma(std::fma(fx, br - bl, bl - t), fy, t);
                  // Halves round away from zero, so 127.5 becomes 128. The clamp comes before the
                  // cast because converting an out-of-range float to uint8_t is undefined.
                  o[(y * out_width + x) * C + c] =
                      static_cast<uint8_t>(std::clamp(std::round(v), 0.f, 255.f));
                }
              }
            }
          },
          0, out_height, 1, 0, -1);
    }
    });
  }
};

// Both element types share one name and one creation check of the "size" argument.
void register_resize_bilinear(OpRegistry* op_registry) {
  op_registry->register_op("ResizeBilinear", CPU, DT_FLOAT,
                           make_op_creator<ResizeBilinearOp<float>>());
  op_registry->register_op("ResizeBilinear", CPU, DT_UINT8,
                           make_op_creator<ResizeBilinearOp<uint8_t>>());
  op_registry->register_traits(OpTraitsBuilder("ResizeBilinear").set_arg_validator(validate_size_arg));
}

}  // namespace ops
}  // namespace qvd
