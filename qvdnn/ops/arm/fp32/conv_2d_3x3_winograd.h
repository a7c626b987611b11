// 3 x 3 stride-1 convolution by Winograd minimal filtering, F(2x2, 3x3) for
// small planes and F(6x6, 3x3) for larger ones, the products summed over the
// input channels by one matrix product per transform position.
#pragma once

#include <memory>
#include <vector>

#include "qvdnn/ops/arm/fp32/conv_2d.h"
#include "qvdnn/ops/arm/fp32/gemm.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {

class Conv2dK3x3Winograd : public Conv2dBase {
 public:
  Conv2dK3x3Winograd(const std::vector<int>& paddings, int padding_type)
      : Conv2dBase({1, 1}, {1, 1}, paddings, padding_type), gemm_(false), out_tile_size_(0) {}

  Status compute(const OpContext* context, const Tensor* input, const Tensor* filter,
                 Tensor* output) override;

  // Tile size t for an input plane.
  static index_t tile_size(index_t height, index_t width) {
    return height > 16 && width > 16 ? 6 : 2;
  }

 private:
  Gemm gemm_;
  std::unique_ptr<Tensor> transformed_filter_;
  index_t out_tile_size_;
};

}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
