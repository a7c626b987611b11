/*
 * Computes one arithmetic operation on two single values, in float or in int32. The second value
 * is input 1 when there is one and the scalar_input argument otherwise. run hands the pair to the
 * matching compute overload twice, by source as x and y and by operand position as first and
 * second, and each case uses the pair it needs. The validator at registration limits the type and
 * the number of SUM coefficients, which compute relies on.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "qvdnn/core/arg_accessor.h"
#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/tensor_checks.h"
#include "qvdnn/ops/eltwise.h"

namespace qvd {
namespace ops {

namespace {

// Double results truncated toward zero, saturated to int32 (and NaN to 0)
// where the value has no int32 form.
int32_t truncate_to_int32(double v) {
  // NaN has to go first, since it fails both comparisons below and would reach the cast, which is
  // undefined for values outside int32. In range the cast drops the fraction, so -1.9 gives -1.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Wrap-around arithmetic without signed overflow.
int32_t wrap(uint32_t v) { return static_cast<int32_t>(v); }

// Truncating quotient; 0 for a zero divisor, and the one overflowing case
// wraps as the other operations do.
int32_t int_divide(int32_t a, int32_t b) {
  if (b == 0) return 0;
  // INT32_MIN / -1 overflows, so the negation is done unsigned: 0 - 0x80000000 is 0x80000000
  // again, and the result is INT32_MIN.
  if (b == -1) return wrap(0u - static_cast<uint32_t>(a));
  return a / b;
}

// x is input 0's value, y the other one; first and second are the two in
// the operator's order.
float compute(int type, float x, float y, float first, float second, const std::vector<float>& coeff,
              bool* as_int) {
  *as_int = false;
  switch (type) {
    case SUM:
      // The coefficients belong to operand positions, not to inputs. With coeff {2, 3}, x = 5, y =
      // 7 and scalar_input_index 0, first is 7 and second is 5, giving 2 * 7 + 3 * 5 = 29.
      return coeff.empty() ? first + second : coeff[0] * first + coeff[1] * second;
    case SUB:
      return first - second;
    case MUL:
      return x * y;
    case DIV:
      return first / second;
    case MIN:
      // fmin and fmax return the other operand when one is NaN, so a single NaN does not reach the
      // result.
      return std::fmin(x, y);
    case MAX:
      return std::fmax(x, y);
    // NEG and ABS read x alone, so neither y nor the operand order matters to them.
    case NEG:
      return -x;
    case ABS:
      return std::fabs(x);
    case SQUARED_DIFF: {
      const float d = y - x;
      return d * d;
    }
    // The base is input 0's value and the exponent the other one, whatever scalar_input_index
    // says.
    case POW:
      return std::pow(x, y);
    case EQUAL:
      *as_int = true;
      // The flag tells run to store this 1 or 0 as an int32 rather than as a float.
      return first == second ? 1.f : 0.f;
    case FLOOR_DIV:
      return std::floor(first / second);
    default:  // other types are refused when the engine is created
      LOG(FATAL) << "Eltwise op not support type " << type;
  }
  return 0;
}

int32_t compute(int type, int32_t x, int32_t y, int32_t first, int32_t second, const std::vector<float>& coeff) {
  const uint32_t a = static_cast<uint32_t>(first), b = static_cast<uint32_t>(second);
  switch (type) {
    case SUM:
      if (coeff.empty()) return wrap(a + b);
      // With coefficients the sum is done in float and truncated: coeff {0.5, 0.5} with 3 and 4
      // makes 3.5 and returns 3. The fused form rounds the second product and the addition only
      // once.
      return truncate_to_int32(std::fma(coeff[1], static_cast<float>(second), coeff[0] * static_cast<float>(first)));
    case SUB:
      return wrap(a - b);
    case MUL:
      return wrap(a * b);
    case DIV:
    case FLOOR_DIV:
      return int_divide(first, second);
    case MIN:
      return std::min(x, y);
    case MAX:
      return std::max(x, y);
    case NEG:
      return wrap(0u - static_cast<uint32_t>(x));
    case ABS:
      // INT32_MIN has no positive counterpart and comes back unchanged.
      return x < 0 ? wrap(0u - static_cast<uint32_t>(x)) : x;
    case SQUARED_DIFF: {
      // A double holds the difference of two int32 values exactly. Values 50000 apart square to
      // 2500000000, which saturates to 2147483647.
      const double d = static_cast<double>(y) - static_cast<double>(x);
      return truncate_to_int32(d * d);
    }
    case POW:
      // Fractions are cut, so 2 to the power -1 gives 0, while a result too large for int32
      // saturates.
      return truncate_to_int32(std::pow(static_cast<double>(x), static_cast<double>(y)));
    case EQUAL:
      return first == second ? 1 : 0;
    default:  // other types are refused when the engine is created
      LOG(FATAL) << "Eltwise op not support type " << type;
  }
  return 0;
}

}  // namespace

template <typename T>
class ScalarMathOp : public Operator {
 public:
  explicit ScalarMathOp(OpBuildContext* context)
      : Operator(context),
        type_(get_arg<int>("type", static_cast<int>(NONE))),
        coeff_(get_repeated_arg<float>("coeff", {})),
        scalar_input_(get_arg<float>("scalar_input", 1.0f)),
        scalar_input_index_(get_arg<int>("scalar_input_index", 1)) {}

  Status run(OpContext* context) override {
    (void)context;
    // The type and coefficients were checked when the engine was created;
    // the inputs' shapes and types are the model's.
    const Tensor* input0 = this->input(0);
    const Tensor* input1 = this->num_input() >= 2 ? this->input(1) : nullptr;
    Tensor* output = this->output(0);
    // Input 0 may be a rank 0 scalar or a vector of one value; either way exactly one element is
    // read from it.
    if (!(input0->dim_size() <= 1 && input0->size() == 1)) {
      return invalid(make_string("not support input dim size", input0->dim_size(), " of ",
                                 input0->size(), " values"));
    }
    if (input1 != nullptr && input1->dim_size() != 0) {
      return invalid(
          make_string("the second input must be a scalar, not of rank ", input1->dim_size()));
    }
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input0, input1, output}, 4));
    Tensor::MappingGuard input0_guard(input0);
    const T x = input0->data<T>()[0];
    T y;
    if constexpr (std::is_same_v<T, float>) {
      y = scalar_input_;
    } else {
      // The argument is a float, so the int32 operator truncates it: 2.7 acts as 2.
      y = truncate_to_int32(scalar_input_);
    }
    if (input1 != nullptr) {
      Tensor::MappingGuard input1_guard(input1);
      y = input1->data<T>()[0];
    }
    // The output takes input 0's rank, {1} for a vector and {} for a scalar.
    if (input0->dim_size() == 1) {
      RETURN_IF_ERROR(output->resize(input0->shape()));
    } else {
      RETURN_IF_ERROR(output->resize({}));
    }
    // Index 0 makes input 0 the right-hand operand. For SUB with x = 3 and y = 10 that is 10 - 3 =
    // 7; any other index gives 3 - 10 = -7.
    const T first = scalar_input_index_ != 0 ? x : y;
    const T second = scalar_input_index_ != 0 ? y : x;
    Tensor::MappingGuard output_guard(output);
    if constexpr (std::is_same_v<T, float>) {
      bool as_int = false;
      const float result = compute(type_, x, y, first, second, coeff_, &as_int);
      if (as_int) {
        // The output buffer is typed as float, so the integer's bytes are copied in; assigning it
        // would convert it back to a float.
        const int32_t bits = static_cast<int32_t>(result);
        std::memcpy(output->mutable_data<float>(), &bits, sizeof(bits));
      } else {
        output->mutable_data<float>()[0] = result;
      }
    } else {
      output->mutable_data<int32_t>()[0] = compute(type_, x, y, first, second, coeff_);
    }
    return Status::SUCCESS;
  }

 private:
  int type_;
  std::vector<float> coeff_;
  // Serves as y only when the operator has no second input.
  float scalar_input_;
  int scalar_input_index_;
};

void register_scalar_math(OpRegistry* op_registry) {
  op_registry->register_op("ScalarMath", CPU, DT_FLOAT, make_op_creator<ScalarMathOp<float>>());
  op_registry->register_op("ScalarMath", CPU, DT_INT32, make_op_creator<ScalarMathOp<int32_t>>());
  op_registry->register_traits(
      OpTraitsBuilder("ScalarMath").set_arg_validator([](const OperatorDef& op) -> Status {
        const ArgAccessor args(op);
        const int64_t type = args.get_single<int64_t>("type", NONE);
        // Both element types compute SUM to FLOOR_DIV.
        if (type < SUM || type > FLOOR_DIV)
          return invalid_arg(op, "Eltwise op not support type " + std::to_string(type));
        const size_t coeffs = args.get_repeated<float>("coeff", {}).size();
        // SUM reads coeff[0] and coeff[1] whenever the list is not empty, so a single coefficient
        // would make it read past the end. The other types never look at the list.
        if (type == SUM && coeffs != 0 && coeffs != 2) {
          return invalid_arg(op, "sum's coeff params' size should be 2.");
        }
        return Status::SUCCESS;
      }));
}

}  // namespace ops
}  // namespace qvd
