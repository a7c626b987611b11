/*
 * Copies a regular sub-block out of a tensor of up to four dimensions, given begin, end and
 * optional stride tensors. In slice mode the end tensor holds sizes instead of end positions. Both
 * modes reduce their arguments to the same form, a begin, an exclusive end and a stride for each
 * dimension in the input's own order, and collect the output shape on the way. After that the data
 * moves in one block copy when the selection is contiguous, or through a recursive walk. The masks
 * are converted to NCHW order once and kept across runs.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qvdnn/core/arg_accessor.h"
#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

namespace {

// NHWC bit order to NCHW: bit 1 <- 3, bit 2 <- 1, bit 3 <- 2.
int nhwc_mask_to_nchw(int m) {
  // Bits above the fourth pass through unchanged. A mask of 8, channels in NHWC, becomes 2, and 6,
  // height and width, becomes 12.
  auto b = [m](int i) { return (m >> i) & 1; };
  return (m & ~0xF) | b(0) | (b(3) << 1) | (b(1) << 2) | (b(2) << 3);
}

template <typename V>
void nhwc_to_nchw(std::vector<V>& v) {
  // The braced list copies the four values before the assignment replaces them, so reading v on
  // both sides is fine. The vector must hold at least four entries.
  v = {v[0], v[3], v[1], v[2]};
}

}  // namespace

template <typename T>
class StridedSliceOp : public Operator {
 public:
  explicit StridedSliceOp(OpBuildContext* context)
      : Operator(context),
        begin_mask_(get_arg<int>("begin_mask", 0)),
        end_mask_(get_arg<int>("end_mask", 0)),
        ellipsis_mask_(get_arg<int>("ellipsis_mask", 0)),
        new_axis_mask_(get_arg<int>("new_axis_mask", 0)),
        shrink_axis_mask_(get_arg<int>("shrink_axis_mask", 0)),
        slice_(get_arg<bool>("slice", false)),
        has_data_format_(get_arg<int>("has_data_format", 0)) {
    // Refused when the engine is created.
    CHECK(ellipsis_mask_ == 0 && new_axis_mask_ == 0,
          "ellipsis_mask and new_axis_mask are not supported yet.");
  }

  Status run(OpContext* context) override {
    (void)context;
    const Tensor* input = this->input(0);
    if (!checked_) {
      // The conversion must not run twice on the same masks: 8 becomes 2, and a second pass would
      // move it on to 4.
      if (has_data_format_ && input->dim_size() == 4) {
        begin_mask_ = nhwc_mask_to_nchw(begin_mask_);
        end_mask_ = nhwc_mask_to_nchw(end_mask_);
        ellipsis_mask_ = nhwc_mask_to_nchw(ellipsis_mask_);
        new_axis_mask_ = nhwc_mask_to_nchw(new_axis_mask_);
        shrink_axis_mask_ = nhwc_mask_to_nchw(shrink_axis_mask_);
      }
      checked_ = true;
    }
    const Tensor* begin_indices = this->input(1);
    const Tensor* end_indices = this->input(2);
    std::vector<int32_t> strides_vec;
    const bool given_strides = num_input() > 3;
    // Without a strides input, begin is checked in its place, so the rank and element size checks
    // below need no separate case. The values then used are ones.
    const Tensor* strides = given_strides ? this->input(3) : begin_indices;
    // The index tensors, the input's shape and every value below are the
    // model's.
    if (begin_indices->dim_size() != 1 || end_indices->dim_size() != 1 || strides->dim_size() != 1)
      return invalid("Expected begin, end, and strides to be 1D tensor");
    if (!(input->size() > 0 && input->dim_size() > 0 && input->dim_size() <= 4))
      return invalid(
          "The input size should larger than 0. And input dims should be an integer in (0, 4].");
    RETURN_IF_ERROR(
        check_element_size(operator_def_->name, {begin_indices, end_indices, strides}, 4));
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input, this->output(0)},
                                       static_cast<int32_t>(sizeof(T))));
    auto read = [](const Tensor* t) {
      Tensor::MappingGuard g(t);
      const int32_t* p = t->data<int32_t>();
      return std::vector<int32_t>(p, p + t->size());
    };
    std::vector<int32_t> begin = read(begin_indices), end = read(end_indices);
    strides_vec = given_strides ? read(strides) : std::vector<int32_t>(begin.size(), 1);
    const int r = static_cast<int>(input->dim_size());
    std::vector<int32_t> dims(r);
    for (int d = 0; d < r; ++d) dims[d] = static_cast<int32_t>(input->dim(d));
    std::vector<index_t> output_shape;
    if (slice_) {
      if (static_cast<int>(begin.size()) != r || static_cast<int>(end.size()) != r)
        return invalid("In slice, begin and size elements num should be equal");
      // Stride lists shorter than the rank are read past their end.
      if (given_strides && static_cast<int>(strides_vec.size()) < r)
        return Status(Status::INVALID_ARGS, "StridedSlice: too few strides");
      strides_vec.resize(r, 1);
      // The lists have r entries by now, which the four-element reorder needs.
      if (has_data_format_ && r == 4) {
        nhwc_to_nchw(begin);
        nhwc_to_nchw(end);
        nhwc_to_nchw(strides_vec);
      }
      for (int d = 0; d < r; ++d) {
        const int b = begin[d], L = dims[d];
        if (b < 0 || b > L)
          return invalid(
              make_string("In Slice, expected begin[", d, "] in [0, ", L, "], but got ", b));
        // A size of -1 means the rest of the dimension. With L = 10 and b = 3 it becomes 7, and
        // the end stored below is 3 + 7 = 10.
        if (end[d] == -1) end[d] = L - b;
        const int s = end[d];
        if (s < 0 || s > L - b)
          return invalid(
              make_string("In Slice, expected size[", d, "] in [0, ", L - b, "], but got", s));
        end[d] = b + s;
        output_shape.push_back(s);
      }
      // Slice mode has no steps, so strides supplied by the model are dropped here and the copy
      // code sees ones.
      strides_vec.assign(r, 1);
    } else {
      if (begin.size() != end.size() || end.size() != strides_vec.size())
        return invalid(
            "In strided_slice, expected begin, end, and strides to be equal size tensors");
      for (int32_t s : strides_vec)
        if (s == 0) return invalid("strides data cannot be 0!");
      // More entries than dimensions would index past the shape.
      if (static_cast<int>(begin.size()) > r)
        return Status(Status::INVALID_ARGS, "StridedSlice: more indices than dimensions");
      // Dimensions the lists don't mention are taken whole: begin 0, stride 1 and the dimension's
      // own size as end.
      begin.resize(r, 0);
      strides_vec.resize(r, 1);
      std::vector<int32_t> dim_order = dims;
      // The lists are still in NHWC order here, so the missing ends must be too. For NCHW dims [1,
      // 8, 32, 48] the order is {1, 32, 48, 8}, and the reorder below puts 8 back at index 1.
      if (has_data_format_ && r == 4) dim_order = {dims[0], dims[2], dims[3], dims[1]};
      for (int d = static_cast<int>(end.size()); d < r; ++d) end.push_back(dim_order[d]);
      if (has_data_format_ && r == 4) {
        nhwc_to_nchw(begin);
        nhwc_to_nchw(end);
        nhwc_to_nchw(strides_vec);
      }
      for (int d = 0; d < r; ++d) {
        const int32_t L = dims[d], s = strides_vec[d];
        // The bounds differ by direction because end is exclusive. Walking forward, positions lie
        // in [0, L]; walking backward they lie in [-1, L - 1], where -1 is the stop just before
        // index 0.
        const int32_t lo = s > 0 ? 0 : -1, hi = s > 0 ? L : L - 1;
        // A shrunk dimension selects one index and adds nothing to output_shape, so it vanishes
        // from the result. Its begin must be in range and is not clamped, and the begin and end
        // masks are not consulted.
        if (shrink_axis_mask_ & (1 << d)) {
          if (begin[d] < 0) begin[d] += L;
          if (begin[d] < 0 || begin[d] >= L) {
            return invalid(make_string("slice begin indice of dimension '", d, "': ", begin[d],
                                       ", is out of bound"));
          }
          end[d] = begin[d] + 1;
          // One index whatever the model's stride: a negative one would walk
          // away from end and leave the output unwritten.
          strides_vec[d] = 1;
          continue;
        }
        if (begin_mask_ & (1 << d)) {
          begin[d] = s < 0 ? L - 1 : 0;
        } else {
          if (begin[d] < 0) begin[d] += L;
          begin[d] = std::clamp(begin[d], lo, hi);
        }
        if (end_mask_ & (1 << d)) {
          // With a negative stride an end of -1 given by the model has L added and means L - 1, so
          // the mask is the way to write -1 and include index 0.
          end[d] = s < 0 ? -1 : L;
        } else {
          if (end[d] < 0) end[d] += L;
          end[d] = std::clamp(end[d], lo, hi);
        }
        // Counted in integers: the float quotient loses steps past 2^24.
        const int64_t span = s > 0 ? int64_t{end[d]} - begin[d] : int64_t{begin[d]} - end[d];
        const int64_t step = s > 0 ? int64_t{s} : -int64_t{s};
        // Rounds up, since a partial last step still yields an element. Begin 1, end 8, stride 3
        // gives (7 + 2) / 3 = 3, for indices 1, 4 and 7. Begin 6, end -1, stride -2 gives (7 + 1)
        // / 2 = 4.
        output_shape.push_back(span > 0 ? (span + step - 1) / step : 0);
      }
    }
    for (size_t i = 0; i < output_shape.size(); ++i) {
      if (output_shape[i] <= 0)
        return invalid(
            make_string("Expected output_shape[", i, "] larger than 0, but got ", output_shape[i]));
    }
    std::vector<index_t> stride(r, 1);
    // Counts the elements between neighbours in each dimension: dims [2, 3, 4, 5] give [60, 20, 5,
    // 1].
    for (int i = r - 1; i > 0; --i) stride[i - 1] = stride[i] * dims[i];
    Tensor* output = this->output(0);
    RETURN_IF_ERROR(output->resize(output_shape));
    Tensor::MappingGuard input_guard(input);
    Tensor::MappingGuard output_guard(output);
    const T* in = input->data<T>();
    T* out = output->mutable_data<T>();
    // The selection is one solid run when dimension 0 moves in steps of 1 and the others are taken
    // whole. Dimension 0 may still be any part of its range.
    bool contiguous = strides_vec[0] == 1;
    for (int d = 1; d < r && contiguous; ++d)
      contiguous = strides_vec[d] == 1 && begin[d] == 0 && end[d] == dims[d];
    if (contiguous) {
      std::memcpy(out, in + begin[0] * stride[0], sizeof(T) * (end[0] - begin[0]) * stride[0]);
      return Status::SUCCESS;
    }
    auto range = [&](int d, auto&& body) {
      // 64-bit steps: a stride near the int32 limit would overflow past the end.
      for (int64_t i = begin[d]; strides_vec[d] > 0 ? i < end[d] : i > end[d]; i += strides_vec[d])
        body(i);
    };
    // Walk the dimensions outermost first; missing dimensions contribute one index.
    std::function<void(int, index_t)> walk = [&](int d, index_t base) {
      // At full depth base is the flat input offset. The last dimension varies fastest, so out,
      // shared by every level of the recursion, advances in the output's row-major order. Shrunk
      // dimensions are walked too, for their one index.
      if (d == r) {
        *out++ = in[base];
        return;
      }
      range(d, [&](int64_t i) { walk(d + 1, base + i * stride[d]); });
    };
    walk(0, 0);
    return Status::SUCCESS;
  }

 private:
  int begin_mask_, end_mask_, ellipsis_mask_, new_axis_mask_, shrink_axis_mask_;
  bool slice_;
  int has_data_format_;
  bool checked_ = false;
};

void register_strided_slice(OpRegistry* op_registry) {
  op_registry->register_op("StridedSlice", CPU, DT_FLOAT, make_op_creator<StridedSliceOp<float>>());
  op_registry->register_op("StridedSlice", CPU, DT_INT32, make_op_creator<StridedSliceOp<int32_t>>());
  op_registry->register_traits(
      OpTraitsBuilder("StridedSlice").set_arg_validator([](const OperatorDef& op) -> Status {
        // The input, begin and end (the strides are optional).
        RETURN_IF_ERROR(check_input_count(op, 3));
        RETURN_IF_ERROR(check_int32_args(
            op, {"begin_mask", "end_mask", "shrink_axis_mask", "has_data_format"}));
        const ArgAccessor args(op);
        if (args.get_single<int64_t>("ellipsis_mask", 0) != 0 ||
            args.get_single<int64_t>("new_axis_mask", 0) != 0)
          return invalid_arg(op, "ellipsis_mask and new_axis_mask are not supported yet.");
        return Status::SUCCESS;
      }));
}

}  // namespace ops
}  // namespace qvd
