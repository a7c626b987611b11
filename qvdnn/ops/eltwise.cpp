/*
 * Computes element-wise operations on one or two 4-byte tensors with broadcasting, and registers
 * the float, int32 and uint8 operators. A run takes its second operand from an input or from the
 * scalar argument, checks the coefficients and passes both to compute. There the operands are
 * ordered as larger and smaller, with a swap flag keeping their original order, and their shapes
 * select one of five loop families. Bad shapes, empty operands and unsupported kinds return a
 * status before the output is resized.
 */
#include "qvdnn/ops/eltwise.h"

#include <algorithm>
#include <string>

#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/map_guards.h"
#include "qvdnn/ops/eltwise_uint8.h"

namespace qvd {
namespace ops {

namespace eltwise_detail {

// The family selects the line number given in the fatal message. The abort makes sure control does
// not return to the caller.
void unsupported_type(Family family, int type) {
  LogMessageFatal(__FILE__, fatal_line(family)).stream() << "Eltwise op not support type " << type;
  std::abort();
}

ThreadPool& pool_of(const OpContext* context) {
  return *context->device()->cpu_runtime()->thread_pool();
}

}  // namespace eltwise_detail

// NONE stands in for a missing type, but the validator at registration insists on an explicit one
// between SUM and CLIP.
EltwiseOpBase::EltwiseOpBase(OpBuildContext* context)
    : Operator(context),
      type_(static_cast<EltwiseType>(get_arg<int>("type", NONE))),
      coeff_(get_repeated_arg<float>("coeff", {})),
      scalar_input_(get_arg<float>("scalar_input", 1.0f)),
      scalar_input_index_(get_arg<int>("scalar_input_index", 1)),
      has_data_format_(get_arg<int>("has_data_format", 0)),
      scalar_tensor_(get_cpu_allocator(), DT_FLOAT) {}

Status EltwiseOp<float>::run(OpContext* context) { return run_typed<float>(context); }

Status EltwiseOp<int32_t>::run(OpContext* context) { return run_typed<int32_t>(context); }

template <typename T>
Status EltwiseOpBase::run_typed(OpContext* context) {
  CHECK(this->num_input() < 3,
        "Element-Wise does not support 3 or higher inputs, you could change "
        "your model to multiple Element-Wise");
  const Tensor* x = this->input(0);
  Tensor* output = this->outputs_[0];
  const Tensor* y = nullptr;
  if (this->num_input() == 2 && this->input(1) != nullptr) {
    y = this->input(1);
  } else {
    // An empty shape makes a rank 0 tensor with one element, so compute later sends it to the
    // scalar loop.
    RETURN_IF_ERROR(scalar_tensor_.resize({}));
    TensorMapGuard guard(&scalar_tensor_);
    if constexpr (std::is_same_v<T, float>) {
      scalar_tensor_.mutable_data<float>()[0] = scalar_input_;
    } else {
      // The tensor was created as DT_FLOAT, but its 4-byte element also holds an int32_t, so the
      // same storage serves both types and passes the element size check in compute.
      scalar_tensor_.mutable_data<T>()[0] = eltwise_detail::saturating_trunc(scalar_input_);
    }
    y = &scalar_tensor_;
  }
  // Exactly two coefficients in strictly rising order are needed; equal limits are refused, and so
  // is a NaN, since the comparison is then false.
  if (type_ == CLIP && !(coeff_.size() == 2 && coeff_[0] < coeff_[1])) {
    return Status(Status::INVALID_ARGS, "Clip's min/max values are not correct.");
  }
  // A single coefficient would leave the second operand's weight unread.
  if (type_ == SUM && coeff_.size() == 1) {
    return Status(Status::INVALID_ARGS, "Element-Wise SUM needs two coeff values, got one");
  }
  // Comparison results are written as int32_t whatever the input type, so the output element type
  // differs from T for float inputs.
  if (type_ == EQUAL) return compute<T, int32_t>(context, x, y, output);
  return compute<T, T>(context, x, y, output);
}

template <typename T, typename D>
Status EltwiseOpBase::compute(OpContext* context, const Tensor* x, const Tensor* y,
                              Tensor* output) {
  // The kernels read and write raw 4-byte elements.
  if (x->size_of_type() != sizeof(T) || y->size_of_type() != sizeof(T) ||
      output->size_of_type() != sizeof(D)) {
    return Status(Status::INVALID_ARGS, "Element-Wise needs 4-byte input and output elements");
  }
  // From here l is the operand of higher rank, or of more elements when the ranks match, and s is
  // the other. Shapes {3} and {2, 3} give l the second input and set swap, so order-sensitive
  // operations can still tell left from right. A tie keeps x as l.
  const Tensor* l = x;
  const Tensor* s = y;
  bool swap = false;
  if (x->dim_size() < y->dim_size() ||
      (x->dim_size() == y->dim_size() &&
       static_cast<int32_t>(x->size()) < static_cast<int32_t>(y->size()))) {
    l = y;
    s = x;
    swap = true;
  }
  // An index of 0 puts the second operand on the left. For a lone tensor input of rank 1 or more,
  // swap turns from false to true and the scalar becomes the left operand.
  if (scalar_input_index_ == 0) swap = !swap;
  // Later steps read s_data[0] and divide by s_size, so both operands need at least one element.
  if (l->size() == 0 || s->size() == 0) {
    return Status(Status::INVALID_ARGS, "Element-Wise operands must not be empty");
  }

  const Tensor* input0 = l;
  const Tensor* input1 = s;
  const int rank_diff = static_cast<int>(l->dim_size() - s->dim_size());
  // Operands that do not broadcast come from a damaged model: a status, not
  // an end of the process.
  if (has_data_format_) {
    // With a data format, dimension 1 is the channel. The larger operand must have rank 4, and the
    // smaller may be a scalar, one value per channel, or a rank 4 tensor with the same channels
    // and a batch that is equal or 1.
    if (!((input0->dim_size() == 4) &&
          ((input1->dim_size() == 0) ||
           (input1->dim_size() == 4 && input1->dim(1) == input0->dim(1) &&
            (input1->dim(0) == input0->dim(0) || input1->dim(0) == 1)) ||
           (input1->dim_size() == 1 && input1->dim(0) == input0->dim(1))))) {
      return Status(Status::INVALID_ARGS, "only support broadcast channel dimension");
    }
    for (int i = 2; input1->dim_size() == 4 && i < 4; ++i) {
      if (!(input0->dim(i) == 1 || input1->dim(i) == 1 || input0->dim(i) == input1->dim(i))) {
        return Status(Status::INVALID_ARGS, "Element-Wise operands' planes do not broadcast");
      }
    }
  } else {
    // Shapes are aligned at their last dimension. For l {2, 3, 4} and s {3, 1} the rank difference
    // is 1, so 3 meets 3 and 1 meets 4, and both pairs are accepted.
    for (uint32_t i = 0; i < input1->dim_size(); ++i) {
      if (!(input0->dim(rank_diff + i) == 1 || input1->dim(i) == 1 || input0->dim(rank_diff + i) == input1->dim(i))) {
        return Status(Status::INVALID_ARGS, "Element-Wise op only support tail dimensions broadcast");
      }
    }
  }

  TensorMapGuards guards({l, s});
  const T* l_data = l->data<T>();
  const T* s_data = s->data<T>();
  const int32_t l_size = static_cast<int32_t>(l->size());
  const int32_t s_size = static_cast<int32_t>(s->size());
  const index_t plane = l->dim_size() == 4 ? l->dim(2) * l->dim(3) : 0;  // how the pool splits the work

  // A kind the operand layout's loop cannot compute fails the run (a
  // damaged model's type or shapes).
  using eltwise_detail::Family;
  auto supported = [this](Family family) {
    if (eltwise_detail::family_supports(family, type_)) return Status(Status::SUCCESS);
    return Status(Status::INVALID_ARGS, "Eltwise op not support type " + std::to_string(type_));
  };
  // The data-format kernels take one value per channel or a tensor of the
  // same shape; an operand of whole planes broadcast over the batch takes
  // the general walk below (the per-channel loop would read its first
  // values only).
  const bool channel_or_same = s->dim_size() == 1 || s->shape() == l->shape() ||
                               (s->dim_size() == 4 && s->dim(2) == 1 && s->dim(3) == 1);
  if (has_data_format_ && s->dim_size() >= 1 && channel_or_same) {
    // One value per channel can also fill the whole tensor: l {1, 8, 1, 1} with s {8} has 8
    // elements on both sides and takes the same-shape loop.
    RETURN_IF_ERROR(supported(s_size >= l_size ? Family::kSameShape : Family::kChannel));
    RETURN_IF_ERROR(output->resize_like(input0));
    TensorMapGuard out_guard(output);
    D* out = output->mutable_data<D>();
    if (s_size >= l_size) {
      eltwise_same_shape(context, type_, coeff_, l_data, s_data, l_size, swap, out, plane);
    } else {
      eltwise_channel_broadcast(context, type_, coeff_, l_data, s_data, l->dim(0),
                                s->dim_size() == 1 ? 1 : s->dim(0), l->dim(1),
                                l->dim(2) * l->dim(3), swap, out);
    }
    return Status::SUCCESS;
  }

  // Leading ones bring s to the rank of l, so {4} beside {2, 3, 4} becomes {1, 1, 4}.
  std::vector<index_t> padded_s(rank_diff, 1);
  padded_s.insert(padded_s.end(), s->shape().begin(), s->shape().end());
  // Only the dimensions s really has are examined, not the padding. If they all equal those of l,
  // s simply repeats as a block and the tail loop is enough; a 1 facing a larger size on either
  // side needs the general walk.
  bool need_general = false;
  for (uint32_t i = 0; i < s->dim_size(); ++i) {
    const index_t ld = l->dim(rank_diff + i), sd = s->dim(i);
    if ((ld == 1 && sd > 1) || (ld > 1 && sd == 1)) need_general = true;
  }
  // One value per channel (a squeeze-excite scale) takes the same element
  // pairs as the general walk, plane by plane.
  const bool per_channel = need_general && l->dim_size() == 4 && padded_s[1] == l->dim(1) && padded_s[2] == 1 &&
                           padded_s[3] == 1 && (padded_s[0] == 1 || padded_s[0] == l->dim(0)) &&
                           eltwise_detail::family_supports(Family::kGeneral, type_);
  // The order of the tests matters, since a one-element s would also match later cases. When the
  // general family lacks the type, per_channel is false and the layout falls to kGeneral, which is
  // then refused, so the per-channel shortcut does not widen the set of accepted types.
  const Family family = s->dim_size() == 0 || s_size == 1 ? Family::kScalar
                        : l->shape() == padded_s         ? Family::kSameShape
                        : per_channel                    ? Family::kChannel
                        : need_general                   ? Family::kGeneral
                                                         : Family::kTail;
  RETURN_IF_ERROR(supported(family));

  // Either operand can be the one that stretches: l {4, 1} with s {1, 3} gives an output of {4,
  // 3}, larger than both.
  std::vector<index_t> output_shape(l->dim_size());
  for (size_t i = 0; i < output_shape.size(); ++i)
    output_shape[i] = std::max(l->dim(i), padded_s[i]);
  RETURN_IF_ERROR(output->resize(output_shape));
  TensorMapGuard out_guard(output);
  D* out = output->mutable_data<D>();
  switch (family) {
    case Family::kScalar:
      eltwise_with_scalar(context, type_, coeff_, l_data, l_size, swap, out, s_data[0], plane);
      break;
    case Family::kSameShape:
      eltwise_same_shape(context, type_, coeff_, l_data, s_data, l_size, swap, out, plane);
      break;
    case Family::kChannel:
      eltwise_channel_broadcast(context, type_, coeff_, l_data, s_data, l->dim(0), padded_s[0], l->dim(1), plane,
                                swap, out);
      break;
    case Family::kGeneral:
      eltwise_general_broadcast(context, type_, coeff_, l_data, s_data, swap, l->shape(), padded_s, output_shape,
                                out);
      break;
    case Family::kTail:
      // In this case every dimension of s equals its counterpart in l, so the division is exact: l
      // {2, 3, 4} with s {3, 4} repeats 12 values 24 / 12 = 2 times.
      eltwise_tail_broadcast(context, type_, coeff_, l_data, s_data, l_size / s_size, s_size, swap, out);
      break;
  }
  return Status::SUCCESS;
}

void register_eltwise(OpRegistry* op_registry) {
  op_registry->register_op("Eltwise", DeviceType::CPU, DT_FLOAT, [](OpBuildContext* context) {
    return std::unique_ptr<Operator>(new EltwiseOp<float>(context));
  });
  op_registry->register_op("Eltwise", DeviceType::CPU, DT_INT32, make_op_creator<EltwiseOp<int32_t>>());
  add_uint8_eltwise(op_registry);
  op_registry->register_traits(OpTraitsBuilder("Eltwise").set_arg_validator([](const OperatorDef& op) -> Status {
    // The type is loaded into the EltwiseType enumeration: SUM .. CLIP.
    if (op.input.empty() || op.input.size() > 2)
      return invalid_op(op.name, "Eltwise takes one or two inputs");
    // The argument's presence is tested separately so that a model without it gets a message of
    // its own, ahead of the range check.
    bool typed = false;
    for (const auto& a : op.arg) typed = typed || a->name == "type";
    if (!typed) return invalid_op(op.name, "Eltwise without \"type\"");
    return check_int_arg(op, "type", SUM, CLIP);
  }));
}

}  // namespace ops
}  // namespace qvd
