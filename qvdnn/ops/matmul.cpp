/*
 * Multiplies two tensors as matrices, or as batches of matrices, on the CPU, for float and for
 * uint8 data. A run checks that the shapes multiply, derives the sizes from them, resizes the
 * output, and then uses a matrix-vector kernel where the shapes and transposes allow it, or a
 * general product otherwise. The float class can add a bias per output column; the uint8 class
 * works on quantised integers with zero points. The size derivation indexes dimensions without
 * checks of its own, so it has to follow a successful validation.
 */
#include <string>
#include <vector>

#include "qvdnn/core/operator.h"
#include "qvdnn/core/quantize.h"
#include "qvdnn/core/runtime/cpu/gemmlowp_context.h"
#include "qvdnn/ops/arm/fp32/gemm.h"
#include "qvdnn/ops/arm/fp32/gemv.h"
#include "qvdnn/ops/arm/q8/gemv.h"
#include "qvdnn/ops/common/map_guards.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

// The transposes are settled on the shapes here, by choosing which stored dimension counts as
// rows, depth or columns. The derived classes then hand the flags on or turn them into a storage
// order.
class MatMulOpBase : public Operator {
 public:
  explicit MatMulOpBase(OpBuildContext* context)
      : Operator(context),
        transpose_a_(get_arg<bool>("transpose_a", false)),
        transpose_b_(get_arg<bool>("transpose_b", false)) {}

 protected:
  // The operands' shapes are the model's: ones that do not multiply fail
  // the run.
  Status validate() {
    const Tensor* A = this->input(0);
    const Tensor* B = this->input(1);
    const index_t lhs_rank = A->dim_size();
    const index_t rhs_rank = B->dim_size();
    if (lhs_rank < 2 || rhs_rank < 2) return invalid("rank should be greater than or equal to 2");
    if (lhs_rank == rhs_rank) {
      // Writing the bound as i + 2 < rank leaves out the two matrix dimensions. Batch dimensions
      // have to match exactly, with no broadcasting of 1: [1,3,4] times [2,4,5] fails because 1 !=
      // 2.
      for (uint32_t i = 0; i + 2 < static_cast<uint32_t>(A->dim_size()); ++i) {
        if (A->dim(i) != B->dim(i)) {
          return invalid("batch dimensions are not equal: " + std::to_string(A->dim(i)) + " vs. " +
                         std::to_string(B->dim(i)));
        }
      }
    } else if (lhs_rank != 2 && rhs_rank != 2) {
      // With unequal ranks one operand has to be a plain matrix, since a single matrix can be
      // reused for each batch item. A rank 4 by rank 3 product ends here.
      return invalid("Either lhs or rhs matrix should has rank 2 for non-batched matrix multiplication");
    }
    // The depth is the dimension summed over, so both operands must agree on it after their
    // transposes. A [2,3] transposed and B [2,5] as stored both have depth 2, and the product is 3
    // x 5.
    const index_t lhs_depth = transpose_a_ ? A->dim(lhs_rank - 2) : A->dim(lhs_rank - 1);
    const index_t rhs_depth = transpose_b_ ? B->dim(rhs_rank - 1) : B->dim(rhs_rank - 2);
    if (lhs_depth != rhs_depth) {
      return invalid("the number of A's column " + std::to_string(lhs_depth) + " must be equal to B's row " +
                     std::to_string(rhs_depth));
    }
    return Status::SUCCESS;
  }

  // Sizes of the product, the output shape and the batch count: those of
  // the operand of higher rank (A when the ranks are equal).
  struct Geometry {
    index_t rows, depth, cols, batch;
    // A false flag marks the operand of lower rank, whose one matrix serves the whole batch. Both
    // are true when the ranks are equal, even for two plain matrices with a batch of 1.
    bool lhs_batched, rhs_batched;
    std::vector<index_t> output_shape;
  };
  // Call this after validate() has succeeded: ranks below 2 would index outside the shapes. For
  // example A [2,3,4] and B [4,5] without transposes give rows 3, depth 4, cols 5, batch 2, output
  // [2,3,5], with lhs_batched true and rhs_batched false.
  Geometry geometry() {
    const Tensor* A = this->input(0);
    const Tensor* B = this->input(1);
    const index_t ra = A->dim_size(), rb = B->dim_size();
    Geometry g;
    g.rows = transpose_a_ ? A->dim(ra - 1) : A->dim(ra - 2);
    g.depth = transpose_a_ ? A->dim(ra - 2) : A->dim(ra - 1);
    g.cols = transpose_b_ ? B->dim(rb - 2) : B->dim(rb - 1);
    g.lhs_batched = ra >= rb;
    g.rhs_batched = rb >= ra;
    const Tensor* higher = ra >= rb ? A : B;
    // The leading batch dimensions come along with the copied shape, so just the last two entries
    // need replacing.
    g.output_shape = higher->shape();
    g.output_shape[g.output_shape.size() - 2] = g.rows;
    g.output_shape[g.output_shape.size() - 1] = g.cols;
    g.batch = 1;
    // For rank 2 the loop has no turns and the batch stays 1. A leading dimension of 0 makes the
    // batch 0.
    for (size_t i = 0; i + 2 < g.output_shape.size(); ++i) g.batch *= g.output_shape[i];
    return g;
  }

  bool transpose_a_;
  bool transpose_b_;
};

template <typename T>
class MatMulOp;

template <>
class MatMulOp<float> : public MatMulOpBase {
 public:
  explicit MatMulOp(OpBuildContext* context) : MatMulOpBase(context), gemm_(false) {}

  // Validation, element sizes and the resize come before any kernel, because the kernels take raw
  // sizes from the geometry.
  Status run(OpContext* context) override {
    RETURN_IF_ERROR(validate());
    const Tensor* A = this->input(0);
    const Tensor* B = this->input(1);
    const Tensor* bias = this->num_input() >= 3 ? this->input(2) : nullptr;
    Tensor* C = this->output(0);
    // The kernels read and write the model's tensors as floats.
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {A, B, bias, C}, 4));
    const Geometry g = geometry();
    const std::vector<index_t>& output_shape = g.output_shape;
    RETURN_IF_ERROR(C->resize(output_shape));
    const index_t ra = A->dim_size(), rb = B->dim_size();
    // One value per output column, from the model.
    if (bias != nullptr && !(bias->dim_size() == 1 && bias->dim(0) == g.cols)) {
      return invalid("bias' dim should be <= 2.");
    }
    // Matrix-vector shapes never go through the general product.
    if (g.rows == 1 && transpose_b_) {
      // The operands change places here: a row vector times B transposed equals B, as stored,
      // times that vector. B is stored as cols x depth, so cols is passed as the height and depth
      // as the width, and the batch flags swap too. The bias holds one value per output column,
      // which is one per kernel row, so the kernel can take it directly.
      return gemv_.compute(context, B, A, bias, g.batch, g.cols, g.depth, g.rhs_batched, g.lhs_batched, C);
    }
    if (g.cols == 1 && !transpose_a_) {
      // A as stored is the rows x depth matrix and B the vector. The bias is withheld, because it
      // has a single value here (cols is 1) while the kernel's height is rows; add_bias() spreads
      // that value over all the rows afterwards.
      RETURN_IF_ERROR(gemv_.compute(context, A, B, nullptr, g.batch, g.rows, g.depth, g.lhs_batched,
                                    g.rhs_batched, C));
      if (bias != nullptr) add_bias(context, bias, g, C);
      return Status::SUCCESS;
    }
    context->device()->scratch_buffer()->rewind();
    // The stored dimensions go in, not the geometry's, since the transpose flags are passed beside
    // them. Sizes already swapped would have the transpose applied twice.
    const Status status = gemm_.compute(context, A, B, g.batch, A->dim(ra - 2), A->dim(ra - 1), B->dim(rb - 2),
                                        B->dim(rb - 1), transpose_a_, transpose_b_, false, g.lhs_batched,
                                        g.rhs_batched, C);
    if (bias != nullptr) add_bias(context, bias, g, C);
    return status;
  }

 private:
  // bias[j] into column j of every row of every batch.
  void add_bias(OpContext* context, const Tensor* bias, const Geometry& g, Tensor* C) {
    Tensor::MappingGuard bias_guard(bias);
    Tensor::MappingGuard c_guard(C);
    const float* b = bias->data<float>();
    float* c = C->mutable_data<float>();
    const index_t cols = g.cols;
    // The batches lie one after another, so batch and row collapse into one index i running to
    // batch * rows. A task adds to its own range of cells, and no two ranges overlap.
    context->device()->cpu_runtime()->thread_pool()->compute_2d(
        [=](int64_t i0, int64_t i1, int64_t is, int64_t j0, int64_t j1, int64_t js) {
          for (int64_t i = i0; i < i1; i += is)
            for (int64_t j = j0; j < j1; j += js) c[i * cols + j] += b[j];
        },
        0, g.batch * g.rows, 1, 0, cols, 1);
  }

  arm::fp32::Gemm gemm_;
  arm::fp32::Gemv gemv_;
};

namespace {

// One batch item through gemmlowp: rows x depth times depth x cols into a
// row-major result, zero points as offsets.
template <gemmlowp::MapOrder LhsOrder, gemmlowp::MapOrder RhsOrder, typename Out, typename Pipeline>
void gemmlowp_product(GemmlowpContext* gemm_context, const uint8_t* a, const uint8_t* b, Out* c,
                      index_t rows, index_t depth, index_t cols, int32_t a_zero, int32_t b_zero,
                      const Pipeline& pipeline) {
  // A transposed operand isn't moved in memory: it is read as column-major. A transposed lhs is
  // stored as depth rows of `rows` values, so element (r, d) sits at d * rows + r and the column
  // stride is rows. The rhs follows the same pattern, with a stride of depth.
  const int lhs_stride = static_cast<int>(LhsOrder == gemmlowp::MapOrder::RowMajor ? depth : rows);
  const int rhs_stride = static_cast<int>(RhsOrder == gemmlowp::MapOrder::RowMajor ? cols : depth);
  gemmlowp::MatrixMap<const uint8_t, LhsOrder> lhs(a, static_cast<int>(rows), static_cast<int>(depth), lhs_stride);
  gemmlowp::MatrixMap<const uint8_t, RhsOrder> rhs(b, static_cast<int>(depth), static_cast<int>(cols), rhs_stride);
  gemmlowp::MatrixMap<Out, gemmlowp::MapOrder::RowMajor> result(c, static_cast<int>(rows), static_cast<int>(cols),
                                                                static_cast<int>(cols));
  // Gemmlowp adds its offsets to the operands, while a quantised value stands for q - zero_point,
  // hence the negated zero points: 128 is passed as -128.
  gemmlowp::GemmWithOutputPipeline<uint8_t, Out, gemmlowp::L8R8WithLhsNonzeroBitDepthParams>(
      gemm_context, lhs, rhs, &result, -a_zero, -b_zero, pipeline);
}

template <typename Out, typename Pipeline>
void gemmlowp_product(bool transpose_a, bool transpose_b, GemmlowpContext* gemm_context,
                      const uint8_t* a, const uint8_t* b, Out* c, index_t rows, index_t depth,
                      index_t cols, int32_t a_zero, int32_t b_zero, const Pipeline& pipeline) {
  using gemmlowp::MapOrder;
  // The storage order is a template parameter, so the two run-time flags have to be spread over
  // four instantiations.
  if (!transpose_a && !transpose_b) {
    gemmlowp_product<MapOrder::RowMajor, MapOrder::RowMajor>(gemm_context, a, b, c, rows, depth, cols, a_zero, b_zero, pipeline);
  } else if (!transpose_a) {
    gemmlowp_product<MapOrder::RowMajor, MapOrder::ColMajor>(gemm_context, a, b, c, rows, depth, cols, a_zero, b_zero, pipeline);
  } else if (!transpose_b) {
    gemmlowp_product<MapOrder::ColMajor, MapOrder::RowMajor>(gemm_context, a, b, c, rows, depth, cols, a_zero, b_zero, pipeline);
  } else {
    gemmlowp_product<MapOrder::ColMajor, MapOrder::ColMajor>(gemm_context, a, b, c, rows, depth, cols, a_zero, b_zero, pipeline);
  }
}

}  // namespace

// uint8 operands; uint8 results requantised into C's scale, or, when the
// first output type is DT_INT32, the raw sums in the scale of the product.
template <>
class MatMulOp<uint8_t> : public MatMulOpBase {
 public:
  explicit MatMulOp(OpBuildContext* context) : MatMulOpBase(context) {}

  Status run(OpContext* context) override {
    RETURN_IF_ERROR(validate());
    const Tensor* A = this->input(0);
    const Tensor* B = this->input(1);
    Tensor* C = this->output(0);
    const Geometry g = geometry();
    const bool requantize =
        operator_def_->output_type.empty() || operator_def_->output_type[0] != DT_INT32;
    // Bytes in, and bytes or int32 sums out, whatever the model's tensors hold.
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {A, B}, 1));
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {C}, requantize ? 1 : 4));
    // The output's scale takes part only when the results are brought back to bytes. Raw sums get
    // their scale assigned below.
    if (requantize) RETURN_IF_ERROR(check_requantize_scales(operator_def_->name, A, B, C));
    RETURN_IF_ERROR(C->resize(g.output_shape));
    if (!requantize) {
      // A raw sum adds up (a - a_zero) * (b - b_zero), so its unit is the product of the scales
      // and its zero is 0. Scales of 0.5 and 0.25 give 0.125. This is set before the early returns
      // below, so that the matrix-vector routes have it as well.
      C->set_scale(A->scale() * B->scale());
      C->set_zero_point(0);
    }
    if (g.cols == 1 && !transpose_a_) {
      return gemv(requantize, context, A, B, g.batch, g.rows, g.depth, g.lhs_batched, g.rhs_batched, C);
    }
    // As in the float class, B as stored is the matrix and A the vector, so operands and batch
    // flags are swapped.
    if (g.rows == 1 && transpose_b_) {
      return gemv(requantize, context, B, A, g.batch, g.cols, g.depth, g.rhs_batched, g.lhs_batched, C);
    }
    GemmlowpContext* gemm_context = context->device()->cpu_runtime()->get_gemmlowp_context();
    CHECK_NOTNULL(gemm_context);
    TensorMapGuards guards({A, B, C});
    const uint8_t* a = A->data<uint8_t>();
    const uint8_t* b = B->data<uint8_t>();
    // A step of 0 keeps the pointer on the same matrix for each batch item, which is how the
    // operand of lower rank is reused.
    const index_t a_step = g.lhs_batched ? g.rows * g.depth : 0;
    const index_t b_step = g.rhs_batched ? g.depth * g.cols : 0;
    const index_t c_step = g.rows * g.cols;
    if (requantize) {
      int32_t multiplier = 0, right_shift = 0;
      make_fixed_point_multiplier(A->scale(), B->scale(), C->scale(), &multiplier, &right_shift);
      // The exponent form equals the right-shift stage for shifts >= 0 and
      // also takes multipliers of 1 and more.
      gemmlowp::OutputStageScaleInt32ByFixedPointAndExponent scale_stage;
      scale_stage.result_fixedpoint_multiplier = multiplier;
      // The stage's exponent counts left shifts, so the sign flips: a right shift of 3 becomes -3.
      scale_stage.result_exponent = -right_shift;
      // The zero point is added after scaling, as it's already in output units. The cast stage
      // then clamps to 0..255, so it has to come last in the pipeline.
      scale_stage.result_offset_after_shift = C->zero_point();
      const auto pipeline = std::make_tuple(scale_stage, gemmlowp::OutputStageSaturatingCastToUint8());
      uint8_t* c = C->mutable_data<uint8_t>();
      for (index_t n = 0; n < g.batch; ++n) {
        gemmlowp_product(transpose_a_, transpose_b_, gemm_context, a + n * a_step, b + n * b_step,
                         c + n * c_step, g.rows, g.depth, g.cols, A->zero_point(), B->zero_point(),
                         pipeline);
      }
    } else {
      int32_t* c = C->mutable_data<int32_t>();
      for (index_t n = 0; n < g.batch; ++n) {
        // With an empty pipeline gemmlowp writes the int32 sums as they are.
        gemmlowp_product(transpose_a_, transpose_b_, gemm_context, a + n * a_step, b + n * b_step,
                         c + n * c_step, g.rows, g.depth, g.cols, A->zero_point(), B->zero_point(),
                         std::make_tuple());
      }
    }
    return Status::SUCCESS;
  }

 private:
  // Here lhs is always the matrix, height x width in stored order, and rhs the vector. The
  // kernel's output type and its constructor flag have to agree, so they are chosen together.
  static Status gemv(bool requantize, OpContext* context, const Tensor* lhs, const Tensor* rhs,
                     index_t batch, index_t height, index_t width, bool lhs_batched,
                     bool rhs_batched, Tensor* output) {
    if (requantize) {
      return arm::q8::Gemv<uint8_t>(true).compute(context, lhs, rhs, nullptr, batch, height, width,
                                                  lhs_batched, rhs_batched, output);
    }
    return arm::q8::Gemv<int32_t>(false).compute(context, lhs, rhs, nullptr, batch, height, width,
                                                 lhs_batched, rhs_batched, output);
  }
};

// Both kernels share one operator name, and the data type of the registration tells them apart.
void register_matmul(OpRegistry* op_registry) {
  op_registry->register_op("MatMul", CPU, DT_FLOAT, make_op_creator<MatMulOp<float>>());
  op_registry->register_op("MatMul", CPU, DT_UINT8, make_op_creator<MatMulOp<uint8_t>>());
}

}  // namespace ops
}  // namespace qvd
