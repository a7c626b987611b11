// Reduce: mean, min, max or product over a set of axes, after merging the
// input's dimensions into at most four alternating reduced/kept groups.
#pragma once

#include <cstdint>
#include <vector>

#include "qvdnn/core/operator.h"

namespace qvd {
namespace ops {

// The type travels as a plain integer, in reduce_type_ and in the int type argument of the reduce
// passes, so the numeric values matter as well as the names.
enum class ReduceType {
  MEAN = 0,
  MIN = 1,
  MAX = 2,
  PROD = 3,
};

class ReduceOpBase : public Operator {
 public:
  explicit ReduceOpBase(OpBuildContext* context);

 protected:
  Status validate();

  int32_t reduce_type_;
  std::vector<int32_t> axis_;
  bool keep_dims_;
};

template <typename T>
class ReduceOp : public ReduceOpBase {
 public:
  explicit ReduceOp(OpBuildContext* context) : ReduceOpBase(context) {}
  Status run(OpContext* context) override;

  // The references returned below point at the operator's own members, so a caller that outlives
  // the operator must copy them.
  bool reduce_first_axis() const { return reduce_first_axis_; }
  const std::vector<int32_t>& data_reshape() const { return data_reshape_; }
  const std::vector<index_t>& out_shape() const { return out_shape_; }

 private:
  void simplify(const Tensor* input);
  void compute(OpContext* context, const Tensor* input, Tensor* output);
  void reduce_1dims(OpContext* context, int type, const T* input, T* output);
  void reduce_2dims(OpContext* context, int type, const T* input, T* output);
  void reduce_3dims(OpContext* context, int type, const T* input, T* output);
  void reduce_4dims(OpContext* context, int type, const T* input, T* output);

  // As the groups alternate, the kind of the first one settles the kind of the rest.
  bool reduce_first_axis_ = false;
  // For example, dimensions 2, 3, 4, 5 reduced over axes 2 and 3 merge into a kept 6 and a reduced
  // 20.
  std::vector<int32_t> data_reshape_;
  std::vector<index_t> out_shape_;
};

void register_reduce(OpRegistry* op_registry);

}  // namespace ops
}  // namespace qvd
