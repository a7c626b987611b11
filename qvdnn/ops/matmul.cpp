#include <vector>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/map_guards.h"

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
  explicit MatMulOp(OpBuildContext* context) : MatMulOpBase(context) {}

  Status run(OpContext* context) override {
    validate();
    const Tensor* A = this->input(0);
    const Tensor* B = this->input(1);
    const Tensor* bias = this->num_input() >= 3 ? this->input(2) : nullptr;
    Tensor* C = this->output(0);
    const Geometry g = geometry();
    const std::vector<index_t>& output_shape = g.output_shape;
    RETURN_IF_ERROR(C->resize(output_shape));
    if (bias != nullptr) {
      CHECK(bias->dim_size() == 1 && bias->dim(0) == g.cols, "bias' dim should be <= 2.");
    }
    // A plain product; to be replaced by the NEON Gemm and Gemv of
    // qvdnn/ops/arm (matrix-vector shapes to the Gemv).
    TensorMapGuards guards({A, B, bias, C});
    const float* a = A->data<float>();
    const float* b = B->data<float>();
    const float* bias_data = bias != nullptr ? bias->data<float>() : nullptr;
    float* c = C->mutable_data<float>();
    const index_t rows = g.rows, depth = g.depth, cols = g.cols;
    const index_t a_step = g.lhs_batched ? rows * depth : 0;
    const index_t b_step = g.rhs_batched ? depth * cols : 0;
    const bool ta = transpose_a_, tb = transpose_b_;
    ThreadPool* pool = context->device()->cpu_runtime()->thread_pool();
    pool->compute_2d(
        [=](int64_t b0, int64_t b1, int64_t bs, int64_t i0, int64_t i1, int64_t is) {
          for (int64_t n = b0; n < b1; n += bs) {
            const float* an = a + n * a_step;
            const float* bn = b + n * b_step;
            float* cn = c + n * rows * cols;
            for (int64_t i = i0; i < i1; i += is)
              for (index_t j = 0; j < cols; ++j) {
                float sum = 0;
                for (index_t k = 0; k < depth; ++k) {
                  const float x = ta ? an[k * rows + i] : an[i * depth + k];
                  const float y = tb ? bn[j * depth + k] : bn[k * cols + j];
                  sum += x * y;
                }
                cn[i * cols + j] = bias_data != nullptr ? sum + bias_data[j] : sum;
              }
          }
        },
        0, g.batch, 1, 0, rows, 1);
    return Status::SUCCESS;
  }
};

// The uint8 product (gemmlowp and the q8 Gemv) goes here as MatMulOp<uint8_t>
// over MatMulOpBase, with its DT_UINT8 registration below.

void register_matmul(OpRegistry* op_registry) {
  op_registry->register_op("MatMul", CPU, DT_FLOAT, make_op_creator<MatMulOp<float>>());
}

}  // namespace ops
}  // namespace qvd
