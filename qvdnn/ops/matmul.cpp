#include <vector>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/arm/fp32/gemm.h"
#include "qvdnn/ops/arm/fp32/gemv.h"

namespace qvd {
namespace ops {

class MatMulOpBase : public Operator {
 public:
  explicit MatMulOpBase(OpBuildContext* context)
      : Operator(context),
        transpose_a_(get_arg<bool>("transpose_a", false)),
        transpose_b_(get_arg<bool>("transpose_b", false)) {}

 protected:
  void validate() {
    const Tensor* A = this->input(0);
    const Tensor* B = this->input(1);
    const index_t lhs_rank = A->dim_size();
    const index_t rhs_rank = B->dim_size();
    CHECK(lhs_rank >= 2 && rhs_rank >= 2, "rank should be greater than or equal to 2");
    if (lhs_rank == rhs_rank) {
      for (uint32_t i = 0; i + 2 < static_cast<uint32_t>(A->dim_size()); ++i) {
        CHECK(A->dim(i) == B->dim(i), "batch dimensions are not equal: ", A->dim(i), " vs. ", B->dim(i));
      }
    } else {
      CHECK(lhs_rank == 2 || rhs_rank == 2,
            "Either lhs or rhs matrix should has rank 2 for non-batched matrix multiplication");
    }
    const index_t lhs_depth = transpose_a_ ? A->dim(lhs_rank - 2) : A->dim(lhs_rank - 1);
    const index_t rhs_depth = transpose_b_ ? B->dim(rhs_rank - 1) : B->dim(rhs_rank - 2);
    CHECK(lhs_depth == rhs_depth, "the number of A's column ", lhs_depth, " must be equal to B's row ", rhs_depth);
  }

  // Sizes of the product, the output shape and the batch count: those of
  // the operand of higher rank (A when the ranks are equal).
  struct Geometry {
    index_t rows, depth, cols, batch;
    bool lhs_batched, rhs_batched;
    std::vector<index_t> output_shape;
  };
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
    g.output_shape = higher->shape();
    g.output_shape[g.output_shape.size() - 2] = g.rows;
    g.output_shape[g.output_shape.size() - 1] = g.cols;
    g.batch = 1;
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

  Status run(OpContext* context) override {
    validate();
    const Tensor* A = this->input(0);
    const Tensor* B = this->input(1);
    const Tensor* bias = this->num_input() >= 3 ? this->input(2) : nullptr;
    Tensor* C = this->output(0);
    const Geometry g = geometry();
    const std::vector<index_t>& output_shape = g.output_shape;
    RETURN_IF_ERROR(C->resize(output_shape));
    const index_t ra = A->dim_size(), rb = B->dim_size();
    auto check_bias = [&] {
      if (bias != nullptr) CHECK(bias->dim_size() == 1 && bias->dim(0) == g.cols, "bias' dim should be <= 2.");
    };
    // Matrix-vector shapes never go through the general product.
    if (g.rows == 1 && transpose_b_) {
      check_bias();
      return gemv_.compute(context, B, A, bias, g.batch, g.cols, g.depth, g.rhs_batched, g.lhs_batched, C);
    }
    if (g.cols == 1 && !transpose_a_) {
      check_bias();
      RETURN_IF_ERROR(gemv_.compute(context, A, B, nullptr, g.batch, g.rows, g.depth, g.lhs_batched,
                                    g.rhs_batched, C));
      if (bias != nullptr) add_bias(context, bias, g, C);
      return Status::SUCCESS;
    }
    context->device()->scratch_buffer()->rewind();
    const Status status = gemm_.compute(context, A, B, g.batch, A->dim(ra - 2), A->dim(ra - 1), B->dim(rb - 2),
                                        B->dim(rb - 1), transpose_a_, transpose_b_, false, g.lhs_batched,
                                        g.rhs_batched, C);
    check_bias();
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

// The uint8 product (gemmlowp and the q8 Gemv) goes here as MatMulOp<uint8_t>
// over MatMulOpBase, with its DT_UINT8 registration below.

void register_matmul(OpRegistry* op_registry) {
  op_registry->register_op("MatMul", CPU, DT_FLOAT, make_op_creator<MatMulOp<float>>());
}

}  // namespace ops
}  // namespace qvd
