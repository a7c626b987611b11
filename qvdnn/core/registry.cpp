#include "qvdnn/core/registry.h"

// Generated at build time from the operator files present in qvdnn/ops:
// QVD_HAS_REGISTER_<name> for every `void register_<name>(OpRegistry*)`.
#include "qvdnn/core/registered_ops.h"

// The fixed call order of the operator files.
#define QVD_OP_FILES(X)                                                                 \
  X(activation) X(addn) X(argmax) X(batch_norm) X(batch_to_space) X(bias_add) X(cast)   \
  X(channel_shuffle) X(concat) X(conv_2d) X(crop) X(cumsum) X(deconv_2d)               \
  X(depth_to_space) X(depthwise_conv2d) X(depthwise_deconv2d) X(dynamic_lstm)          \
  X(eltwise) X(expand_dims) X(extract_pooling) X(fill) X(fully_connected) X(gather)     \
  X(identity) X(delay) X(infer_conv2d_shape) X(kaldi_batch_norm)                        \
  X(local_response_norm) X(lstm_nonlinear) X(matmul) X(one_hot) X(pad) X(pad_context)   \
  X(pnorm) X(pooling) X(reduce) X(prior_box) X(reshape) X(resize_bicubic)              \
  X(resize_bilinear) X(resize_nearest_neighbor) X(reverse) X(scalar_math) X(shape)      \
  X(slice) X(softmax) X(space_to_batch) X(space_to_depth) X(splice) X(split) X(stack)   \
  X(strided_slice) X(sqrdiff_mean) X(squeeze) X(sum_group) X(target_rms_norm)          \
  X(transpose) X(unstack) X(unsqueeze) X(dequantize) X(quantize)

namespace qvd {
namespace ops {
#define QVD_DECLARE_REGISTER(name) void register_##name(OpRegistry* op_registry);
QVD_OP_FILES(QVD_DECLARE_REGISTER)
#undef QVD_DECLARE_REGISTER
}  // namespace ops

namespace {
#define QVD_CALL_REGISTER(name)                       \
  void call_register_##name(OpRegistry* registry) {   \
    if constexpr (QVD_HAS_REGISTER_##name) {          \
      ops::register_##name(registry);                 \
    } else {                                          \
      (void)registry;                                 \
    }                                                 \
  }
QVD_OP_FILES(QVD_CALL_REGISTER)
#undef QVD_CALL_REGISTER
}  // namespace

DefaultOpRegistry::DefaultOpRegistry() {
#define QVD_REGISTER(name) call_register_##name(this);
  QVD_OP_FILES(QVD_REGISTER)
#undef QVD_REGISTER
}

DefaultOpRegistry::~DefaultOpRegistry() = default;

}  // namespace qvd
