/*
 * Moves cells from the batch dimension back into the image: bh * bw input batches are interleaved
 * into one output batch, and the crops cut its borders. A shared base derives the output shape
 * and, for each input batch, the tile of output cells it fills. The two specializations differ in
 * layout and copying: float works on NCHW cell by cell, uint8 on NHWC by whole channel runs.
 * compute_output_shape has to succeed before tile_of is called, whose divisions and ranges rest on
 * the divisibility and positive sizes checked there. Together the tiles write each output cell
 * exactly once.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

class BatchToSpaceNDOpBase : public Operator {
 public:
  // The default block of {1, 1} does not pass the CHECK below, so block_shape has to be given.
  // Crops may be left out and are then zero.
  explicit BatchToSpaceNDOpBase(OpBuildContext* context)
      : Operator(context),
        paddings_(get_repeated_arg<int>("crops", {0, 0, 0, 0})),
        block_shape_(get_repeated_arg<int>("block_shape", {1, 1})) {
    // Both refused when the engine is created (check_block_shape_args).
    CHECK(block_shape_.size() == 2 && block_shape_[0] > 1 && block_shape_[1] > 1,
          "Block's shape should be 1D, and greater than 1");
    // The order is top, bottom, left, right: the first pair is taken off the height and the second
    // off the width, and tile_of reads entries 0 and 2 as top and left.
    CHECK(paddings_.size() == 4, "Paddings' shape should be 2D");
  }

 protected:
  // The batch must split into whole blocks and the crops must leave a
  // non-empty image; anything else would index outside the tensors.
  Status compute_output_shape(const Tensor* input_tensor, DataOrder data_format, index_t* output_shape) {
    if (input_tensor->dim_size() != 4) {
      return invalid("get_input(" + input_tensor->name() + ") shape should be 4D");
    }
    index_t batch = input_tensor->dim(0), height = 0, width = 0, channels = 0;
    // The layout only decides which dimensions are height, width and channels; the arithmetic
    // below is shared, and the output shape is written back in the same layout.
    if (data_format == NHWC) {
      height = input_tensor->dim(1);
      width = input_tensor->dim(2);
      channels = input_tensor->dim(3);
    } else if (data_format == NCHW) {
      channels = input_tensor->dim(1);
      height = input_tensor->dim(2);
      width = input_tensor->dim(3);
    } else {
      CHECK(false, "not implemented");
    }
    const index_t bh = block_shape_[0], bw = block_shape_[1];
    // For batch 8, height 3, a 2x2 block and crops of 1 and 0 on the height, this gives 8 / 2 / 2
    // = 2 batches and 3 * 2 - 1 - 0 = 5 rows.
    const index_t new_batch = batch / bh / bw;
    const index_t new_height = height * bh - paddings_[0] - paddings_[1];
    const index_t new_width = width * bw - paddings_[2] - paddings_[3];
    const bool crops_ok = std::all_of(paddings_.begin(), paddings_.end(), [](int p) { return p >= 0; });
    // Batch 0 passes the remainder test, so new_batch is compared with 0 as well: tile_of divides
    // by it. Zero channels are not refused here, which is why both run methods still test for an
    // empty output after resizing.
    if (batch % (bh * bw) != 0 || new_batch == 0 || !crops_ok || new_height <= 0 || new_width <= 0) {
      return Status(Status::INVALID_ARGS,
                    make_string("BatchToSpaceND of ", input_tensor->shape(), " with block ", block_shape_,
                                " and crops ", paddings_));
    }
    if (data_format == NHWC) {
      output_shape[0] = new_batch, output_shape[1] = new_height, output_shape[2] = new_width,
      output_shape[3] = channels;
    } else {
      output_shape[0] = new_batch, output_shape[1] = channels, output_shape[2] = new_height,
      output_shape[3] = new_width;
    }
    return Status::SUCCESS;
  }

  // Where input batch `in_b` lands: its output batch, its offset in the
  // block and its input rows [h_start, h_end) and columns that fall inside
  // the cropped output.
  struct Tile {
    index_t b, tile_h, tile_w, h_start, h_end, w_start, w_end;
  };
  Tile tile_of(index_t in_b, index_t in_h_count, index_t in_w_count, index_t out_b_count, index_t out_h_count,
               index_t out_w_count) const {
    const index_t bh = block_shape_[0], bw = block_shape_[1];
    const index_t top = paddings_[0], left = paddings_[2];
    Tile t;
    // Input batches that share a tile are adjacent, one per output batch. With 2 output batches
    // and a 2x2 block, in_b = 5 goes to output batch 5 % 2 = 1 as tile 5 / 2 = 2, which is row 2 /
    // 2 = 1 and column 2 % 2 = 0 of the block. As the batch is a multiple of bh * bw, tile_h stays
    // below bh and tile_w below bw.
    t.b = in_b % out_b_count;
    const index_t tile = in_b / out_b_count;
    t.tile_h = tile / bw;
    t.tile_w = tile % bw;
    // First input row whose output row in_h * bh + tile_h - top is not negative, found by dividing
    // with rounding up. Since tile_h is at most bh - 1, the numerator does not go below zero,
    // where integer division would round the other way.
    t.h_start = std::max<index_t>(0, (top - t.tile_h + bh - 1) / bh);
    // One past the last input row whose output row is below out_h_count, again rounded up. With 2
    // input rows, bh = 2 and crops of 1 at top and bottom, the output has 2 rows: tile_h = 0 gets
    // the range [1, 2) and fills output row 1, tile_h = 1 gets [0, 1) and fills output row 0.
    t.h_end = std::min(in_h_count, (out_h_count + top - t.tile_h + bh - 1) / bh);
    // Columns follow the same rule, with the left crop and the block width.
    t.w_start = std::max<index_t>(0, (left - t.tile_w + bw - 1) / bw);
    t.w_end = std::min(in_w_count, (out_w_count + left - t.tile_w + bw - 1) / bw);
    return t;
  }

  std::vector<int> paddings_;
  std::vector<int> block_shape_;
};

template <typename T>
class BatchToSpaceNDOp;

template <>
class BatchToSpaceNDOp<float> : public BatchToSpaceNDOpBase {
 public:
  explicit BatchToSpaceNDOp(OpBuildContext* context) : BatchToSpaceNDOpBase(context) {}

  Status run(OpContext* context) override {
    (void)context;
    const Tensor* batch_tensor = this->input(0);
    Tensor* space_tensor = this->output(0);
    std::vector<index_t> output_shape(4, 0);
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {batch_tensor, space_tensor}, sizeof(float)));
    RETURN_IF_ERROR(compute_output_shape(batch_tensor, NCHW, output_shape.data()));
    RETURN_IF_ERROR(space_tensor->resize(output_shape));
    if (space_tensor->size() == 0) return Status::SUCCESS;
    Tensor::MappingGuard input_guard(batch_tensor);
    Tensor::MappingGuard output_guard(space_tensor);
    const float* in = batch_tensor->data<float>();
    float* out = space_tensor->mutable_data<float>();
    const index_t bh = block_shape_[0], bw = block_shape_[1];
    const index_t top = paddings_[0], left = paddings_[2];
    const index_t in_b_count = batch_tensor->dim(0), in_h_count = batch_tensor->dim(2),
                  in_w_count = batch_tensor->dim(3);
    const index_t out_b_count = output_shape[0], channels = output_shape[1], out_h_count = output_shape[2],
                  out_w_count = output_shape[3];
    // Rows in blocks so that the rows one block touches stay in cache.
    const index_t block_h_size = std::max<index_t>(1, (8192 / bw) / out_w_count);
    // The block height shrinks as the output gets wider: with bw = 2 and 512 output columns it is
    // 8192 / 2 / 512 = 8 input rows. Above 4096 columns the division gives 0, and the lower bound
    // of 1 keeps the block_h loop advancing.
    for (index_t c = 0; c < channels; ++c)
      for (index_t block_h = 0; block_h < in_h_count; block_h += block_h_size)
        for (index_t in_b = 0; in_b < in_b_count; ++in_b) {
          const Tile t = tile_of(in_b, in_h_count, in_w_count, out_b_count, out_h_count, out_w_count);
          // Intersects the current row block with the tile's own rows. The result can be empty,
          // with h_start at or past h_end, and the loop below then does nothing.
          const index_t h_start = std::max(block_h, t.h_start);
          const index_t h_end = std::min(t.h_end, block_h + block_h_size);
          const float* in_plane = in + (in_b * channels + c) * in_h_count * in_w_count;
          float* out_plane = out + (t.b * channels + c) * out_h_count * out_w_count;
          for (index_t in_h = h_start; in_h < h_end; ++in_h) {
            // Stays within 0 and out_h_count - 1 because tile_of has already cut the rows to that
            // range, so the copy needs no bounds test of its own. The same holds for w.
            const index_t h = in_h * bh + t.tile_h - top;
            for (index_t in_w = t.w_start; in_w < t.w_end; ++in_w) {
              const index_t w = in_w * bw + t.tile_w - left;
              out_plane[h * out_w_count + w] = in_plane[in_h * in_w_count + in_w];
            }
          }
        }
    return Status::SUCCESS;
  }
};

template <>
class BatchToSpaceNDOp<uint8_t> : public BatchToSpaceNDOpBase {
 public:
  explicit BatchToSpaceNDOp(OpBuildContext* context) : BatchToSpaceNDOpBase(context) {}

  Status run(OpContext* context) override {
    (void)context;
    const Tensor* batch_tensor = this->input(0);
    Tensor* space_tensor = this->output(0);
    std::vector<index_t> output_shape(4, 0);
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {batch_tensor, space_tensor}, sizeof(uint8_t)));
    RETURN_IF_ERROR(compute_output_shape(batch_tensor, NHWC, output_shape.data()));
    RETURN_IF_ERROR(space_tensor->resize(output_shape));
    // The bytes are moved unchanged, so they keep their meaning only if the output carries the
    // input's scale and zero point. Both are set before the return for an empty output.
    space_tensor->set_scale(batch_tensor->scale());
    space_tensor->set_zero_point(batch_tensor->zero_point());
    if (space_tensor->size() == 0) return Status::SUCCESS;
    Tensor::MappingGuard input_guard(batch_tensor);
    Tensor::MappingGuard output_guard(space_tensor);
    const uint8_t* in = batch_tensor->data<uint8_t>();
    uint8_t* out = space_tensor->mutable_data<uint8_t>();
    const index_t bh = block_shape_[0], bw = block_shape_[1];
    const index_t top = paddings_[0], left = paddings_[2];
    const index_t in_b_count = batch_tensor->dim(0), in_h_count = batch_tensor->dim(1),
                  in_w_count = batch_tensor->dim(2);
    const index_t out_b_count = output_shape[0], out_h_count = output_shape[1], out_w_count = output_shape[2],
                  channels = output_shape[3];
    for (index_t in_b = 0; in_b < in_b_count; ++in_b) {
      const Tile t = tile_of(in_b, in_h_count, in_w_count, out_b_count, out_h_count, out_w_count);
      for (index_t in_h = t.h_start; in_h < t.h_end; ++in_h) {
        const index_t h = in_h * bh + t.tile_h - top;
        for (index_t in_w = t.w_start; in_w < t.w_end; ++in_w) {
          const index_t w = in_w * bw + t.tile_w - left;
          // Channels come last in NHWC, so the values of one cell are contiguous and are copied
          // together, one byte per channel.
          std::memcpy(out + ((t.b * out_h_count + h) * out_w_count + w) * channels,
                      in + ((in_b * in_h_count + in_h) * in_w_count + in_w) * channels, channels);
        }
      }
    }
    return Status::SUCCESS;
  }
};

void register_batch_to_space(OpRegistry* op_registry) {
  // The registered data type also picks the layout: the float operator reads its input as NCHW and
  // the uint8 one as NHWC.
  op_registry->register_op("BatchToSpaceND", CPU, DT_FLOAT, make_op_creator<BatchToSpaceNDOp<float>>());
  op_registry->register_op("BatchToSpaceND", CPU, DT_UINT8, make_op_creator<BatchToSpaceNDOp<uint8_t>>());
  op_registry->register_traits(OpTraitsBuilder("BatchToSpaceND").set_arg_validator(
      [](const OperatorDef& op) { return check_block_shape_args(op, "crops"); }));
}

}  // namespace ops
}  // namespace qvd
