/*
 * Reduces a tensor over chosen axes by mean, minimum, maximum or, for float, product. run
 * validates the axes, then simplify merges neighbouring dimensions that are all kept or all
 * reduced, which leaves groups that alternate between the two. compute picks a kernel by the
 * number of groups, and the kernels turn each output position into a start offset and two strides
 * for reduce_set. The members out_shape_, data_reshape_ and reduce_first_axis_ carry the result of
 * simplify to the later steps, so simplify has to run before the resize and before compute.
 */
#include "qvdnn/ops/reduce.h"

#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>

#include "qvdnn/core/arg_accessor.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/map_guards.h"
#include "qvdnn/ops/common/placers.h"
#include "qvdnn/ops/common/tensor_checks.h"
#include "qvdnn/utils/logging.h"

namespace qvd {
namespace ops {

namespace {

ThreadPool& pool_of(OpContext* context) { return *context->device()->cpu_runtime()->thread_pool(); }

// The engine refuses other types when it is created (the registry's argument
// check); this guards the kernels' callers.
void check_reduce_type(int type, bool is_float) {
  // This relies on the enum order, in which PROD comes after MAX: byte kernels stop at MAX, float
  // kernels at PROD.
  const int last =
      is_float ? static_cast<int>(ReduceType::PROD) : static_cast<int>(ReduceType::MAX);
  if (type < 0 || type > last) CHECK(false, "not implemented");
}

// Folds f over the values x[base + k * sk + m * sm] for k < kn, m < mn.
template <typename T, typename Acc, typename F>
Acc fold(const T* x, index_t base, index_t kn, index_t sk, index_t mn, index_t sm, Acc acc, F f) {
  for (index_t k = 0; k < kn; ++k)
    for (index_t m = 0; m < mn; ++m) acc = f(acc, x[base + k * sk + m * sm]);
  return acc;
}

// The values of one output combined by the reduce type. `mean_by_division`
// selects sum / N over sum * (1 / N).
template <typename T>
T reduce_set(int type, const T* x, index_t base, index_t kn, index_t sk, index_t mn, index_t sm,
             bool mean_by_division) {
  const int32_t n = static_cast<int32_t>(kn * mn);
  constexpr bool kFloat = std::is_same_v<T, float>;
  switch (static_cast<ReduceType>(type)) {
    case ReduceType::MEAN:
      if constexpr (kFloat) {
        const float sum =
            fold(x, base, kn, sk, mn, sm, 0.f, [](float a, float v) { return a + v; });
        // The two forms can differ in the last bit for float, so switching a kernel from one to
        // the other can change results slightly.
        return mean_by_division ? sum / static_cast<float>(n)
                                : sum * (1.0f / static_cast<float>(n));
      } else {
        const uint32_t sum =
            fold(x, base, kn, sk, mn, sm, 0u, [](uint32_t a, T v) { return a + v; });
        if (n == 0) return 0;
        const uint32_t un = static_cast<uint32_t>(n);
        // Adding half the divisor rounds to the nearest integer, with halves going up: the values
        // 1 and 2 give (3 + 1) / 2 = 2, where plain division would give 1.
        return static_cast<T>((sum + un / 2) / un);
      }
    case ReduceType::MIN:
      // The fold is seeded with the first element, so the set must not be empty; compute returns
      // before the kernels for an empty input. In float, fmin and fmax pass over NaN when the
      // other operand is a number.
      return fold(x, base, kn, sk, mn, sm, x[base], [](T a, T v) {
        if constexpr (kFloat)
          return std::fmin(a, v);
        else
          return v < a ? v : a;
      });
    case ReduceType::MAX:
      return fold(x, base, kn, sk, mn, sm, x[base], [](T a, T v) {
        if constexpr (kFloat)
          return std::fmax(a, v);
        else
          return v > a ? v : a;
      });
    case ReduceType::PROD:
      if constexpr (kFloat) {
        return fold(x, base, kn, sk, mn, sm, 1.f, [](float a, float v) { return a * v; });
      }
      // A product of bytes is not supported and ends in the CHECK below.
      break;
  }
  CHECK(false, "not implemented");
  return T();
}

}  // namespace

// Without arguments the operator takes the mean over all dimensions and drops them from the output
// shape, since simplify treats an empty axis list as every axis.
ReduceOpBase::ReduceOpBase(OpBuildContext* context)
    : Operator(context),
      reduce_type_(get_arg<int>("reduce_type", static_cast<int>(ReduceType::MEAN))),
      axis_(get_repeated_arg<int>("axis", {})),
      keep_dims_(get_arg<bool>("keepdims", false)) {}

// Has to run before simplify, which uses the axes as indices without checking them again.
Status ReduceOpBase::validate() {
  const Tensor* input = this->input(0);
  const int left = -static_cast<int>(input->dim_size());
  const int right = static_cast<int>(input->dim_size());
  for (size_t i = 0; i < axis_.size(); ++i) {
    if (axis_[i] <= left || axis_[i] >= right) return invalid("Axis is over range.");
  }
  return Status::SUCCESS;
}

template <typename T>
Status ReduceOp<T>::run(OpContext* context) {
  RETURN_IF_ERROR(validate());
  const Tensor* input = this->input(0);
  Tensor* output = this->outputs_[0];
  RETURN_IF_ERROR(
      check_element_size(operator_def_->name, {input, output}, static_cast<int32_t>(sizeof(T))));
  simplify(input);
  // The kernels take one to four alternating groups of dimensions; an input
  // of only ones has none.
  if (input->size() != 0 && (data_reshape_.empty() || data_reshape_.size() > 4)) {
    return invalid("not implemented data reshape size " + std::to_string(data_reshape_.size()));
  }
  // A mean, minimum or maximum of quantised values stays on the input's scale, so the output takes
  // over the same parameters.
  output->set_scale(input->scale());
  output->set_zero_point(input->zero_point());
  RETURN_IF_ERROR(output->resize(out_shape_));
  compute(context, input, output);
  return Status::SUCCESS;
}

// Example: shape {2, 3, 1, 4} reduced over axis 1 gives the output shape {2, 1, 4}, or {2, 1, 1,
// 4} with keepdims. The groups become {2, 3, 4} with the first one kept, because the dimension of
// 1 joins the reduced 3 before it; reduce_3dims then does the work.
template <typename T>
void ReduceOp<T>::simplify(const Tensor* input) {
  const int rank = static_cast<int>(input->dim_size());
  std::vector<bool> reduced(rank, false);
  if (axis_.empty()) {
    reduced.assign(rank, true);
  } else {
    for (int32_t a : axis_) {
      // Negative axes are resolved before the layout mapping, whose table has entries for 0 to 3
      // only.
      if (a < 0) a += rank;
      const int has_data_format = get_arg<int>("has_data_format", 0);
      if (std::is_same_v<T, float> && has_data_format != 0 && rank == 4) {
        static const int kNhwcToNchw[4] = {0, 2, 3, 1};
        // The axes are given in NHWC order while the float data is NCHW: the channel axis -1
        // becomes 3 and then 1. Byte tensors keep their axes as given.
        a = kNhwcToNchw[a];
      }
      // Flags make repeated axes harmless, as a second mention sets the same entry.
      reduced[a] = true;
    }
  }
  // The output shape is built before the grouping, because the loop below overwrites reduced[] for
  // dimensions of 1 and would lose which of them were asked for.
  out_shape_.clear();
  for (int i = 0; i < rank; ++i) {
    if (!reduced[i])
      out_shape_.push_back(input->dim(i));
    else if (keep_dims_)
      out_shape_.push_back(1);
  }
  data_reshape_.clear();
  // Nothing is computed for an empty input, whose other dimensions may
  // multiply past 32 bits.
  if (input->size() == 0) return;
  // Leading dimensions of 1 do not affect the memory layout and would otherwise start a needless
  // group.
  int i0 = 0;
  while (i0 < rank && input->dim(i0) == 1) ++i0;
  if (i0 == rank) {
    reduce_first_axis_ = true;
    return;
  }
  reduce_first_axis_ = reduced[i0];
  data_reshape_.push_back(static_cast<int32_t>(input->dim(i0)));
  int prev = i0;
  for (int i = i0 + 1; i < rank; ++i) {
    // A dimension of 1 can count as kept or reduced without changing a value, so it takes its
    // neighbour's flag and does not split a group.
    if (input->dim(i) == 1) reduced[i] = reduced[prev];
    if (reduced[i] == reduced[prev]) {
      data_reshape_.back() *= static_cast<int32_t>(input->dim(i));
    } else {
      // A new group starts exactly where the flag changes, so reduce_first_axis_ and the group
      // count are enough to know which groups are reduced.
      data_reshape_.push_back(static_cast<int32_t>(input->dim(i)));
    }
    prev = i;
  }
}

template <typename T>
void ReduceOp<T>::compute(OpContext* context, const Tensor* input, Tensor* output) {
  TensorMapGuards guards({input, output});
  const T* x = input->data<T>();
  T* y = output->mutable_data<T>();
  // For an empty input these zeros are the final result.
  std::memset(y, 0, static_cast<int32_t>(output->size()) * sizeof(T));
  // An empty input reduces to zeros instead of reading a first element that
  // is not there.
  if (input->size() == 0) return;
  const int type = reduce_type_;
  // The group count selects the kernel, and reduce_first_axis_ selects the branch inside it. run
  // has already refused other counts with a status, so the default branch is a second barrier.
  switch (data_reshape_.size()) {
    case 1:
      reduce_1dims(context, type, x, y);
      break;
    case 2:
      reduce_2dims(context, type, x, y);
      break;
    case 3:
      reduce_3dims(context, type, x, y);
      break;
    case 4:
      reduce_4dims(context, type, x, y);
      break;
    default:
      CHECK(false, "not implemented", "data reshape size", data_reshape_.size(),
            "reduce first axis:", reduce_first_axis_);
  }
}

template <typename T>
void ReduceOp<T>::reduce_1dims(OpContext*, int type, const T* input, T* output) {
  const index_t g0 = data_reshape_[0];
  // A single kept group means that the reduced axes all had length 1, as with shape {1, 5} over
  // axis 0. Each reduce type returns a lone value unchanged, so a copy is enough.
  if (!reduce_first_axis_) {
    std::memcpy(output, input, g0 * sizeof(T));
    return;
  }
  check_reduce_type(type, std::is_same_v<T, float>);
  output[0] = reduce_set(type, input, 0, g0, 1, 1, 0, true);
}

// A 2 x 3 input shows both branches: reducing the first group, output 1 reads elements 1 and 4;
// reducing the second, it reads 3, 4 and 5. Each index of the parallel range writes its own output
// element, so the tasks need no locking.
template <typename T>
void ReduceOp<T>::reduce_2dims(OpContext* context, int type, const T* input, T* output) {
  const index_t g0 = data_reshape_[0], g1 = data_reshape_[1];
  const bool is_float = std::is_same_v<T, float>;
  if (reduce_first_axis_) {
    pool_of(context).compute_1d(
        [=](index_t start, index_t end, index_t step) {
          check_reduce_type(type, is_float);
          for (index_t j = start; j < end; j += step)
            output[j] = reduce_set(type, input, j, g0, g1, 1, 0, false);
        },
        0, g1, 1, 0, -1);
  } else {
    pool_of(context).compute_1d(
        [=](index_t start, index_t end, index_t step) {
          check_reduce_type(type, is_float);
          for (index_t i = start; i < end; i += step)
            output[i] = reduce_set(type, input, i * g1, g1, 1, 1, 0, false);
        },
        0, g0, 1, 0, -1);
  }
}

template <typename T>
void ReduceOp<T>::reduce_3dims(OpContext* context, int type, const T* input, T* output) {
  const index_t g0 = data_reshape_[0], g1 = data_reshape_[1], g2 = data_reshape_[2];
  const bool is_float = std::is_same_v<T, float>;
  // Groups 0 and 2 are reduced and the middle one is kept. For 2 x 3 x 4, output 1 starts at 1 * 4
  // and reads 4 to 7, then 16 to 19, one whole 3 * 4 block further on.
  if (reduce_first_axis_) {
    pool_of(context).compute_1d(
        [=](index_t start, index_t end, index_t step) {
          check_reduce_type(type, is_float);
          for (index_t j = start; j < end; j += step)
            output[j] = reduce_set(type, input, j * g2, g0, g1 * g2, g2, 1, false);
        },
        0, g1, 1, 0, -1);
  } else if (is_float) {
    pool_of(context).compute_1d(
        [=](index_t start, index_t end, index_t step) {
          check_reduce_type(type, is_float);
          for (index_t i = start; i < end; i += step)
            for (index_t l = 0; l < g2; ++l)
              output[i * g2 + l] = reduce_set(type, input, i * g1 * g2 + l, g1, g2, 1, 0, false);
        },
        0, g0, 1, 0, -1);
  } else {
    pool_of(context).compute_2d(
        [=](index_t i0, index_t i_end, index_t i_step, index_t l0, index_t l_end, index_t l_step) {
          check_reduce_type(type, is_float);
          for (index_t i = i0; i < i_end; i += i_step)
            for (index_t l = l0; l < l_end; l += l_step)
              output[i * g2 + l] = reduce_set(type, input, i * g1 * g2 + l, g1, g2, 1, 0, false);
        },
        0, g0, 1, 0, g2, 1, 0, 0, -1);
  }
}

template <typename T>
void ReduceOp<T>::reduce_4dims(OpContext* context, int type, const T* input, T* output) {
  const index_t g0 = data_reshape_[0], g1 = data_reshape_[1], g2 = data_reshape_[2],
                g3 = data_reshape_[3];
  const bool is_float = std::is_same_v<T, float>;
  // Groups 0 and 2 are reduced, 1 and 3 kept. For 2 x 3 x 4 x 5 with j = 1 and l = 2, output 7
  // starts at 20 + 2 = 22 and reads 22, 27, 32 and 37, then the same four positions 60 elements
  // later.
  if (reduce_first_axis_) {
    pool_of(context).compute_2d(
        [=](index_t j0, index_t j_end, index_t j_step, index_t l0, index_t l_end, index_t l_step) {
          check_reduce_type(type, is_float);
          for (index_t j = j0; j < j_end; j += j_step)
            for (index_t l = l0; l < l_end; l += l_step)
              output[j * g3 + l] =
                  reduce_set(type, input, j * g2 * g3 + l, g0, g1 * g2 * g3, g2, g3, false);
        },
        0, g1, 1, 0, g3, 1, 0, 0, -1);
  } else {
    pool_of(context).compute_2d(
        [=](index_t i0, index_t i_end, index_t i_step, index_t l0, index_t l_end, index_t l_step) {
          check_reduce_type(type, is_float);
          for (index_t i = i0; i < i_end; i += i_step)
            for (index_t l = l0; l < l_end; l += l_step)
              output[i * g2 + l] =
                  reduce_set(type, input, i * g1 * g2 * g3 + l * g3, g1, g2 * g3, g3, 1, false);
        },
        0, g0, 1, 0, g2, 1, 0, 0, -1);
  }
}

// The template's member functions are defined in this source file, so each element type needs an
// instantiation here as well as a registration below.
template class ReduceOp<float>;
template class ReduceOp<uint8_t>;

void register_reduce(OpRegistry* op_registry) {
  op_registry->register_op("Reduce", DeviceType::CPU, DT_FLOAT, [](OpBuildContext* context) {
    return std::unique_ptr<Operator>(new ReduceOp<float>(context));
  });
  op_registry->register_op("Reduce", DeviceType::CPU, DT_UINT8, [](OpBuildContext* context) {
    return std::unique_ptr<Operator>(new ReduceOp<uint8_t>(context));
  });
  op_registry->register_traits(
      OpTraitsBuilder("Reduce")
          .set_device_placer(reduce_placer)
          .set_arg_validator([](const OperatorDef& op) {
            // MEAN, MIN, MAX and, in float only, PROD.
            RETURN_IF_ERROR(check_int32_args(op, {"axis", "has_data_format"}));
            // The limit depends on the element type, taken as float when T is absent: reduce_type
            // 3 passes for float and is refused for bytes when the arguments are checked, before a
            // kernel could reach its CHECK.
            const bool quantized = ArgAccessor(op).get_single<int64_t>("T", DT_FLOAT) == DT_UINT8;
            return check_int_arg(op, "reduce_type", 0, quantized ? 2 : 3);
          }));
}

}  // namespace ops
}  // namespace qvd
