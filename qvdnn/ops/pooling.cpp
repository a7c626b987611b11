#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <memory>
#include <vector>

#include "qvdnn/ops/arm/vec8.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/conv_pool_2d_base.h"
#include "qvdnn/ops/common/map_guards.h"
#include "qvdnn/ops/common/tensor_checks.h"
#include "qvdnn/utils/logging.h"
#include "qvdnn/utils/thread_pool.h"

namespace qvd {
namespace ops {

enum class PoolingType {
  AVG = 1,
  MAX = 2,
};

// 0 rounds the output size down; any other value rounds it up.
enum class RoundMode {
  FLOOR = 0,
  CEIL = 1,
};

class PoolingOpBase : public ConvPool2dBase {
 public:
  explicit PoolingOpBase(OpBuildContext* context)
      : ConvPool2dBase(context),
        kernels_(get_repeated_arg<int>("kernels", {})),
        pooling_type_(get_arg<int>("pooling_type", static_cast<int>(PoolingType::AVG))),
        round_mode_(get_arg<int>("round_mode", static_cast<int>(RoundMode::CEIL))) {}

 protected:
  Status check_pool_args(const Tensor* input, const Tensor* output, int32_t element_size) const {
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input, output}, element_size));
    RETURN_IF_ERROR(check_args());
    if (kernels_.size() != 2 || kernels_[0] < 1 || kernels_[1] < 1) {
      return invalid("\"kernels\" must hold two values >= 1");
    }
    return check_rank(operator_def_->name, input, "input", 4);
  }

  // Output shape and total paddings for the given data and filter orders.
  Status pooled_shape(const Tensor* input, DataOrder input_order,
                      const std::vector<index_t>& filter_shape, DataOrder filter_order,
                      std::vector<index_t>* output_shape, int* paddings) const {
    output_shape->assign(4, 0);
    if (paddings_.empty()) {
      calc_padding_and_output_size(input->shape().data(), input_order, filter_shape.data(),
                                   filter_order, dilations_.data(), strides_.data(), padding_type_,
                                   output_shape->data(), paddings);
    } else {
      paddings[0] = paddings_[0];
      paddings[1] = paddings_[1];
      calc_output_size(input->shape().data(), input_order, filter_shape.data(), filter_order,
                       paddings, dilations_.data(), strides_.data(), round_mode_,
                       output_shape->data());
    }
    return check_window_output(operator_def_->name, *output_shape);
  }

  // Work allowed per element of input and output (a 15 x 15 window is 225).
  static constexpr double kMaxTapsPerElement = 256;

  struct Span {
    index_t first;  // first input index inside
    index_t count;  // taps inside
  };
  // For each output position: the window's taps o * stride - before + k * dilation
  // (k < size) that fall in [0, n).
  static std::vector<Span> spans(index_t out, index_t n, int size, int stride, int dilation, int before) {
    std::vector<Span> s(static_cast<size_t>(out));
    for (index_t o = 0; o < out; ++o) {
      const index_t start = o * stride - before;
      index_t k0 = start >= 0 ? 0 : (-start + dilation - 1) / dilation;
      index_t k1 = n - 1 - start < 0 ? 0 : std::min<index_t>(size, (n - 1 - start) / dilation + 1);
      if (k1 < k0) k1 = k0;
      s[o] = {start + k0 * dilation, k1 - k0};
    }
    return s;
  }
  // Refuses a window that would read more than the allowed taps.
  Status check_window_work(const std::vector<Span>& rows, const std::vector<Span>& cols, index_t planes,
                           const Tensor* input, const Tensor* output) const {
    double taps = 0;
    for (const Span& r : rows)
      for (const Span& c : cols) taps += static_cast<double>(r.count) * static_cast<double>(c.count);
    taps *= static_cast<double>(planes);
    return check_work(operator_def_->name, taps, static_cast<double>(input->size() + output->size()),
                      kMaxTapsPerElement,
                      "a " + std::to_string(kernels_[0]) + "x" + std::to_string(kernels_[1]) +
                          " window over these sizes");
  }

  std::vector<int> kernels_;
  int pooling_type_;
  int round_mode_;
};

template <typename T>
class PoolingOp;

template <>
class PoolingOp<float> : public PoolingOpBase {
 public:
  explicit PoolingOp(OpBuildContext* context) : PoolingOpBase(context) {}

  Status run(OpContext* context) override {
    const Tensor* input = this->input(0);
    Tensor* output_tensor = this->outputs_[0];
    RETURN_IF_ERROR(check_pool_args(input, output_tensor, 4));
    const index_t channels = input->dim(1);
    const std::vector<index_t> filter_shape = {channels, channels, kernels_[0], kernels_[1]};
    std::vector<index_t> output_shape;
    int paddings[2] = {0, 0};
    RETURN_IF_ERROR(pooled_shape(input, DataOrder::NCHW, filter_shape, DataOrder::OIHW,
                                 &output_shape, paddings));
    RETURN_IF_ERROR(output_tensor->resize(output_shape));
    if (pooling_type_ != static_cast<int>(PoolingType::AVG) &&
        pooling_type_ != static_cast<int>(PoolingType::MAX)) {
      CHECK(false, "not implemented");
    }

    TensorMapGuards guards({input, output_tensor});
    const float* in = input->data<float>();
    float* out = output_tensor->mutable_data<float>();
    const index_t in_h = input->dim(2), in_w = input->dim(3);
    const index_t out_h = output_shape[2], out_w = output_shape[3];
    const int kh = kernels_[0], kw = kernels_[1];
    const int sh = strides_[0], sw = strides_[1];
    const int dh = dilations_[0], dw = dilations_[1];
    const int top = paddings[0] / 2, left = paddings[1] / 2;
    const bool is_max = pooling_type_ == static_cast<int>(PoolingType::MAX);
    // The taps of each output row and column that fall inside the input:
    // padding cells are never read, so a window is walked only where it
    // meets the input, and the whole work is bounded before it starts.
    const std::vector<Span> rows = spans(out_h, in_h, kh, sh, dh, top);
    const std::vector<Span> cols = spans(out_w, in_w, kw, sw, dw, left);
    RETURN_IF_ERROR(check_window_work(rows, cols, input->dim(0) * channels, input, output_tensor));

    ThreadPool* pool = context->device()->cpu_runtime()->thread_pool();
    const index_t planes = input->dim(0) * channels;
    if (!is_max && out_h == 1 && out_w == 1 && rows[0].first == 0 && rows[0].count == in_h && cols[0].first == 0 &&
        cols[0].count == in_w) {
      global_average(pool, in, planes, in_h, in_w, out);
      return Status::SUCCESS;
    }

    auto body = [&](index_t b0, index_t b_end, index_t b_step, index_t c0, index_t c_end, index_t c_step) {
          for (index_t b = b0; b < b_end; b += b_step) {
            for (index_t c = c0; c < c_end; c += c_step) {
              const float* plane = in + (b * channels + c) * in_h * in_w;
              float* dst = out + (b * channels + c) * out_h * out_w;
              for (index_t oh = 0; oh < out_h; ++oh) {
                const Span& r = rows[oh];
                for (index_t ow = 0; ow < out_w; ++ow) {
                  const Span& q = cols[ow];
                  float acc;
                  if (is_max) {
                    acc = -FLT_MAX;
                    for (index_t i = 0; i < r.count; ++i) {
                      const float* row = plane + (r.first + i * dh) * in_w + q.first;
                      for (index_t j = 0; j < q.count; ++j) acc = std::max(acc, row[j * dw]);
                    }
                  } else {
                    const index_t count = r.count * q.count;
                    // A window wholly in the padding averages to 0, not NaN.
                    acc = count > 0 ? window_sum(plane, in_w, r, q, dh, dw) / static_cast<float>(count) : 0.f;
                  }
                  dst[oh * out_w + ow] = acc;
                }
              }
            }
          }
        };
    if (input->size() <= kMinSplitCells) {
      body(0, input->dim(0), 1, 0, channels, 1);
    } else {
      pool->compute_2d(body, 0, input->dim(0), 1, 0, channels, 1, 0, 0, -1);
    }
    return Status::SUCCESS;
  }

 private:
  // Each plane's average over all of it (the squeeze-excite pools): the sum
  // of kBlocks blocks of rows (block b is rows b * h / kBlocks to
  // (b + 1) * h / kBlocks), each summed in 8 lanes from its first cell on
  // with its last cells added in order, the lanes and then the blocks added
  // pairwise. The blocks make the sum the same whatever the split: planes
  // tall enough for the other operators' row-first split are summed by
  // blocks of rows, each thread the rows it wrote, instead of by whole
  // planes, whose lines then sit in every core's cache and make the next
  // writer of that memory wait for them to be dropped.
  static constexpr index_t kBlocks = 8;  // the pairwise sum below adds eight
  static constexpr index_t kMinBlockRowsPerThread = 8;

  static void global_average(ThreadPool* pool, const float* in, index_t planes, index_t h, index_t w, float* out) {
    const index_t plane_size = h * w;
    std::vector<float> sums(static_cast<size_t>(planes * kBlocks));
    auto body = [&](int64_t b0, int64_t b1, int64_t p0, int64_t p1) {
      for (int64_t p = p0; p < p1; ++p)
        for (int64_t b = b0; b < b1; ++b) {
          const index_t r0 = b * h / kBlocks, r1 = (b + 1) * h / kBlocks;
          sums[static_cast<size_t>(p * kBlocks + b)] = block_sum(in + p * plane_size + r0 * w, (r1 - r0) * w);
        }
    };
    const index_t threads = static_cast<index_t>(pool->thread_count());
    if (planes * plane_size <= kMinSplitCells || threads < 2) {
      body(0, kBlocks, 0, planes);
    } else {
      // Blocks of rows as the element-wise sums that feed these pools split
      // them (from 8 rows per thread; 32, the depthwise convolutions' bound,
      // measured 1 % slower on the matting model), or whole planes, as the
      // depthwise convolutions of smaller planes write them.
      const bool by_rows = h >= kMinBlockRowsPerThread * threads;
      pool->compute_rows(body, kBlocks, planes, by_rows ? 1 : kBlocks + 1);
    }
    const float count = static_cast<float>(plane_size);
    for (index_t p = 0; p < planes; ++p) {
      const float* s = &sums[static_cast<size_t>(p * kBlocks)];
      const float total = (((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7])));
      out[p] = plane_size > 0 ? total / count : 0.f;
    }
  }

  static float block_sum(const float* cells, index_t n) {
    arm::Vec8 lanes = arm::v8_zero();
    index_t i = 0;
    for (; i + 8 <= n; i += 8) lanes = arm::v8_add(lanes, arm::v8_load(cells + i));
    float l[8];
    arm::v8_store(l, lanes);
    float sum = (((l[0] + l[1]) + (l[2] + l[3])) + ((l[4] + l[5]) + (l[6] + l[7])));
    for (; i < n; ++i) sum += cells[i];
    return sum;
  }

  // Up to this many input cells a pool runs on the caller: a dispatch
  // costs more. Above it, it splits even for the few thousand values of a
  // squeeze-excite pool: their input was written by every thread, and
  // reading all of it from the other cores on the caller alone costs more
  // than a dispatch.
  static constexpr index_t kMinSplitCells = index_t{1} << 12;

  // The cells of a window in row-major order. Rows of 8 or more contiguous
  // cells keep 8 partial sums, added pairwise at the end.
  static float window_sum(const float* plane, index_t in_w, const Span& r, const Span& q, int dh, int dw) {
    if (dw == 1 && q.count >= 8) {
      arm::Vec8 lanes = arm::v8_zero();
      float tail = 0.f;
      for (index_t i = 0; i < r.count; ++i) {
        const float* row = plane + (r.first + i * dh) * in_w + q.first;
        index_t j = 0;
        for (; j + 8 <= q.count; j += 8) lanes = arm::v8_add(lanes, arm::v8_load(row + j));
        for (; j < q.count; ++j) tail += row[j];
      }
      float l[8];
      arm::v8_store(l, lanes);
      return (((l[0] + l[1]) + (l[2] + l[3])) + ((l[4] + l[5]) + (l[6] + l[7]))) + tail;
    }
    float acc = 0.f;
    for (index_t i = 0; i < r.count; ++i) {
      const float* row = plane + (r.first + i * dh) * in_w + q.first;
      for (index_t j = 0; j < q.count; ++j) acc += row[j * dw];
    }
    return acc;
  }
};

template <>
class PoolingOp<uint8_t> : public PoolingOpBase {
 public:
  explicit PoolingOp(OpBuildContext* context) : PoolingOpBase(context) {}

  Status run(OpContext* context) override {
    const Tensor* input = this->input(0);
    Tensor* output_tensor = this->outputs_[0];
    RETURN_IF_ERROR(check_pool_args(input, output_tensor, 1));
    CHECK(dilations_[0] == 1 && dilations_[1] == 1,
          "Quantized pooling does not support dilation > 1 yet.");
    output_tensor->set_scale(input->scale());
    output_tensor->set_zero_point(input->zero_point());
    const index_t in_channels = input->dim(3);
    const std::vector<index_t> filter_shape = {in_channels, kernels_[0], kernels_[1], in_channels};
    std::vector<index_t> output_shape;
    int paddings[2] = {0, 0};
    RETURN_IF_ERROR(pooled_shape(input, DataOrder::NHWC, filter_shape, DataOrder::OHWI,
                                 &output_shape, paddings));
    RETURN_IF_ERROR(output_tensor->resize(output_shape));
    const index_t out_channels = output_shape[3];
    CHECK(out_channels == in_channels);
    if (pooling_type_ != static_cast<int>(PoolingType::AVG) &&
        pooling_type_ != static_cast<int>(PoolingType::MAX)) {
      CHECK(false, "not implemented");
    }

    TensorMapGuards guards({input, output_tensor});
    const uint8_t* in = input->data<uint8_t>();
    uint8_t* out = output_tensor->mutable_data<uint8_t>();
    const index_t in_h = input->dim(1), in_w = input->dim(2);
    const index_t out_h = output_shape[1], out_w = output_shape[2];
    const index_t channels = in_channels;
    const int kh = kernels_[0], kw = kernels_[1];
    const int sh = strides_[0], sw = strides_[1];
    const int top = paddings[0] / 2, left = paddings[1] / 2;
    const bool is_max = pooling_type_ == static_cast<int>(PoolingType::MAX);
    const uint8_t zero = static_cast<uint8_t>(std::clamp<int32_t>(input->zero_point(), 0, 255));
    RETURN_IF_ERROR(check_window_work(spans(out_h, in_h, kh, sh, 1, top), spans(out_w, in_w, kw, sw, 1, left),
                                      input->dim(0) * in_channels, input, output_tensor));

    context->device()->cpu_runtime()->thread_pool()->compute_3d(
        [=](index_t b0, index_t b_end, index_t b_step, index_t h0, index_t h_end, index_t h_step,
            index_t w0, index_t w_end, index_t w_step) {
          std::vector<uint32_t> sums(channels);
          for (index_t b = b0; b < b_end; b += b_step) {
            for (index_t oh = h0; oh < h_end; oh += h_step) {
              for (index_t ow = w0; ow < w_end; ow += w_step) {
                const index_t r_begin = std::max<index_t>(oh * sh - top, 0);
                const index_t r_end = std::min<index_t>(oh * sh - top + kh, in_h);
                const index_t c_begin = std::max<index_t>(ow * sw - left, 0);
                const index_t c_end = std::min<index_t>(ow * sw - left + kw, in_w);
                uint8_t* dst = out + ((b * out_h + oh) * out_w + ow) * channels;
                if (is_max) {
                  std::fill(dst, dst + channels, 0);
                  for (index_t r = r_begin; r < r_end; ++r)
                    for (index_t q = c_begin; q < c_end; ++q) {
                      const uint8_t* px = in + ((b * in_h + r) * in_w + q) * channels;
                      for (index_t c = 0; c < channels; ++c) dst[c] = std::max(dst[c], px[c]);
                    }
                } else {
                  const index_t block_size =
                      std::max<index_t>(r_end - r_begin, 0) * std::max<index_t>(c_end - c_begin, 0);
                  // A window wholly in the padding averages to 0, as in
                  // the float kernel: the zero point.
                  if (block_size == 0) {
                    std::fill(dst, dst + channels, zero);
                    continue;
                  }
                  std::fill(sums.begin(), sums.end(), 0u);
                  for (index_t r = r_begin; r < r_end; ++r)
                    for (index_t q = c_begin; q < c_end; ++q) {
                      const uint8_t* px = in + ((b * in_h + r) * in_w + q) * channels;
                      for (index_t c = 0; c < channels; ++c) sums[c] += px[c];
                    }
                  const uint32_t bs = static_cast<uint32_t>(block_size);
                  for (index_t c = 0; c < channels; ++c)
                    dst[c] = static_cast<uint8_t>((sums[c] + bs / 2) / bs);
                }
              }
            }
          }
        },
        0, input->dim(0), 1, 0, out_h, 1, 0, out_w, 1, 0, 0, 0, -1);
    return Status::SUCCESS;
  }
};

void register_pooling(OpRegistry* op_registry) {
  op_registry->register_traits(OpTraitsBuilder("Pooling").set_arg_validator([](const OperatorDef& op) -> Status {
    RETURN_IF_ERROR(check_window_args(op, true));
    RETURN_IF_ERROR(check_quantized_dilations(op));
    return check_int_arg(op, "pooling_type", 1, 2);  // average, max
  }));
  op_registry->register_op("Pooling", DeviceType::CPU, DT_FLOAT, [](OpBuildContext* context) {
    return std::unique_ptr<Operator>(new PoolingOp<float>(context));
  });
  op_registry->register_op("Pooling", DeviceType::CPU, DT_UINT8, [](OpBuildContext* context) {
    return std::unique_ptr<Operator>(new PoolingOp<uint8_t>(context));
  });
}

}  // namespace ops
}  // namespace qvd
