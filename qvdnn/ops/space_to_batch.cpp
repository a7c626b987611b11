/*
 * Moves the pixels of each block of a padded image into separate batches, so the output has block
 * height times block width as many batches and a correspondingly smaller image. The float operator
 * works on NCHW and pads with 0, the uint8 one on NHWC and pads with the zero point. Both let the
 * base class compute the output shape, check it against the declared size and resize before
 * touching data. For each output batch tile_of then gives the source batch, the offset in the
 * block and the output area that holds image pixels; everything outside that area is padding.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

class SpaceToBatchNDOpBase : public Operator {
 public:
  explicit SpaceToBatchNDOpBase(OpBuildContext* context)
      : Operator(context),
        paddings_(get_repeated_arg<int>("paddings", {0, 0, 0, 0})),
        block_shape_(get_repeated_arg<int>("block_shape", {1, 1})) {
    // Both refused when the engine is created (check_block_shape_args).
    CHECK(block_shape_.size() == 2 && block_shape_[0] > 1 && block_shape_[1] > 1,
          "Block's shape should be 1D, and greater than 1");
    // The four values are read as top, bottom, left and right.
    CHECK(paddings_.size() == 4, "Paddings' shape should be 2D");
  }

 protected:
  // Negative paddings would move the source window outside the image.
  Status space_to_batch_output_shape(const Tensor* input_tensor, DataOrder data_format, index_t* output_shape) {
    if (input_tensor->dim_size() != 4) return invalid("get_input's shape should be 4D");
    const index_t batch = input_tensor->dim(0);
    index_t height = 0, width = 0, depth = 0;
    if (data_format == NHWC) {
      height = input_tensor->dim(1), width = input_tensor->dim(2), depth = input_tensor->dim(3);
    } else if (data_format == NCHW) {
      height = input_tensor->dim(2), width = input_tensor->dim(3), depth = input_tensor->dim(1);
    } else {
      CHECK(false, "not implemented");
    }
    if (std::any_of(paddings_.begin(), paddings_.end(), [](int p) { return p < 0; })) {
      return Status(Status::INVALID_ARGS, make_string("SpaceToBatchND paddings must not be negative: ", paddings_));
    }
    // With height 3, width 4, paddings {1, 0, 0, 0} and a 2 by 2 block, the padded image is 4 by
    // 4. One input batch then becomes four output batches of 2 by 2.
    const index_t padded_height = height + paddings_[0] + paddings_[1];
    const index_t padded_width = width + paddings_[2] + paddings_[3];
    if (padded_height % block_shape_[0] != 0) {
      return invalid("padded input height" + std::to_string(padded_height) + " is not divisible by block height");
    }
    if (padded_width % block_shape_[1] != 0) {
      return invalid("padded input width" + std::to_string(padded_width) + " is not divisible by block width");
    }
    const index_t new_batch = batch * block_shape_[0] * block_shape_[1];
    const index_t new_height = padded_height / block_shape_[0];
    const index_t new_width = padded_width / block_shape_[1];
    if (data_format == NHWC) {
      output_shape[0] = new_batch, output_shape[1] = new_height, output_shape[2] = new_width,
      output_shape[3] = depth;
    } else {
      output_shape[0] = new_batch, output_shape[1] = depth, output_shape[2] = new_height,
      output_shape[3] = new_width;
    }
    return Status::SUCCESS;
  }

  // Where output batch `ob` reads from: its source batch, its offset in the
  // block and its valid output rows [row_begin, row_end) and columns.
  struct Tile {
    index_t source, row_offset, col_offset, row_begin, row_end, col_begin, col_end;
  };
  // Output row r of a tile reads source row r * bh + row_offset - top, and columns work the same
  // way with bw and left. batch must not be 0; both callers return on an empty output before they
  // get here.
  Tile tile_of(index_t ob, index_t batch, index_t height, index_t width, index_t out_height,
               index_t out_width) const {
    const index_t bh = block_shape_[0], bw = block_shape_[1];
    const index_t top = paddings_[0], left = paddings_[2];
    // Output batches run through all source batches for one block offset before the next offset.
    // With batch 2 and a 2 by 2 block, ob 5 is tile 2: source 1, row_offset 1, col_offset 0.
    const index_t tile = ob / batch;
    Tile t;
    t.source = ob - tile * batch;
    t.row_offset = tile / bw;
    t.col_offset = tile % bw;
    // The division rounds up to the first r whose source row is not negative, and adding height
    // gives the first r past the image. With bh 2, top 1, height 3 and out_height 2, row_offset 0
    // gives rows [1, 2), reading source row 1; row_offset 1 gives [0, 2), reading source rows 0
    // and 2.
    t.row_begin = std::min(out_height, (bh + top - 1 - t.row_offset) / bh);
    // The end is never below the beginning, so a tile that lies wholly in the padding gets an
    // empty range, not an inverted one.
    t.row_end = std::max(t.row_begin, std::min(out_height, (bh + top + height - 1 - t.row_offset) / bh));
    // Limiting the columns to out_width keeps the padding fills on both sides of the image within
    // the output row.
    t.col_begin = std::min(out_width, std::max<index_t>(0, (bw + left - 1 - t.col_offset) / bw));
    t.col_end = std::max(t.col_begin, std::min(out_width, (bw + left + width - 1 - t.col_offset) / bw));
    return t;
  }

  std::vector<int> paddings_;
  std::vector<int> block_shape_;
};

template <typename T>
class SpaceToBatchNDOp;

template <>
class SpaceToBatchNDOp<float> : public SpaceToBatchNDOpBase {
 public:
  explicit SpaceToBatchNDOp(OpBuildContext* context) : SpaceToBatchNDOpBase(context) {}

  Status run(OpContext* context) override {
    (void)context;
    const Tensor* space_tensor = this->input(0);
    Tensor* batch_tensor = this->output(0);
    std::vector<index_t> output_shape(4, 0);
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {space_tensor, batch_tensor}, sizeof(float)));
    RETURN_IF_ERROR(space_to_batch_output_shape(space_tensor, NCHW, output_shape.data()));
    // The paddings decide the output's size.
    RETURN_IF_ERROR(check_declared_size(operator_def_->name, batch_tensor, output_shape));
    RETURN_IF_ERROR(batch_tensor->resize(output_shape));
    // This also covers a batch of 0, by which tile_of would divide.
    if (batch_tensor->size() == 0) return Status::SUCCESS;
    Tensor::MappingGuard input_guard(space_tensor);
    Tensor::MappingGuard output_guard(batch_tensor);
    const float* in = space_tensor->data<float>();
    float* out = batch_tensor->mutable_data<float>();
    const index_t bh = block_shape_[0], bw = block_shape_[1];
    const index_t top = paddings_[0], left = paddings_[2];
    const index_t batch = space_tensor->dim(0), channels = space_tensor->dim(1);
    const index_t height = space_tensor->dim(2), width = space_tensor->dim(3);
    const index_t out_batch = output_shape[0], out_height = output_shape[2], out_width = output_shape[3];
    // Bands of output rows, so that the source rows of one band stay small.
    const index_t band = std::max<index_t>(1, (8192 / bw) / std::max<index_t>(1, width));
    for (index_t c = 0; c < channels; ++c)
      for (index_t start = 0; start < out_height; start += band) {
        const index_t end = std::min(start + band, out_height);
        // Every output batch is filled for one band before the next band starts, so the tiles
        // reuse the source rows that they share.
        for (index_t ob = 0; ob < out_batch; ++ob) {
          const Tile t = tile_of(ob, batch, height, width, out_height, out_width);
          const float* src = in + (t.source * channels + c) * height * width;
          float* dst = out + (ob * channels + c) * out_height * out_width;
          for (index_t r = start; r < end; ++r) {
            float* row = dst + r * out_width;
            if (r < t.row_begin || r >= t.row_end) {
              std::fill(row, row + out_width, 0.f);
              continue;
            }
            // Formed only for rows inside [row_begin, row_end), where the source row is known to
            // lie between 0 and height - 1.
            const float* src_row = src + (r * bh + t.row_offset - top) * width;
            std::fill(row, row + t.col_begin, 0.f);
            for (index_t x = t.col_begin; x < t.col_end; ++x) row[x] = src_row[x * bw + t.col_offset - left];
            std::fill(row + t.col_end, row + out_width, 0.f);
          }
        }
      }
    return Status::SUCCESS;
  }
};

template <>
class SpaceToBatchNDOp<uint8_t> : public SpaceToBatchNDOpBase {
 public:
  explicit SpaceToBatchNDOp(OpBuildContext* context) : SpaceToBatchNDOpBase(context) {}

  Status run(OpContext* context) override {
    (void)context;
    const Tensor* space_tensor = this->input(0);
    Tensor* batch_tensor = this->output(0);
    std::vector<index_t> output_shape(4, 0);
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {space_tensor, batch_tensor}, sizeof(uint8_t)));
    RETURN_IF_ERROR(space_to_batch_output_shape(space_tensor, NHWC, output_shape.data()));
    // The paddings decide the output's size.
    RETURN_IF_ERROR(check_declared_size(operator_def_->name, batch_tensor, output_shape));
    RETURN_IF_ERROR(batch_tensor->resize(output_shape));
    // The bytes are moved unchanged, so the output must carry the input's scale and zero point to
    // mean the same values.
    batch_tensor->set_scale(space_tensor->scale());
    batch_tensor->set_zero_point(space_tensor->zero_point());
    if (batch_tensor->size() == 0) return Status::SUCCESS;
    Tensor::MappingGuard input_guard(space_tensor);
    Tensor::MappingGuard output_guard(batch_tensor);
    const uint8_t* in = space_tensor->data<uint8_t>();
    uint8_t* out = batch_tensor->mutable_data<uint8_t>();
    // The zero point is the stored value that stands for a real 0, so this padding matches the 0.f
    // of the float operator.
    const uint8_t pad = static_cast<uint8_t>(space_tensor->zero_point());
    const index_t bh = block_shape_[0], bw = block_shape_[1];
    const index_t top = paddings_[0], left = paddings_[2];
    const index_t batch = space_tensor->dim(0), height = space_tensor->dim(1);
    const index_t width = space_tensor->dim(2), depth = space_tensor->dim(3);
    const index_t out_batch = output_shape[0], out_height = output_shape[1], out_width = output_shape[2];
    const index_t row_bytes = out_width * depth;
    for (index_t ob = 0; ob < out_batch; ++ob) {
      const Tile t = tile_of(ob, batch, height, width, out_height, out_width);
      uint8_t* dst = out + ob * out_height * row_bytes;
      for (index_t r = 0; r < out_height; ++r) {
        uint8_t* row = dst + r * row_bytes;
        if (r < t.row_begin || r >= t.row_end) {
          std::memset(row, pad, row_bytes);
          continue;
        }
        // The batch and row are combined into one row index first, since a row of width * depth
        // bytes is contiguous in NHWC.
        const uint8_t* src_row = in + (t.source * height + r * bh + t.row_offset - top) * width * depth;
        std::memset(row, pad, t.col_begin * depth);
        // Neighbouring output pixels lie bw pixels apart in the source, so each pixel is copied on
        // its own with all its depth bytes.
        for (index_t x = t.col_begin; x < t.col_end; ++x)
          std::memcpy(row + x * depth, src_row + (x * bw + t.col_offset - left) * depth, depth);
        std::memset(row + t.col_end * depth, pad, (out_width - t.col_end) * depth);
      }
    }
    return Status::SUCCESS;
  }
};

void register_space_to_batch(OpRegistry* op_registry) {
  op_registry->register_op("SpaceToBatchND", CPU, DT_FLOAT, make_op_creator<SpaceToBatchNDOp<float>>());
  op_registry->register_op("SpaceToBatchND", CPU, DT_UINT8, make_op_creator<SpaceToBatchNDOp<uint8_t>>());
  op_registry->register_traits(OpTraitsBuilder("SpaceToBatchND").set_arg_validator(
      [](const OperatorDef& op) { return check_block_shape_args(op, "paddings"); }));
}

}  // namespace ops
}  // namespace qvd
