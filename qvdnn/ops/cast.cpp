#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

namespace {

// Truncation toward zero, saturated: out-of-range floats (and NaN, as 0) have
// no defined integer value.
int32_t float_to_int32(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.f) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Truncated toward zero to a 32-bit integer (as above), of which the low
// 8 bits are kept, with no clamping: -1.0 gives 255, 300.0 gives 44.
uint8_t float_to_uint8(float v) { return static_cast<uint8_t>(static_cast<uint32_t>(float_to_int32(v)) & 0xFFu); }

template <typename SrcT, typename DstT>
void convert(const SrcT* in, DstT* out, index_t n) {
  for (index_t i = 0; i < n; ++i) {
    if constexpr (std::is_same_v<SrcT, float> && std::is_same_v<DstT, int32_t>) {
      out[i] = float_to_int32(in[i]);
    } else if constexpr (std::is_same_v<SrcT, float> && std::is_same_v<DstT, uint8_t>) {
      out[i] = float_to_uint8(in[i]);
    } else {
      out[i] = static_cast<DstT>(in[i]);
    }
  }
}

}  // namespace

template <typename SrcT>
class CastOp : public Operator {
 public:
  explicit CastOp(OpBuildContext* context) : Operator(context) {}

  Status run(OpContext* context) override {
    (void)context;
    const Tensor* input = this->input(0);
    Tensor* output = this->output(0);
    // The input is read as the operator's type; the output's type is the
    // model's, and only three have a conversion.
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {input}, sizeof(SrcT)));
    const DataType out_type = output->dtype();
    if (out_type == DT_INVALID) return invalid("Invalid type");
    if (out_type != DT_FLOAT && out_type != DT_UINT8 && out_type != DT_INT32) {
      return invalid("Unknown type: " + std::to_string(static_cast<int>(out_type)));
    }
    RETURN_IF_ERROR(output->resize_like(input));
    Tensor::MappingGuard input_guard(input);
    Tensor::MappingGuard output_guard(output);
    const SrcT* in = input->data<SrcT>();
    const index_t n = output->size();
    switch (output->dtype()) {
      case DT_FLOAT:
        convert(in, output->mutable_data<float>(), n);
        break;
      case DT_UINT8:
        convert(in, output->mutable_data<uint8_t>(), n);
        break;
      case DT_INT32:
        convert(in, output->mutable_data<int32_t>(), n);
        break;
      default:
        break;  // refused above
    }
    return Status::SUCCESS;
  }
};

void register_cast(OpRegistry* op_registry) {
  op_registry->register_op("Cast", CPU, DT_FLOAT, make_op_creator<CastOp<float>>());
  op_registry->register_op("Cast", CPU, DT_INT32, make_op_creator<CastOp<int32_t>>());
}

}  // namespace ops
}  // namespace qvd
