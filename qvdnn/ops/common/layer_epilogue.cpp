/*
 * Turns a layer operator's arguments into the settings its kernel runs with, and checks and
 * applies the tensors fused into it. The argument readers fill plain structs in which index 0
 * means no tensor. Index checking works on the definition, whereas the shape checks need real
 * tensors, so check_input_transform belongs before transform_input, which repeats none of its
 * tests. Errors come back as a Status.
 */
#include "qvdnn/ops/common/layer_epilogue.h"

#include <string>

#include "qvdnn/ops/activation.h"
#include "qvdnn/ops/arm/fp32/conv_2d.h"

namespace qvd {
namespace ops {

arm::fp32::Epilogue make_epilogue(const Operator& op) {
  arm::fp32::Epilogue e;
  e.activation = string_to_activation_type(op.get_arg<std::string>("activation", "NOOP"));
  e.limit = op.get_arg<float>("max_limit", 0.f);
  e.leaky = op.get_arg<float>("leakyrelu_coefficient", 0.f);
  e.hard_swish = op.get_arg<bool>("fused_hard_swish", false);
  e.hs_scale = op.get_arg<float>("fused_hard_swish_scale", 1.f);
  e.hs_shift = op.get_arg<float>("fused_hard_swish_shift", 0.f);
  e.hs_cap = op.get_arg<float>("fused_hard_swish_cap", 0.f);
  return e;
}

FusedInputs fused_inputs(const Operator& op) {
  FusedInputs f;
  f.residual = op.get_arg<int>("fused_residual", 0);
  f.input_scale = op.get_arg<int>("fused_input_scale", 0);
  f.input_addend = op.get_arg<int>("fused_input_addend", 0);
  f.prelu = op.get_arg<int>("fused_prelu", 0);
  return f;
}

Status check_fused_inputs(const OperatorDef& op) {
  const int64_t last = static_cast<int64_t>(op.input.size()) - 1;
  for (const std::string name : {"fused_residual", "fused_input_scale", "fused_input_addend", "fused_prelu"}) {
    for (const auto& a : op.arg) {
      // Zero is skipped because it stands for absent. With five inputs last is 4, so 3 and 4 pass
      // while 2 and 5 are refused.
      if (a->name == name && a->i != 0 && (a->i < 3 || a->i > last))
        return invalid_op(op.name,
                          "\"" + name + "\" = " + std::to_string(a->i) + " names no fused input");
    }
  }
  return Status::SUCCESS;
}

// Compares addresses, not contents, so two Tensor objects over equal data count as different.
const Tensor* unless_mapped(const Tensor* t, std::initializer_list<const Tensor*> mapped) {
  for (const Tensor* m : mapped)
    if (m == t) return nullptr;
  return t;
}

Status bind_prelu(const std::string& name, const Tensor* alpha, index_t channels, arm::fp32::Epilogue* e) {
  if (alpha == nullptr) return Status::SUCCESS;
  if (alpha->dtype() != DT_FLOAT || alpha->size() < channels)
    return invalid_op(name, "PRELU alpha holds fewer values than channels");
  // The epilogue keeps a raw pointer, so alpha's data must stay valid for as long as e is used.
  e->post_alpha = alpha->data<float>();
  return Status::SUCCESS;
}

// Runs an epilogue that has nothing but the residual set. A failed bind returns before
// apply_epilogue starts.
Status add_residual(const OpContext* context, const Tensor* residual, Tensor* output) {
  arm::fp32::Epilogue add;
  add.residual_tensor = residual;
  RETURN_IF_ERROR(add.bind_residual(output));
  arm::fp32::apply_epilogue(context, output, add);
  return Status::SUCCESS;
}

Status check_input_transform(const std::string& name, const Tensor* input, const Tensor* scale,
                             const Tensor* addend) {
  // The null test has to come first, since the later terms dereference scale; likewise the rank is
  // tested before dim(1) is read.
  if (scale == nullptr || input->dim_size() != 4 || input->dim(0) != 1 || scale->dtype() != DT_FLOAT ||
      scale->size() != input->dim(1))
    return invalid_op(name, "the fused input scale needs one value per channel");
  if (addend != nullptr && (addend->shape() != input->shape() || addend->dtype() != DT_FLOAT))
    return invalid_op(name, "the fused input addend differs from the input's shape");
  return Status::SUCCESS;
}

Status transform_input(const OpContext* context, const Tensor* input, const Tensor* scale, const Tensor* addend,
                       Tensor* out) {
  // Resizing precedes the guard and the data pointer, so both refer to the buffer in its final
  // size. Input, scale and addend get no guard here.
  RETURN_IF_ERROR(out->resize(input->shape()));
  Tensor::MappingGuard out_guard(out);
  const float* x = input->data<float>();
  const float* s = scale->data<float>();
  const float* a = addend ? addend->data<float>() : nullptr;
  float* y = out->mutable_data<float>();
  const index_t plane = input->dim(2) * input->dim(3);
  context->device()->cpu_runtime()->thread_pool()->compute_1d(
      [=](int64_t c0, int64_t c1, int64_t) {
        for (int64_t c = c0; c < c1; ++c) {
          for (index_t i = 0; i < plane; ++i) {
            // Channels are contiguous planes: with a plane of 6, channel 2 covers elements 12 to
            // 17, all scaled by s[2].
            const float v = x[c * plane + i] * s[c];
            y[c * plane + i] = a ? v + a[c * plane + i] : v;
          }
        }
      },
      0, input->dim(1), 1);
  return Status::SUCCESS;
}

}  // namespace ops
}  // namespace qvd
