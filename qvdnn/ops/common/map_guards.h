// Maps several tensors for one computation. A tensor named twice (an
// in-place step, or an input used twice) is mapped once: mapping a buffer
// that is already mapped is fatal.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "qvdnn/core/tensor.h"

namespace qvd {
namespace ops {

class TensorMapGuards {
 public:
  explicit TensorMapGuards(const std::vector<const Tensor*>& tensors) {
    std::vector<const Tensor*> seen;
    for (const Tensor* t : tensors) {
      if (t == nullptr || std::find(seen.begin(), seen.end(), t) != seen.end()) continue;
      seen.push_back(t);
      guards_.push_back(std::make_unique<TensorMapGuard>(t));
    }
  }

 private:
  std::vector<std::unique_ptr<TensorMapGuard>> guards_;
};

}  // namespace ops
}  // namespace qvd
