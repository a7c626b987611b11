/*
 * Lays a fixed grid of boxes over an image, using only the shapes of the two inputs and never
 * their values. run checks the shapes, works out how many boxes each layer cell gets, sizes the
 * output as {1, 2, N}, then fills the first half with corner coordinates and the second half with
 * variances. The count and the writing loop must change together, because the writes go through a
 * bare pointer with no bounds check. The validator set in register_prior_box establishes the
 * positive sizes and matching list lengths that run relies on.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "qvdnn/core/arg_accessor.h"
#include "qvdnn/core/operator.h"
#include "qvdnn/ops/common/arg_checks.h"
#include "qvdnn/ops/common/tensor_checks.h"

namespace qvd {
namespace ops {

class PriorBoxOp : public Operator {
 public:
  explicit PriorBoxOp(OpBuildContext* context)
      : Operator(context),
        min_size_(get_repeated_arg<float>("min_size", {})),
        max_size_(get_repeated_arg<float>("max_size", {})),
        aspect_ratio_(get_repeated_arg<float>("aspect_ratio", {})),
        clip_(get_arg<bool>("clip", false)),
        variance_(get_repeated_arg<float>("variance", {})),
        offset_(get_arg<float>("offset", 0.5f)) {}

  Status run(OpContext* context) override {
    (void)context;
    // Both inputs and the sizes were checked when the engine was created;
    // the inputs' shapes are the model's.
    const Tensor* input = this->input(0);
    const Tensor* image = this->input(1);
    Tensor* output = this->output(0);
    // The rank test comes first because dimensions 2 and 3 are read below as height and width.
    if (input->dim_size() != 4 || image->dim_size() != 4) {
      return invalid(make_string("PriorBox reads 4-D inputs, not ranks ", input->dim_size(),
                                 " and ", image->dim_size()));
    }
    RETURN_IF_ERROR(check_element_size(operator_def_->name, {output}, 4));
    RETURN_IF_ERROR(check_dims_bounded(operator_def_->name, {input}));
    const index_t layer_h = input->dim(2), layer_w = input->dim(3);
    const index_t image_h = image->dim(2), image_w = image->dim(3);
    // The boxes are fractions of the image: one without rows or columns
    // would make every box infinite or NaN.
    if (layer_h * layer_w > 0 && (image_h <= 0 || image_w <= 0)) {
      return invalid(make_string("PriorBox over an image of ", image_h, " x ", image_w, " pixels"));
    }
    float step_h = get_arg<float>("step_h", 0.f);
    float step_w = get_arg<float>("step_w", 0.f);
    // Unless both steps are usable, both are derived from the shapes; the negated test also sends
    // a NaN step here. An image 300 high over a layer of 10 rows gives step_h = 30. A layer
    // without rows divides by zero, but then the loops below write nothing.
    if (!(step_h > 1e-6f && step_w > 1e-6f)) {
      step_h = static_cast<float>(image_h) / static_cast<float>(layer_h);
      step_w = static_cast<float>(image_w) / static_cast<float>(layer_w);
    }
    const index_t num_min_size = static_cast<index_t>(min_size_.size());
    // With one min_size, one max_size and the ratios {1, 2, 0.5} this gives 1 * 3 + 1 = 4 boxes
    // per cell, and written below is 1 * (1 + 2) + 1 = 4 as well. With the ratios {2} it gives 1
    // against 2 written, which is refused.
    const index_t num_prior = num_min_size * static_cast<index_t>(aspect_ratio_.size()) +
                              static_cast<index_t>(max_size_.size());
    // The size counts the ratio 1 once inside the ratio list while the boxes
    // are written per ratio other than 1; a list without it (or with it
    // twice), or a variance of other than four values, would write or read
    // outside the output and the argument.
    index_t ratio_boxes = 0;
    // This tolerance has to match the one that skips ratios in the writing loop, or the count and
    // the writes drift apart.
    for (float a : aspect_ratio_) ratio_boxes += std::fabs(a - 1.f) >= 1e-6f ? 1 : 0;
    const index_t written = num_min_size * (1 + ratio_boxes) + static_cast<index_t>(max_size_.size());
    if (written != num_prior || variance_.size() != 4) {
      return Status(Status::INVALID_ARGS,
                    make_string("PriorBox needs the ratio 1 exactly once in ", aspect_ratio_,
                                " and four variances, got ", variance_.size()));
    }
    // The layer's cells are within the element limit; the boxes per cell
    // come from the model's lists.
    index_t box_values = 0;
    if (__builtin_mul_overflow(layer_h * layer_w, num_prior * 4, &box_values)) {
      return invalid(make_string(num_prior, " boxes on each of ", layer_h, " x ", layer_w,
                                 " cells are too many"));
    }
    // box_values counts coordinates, four per box: 10 x 10 cells with 4 boxes each make 1600. The
    // second row of the same length holds the variances.
    std::vector<index_t> output_shape{1, 2, box_values};
    RETURN_IF_ERROR(output->resize(output_shape));
    Tensor::MappingGuard output_guard(output);
    float* out = output->mutable_data<float>();
    const float inv_w = 1.f / static_cast<float>(image_w), inv_h = 1.f / static_cast<float>(image_h);
    float* box = out;
    // Appends one box as left, top, right, bottom in fractions of the image and advances the
    // shared cursor, so the order of calls is the order of boxes in the output. A centre of 15 and
    // a width of 30 in an image 300 wide give 0 and 0.1.
    auto put = [&](float cx, float cy, float w, float h) {
      *box++ = (cx - w / 2) * inv_w;
      *box++ = (cy - h / 2) * inv_h;
      *box++ = (cx + w / 2) * inv_w;
      *box++ = (cy + h / 2) * inv_h;
    };
    for (index_t y = 0; y < layer_h; ++y)
      for (index_t x = 0; x < layer_w; ++x) {
        // The offset is in cells: with 0.5 and a step of 30, the first cell's centre is at 15 and
        // the second's at 45.
        const float cx = (offset_ + static_cast<float>(x)) * step_w;
        const float cy = (offset_ + static_cast<float>(y)) * step_h;
        for (size_t i = 0; i < min_size_.size(); ++i) {
          const float m = min_size_[i];
          put(cx, cy, m, m);
          if (!max_size_.empty()) {
            // The geometric mean of the two sizes, so 30 and 120 give a square of side 60.
            // Indexing max_size_ by i relies on the validator having matched the list lengths.
            const float side = std::sqrt(m * max_size_[i]);
            put(cx, cy, side, side);
          }
          for (float a : aspect_ratio_) {
            // The ratio 1 is the square of side m already written above.
            if (std::fabs(a - 1.f) < 1e-6f) continue;
            // Using the root for both sides keeps the area at m * m while width / height equals a:
            // m = 30 and a = 4 give 60 x 15.
            const float r = std::sqrt(a);
            put(cx, cy, m * r, m / r);
          }
        }
      }
    if (clip_) {
      // Limits the coordinates alone; the variances are written afterwards and stay as given.
      for (index_t i = 0; i < box_values; ++i) out[i] = std::clamp(out[i], 0.f, 1.f);
    }
    // The second half starts right after the last coordinate and repeats the same four variances
    // for each box.
    float* var = out + box_values;
    for (index_t i = 0; i < box_values / 4; ++i)
      for (int k = 0; k < 4; ++k) *var++ = variance_[k];
    return Status::SUCCESS;
  }

 private:
  std::vector<float> min_size_;
  std::vector<float> max_size_;
  std::vector<float> aspect_ratio_;
  bool clip_;
  std::vector<float> variance_;
  // Position of the box centre inside its cell, as a fraction of the step.
  float offset_;
};

void register_prior_box(OpRegistry* op_registry) {
  op_registry->register_op("PriorBox", CPU, DT_FLOAT, make_op_creator<PriorBoxOp>());
  op_registry->register_traits(
      OpTraitsBuilder("PriorBox").set_arg_validator([](const OperatorDef& op) -> Status {
        RETURN_IF_ERROR(check_input_count(op, 2));
        const ArgAccessor args(op);
        const std::vector<float> min_size = args.get_repeated<float>("min_size", {});
        const std::vector<float> max_size = args.get_repeated<float>("max_size", {});
        // The negated comparisons below also refuse NaN, which a plain m <= 0 test would let
        // through.
        if (min_size.empty()) return invalid_arg(op, "min_size is required!");
        // Square roots of these sizes and ratios give the boxes' sides.
        for (float m : min_size)
          if (!(m > 0)) return invalid_arg(op, "min_size must be positive, got " + std::to_string(m));
        for (float a : args.get_repeated<float>("aspect_ratio", {}))
          if (!(a > 0)) return invalid_arg(op, "aspect_ratio must be positive, got " + std::to_string(a));
        if (!max_size.empty()) {
          // An empty max_size is allowed and drops the extra square; otherwise run reads one entry
          // for each min_size.
          if (max_size.size() != min_size.size())
            return invalid_arg(op, "max_size must hold one value per min_size");
          for (size_t i = 0; i < max_size.size(); ++i) {
            if (!(max_size[i] > min_size[i]))
              return invalid_arg(op, "max_size must be greater than min_size.");
          }
        }
        return Status::SUCCESS;
      }));
}

}  // namespace ops
}  // namespace qvd
