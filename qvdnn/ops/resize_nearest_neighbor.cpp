/*
 * Resizes float NCHW images by copying, for each output pixel, one input sample without blending.
 * The target height and width come from a second input tensor, so they are read and checked on
 * each run before the output is resized. An unchanged size is copied whole; otherwise a row map
 * and a column map are computed once and the pool applies them to the planes.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/tensor_checks.h"
#include "qvdnn/ops/resize_common.h"

namespace qvd {
namespace ops {

class ResizeNearestNeighborOp : public ResizeOpBase {
 public:
  // The false keeps the base from reading a "size" argument, which leaves size_ empty. The base's
  // sized steps reject that, so run does its own checks.
  explicit ResizeNearestNeighborOp(OpBuildContext* context) : ResizeOpBase(context, false) {}

  Status run(OpContext* context) override {
    const Tensor* input = this->input(0);
    const Tensor* size = this->input(1);
    Tensor* output = this->output(0);
    // The input's rank, the size tensor and its values are the model's.
    if (input->dim_size() != 4 || size->dim_size() != 1) {
      return invalid("input must be 4-dimensional and size must be 1-dimensional. " +
                     std::to_string(input->dim_size()) + std::to_string(size->dim_size()));
    }
    // One check covers the three tensors because floats and the int32 size values are both 4
    // bytes.
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input, output, size}, 4));
    // Two values are read from the size tensor.
    if (size->dim(0) < 2) return Status(Status::INVALID_ARGS, "size needs two values");
    index_t out_height, out_width;
    {
      // The size tensor stays mapped only while its two values are copied out.
      Tensor::MappingGuard size_guard(size);
      out_height = size->data<int32_t>()[0];
      out_width = size->data<int32_t>()[1];
    }
    if (out_height <= 0 || out_width <= 0) {
      return invalid("the size " + std::to_string(out_height) + " x " + std::to_string(out_width) +
                     " is not positive");
    }
    // Held to the declared output, as the sized resizes are when they are
    // created: a damaged size would otherwise compute and hold gigabytes.
    RETURN_IF_ERROR(check_declared_resize(*operator_def_, out_height, out_width));
    index_t dims[4];
    read_dims(input, false, dims);
    // This must pass before the maps are made: with no rows or columns, limit - 1 would be -1 and
    // index before the plane.
    RETURN_IF_ERROR(check_source(dims));
    const index_t N = dims[0], C = dims[1], H = dims[2], W = dims[3];
    RETURN_IF_ERROR(output->resize({N, C, out_height, out_width}));
    // Nothing to compute, whatever the size: its row and column maps would
    // still be made.
    if (output->size() == 0) return Status::SUCCESS;
    Tensor::MappingGuard input_guard(input);
    Tensor::MappingGuard output_guard(output);
    if (copy_if_same(input, output, dims, out_height, out_width)) return Status::SUCCESS;
    const float* in = input->data<float>();
    float* out = output->mutable_data<float>();
    const float hs = resize_scale(H, out_height, align_corners_);
    const float ws = resize_scale(W, out_width, align_corners_);
    // From 4 rows to 8, output row 4 reads row 2 either way: 4 * 0.5 is 2, and with aligned
    // corners 4 * 3/7 is about 1.71 and rounds to 2. The minimum keeps a product that float
    // rounding pushes too high inside the image.
    auto source = [this](float v, index_t limit) {
      const index_t i = static_cast<index_t>(align_corners_ ? std::round(v) : std::floor(v));
      return std::min(i, limit - 1);
    };
    // The maps depend only on the sizes, so the planes share them and the workers only read them.
    std::vector<index_t> rows(out_height), cols(out_width);
    for (index_t y = 0; y < out_height; ++y) rows[y] = source(hs * y, H);
    for (index_t x = 0; x < out_width; ++x) cols[x] = source(ws * x, W);
    ThreadPool* pool = context->device()->cpu_runtime()->thread_pool();
    // Work is divided by batch and channel, so a single plane is handled by one call.
    pool->compute_2d(
        [&](int64_t b0, int64_t b1, int64_t bs, int64_t c0, int64_t c1, int64_t cs) {
          for (int64_t b = b0; b < b1; b += bs)
            for (int64_t c = c0; c < c1; c += cs) {
              const float* plane = in + (b * C + c) * H * W;
              float* o = out + (b * C + c) * out_height * out_width;
              for (index_t y = 0; y < out_height; ++y)
                for (index_t x = 0; x < out_width; ++x)
                  o[y * out_width + x] = plane[rows[y] * W + cols[x]];
            }
        },
        0, N, 1, 0, C, 1);
    return Status::SUCCESS;
  }
};

// The creation check covers the inputs only, since the size values are known first when run reads
// them.
void register_resize_nearest_neighbor(OpRegistry* op_registry) {
  op_registry->register_op("ResizeNearestNeighbor", CPU, DT_FLOAT,
                           make_op_creator<ResizeNearestNeighborOp>());
  // The image and the size tensor.
  op_registry->register_traits(
      OpTraitsBuilder("ResizeNearestNeighbor").set_arg_validator([](const OperatorDef& op) {
        // Run takes inputs 0 and 1 unconditionally, so the count is settled at creation.
        return check_input_count(op, 2);
      }));
}

}  // namespace ops
}  // namespace qvd
