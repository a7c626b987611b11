#ifndef QVDNN_OPS_RESIZE_COMMON_H_
#define QVDNN_OPS_RESIZE_COMMON_H_

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qvdnn/core/arg_accessor.h"
#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

// Input coordinate per output step.
inline float resize_scale(int64_t in, int64_t out, bool align_corners) {
  return align_corners && out > 1 ? static_cast<float>(in - 1) / static_cast<float>(out - 1)
                                  : static_cast<float>(in) / static_cast<float>(out);
}

struct LinearTap {
  int64_t lower;
  int64_t upper;
  float fraction;
};

// out + 1 taps; the last is {0, 0, 0}.
inline std::vector<LinearTap> linear_taps(int64_t out, int64_t in, float scale) {
  std::vector<LinearTap> taps(out + 1, LinearTap{0, 0, 0.f});
  for (int64_t i = 0; i < out; ++i) {
    const float v = scale * static_cast<float>(i);
    int64_t lower = static_cast<int64_t>(v);
    if (lower > in - 1) lower = in - 1;  // never past the last source row
    taps[i].lower = lower;
    taps[i].upper = lower + 1 < in - 1 ? lower + 1 : in - 1;
    taps[i].fraction = v - static_cast<float>(lower);
  }
  return taps;
}

// The half-pixel rule (an extension of the "half_pixel_centers" argument,
// which the converter sets for TensorFlow's half-pixel resizes): output i
// samples the input at (i + 0.5) * scale - 0.5, clamped to the first and
// last sample. out + 1 taps; the last is {0, 0, 0}.
inline std::vector<LinearTap> half_pixel_taps(int64_t out, int64_t in, float scale) {
  std::vector<LinearTap> taps(out + 1, LinearTap{0, 0, 0.f});
  for (int64_t i = 0; i < out; ++i) {
    const float v = scale * (static_cast<float>(i) + 0.5f) - 0.5f;
    const float f = std::floor(v);
    int64_t lower = f < 0.f ? 0 : static_cast<int64_t>(f);
    if (lower > in - 1) lower = in - 1;
    taps[i].lower = lower;
    taps[i].upper = f < 0.f ? 0 : (lower + 1 < in - 1 ? lower + 1 : in - 1);
    taps[i].fraction = v - f;
  }
  return taps;
}

// A resize to height x width where the model declares the output's shape
// (4-D, every dimension known): its height and width in either data order.
inline Status check_declared_resize(const OperatorDef& op, int64_t height, int64_t width) {
  if (op.output_shape.empty() || op.output_shape[0] == nullptr) return Status::SUCCESS;
  const std::vector<int64_t>& dims = op.output_shape[0]->dims;
  if (dims.size() != 4) return Status::SUCCESS;
  for (int64_t d : dims)
    if (d <= 0) return Status::SUCCESS;  // unknown or empty: nothing to hold it to
  if ((height == dims[1] && width == dims[2]) || (height == dims[2] && width == dims[3]))
    return Status::SUCCESS;
  return invalid_op(op.name, "\"size\" [" + std::to_string(height) + ", " + std::to_string(width) +
                                 "] is not the declared output's height and width");
}

// The creation check of the operators with a "size" argument: two values
// from 1 to 2^31 - 1 (the run stops the program on others) and, where the
// model declares the output's shape, its height and width in either data
// order: a damaged size of millions of columns would otherwise make a
// model of a few kilobytes compute and hold gigabytes before the engine
// refuses the output as larger than declared.
inline Status validate_size_arg(const OperatorDef& op) {
  bool sized = false;
  for (const auto& a : op.arg) sized = sized || a->name == "size";
  if (!sized) return invalid_op(op.name, "no \"size\"");
  RETURN_IF_ERROR(check_ints_arg(op, "size", {2}, 1, (int64_t{1} << 31) - 1));
  const std::vector<int64_t> size = ArgAccessor(op).get_repeated<int64_t>("size", {});
  return check_declared_resize(op, size[0], size[1]);
}

// Arguments and steps shared by the resize operators.
class ResizeOpBase : public Operator {
 protected:
  explicit ResizeOpBase(OpBuildContext* context, bool sized = true)
      : Operator(context),
        align_corners_(get_arg<bool>("align_corners", false)),
        size_(sized ? get_repeated_arg<int64_t>("size", {-1, -1}) : std::vector<int64_t>{}) {}

  // Checks the "size" argument and the input, reads [N, C, H, W] (stored
  // NHWC when nhwc is set) and resizes the output to the requested size.
  Status prepare_sized(const Tensor* input, Tensor* output, bool nhwc, index_t dims[4], index_t& out_height,
                       index_t& out_width) {
    // What a damaged model makes of the size or the input fails the run.
    if (size_.size() != 2) return Status(Status::INVALID_ARGS, "\"size\" must hold 2 values");
    if (input->dim_size() != 4) {
      return Status(Status::INVALID_ARGS, "input must be 4-dimensional." + std::to_string(input->dim_size()));
    }
    out_height = size_[0];
    out_width = size_[1];
    if (out_height <= 0 || out_width <= 0) return Status(Status::INVALID_ARGS, "\"size\" must be positive");
    read_dims(input, nhwc, dims);
    RETURN_IF_ERROR(check_source(dims));
    if (nhwc) return output->resize({dims[0], out_height, out_width, dims[1]});
    return output->resize({dims[0], dims[1], out_height, out_width});
  }

  static void read_dims(const Tensor* input, bool nhwc, index_t dims[4]) {
    dims[0] = input->dim(0);
    dims[1] = input->dim(nhwc ? 3 : 1);
    dims[2] = input->dim(nhwc ? 1 : 2);
    dims[3] = input->dim(nhwc ? 2 : 3);
  }

  // An image without rows or columns has no sample to take for an output
  // pixel (the taps would index before its start).
  Status check_source(const index_t dims[4]) const {
    if ((dims[2] == 0 || dims[3] == 0) && dims[0] != 0 && dims[1] != 0)
      return invalid("the input image has no rows or columns to resize");
    return Status::SUCCESS;
  }

  // An unchanged size is a plain copy whatever the corner rule.
  static bool copy_if_same(const Tensor* input, Tensor* output, const index_t dims[4], index_t out_h,
                           index_t out_w) {
    if (out_h != dims[2] || out_w != dims[3]) return false;
    std::memcpy(output->raw_mutable_data(), input->raw_data(), static_cast<size_t>(input->raw_size()));
    return true;
  }

  // The common run of the sized operators: checks, output resize, the copy
  // of an unchanged size, then interpolate(in, out, N, C, H, W, out_h, out_w, pool).
  template <typename T, typename F>
  Status run_sized(OpContext* context, bool nhwc, F interpolate) {
    const Tensor* input = this->input(0);
    Tensor* output = this->output(0);
    index_t dims[4], out_height, out_width;
    // The kernel reads and writes elements of T.
    RETURN_IF_ERROR(
        check_element_size(operator_def_->name, {input, output}, static_cast<int32_t>(sizeof(T))));
    RETURN_IF_ERROR(prepare_sized(input, output, nhwc, dims, out_height, out_width));
    // Nothing to compute, whatever the size: its taps would still be made.
    if (output->size() == 0) return Status::SUCCESS;
    Tensor::MappingGuard input_guard(input);
    Tensor::MappingGuard output_guard(output);
    if (copy_if_same(input, output, dims, out_height, out_width)) return Status::SUCCESS;
    interpolate(input->data<T>(), output->mutable_data<T>(), dims[0], dims[1], dims[2], dims[3], out_height,
                out_width, context->device()->cpu_runtime()->thread_pool());
    return Status::SUCCESS;
  }

  bool align_corners_;
  std::vector<int64_t> size_;
};

}  // namespace ops
}  // namespace qvd

#endif  // QVDNN_OPS_RESIZE_COMMON_H_
